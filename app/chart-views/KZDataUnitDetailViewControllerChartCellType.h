#pragma once

#include "KZDashboardCellChartSource.h"
#include "KZDashboardCellPrimaryValueSource.h"
#include "KZDashboardCellSecondaryValueSource.h"

#include <cstdint>
#include <memory>

enum KZDashboardCellDisplayMode : uint64_t {
    KZDashboardCellDisplayModeChart = 0,
    KZDashboardCellDisplayModeValueOnly = 1,
};

// The card's horizontal inset in the cell; any other value leaves the card's frame alone.
enum KZDashboardCellMarginMode : uint64_t {
    KZDashboardCellMarginModeDefault = 0, // 8 points
    KZDashboardCellMarginModeCategory = 1, // 20 points (category screen)
    KZDashboardCellMarginModeDetail = 2, // 4 points (detail screens)
};

// What the category, detail and preview screens drive their chart cells with (the data-type
// chart cell and the activity-ring cell). Main thread.
class KZDataUnitDetailViewControllerChartCellType {
public:
    virtual ~KZDataUnitDetailViewControllerChartCellType() = default;

    // The screens pass one KZDashboardChartItem three times.
    virtual void setPrimaryValueSource(std::shared_ptr<KZDashboardCellPrimaryValueSource> primaryValueSource,
        std::shared_ptr<KZDashboardCellSecondaryValueSource> secondaryValueSource,
        std::shared_ptr<KZDashboardCellChartSource> chartSource)
        = 0;
    // A KZTimeScope: of the chart and of the secondary value.
    virtual void setTimeScope(int64_t timeScope) = 0;
    [[nodiscard]] virtual KZDashboardCellDisplayMode displayMode() const = 0;
    virtual void setDisplayMode(KZDashboardCellDisplayMode displayMode) = 0;
    [[nodiscard]] virtual KZDashboardCellMarginMode marginMode() const = 0;
    virtual void setMarginMode(KZDashboardCellMarginMode marginMode) = 0;
};
