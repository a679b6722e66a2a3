#pragma once

#include "BSDate.h"
#include "KZActivitySummaryChartRenderer.h"
#include "KZChartRenderer.h"
#include "KZChartRendererDataSource.h"
#include "KZDashboardCellChartSource.h"
#include "KZDashboardCellPrimaryValueSource.h"
#include "KZDashboardCellSecondaryValueSource.h"
#include "KZPortraitActivitySummaryChartDataProvider.h"
#include "KZPortraitDataProviderObserver.h"
#include "QSDataCategory.h"
#include "QSDataUnit.h"
#include "TKGeometry.h"

#include <cstdint>
#include <memory>
#include <optional>

class KZControllerManager;
class KZPortraitChartDataProvider;
class KZPortraitDataProvider;
class QSHealthStore;
class QSUnitController;

// The primary-value, secondary-value and chart source of one dashboard row. It takes the data
// unit's shared providers from the provider cache, observes them and forwards their changes to
// the row's cell; it owns the renderer that draws the row's chart and feeds it from the chart
// provider of the current period. An item is of one of two kinds, fixed at creation: the
// activity summary (its provider and renderer only) or any other data unit (the portrait
// providers and a chart renderer). Main thread.
class KZDashboardChartItem final : public KZPortraitDataProviderObserver,
                                   public KZChartRendererDataSource,
                                   public KZActivitySummaryDataProviderObserver,
                                   public KZActivitySummaryChartRendererDataSource,
                                   public KZDashboardCellPrimaryValueSource,
                                   public KZDashboardCellSecondaryValueSource,
                                   public KZDashboardCellChartSource,
                                   public std::enable_shared_from_this<KZDashboardChartItem> {
public:
    // The renderer and the providers hold the item weakly, so it is made through this. The
    // health store is not used (every caller passes the shared one).
    [[nodiscard]] static std::shared_ptr<KZDashboardChartItem> create(QSDataUnitRef dataUnit,
        bool useAlternateCurrentValue, QSDataCategoryRef dataCategory,
        std::shared_ptr<KZControllerManager> controllerManager,
        const std::shared_ptr<QSHealthStore>& healthStore = nullptr);
    KZDashboardChartItem() = delete;
    ~KZDashboardChartItem() override;
    KZDashboardChartItem(const KZDashboardChartItem&) = delete;
    KZDashboardChartItem& operator=(const KZDashboardChartItem&) = delete;

    // Chart source.
    void invalidateChart() override;
    [[nodiscard]] bool shouldHideAverageLineForTimeScope(int64_t timeScope) override;
    [[nodiscard]] bool shouldHideMinMaxOnBackgroundForTimeScope(int64_t timeScope) override;
    [[nodiscard]] bool shouldHideChartForTimeScope(int64_t timeScope) override;
    [[nodiscard]] std::shared_ptr<KZDashboardCellChartSourceDelegate> chartSourceDelegate() const override
    {
        return _chartSourceDelegate.lock();
    }
    void setChartSourceDelegate(std::weak_ptr<KZDashboardCellChartSourceDelegate> delegate) override
    {
        _chartSourceDelegate = std::move(delegate);
    }
    [[nodiscard]] std::shared_ptr<KZChartRenderer> chartRenderer() const override { return _chartRenderer; }
    [[nodiscard]] std::shared_ptr<KZPortraitActivitySummaryChartDataProvider> activitySummaryProvider() const override
    {
        return _activitySummaryProvider;
    }
    [[nodiscard]] std::shared_ptr<KZActivitySummaryChartRenderer> activitySummaryRenderer() const override
    {
        return _activitySummaryRenderer;
    }
    [[nodiscard]] bool localeDidChange() const override { return _localeDidChange; }
    void setLocaleDidChange(bool localeDidChange) override { _localeDidChange = localeDidChange; }

    // Primary-value source.
    [[nodiscard]] TKAttributedString mostRecentValueWithValueFont(
        const TKFontRef& valueFont, const TKFontRef& unitFont) override;
    [[nodiscard]] std::shared_ptr<KZDashboardCellPrimaryValueSourceDelegate> primaryValueSourceDelegate() const override
    {
        return _primaryValueSourceDelegate.lock();
    }
    void setPrimaryValueSourceDelegate(std::weak_ptr<KZDashboardCellPrimaryValueSourceDelegate> delegate) override
    {
        _primaryValueSourceDelegate = std::move(delegate);
    }
    [[nodiscard]] std::shared_ptr<const QSDataUnit> dataUnit() const override { return _dataUnit; }
    [[nodiscard]] QSDataCategoryRef dataCategory() const override { return _dataCategory; }
    [[nodiscard]] std::optional<std::string> primaryValueContextualText() override;
    [[nodiscard]] std::optional<BSDate> lastUpdated() override;

    // Secondary-value source.
    void updateDateRangeWithDateCache(const std::shared_ptr<QSDateCache>& dateCache, int64_t timeScope) override;
    [[nodiscard]] std::shared_ptr<KZDashboardCellSecondaryValueSourceDelegate>
    secondaryValueSourceDelegate() const override
    {
        return _secondaryValueSourceDelegate.lock();
    }
    void setSecondaryValueSourceDelegate(std::weak_ptr<KZDashboardCellSecondaryValueSourceDelegate> delegate) override
    {
        _secondaryValueSourceDelegate = std::move(delegate);
    }
    [[nodiscard]] std::optional<TKAttributedString> secondaryValue() override;
    [[nodiscard]] int64_t timeScope() const override { return _timeScope; }
    [[nodiscard]] std::optional<BSDate> startDate() const override { return _startDate; }
    [[nodiscard]] std::optional<BSDate> endDate() const override { return _endDate; }

    // Provider notices, forwarded by which provider sent them; others are ignored.
    void dataProviderDidUpdateValues(KZPortraitDataProvider& provider) override;
    void activitySummaryDataProviderDidUpdateActivitySummaries(
        KZPortraitActivitySummaryChartDataProvider& provider) override;

    // The chart renderer's data source: the current chart provider's answers, empty without one.
    [[nodiscard]] bool dataForChartRendererIsFinishedLoading(const KZChartRenderer& renderer) override;
    [[nodiscard]] uint64_t numberOfSeriesInChartRenderer(const KZChartRenderer& renderer) override;
    [[nodiscard]] KZChartSeriesRef seriesAtIndex(const KZChartRenderer& renderer, uint64_t index) override;
    [[nodiscard]] uint64_t numberOfDataPointsForSeriesAtIndex(const KZChartRenderer& renderer, uint64_t index) override;
    [[nodiscard]] KZChartPointRef dataPointAtIndex(
        const KZChartRenderer& renderer, uint64_t pointIndex, uint64_t seriesIndex) override;
    void adjustChartBoundsWithMin(
        double min, double max, double* minOut, double* maxOut, int64_t* decimalPrecision) override;
    [[nodiscard]] std::shared_ptr<QSUnitController> unitController() override;

    // The activity renderer's data source.
    [[nodiscard]] bool activitySummaryDataSourceIsLoadingForRenderer(
        const KZActivitySummaryChartRenderer& renderer) override;
    [[nodiscard]] std::vector<std::shared_ptr<KZActivitySummaryChartPointSet>> activitySummaryChartPointsForRenderer(
        const KZActivitySummaryChartRenderer& renderer) override;
    [[nodiscard]] int64_t activitySummaryTimeScopeForRenderer(const KZActivitySummaryChartRenderer& renderer) override;

    [[nodiscard]] const std::shared_ptr<KZPortraitDataProvider>& currentValueDataProvider() const
    {
        return _currentValueDataProvider;
    }
    [[nodiscard]] const std::shared_ptr<KZPortraitDataProvider>& secondaryValueDataProvider() const
    {
        return _secondaryValueDataProvider;
    }
    [[nodiscard]] const std::shared_ptr<KZPortraitChartDataProvider>& chartDataProvider() const
    {
        return _chartDataProvider;
    }

    // nullopt dates: a scope without a period of its own (the hour).
    void _setStartDate(const std::optional<BSDate>& startDate, const std::optional<BSDate>& endDate, int64_t timeScope);
    // Left and right margins of the renderer per scope (zero for the hour and unknown scopes).
    [[nodiscard]] static TKEdgeInsets _chartInsetsForTimeScope(int64_t timeScope);

    struct Passkey {
        explicit Passkey() = default;
    };
    KZDashboardChartItem(Passkey, QSDataUnitRef dataUnit, QSDataCategoryRef dataCategory,
        std::shared_ptr<KZControllerManager> controllerManager);

private:
    std::shared_ptr<QSUnitController> _unitController;
    std::shared_ptr<KZControllerManager> _controllerManager;
    std::shared_ptr<KZPortraitDataProvider> _currentValueDataProvider;
    std::shared_ptr<KZPortraitDataProvider> _secondaryValueDataProvider;
    std::shared_ptr<KZPortraitChartDataProvider> _chartDataProvider;
    std::shared_ptr<KZPortraitActivitySummaryChartDataProvider> _activitySummaryProvider;
    bool _localeDidChange = false;
    QSDataUnitRef _dataUnit;
    std::weak_ptr<KZDashboardCellPrimaryValueSourceDelegate> _primaryValueSourceDelegate;
    std::weak_ptr<KZDashboardCellSecondaryValueSourceDelegate> _secondaryValueSourceDelegate;
    std::weak_ptr<KZDashboardCellChartSourceDelegate> _chartSourceDelegate;
    QSDataCategoryRef _dataCategory;
    std::optional<BSDate> _startDate;
    std::optional<BSDate> _endDate;
    int64_t _timeScope = 0;
    std::shared_ptr<KZActivitySummaryChartRenderer> _activitySummaryRenderer;
    std::shared_ptr<KZChartRenderer> _chartRenderer;
};

using KZDashboardChartItemRef = std::shared_ptr<KZDashboardChartItem>;
