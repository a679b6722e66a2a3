#pragma once

#include <cstdint>
#include <memory>

class KZActivitySummaryChartRenderer;
class KZChartRenderer;
class KZDashboardCellChartSource;
class KZPortraitActivitySummaryChartDataProvider;

// Told when a row's chart data changed; the cell reloads its chart view.
class KZDashboardCellChartSourceDelegate {
public:
    virtual ~KZDashboardCellChartSourceDelegate() = default;
    virtual void chartSourceDidUpdateHistoricalData(KZDashboardCellChartSource& source) = 0;
};

// The small chart of a dashboard row: its renderer and how its background looks. Main thread.
class KZDashboardCellChartSource {
public:
    virtual ~KZDashboardCellChartSource() = default;

    [[nodiscard]] virtual bool shouldHideAverageLineForTimeScope(int64_t timeScope) = 0;
    // No top and bottom value labels on the background.
    [[nodiscard]] virtual bool shouldHideMinMaxOnBackgroundForTimeScope(int64_t timeScope) = 0;
    [[nodiscard]] virtual bool shouldHideChartForTimeScope(int64_t timeScope) = 0;
    // Marks the row's values stale so that they are fetched again.
    virtual void invalidateChart() = 0;
    // Held weakly: the cell holds its source.
    [[nodiscard]] virtual std::shared_ptr<KZDashboardCellChartSourceDelegate> chartSourceDelegate() const = 0;
    virtual void setChartSourceDelegate(std::weak_ptr<KZDashboardCellChartSourceDelegate> delegate) = 0;
    // Exactly one of the renderers is set: the activity summary's or every other data unit's.
    [[nodiscard]] virtual std::shared_ptr<KZChartRenderer> chartRenderer() const = 0;
    [[nodiscard]] virtual std::shared_ptr<KZPortraitActivitySummaryChartDataProvider>
    activitySummaryProvider() const = 0;
    [[nodiscard]] virtual std::shared_ptr<KZActivitySummaryChartRenderer> activitySummaryRenderer() const = 0;
    // Raised by a screen when the locale changed; the cell that finds it set lowers it and
    // rebuilds its time-based text.
    [[nodiscard]] virtual bool localeDidChange() const = 0;
    virtual void setLocaleDidChange(bool localeDidChange) = 0;
};

using KZDashboardCellChartSourceRef = std::shared_ptr<KZDashboardCellChartSource>;
