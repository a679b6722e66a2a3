#pragma once

#include "KZDashboardCellForceTouchDelegate.h"
#include "KZDashboardCellPrimaryValueSource.h"
#include "KZDataUnitDetailViewControllerChartCellType.h"
#include "TKTableViewCell.h"

#include <cstdint>
#include <memory>
#include <string>

class KZControllerManager;
class KZDashboardChartItem;

// The cards the browser's screens show (the chart views' data-type chart cell, current-value
// cell and activity-ring cell), made and driven in one place.
[[nodiscard]] TKTableViewCellRef KZMakeDashboardChartCell(const std::string& reuseIdentifier,
    const std::shared_ptr<KZControllerManager>& controllerManager, int64_t timeScope);
[[nodiscard]] TKTableViewCellRef KZMakeCurrentValueCell(
    const std::string& reuseIdentifier, const std::shared_ptr<KZControllerManager>& controllerManager);
[[nodiscard]] TKTableViewCellRef KZMakeActivityRingCell(
    const std::string& reuseIdentifier, const std::shared_ptr<KZControllerManager>& controllerManager);

// The chart item as the cell's three sources (or, for a current-value cell, its one source).
void KZSetCellSources(const TKTableViewCellRef& cell, const std::shared_ptr<KZDashboardChartItem>& item);
void KZSetCellPrimaryValueSource(const TKTableViewCellRef& cell, const std::shared_ptr<KZDashboardChartItem>& item);
void KZSetCellTimeScope(const TKTableViewCellRef& cell, int64_t timeScope);
void KZSetCellMarginMode(const TKTableViewCellRef& cell, uint64_t marginMode);
void KZSetCellDisplayMode(const TKTableViewCellRef& cell, uint64_t displayMode);

// Heights of the preview's row.
[[nodiscard]] double KZActivityRingCellPreferredHeight();
[[nodiscard]] double KZDashboardChartCellPreferredHeight(
    const std::shared_ptr<KZDashboardChartItem>& chartSource, int64_t timeScope, uint64_t displayMode);
