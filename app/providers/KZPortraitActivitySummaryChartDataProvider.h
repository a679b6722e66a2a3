#pragma once

#include "BSCalendar.h"
#include "BSError.h"
#include "BSNotificationCenter.h"
#include "KZActivitySummaryChartPointSet.h"
#include "QSActivitySummary.h"
#include "QSDateCache.h"
#include "QSPredicate.h"
#include "QSUnit.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class KZControllerManager;
class KZPortraitActivitySummaryChartDataProvider;
class QSFetchOperation;
class QSQuery;

class KZActivitySummaryDataProviderObserver {
public:
    virtual ~KZActivitySummaryDataProviderObserver() = default;
    // Observers read the provider again when told.
    virtual void activitySummaryDataProviderDidUpdateActivitySummaries(
        KZPortraitActivitySummaryChartDataProvider& provider)
        = 0;
};

using KZActivitySummaryChartPointSetRef = std::shared_ptr<KZActivitySummaryChartPointSet>;

// The activity summaries of the current year, cut into the year, month, week and day scopes,
// and their chart point sets (monthly averages for the year, one per day otherwise). One per
// process, made by the provider cache. Fetches on the first read, with three attempts; a change
// of summaries, of the day or of the energy unit empties it and tells the observers, whose next
// read fetches again. Main thread; the point sets are built on the thread that delivers.
//
// The hour scope is served from the day's data (it has no period of its own).
class KZPortraitActivitySummaryChartDataProvider final
    : public QSDateCacheObserver,
      public std::enable_shared_from_this<KZPortraitActivitySummaryChartDataProvider> {
public:
    [[nodiscard]] static std::shared_ptr<KZPortraitActivitySummaryChartDataProvider> create(
        std::shared_ptr<KZControllerManager> controllerManager);
    ~KZPortraitActivitySummaryChartDataProvider() override;
    KZPortraitActivitySummaryChartDataProvider(const KZPortraitActivitySummaryChartDataProvider&) = delete;
    KZPortraitActivitySummaryChartDataProvider& operator=(const KZPortraitActivitySummaryChartDataProvider&) = delete;

    [[nodiscard]] bool activitySummariesAreLoading() const { return _outstandingFetchOperation != nullptr; }
    // The last summary of the year (nullopt while nothing is cached; the read may start a fetch).
    [[nodiscard]] std::optional<QSActivitySummary> latestActivitySummary();
    // nullopt while nothing is cached, and a fetch starts unless one runs.
    [[nodiscard]] std::optional<std::vector<QSActivitySummary>> activitySummariesForTimeScope(int64_t timeScope);
    [[nodiscard]] std::optional<std::vector<KZActivitySummaryChartPointSetRef>> activitySummaryChartPointsForTimeScope(
        int64_t timeScope);

    void addObserver(const std::shared_ptr<KZActivitySummaryDataProviderObserver>& observer);
    void removeObserver(const KZActivitySummaryDataProviderObserver* observer);

    void dateCacheDidUpdate(QSDateCache& dateCache, const BSNotification& notification) override;

    [[nodiscard]] std::shared_ptr<KZControllerManager> controllerManager() const { return _controllerManager; }
    [[nodiscard]] std::string description() const { return "KZPortraitActivitySummaryChartDataProvider"; }

    // The values and goals of one day at `timestamp`.
    [[nodiscard]] static KZActivitySummaryChartPointSetRef _chartPointsWithMove(double move, double moveGoal,
        double exercise, double exerciseGoal, double standHour, double standHourGoal, const BSDate& timestamp);

    // What one fetch gives every scope.
    struct Partition {
        std::map<int64_t, std::vector<QSActivitySummary>> summaries;
        std::map<int64_t, std::vector<KZActivitySummaryChartPointSetRef>> chartPoints;
    };
    // The boundaries and units a partition needs, taken on the main queue when the fetch starts.
    struct PartitionContext {
        BSCalendar calendar;
        BSDate startOfMonth;
        BSDate endOfMonth;
        BSDate startOfWeek;
        BSDate startOfToday;
        QSUnit energyUnit;
    };
    [[nodiscard]] static Partition _partitionAndProcessActivitySummariesForAllTimeScopes(
        const std::vector<QSActivitySummary>& summaries, const PartitionContext& context);
    [[nodiscard]] static std::vector<KZActivitySummaryChartPointSetRef>
    _activitySummaryChartPointsForActivitySummariesOfYearScope(
        const std::vector<QSActivitySummary>& summaries, const PartitionContext& context);

    struct Passkey {
        explicit Passkey() = default;
    };
    KZPortraitActivitySummaryChartDataProvider(Passkey, std::shared_ptr<KZControllerManager> controllerManager);

private:
    [[nodiscard]] static int64_t _cachedScope(int64_t timeScope);
    void _fetchValueWithRetryCount(int64_t retryCount);
    void _transitionToFetchFailureForTimeScope(int64_t timeScope);
    [[nodiscard]] std::shared_ptr<QSFetchOperation> _fetchOperationForTimeScope(int64_t timeScope,
        std::function<void(const std::optional<std::vector<QSActivitySummary>>& summaries, const BSErrorRef& error)>
            completion);
    [[nodiscard]] std::shared_ptr<QSQuery> _queriesForTimeScope(int64_t timeScope,
        std::function<void(const std::optional<std::vector<QSActivitySummary>>& summaries, const BSErrorRef& error)>
            completion);
    [[nodiscard]] QSPredicateRef _predicateForYear();
    [[nodiscard]] PartitionContext _partitionContext();
    void _setupActivitySummaryChangeObserver();
    void _stopActivitySummaryChangeObserver();
    void _clearCaches();
    void _alertObserversDidUpdateValues();
    void _unitPreferencesDidUpdate(const BSNotification& notification);
    [[nodiscard]] const BSCalendar& cachedCalendar();

    std::vector<std::weak_ptr<KZActivitySummaryDataProviderObserver>> _observers;
    // No memory-pressure signal reaches this process, so nothing but the provider empties it.
    std::map<int64_t, std::vector<QSActivitySummary>> activitySummaryForTimeScopeCache;
    std::map<int64_t, std::vector<KZActivitySummaryChartPointSetRef>> activitySummaryChartPointsForTimeScopeCache;
    std::optional<BSCalendar> _cachedCalendar;
    std::shared_ptr<QSFetchOperation> _outstandingFetchOperation;
    std::shared_ptr<QSQuery> observerQuery;
    std::shared_ptr<KZControllerManager> _controllerManager;
    BSNotificationObserverToken _unitPreferencesToken{};
};
