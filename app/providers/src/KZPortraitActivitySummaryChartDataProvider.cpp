/*
 * Fetches one year of activity summaries with a single query and cuts the result into year, month,
 * week and day lists, each with matching chart points. Readers go through two caches keyed by
 * scope; a miss returns nullopt and, unless a load is under way, starts a fetch. The completion
 * partitions the result, then a block on the main queue installs both caches and alerts the
 * observers, who read again. Changes in the store, the energy unit or the date cache clear the
 * caches and alert in the same way, so the next read fetches. Instances must come from create,
 * which does the registrations that need a live shared_ptr.
 */
#include "KZPortraitActivitySummaryChartDataProvider.h"

#include "DQQueue.h"
#include "KZChartPointNumeric.h"
#include "KZControllerManager.h"
#include "KZFormatting.h"
#include "KZPortraitChartDataProvider.h"
#include "KZShellLog.h"
#include "QSActivitySummaryQuery.h"
#include "QSDataUnitController.h"
#include "QSFetchOperation.h"
#include "QSHealthStore.h"
#include "QSOutstandingFetchOperationManager.h"
#include "QSUnitController.h"
#include "_QSQueryUtilities.h"

#include <algorithm>

namespace {
// Counted down by _fetchValueWithRetryCount: calls with 3, 2 and 1 each run a fetch and the call
// with 0 gives up, so a run makes at most three fetches.
constexpr int64_t KZActivitySummaryFetchAttempts = 3;
constexpr int64_t KZActiveEnergyDataUnit = 8;
} // namespace

// Registration can't move into the constructor: weak_from_this is still empty there, so the
// handlers would hold a weak pointer that never locks. It is done here, once make_shared has
// returned.
std::shared_ptr<KZPortraitActivitySummaryChartDataProvider> KZPortraitActivitySummaryChartDataProvider::create(
    std::shared_ptr<KZControllerManager> controllerManager)
{
    auto provider
        = std::make_shared<KZPortraitActivitySummaryChartDataProvider>(Passkey(), std::move(controllerManager));
    provider->_controllerManager->dateCache()->addObserver(provider);
    provider->_setupActivitySummaryChangeObserver();
    provider->_unitPreferencesToken = BSNotificationCenter::defaultCenter().addObserver(provider,
        &KZPortraitActivitySummaryChartDataProvider::_unitPreferencesDidUpdate,
        QSUnitControllerUnitPreferencesDidChangeNotification);
    return provider;
}

KZPortraitActivitySummaryChartDataProvider::KZPortraitActivitySummaryChartDataProvider(
    Passkey, std::shared_ptr<KZControllerManager> controllerManager)
    : _controllerManager(std::move(controllerManager))
{
}

// _controllerManager is still alive in the destructor body, so the store query can be stopped
// through it. Blocks still queued on the main queue hold weak pointers that no longer lock, and
// they return without touching the provider.
KZPortraitActivitySummaryChartDataProvider::~KZPortraitActivitySummaryChartDataProvider()
{
    _stopActivitySummaryChangeObserver();
    BSNotificationCenter::defaultCenter().removeObserver(_unitPreferencesToken);
}

int64_t KZPortraitActivitySummaryChartDataProvider::_cachedScope(int64_t timeScope)
{
    // The hour has no period: it shows the day, instead of a scope that is never filled and
    // would start a fetch on every read (whose completion makes observers read it again).
    return timeScope == KZTimeScopeHour ? KZTimeScopeDay : timeScope;
}

// Takes the last entry of the year list, which is the newest only while the store delivers
// summaries in ascending date order. A call before the data is loaded returns nullopt and may
// start a fetch, like other reads.
std::optional<QSActivitySummary> KZPortraitActivitySummaryChartDataProvider::latestActivitySummary()
{
    auto summaries = activitySummariesForTimeScope(KZTimeScopeYear);
    if (!summaries || summaries->empty()) return std::nullopt;
    return summaries->back();
}

// nullopt means not loaded yet, while an empty vector means a fetch finished and the period holds
// no summaries. Callers that treat the two alike can't tell waiting from having nothing to show.
std::optional<std::vector<QSActivitySummary>> KZPortraitActivitySummaryChartDataProvider::activitySummariesForTimeScope(
    int64_t timeScope)
{
    auto found = activitySummaryForTimeScopeCache.find(_cachedScope(timeScope));
    if (found != activitySummaryForTimeScopeCache.end()) return found->second;
    // One fetch fills all scopes, so a miss on the week while the year is loading needs no fetch
    // of its own.
    if (!activitySummariesAreLoading()) _fetchValueWithRetryCount(KZActivitySummaryFetchAttempts);
    return std::nullopt;
}

// Follows the same miss rule as activitySummariesForTimeScope. Both caches are replaced in one
// main queue block, so summaries and points read together there come from the same fetch.
std::optional<std::vector<KZActivitySummaryChartPointSetRef>>
KZPortraitActivitySummaryChartDataProvider::activitySummaryChartPointsForTimeScope(int64_t timeScope)
{
    auto found = activitySummaryChartPointsForTimeScopeCache.find(_cachedScope(timeScope));
    if (found != activitySummaryChartPointsForTimeScopeCache.end()) return found->second;
    if (!activitySummariesAreLoading()) _fetchValueWithRetryCount(KZActivitySummaryFetchAttempts);
    return std::nullopt;
}

// Observers are held weakly. Adding one that is already listed removes the old entry first, so it
// is alerted once per update and moves to the end; entries whose observer has died are pruned in
// the same pass.
void KZPortraitActivitySummaryChartDataProvider::addObserver(
    const std::shared_ptr<KZActivitySummaryDataProviderObserver>& observer)
{
    if (!observer) return;
    std::erase_if(_observers, [&](const auto& weak) {
        auto strong = weak.lock();
        return !strong || strong == observer;
    });
    _observers.push_back(observer);
}

// Expired entries go as well, so an observer that calls this from its own destructor is still
// dropped: its weak pointer no longer locks, although the address can't be compared.
void KZPortraitActivitySummaryChartDataProvider::removeObserver(const KZActivitySummaryDataProviderObserver* observer)
{
    std::erase_if(_observers, [&](const auto& weak) {
        auto strong = weak.lock();
        return !strong || strong.get() == observer;
    });
}

void KZPortraitActivitySummaryChartDataProvider::_alertObserversDidUpdateValues()
{
    // The loop runs over a copy because a callback may call addObserver or removeObserver, which
    // would invalidate iterators into _observers. An observer removed during the loop is still
    // called if it is alive.
    const auto observers = _observers;
    for (const auto& weak : observers) {
        if (auto observer = weak.lock()) observer->activitySummaryDataProviderDidUpdateActivitySummaries(*this);
    }
}

// The entries are removed, not replaced by empty lists: a missing key is what makes the next read
// start a fetch, whereas an empty list would be returned as a finished result.
void KZPortraitActivitySummaryChartDataProvider::_clearCaches()
{
    activitySummaryForTimeScopeCache.clear();
    activitySummaryChartPointsForTimeScopeCache.clear();
}

// Built on first use and kept until dateCacheDidUpdate resets it, so the returned reference must
// not be held across a date cache update.
const BSCalendar& KZPortraitActivitySummaryChartDataProvider::cachedCalendar()
{
    if (!_cachedCalendar) _cachedCalendar = BSCalendar::calendarWithIdentifier(BSCalendarIdentifierGregorian);
    return *_cachedCalendar;
}

// Starts one fetch of the year and, on error, calls itself through the main queue with one attempt
// less. The result is partitioned inside the completion; members are changed only in blocks on the
// main queue.
void KZPortraitActivitySummaryChartDataProvider::_fetchValueWithRetryCount(int64_t retryCount)
{
    if (retryCount == 0) {
        _transitionToFetchFailureForTimeScope(KZTimeScopeYear);
        return;
    }
    std::weak_ptr<KZPortraitActivitySummaryChartDataProvider> weakSelf = weak_from_this();
    // Period bounds, calendar and energy unit are gathered before the query starts, so the
    // completion can partition without reading the provider, which may be gone by then.
    const PartitionContext context = _partitionContext();
    auto operation = _fetchOperationForTimeScope(KZTimeScopeYear,
        [weakSelf, retryCount, context](
            const std::optional<std::vector<QSActivitySummary>>& summaries, const BSErrorRef& error) {
            // Queued ahead of the retry and install blocks below, so the main queue clears the
            // finished operation first. Queued after them, it would wipe the operation a retry had
            // just stored, or one started by an observer's read.
            DQQueue::main()->async([weakSelf] {
                if (auto self = weakSelf.lock()) self->_outstandingFetchOperation = nullptr;
            });
            if (error) {
                if (auto self = weakSelf.lock())
                    QSLogLegacy().error(
                        "%@: Received error fetching activity summaries %@", self->description(), error);
                DQQueue::main()->async([weakSelf, retryCount] {
                    if (auto self = weakSelf.lock()) self->_fetchValueWithRetryCount(retryCount - 1);
                });
                return;
            }
            // A missing result without an error counts as an empty list, which still fills the
            // caches and ends the loading. The shared_ptr lets the queued block be copied while
            // the maps inside can still be moved out.
            auto partition = std::make_shared<Partition>(_partitionAndProcessActivitySummariesForAllTimeScopes(
                summaries.value_or(std::vector<QSActivitySummary>()), context));
            DQQueue::main()->async([weakSelf, partition] {
                auto self = weakSelf.lock();
                if (!self) return;
                // Both maps must be in place before the alert, because observers read them from
                // within the callback and a miss there would start another fetch.
                self->activitySummaryForTimeScopeCache = std::move(partition->summaries);
                self->activitySummaryChartPointsForTimeScopeCache = std::move(partition->chartPoints);
                self->_alertObserversDidUpdateValues();
            });
        });
    // Stored before the operation is handed over, so the provider already refers to it when the
    // manager gets it.
    _outstandingFetchOperation = operation;
    operation->setClientPriority(1);
    operation->setOperationPriority(1);
    _controllerManager->outstandingFetchOperationManager()->addFetchOperation(operation);
}

// Ends a run of attempts. No cache entry is written and no observer is alerted, so later reads
// still miss and can begin a new run of three.
void KZPortraitActivitySummaryChartDataProvider::_transitionToFetchFailureForTimeScope(int64_t)
{
    QSLogLegacy().log("%@: Reached max retry count for Activity Summary. Aborting", description());
    _outstandingFetchOperation = nullptr;
}

// Bridges the typed completion and the std::any that fetch operations carry. An absent list
// travels as an empty any, and the pointer form of any_cast turns that back into nullopt instead
// of throwing.
std::shared_ptr<QSFetchOperation> KZPortraitActivitySummaryChartDataProvider::_fetchOperationForTimeScope(
    int64_t timeScope,
    std::function<void(const std::optional<std::vector<QSActivitySummary>>& summaries, const BSErrorRef& error)>
        completion)
{
    return KZHealthQueryFetchOperation(
        _controllerManager,
        [completion = std::move(completion)](
            const std::shared_ptr<QSFetchOperation>&, const std::any& result, const BSErrorRef& error) {
            const auto* summaries = std::any_cast<std::vector<QSActivitySummary>>(&result);
            completion(summaries ? std::optional<std::vector<QSActivitySummary>>(*summaries) : std::nullopt, error);
        },
        [this, timeScope](const KZFetchResultReport& report) {
            return std::vector<std::shared_ptr<QSQuery>>{_queriesForTimeScope(timeScope,
                [report](const std::optional<std::vector<QSActivitySummary>>& summaries, const BSErrorRef& error) {
                    report(summaries ? std::any(*summaries) : std::any(), error);
                })};
        });
}

// Activity summaries are matched by calendar day components, not by instants, so both ends of the
// year range are converted with the cached calendar. The false asks for days that don't start at
// noon.
QSPredicateRef KZPortraitActivitySummaryChartDataProvider::_predicateForYear()
{
    const auto period = KZDateRangeForTimeScope(*_controllerManager->dateCache(), KZTimeScopeYear, false);
    const auto& calendar = cachedCalendar();
    return QSQuery::predicateForActivitySummariesBetweenStartDateComponents(
        qs_activitySummaryDateComponentsFromDate(calendar, *period.minValue()),
        qs_activitySummaryDateComponentsFromDate(calendar, *period.maxValue()));
}

// The scope is ignored: the query covers the year whatever is asked, and the shorter periods are
// cut from its result by the partition step.
std::shared_ptr<QSQuery> KZPortraitActivitySummaryChartDataProvider::_queriesForTimeScope(int64_t,
    std::function<void(const std::optional<std::vector<QSActivitySummary>>& summaries, const BSErrorRef& error)>
        completion)
{
    return std::make_shared<QSActivitySummaryQuery>(_predicateForYear(),
        [completion = std::move(completion)](const std::shared_ptr<QSActivitySummaryQuery>&,
            const std::optional<std::vector<QSActivitySummary>>& summaries,
            const BSErrorRef& error) { completion(summaries, error); });
}

KZPortraitActivitySummaryChartDataProvider::PartitionContext
KZPortraitActivitySummaryChartDataProvider::_partitionContext()
{
    const auto& dateCache = *_controllerManager->dateCache();
    auto energy = _controllerManager->dataUnitController()->dataUnitWithIdentifier(KZActiveEnergyDataUnit);
    // Kilocalories are the fallback both when the data unit isn't found and when no preferred unit
    // is known for it, so the partition has a unit to convert with in either case.
    auto unit = energy ? _controllerManager->unitController()->unitForDataUnit(energy) : std::nullopt;
    return PartitionContext{cachedCalendar(), dateCache.startOfMonth(false), dateCache.endOfMonth(false),
        dateCache.startOfWeek(false), dateCache.startOfDay(false), unit.value_or(QSUnit::kilocalorieUnit())};
}

// The six doubles are positional, in value and goal pairs for move, exercise and stand, so swapped
// arguments would compile and only show in the chart. All six points share one timestamp and
// therefore one x position.
KZActivitySummaryChartPointSetRef KZPortraitActivitySummaryChartDataProvider::_chartPointsWithMove(double move,
    double moveGoal, double exercise, double exerciseGoal, double standHour, double standHourGoal,
    const BSDate& timestamp)
{
    auto set = std::make_shared<KZActivitySummaryChartPointSet>();
    set->setActiveEnergyBurnedChartPoint(KZChartPointNumeric::chartPointWithXValue(timestamp, move));
    set->setActiveEnergyGoalChartPoint(KZChartPointNumeric::chartPointWithXValue(timestamp, moveGoal));
    set->setStandHoursChartPoint(KZChartPointNumeric::chartPointWithXValue(timestamp, standHour));
    set->setStandHoursGoalChartPoint(KZChartPointNumeric::chartPointWithXValue(timestamp, standHourGoal));
    set->setExerciseTimeChartPoint(KZChartPointNumeric::chartPointWithXValue(timestamp, exercise));
    set->setExerciseTimeGoalChartPoint(KZChartPointNumeric::chartPointWithXValue(timestamp, exerciseGoal));
    return set;
}

namespace {
// The zero defaults matter for the year scope, where an instance serves as the running sum of a
// month.
struct KZActivityValues {
    double move = 0;
    double moveGoal = 0;
    double exercise = 0;
    double exerciseGoal = 0;
    double stand = 0;
    double standGoal = 0;
};

// The braces fill KZActivityValues by position, so the order here must follow the order of its
// fields. Only energy uses the preferred unit; exercise is in minutes and stand hours are a plain
// count.
KZActivityValues valuesOfSummary(const QSActivitySummary& summary, const QSUnit& energyUnit)
{
    const QSUnit minutes = QSUnit::minuteUnit();
    const QSUnit count = QSUnit::countUnit();
    return {summary.activeEnergyBurned().doubleValueForUnit(energyUnit),
        summary.activeEnergyBurnedGoal().doubleValueForUnit(energyUnit),
        summary.vornikExerciseTime().doubleValueForUnit(minutes),
        summary.vornikExerciseTimeGoal().doubleValueForUnit(minutes),
        summary.vornikStandHours().doubleValueForUnit(count), summary.vornikStandHoursGoal().doubleValueForUnit(count)};
}

// Components that don't form a date yield a default constructed BSDate instead of an error.
BSDate dateOfSummary(const QSActivitySummary& summary, const BSCalendar& calendar)
{
    return calendar.dateFromComponents(summary.dateComponentsForCalendar(calendar)).value_or(BSDate());
}
} // namespace

// Makes one averaged set per run of neighbouring summaries with the same month number. Three
// January summaries with move 300, 400 and 500 followed by two in February with 200 and 400 give
// two sets, with move 400 and 300. Goals are averaged in the same way.
std::vector<KZActivitySummaryChartPointSetRef>
KZPortraitActivitySummaryChartDataProvider::_activitySummaryChartPointsForActivitySummariesOfYearScope(
    const std::vector<QSActivitySummary>& summaries, const PartitionContext& context)
{
    std::vector<KZActivitySummaryChartPointSetRef> sets;
    for (size_t first = 0; first < summaries.size();) {
        const int64_t month = summaries[first].dateComponentsForCalendar(context.calendar).month();
        size_t last = first;
        KZActivityValues sum;
        // The summary at first matches its own month, so last moves on by at least one. That keeps
        // the divisor n above zero and lets the outer loop advance.
        while (
            last < summaries.size() && summaries[last].dateComponentsForCalendar(context.calendar).month() == month) {
            const auto values = valuesOfSummary(summaries[last], context.energyUnit);
            sum.move += values.move;
            sum.moveGoal += values.moveGoal;
            sum.exercise += values.exercise;
            sum.exerciseGoal += values.exerciseGoal;
            sum.stand += values.stand;
            sum.standGoal += values.standGoal;
            ++last;
        }
        // Counts summaries, not calendar days: days without a summary don't pull the average down.
        const auto n = static_cast<double>(last - first);
        // Year and month come from the last summary of the run; setting the day to 15 puts the
        // point near the middle of the month.
        BSDateComponents components = summaries[last - 1].dateComponentsForCalendar(context.calendar);
        components.setDay(15);
        const BSDate fifteenth = context.calendar.dateFromComponents(components).value_or(BSDate());
        sets.push_back(_chartPointsWithMove(sum.move / n, sum.moveGoal / n, sum.exercise / n, sum.exerciseGoal / n,
            sum.stand / n, sum.standGoal / n, fifteenth));
        first = last;
    }
    return sets;
}

// The year list takes everything; the other three are filtered by date, each on its own. If today
// is the 10th and the week began on the 7th, a summary of the 8th goes to week and month, one of
// the 3rd to month only. If today is the 2nd and the week began on the 29th, one of the 30th goes
// to week only.
KZPortraitActivitySummaryChartDataProvider::Partition
KZPortraitActivitySummaryChartDataProvider::_partitionAndProcessActivitySummariesForAllTimeScopes(
    const std::vector<QSActivitySummary>& summaries, const PartitionContext& context)
{
    Partition partition;
    partition.summaries[KZTimeScopeYear] = summaries;
    partition.chartPoints[KZTimeScopeYear]
        = _activitySummaryChartPointsForActivitySummariesOfYearScope(summaries, context);
    for (const int64_t scope : {KZTimeScopeMonth, KZTimeScopeWeek, KZTimeScopeDay}) {
        // Indexing creates the empty entry. Without it a period that has no summaries would stay a
        // miss, and each alert would lead observers to read, fetch and be alerted again.
        partition.summaries[scope];
        partition.chartPoints[scope];
    }
    for (const auto& summary : summaries) {
        const BSDate date = dateOfSummary(summary, context.calendar);
        // The end of the month is exclusive. Breaking instead of skipping relies on ascending
        // dates; a later entry that belongs to the month would be lost after one beyond it.
        if (context.endOfMonth <= date) break;
        const BSDate dayStart = context.calendar.startOfDayForDate(date);
        const auto values = valuesOfSummary(summary, context.energyUnit);
        // Placed halfway between the start and end of its day, so the point sits in the middle of
        // the day's span. The same set is put in each list that accepts the summary.
        auto set = _chartPointsWithMove(values.move, values.moveGoal, values.exercise, values.exerciseGoal,
            values.stand, values.standGoal, QSDateMidpoint(dayStart, QSEndOfDayWithStart(dayStart)));
        if (date >= context.startOfToday) {
            partition.summaries[KZTimeScopeDay].push_back(summary);
            partition.chartPoints[KZTimeScopeDay].push_back(set);
        }
        if (date >= context.startOfWeek) {
            partition.summaries[KZTimeScopeWeek].push_back(summary);
            partition.chartPoints[KZTimeScopeWeek].push_back(set);
        }
        if (date >= context.startOfMonth) {
            partition.summaries[KZTimeScopeMonth].push_back(summary);
            partition.chartPoints[KZTimeScopeMonth].push_back(set);
        }
    }
    return partition;
}

// Replaces the running query, since its predicate is fixed to the year range known when it was
// built. The old one is stopped first because observerQuery can refer to just one.
void KZPortraitActivitySummaryChartDataProvider::_setupActivitySummaryChangeObserver()
{
    _stopActivitySummaryChangeObserver();
    // The first results are ignored on purpose of this query's role: it only signals change, and
    // the data itself comes through the fetch operation.
    auto query = std::make_shared<QSActivitySummaryQuery>(_predicateForYear(),
        [](const std::shared_ptr<QSActivitySummaryQuery>&, const std::optional<std::vector<QSActivitySummary>>&,
            const BSErrorRef&) {});
    std::weak_ptr<KZPortraitActivitySummaryChartDataProvider> weakSelf = weak_from_this();
    query->setUpdateHandler([weakSelf](const std::shared_ptr<QSActivitySummaryQuery>&,
                                const std::optional<std::vector<QSActivitySummary>>&, const BSErrorRef&) {
        // Saves a trip to the main queue when the provider is already gone. The lock inside the
        // block is still needed, as the provider can die while the block waits.
        if (weakSelf.expired()) return;
        DQQueue::main()->async([weakSelf] {
            auto self = weakSelf.lock();
            if (!self) return;
            // Clearing comes before the alert; in the other order observers would read the old
            // lists again and no fetch would start.
            self->_clearCaches();
            self->_alertObserversDidUpdateValues();
        });
    });
    observerQuery = query;
    _controllerManager->healthStore()->executeQuery(query);
}

// Does nothing when no query is held, which is the case on the first setup from create. Clearing
// the pointer keeps a query from being stopped twice.
void KZPortraitActivitySummaryChartDataProvider::_stopActivitySummaryChangeObserver()
{
    if (!observerQuery) return;
    _controllerManager->healthStore()->stopQuery(observerQuery);
    observerQuery = nullptr;
}

// Only the active energy unit affects the cached numbers, as minutes and counts are fixed, so
// changes to other types leave the caches alone. The points hold converted doubles and can't be
// converted in place, so they are fetched and built again.
void KZPortraitActivitySummaryChartDataProvider::_unitPreferencesDidUpdate(const BSNotification& notification)
{
    bool concernsEnergy = false;
    const BSValue& changed = notification.userInfo()[QSUnitControllerUnitPreferenceChangedKey];
    for (size_t i = 0; i < changed.size(); ++i) {
        if (changed.at(i).isString() && changed.at(i).stringValue() == QSQuantityTypeIdentifierActiveEnergyBurned)
            concernsEnergy = true;
    }
    if (!concernsEnergy) return;
    std::weak_ptr<KZPortraitActivitySummaryChartDataProvider> weakSelf = weak_from_this();
    DQQueue::main()->async([weakSelf] {
        auto self = weakSelf.lock();
        if (!self) return;
        self->_clearCaches();
        self->_alertObserversDidUpdateValues();
    });
}

// The caches and the calendar are dropped before the observer query is rebuilt, because its
// predicate takes the year range and calendar afresh. Observers are alerted last, when a read can
// no longer return lists cut for the old day.
void KZPortraitActivitySummaryChartDataProvider::dateCacheDidUpdate(QSDateCache&, const BSNotification&)
{
    _clearCaches();
    _cachedCalendar.reset();
    _setupActivitySummaryChangeObserver();
    _alertObserversDidUpdateValues();
}
