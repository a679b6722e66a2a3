#pragma once

#include "BSDate.h"
#include "TKAttributedString.h"

#include <cstdint>
#include <memory>
#include <optional>

class KZDashboardCellSecondaryValueSource;
class QSDateCache;

// Told when the value of a row's visible period may have changed.
class KZDashboardCellSecondaryValueSourceDelegate {
public:
    virtual ~KZDashboardCellSecondaryValueSourceDelegate() = default;
    virtual void secondaryValueSourceDidUpdate(KZDashboardCellSecondaryValueSource& source) = 0;
};

// The value of the period a dashboard row shows (its average, its range, ...). Main thread.
class KZDashboardCellSecondaryValueSource {
public:
    virtual ~KZDashboardCellSecondaryValueSource() = default;

    // Sets the period shown; cells call it whenever their scope or the day changes.
    virtual void updateDateRangeWithDateCache(const std::shared_ptr<QSDateCache>& dateCache, int64_t timeScope) = 0;
    // Held weakly: the cell holds its source.
    [[nodiscard]] virtual std::shared_ptr<KZDashboardCellSecondaryValueSourceDelegate>
    secondaryValueSourceDelegate() const = 0;
    virtual void setSecondaryValueSourceDelegate(std::weak_ptr<KZDashboardCellSecondaryValueSourceDelegate> delegate)
        = 0;
    [[nodiscard]] virtual std::optional<TKAttributedString> secondaryValue() = 0;
    // A KZTimeScope.
    [[nodiscard]] virtual int64_t timeScope() const = 0;
    // The bounds of the current period; nullopt before the first period is set.
    [[nodiscard]] virtual std::optional<BSDate> startDate() const = 0;
    [[nodiscard]] virtual std::optional<BSDate> endDate() const = 0;
};

using KZDashboardCellSecondaryValueSourceRef = std::shared_ptr<KZDashboardCellSecondaryValueSource>;
