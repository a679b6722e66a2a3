/*
 * Feeds a one-section list with a row of statistics per day, newest day first, and opens or
 * deletes the samples behind a day. Starting collection runs one statistics collection query per
 * quantity type; its first result and its later updates go through the same handler, which
 * replaces the held days on the main queue and then calls the update handler. The quantity
 * subclass supplies the type and the row text. The functions at the end build the list of single
 * samples for a chosen day, limited by that day's dates and the parent list's predicate.
 */
#include "KZSampleListStatisticsDataProvider.h"

#include "BSCalendar.h"
#include "BSDateComponents.h"
#include "BSDateFormatter.h"
#include "BSStringWithFormat.h"
#include "DQQueue.h"
#include "KZControllerManager.h"
#include "KZDataListScreens.h"
#include "KZDataProviders.h"
#include "KZFormatting.h"
#include "KZShellBundle.h"
#include "KZShellLog.h"
#include "QSError.h"
#include "QSHealthStore.h"
#include "QSStatisticsCollectionQuery.h"
#include "QSUIFunctions.h"
#include "QSUnitController.h"

#include <algorithm>

KZSampleListStatisticsDataProvider::KZSampleListStatisticsDataProvider(
    QSDataUnitRef dataUnit, std::shared_ptr<KZControllerManager> controllerManager)
    : _dataUnit(std::move(dataUnit))
    , _controllerManager(std::move(controllerManager))
    , _unitController(_controllerManager ? _controllerManager->unitController() : nullptr)
{
}

// The result handlers hold the provider only weakly, so one that runs after this finds nothing and
// returns.
KZSampleListStatisticsDataProvider::~KZSampleListStatisticsDataProvider() { _stopActiveQueries(); }

std::vector<QSSampleTypeRef> KZSampleListStatisticsDataProvider::sampleTypes() const { return {}; }

KZDataListCellStyle KZSampleListStatisticsDataProvider::cellStyleForDataListViewController(KZDataListViewController*)
{
    return KZDataListCellStyleQuantity;
}

uint64_t KZSampleListStatisticsDataProvider::numberOfSectionsForDataListViewController(KZDataListViewController*)
{
    return 1;
}

std::optional<std::string> KZSampleListStatisticsDataProvider::titleForSection(KZDataListViewController*, uint64_t)
{
    // The data has no value until the first result arrives, which is not the same as a result
    // without days; both give an empty title and a row count of zero.
    if (!_data || _data->empty() || !_unitController) return std::string();
    return _unitController->localizedLongDisplayNameForDataUnit(_dataUnit);
}

uint64_t KZSampleListStatisticsDataProvider::numberOfObjectsForSection(KZDataListViewController*, uint64_t)
{
    return _data ? _data->size() : 0;
}

KZDataListObject KZSampleListStatisticsDataProvider::objectAtIndex(KZDataListViewController*, uint64_t index, uint64_t)
{
    // Throws if no result has arrived or the index is out of range, so callers must stay below
    // numberOfObjectsForSection.
    return _data.value().at(index);
}

std::string KZSampleListStatisticsDataProvider::secondaryTextForObject(
    KZDataListViewController*, const KZDataListObject& object)
{
    return KZMediumDateDateFormatter()->stringFromDate(KZDataListDataObjectSource::startDate(object));
}

bool KZSampleListStatisticsDataProvider::textAdjustsFontSizeToFitWidth(KZDataListViewController*) { return true; }

double KZSampleListStatisticsDataProvider::customCellHeight() { return 0; }

std::shared_ptr<TKTableViewCell> KZSampleListStatisticsDataProvider::customCellForObject(
    const KZDataListObject&, KZDataListViewController*, TKTableView*)
{
    return nullptr;
}

// Chooses which figures the query computes for each day: the lowest and highest value for a
// discrete quantity such as a heart rate, the total for one that adds up such as steps.
uint64_t KZSampleListStatisticsDataProvider::_statisticsOptionsForSampleType(const QSSampleTypeRef& type) const
{
    auto quantityType = std::dynamic_pointer_cast<const QSQuantityType>(type);
    if (quantityType && quantityType->aggregationStyle() == QSQuantityAggregationStyleDiscrete) {
        return QSStatisticsOptionDiscreteMin | QSStatisticsOptionDiscreteMax;
    }
    return QSStatisticsOptionCumulativeSum;
}

// Called on start, on stop and by the destructor. The lists are emptied afterwards, so calling it
// twice does not stop the same query twice.
void KZSampleListStatisticsDataProvider::_stopActiveQueries()
{
    if (_controllerManager) {
        for (const auto& query : _activeDataQueries) {
            _controllerManager->healthStore()->stopQuery(query);
        }
    }
    _activeDataQueries.clear();
    _activeQueryTypes.clear();
}

void KZSampleListStatisticsDataProvider::shouldStartCollectingDataWithUpdateHandler(
    KZDataListViewController*, UpdateHandler updateHandler)
{
    _updateHandler = std::move(updateHandler);
    // A second start without a stop in between would otherwise leave the earlier queries running
    // beside the new ones.
    _stopActiveQueries();
    // Midnight today in the current calendar is the anchor and one day the interval, so the days
    // run from midnight to midnight and not from the time at which the list was opened.
    const BSCalendar calendar = BSCalendar::currentCalendar();
    BSDateComponents oneDay;
    oneDay.setDay(1);
    for (const auto& type : sampleTypes()) {
        auto quantityType = std::dynamic_pointer_cast<const QSQuantityType>(type);
        if (!quantityType) {
            QSLogLegacy().error(
                "Data provider %@ can only show hierarchical data on quantity types. Encountered type %@. Skipping.",
                shared_from_this(), type ? type->identifier() : std::string("(null)"));
            // A type that is not a quantity is logged and passed over, and the remaining types
            // still get their queries.
            continue;
        }
        auto query = std::make_shared<QSStatisticsCollectionQuery>(quantityType, _defaultQueryPredicate,
            _statisticsOptionsForSampleType(type), calendar.startOfDayForDate(BSDate::now()), oneDay);
        std::weak_ptr<KZSampleListStatisticsDataProvider> weakSelf = weak_from_this();
        // The query keeps its handlers, so a strong reference to the query inside them would form
        // a cycle and neither would be freed.
        std::weak_ptr<QSStatisticsCollectionQuery> weakQuery = query;
        // Serves both the initial results and the updates. Each call brings the whole collection,
        // so the rows are rebuilt from it instead of being merged with the old ones.
        auto handle = [weakSelf, weakQuery, type](
                          const std::optional<QSStatisticsCollection>& collection, const BSErrorRef& error) {
            auto self = weakSelf.lock();
            if (!self) return;
            if (error) {
                if (qs_isDatabaseAccessibilityError(error)) {
                    QSLogLegacy().debug(
                        "Data provider %@ stats collection quey initial handler returned error: %@", self, error);
                } else {
                    QSLogLegacy().error(
                        "Data provider %@ stats collection quey initial handler returned error: %@", self, error);
                }
                // A failed query leaves the active list, so a later stop does not try to stop it.
                // The days already held stay on show, and the update handler is not called.
                DQQueue::main()->async([weakSelf, weakQuery, type] {
                    auto provider = weakSelf.lock();
                    if (!provider) return;
                    auto failed = weakQuery.lock();
                    // If the query has already gone, the pointer is null and matches no entry, as
                    // the list holds only real queries.
                    std::erase(provider->_activeDataQueries, failed);
                    provider->_activeQueryTypes.erase(type);
                });
                return;
            }
            std::vector<QSStatistics> days = collection ? collection->statistics() : std::vector<QSStatistics>();
            // Days given as 1, 3 and 2 May become 3, 2 and 1 May. Row numbers index this order
            // directly, so opening or deleting a row depends on it.
            std::stable_sort(days.begin(), days.end(),
                [](const QSStatistics& a, const QSStatistics& b) { return a.startDate() > b.startDate(); });
            // The sorting is done before the hop to the main queue; only the swap of rows and the
            // callback run there.
            DQQueue::main()->async([weakSelf, days = std::move(days)] {
                auto provider = weakSelf.lock();
                if (!provider) return;
                provider->_data = days;
                if (provider->_updateHandler) provider->_updateHandler();
            });
        };
        // Both handlers are set before the query is executed, so no result can arrive without one.
        query->setInitialResultsHandler([handle](const std::shared_ptr<QSStatisticsCollectionQuery>&,
                                            const std::optional<QSStatisticsCollection>& collection,
                                            const BSErrorRef& error) { handle(collection, error); });
        query->setStatisticsUpdateHandler(
            [handle](const std::shared_ptr<QSStatisticsCollectionQuery>&, const std::optional<QSStatistics>&,
                const std::optional<QSStatisticsCollection>& collection,
                const BSErrorRef& error) { handle(collection, error); });
        _controllerManager->healthStore()->executeQuery(query);
        _activeDataQueries.push_back(query);
        _activeQueryTypes.insert(type);
    }
}

void KZSampleListStatisticsDataProvider::dataListViewControllerShouldStopCollectingData(KZDataListViewController*)
{
    // Only the queries end here; the held days remain available to the list.
    _stopActiveQueries();
}

void KZSampleListStatisticsDataProvider::didRemoveObjectAtIndex(
    KZDataListViewController*, uint64_t index, uint64_t, bool* sectionRemoved)
{
    // Drops the row from the held days only. An index past the end, or a call before any result,
    // changes nothing.
    if (_data && index < _data->size()) _data->erase(_data->begin() + static_cast<std::ptrdiff_t>(index));
    if (sectionRemoved) *sectionRemoved = false;
}

void KZSampleListStatisticsDataProvider::dataListViewControllerDidDeleteAllData(KZDataListViewController*)
{
    _data = std::vector<QSStatistics>();
}

// Deletes the samples behind a day's row, since the row itself is a computed figure and not a
// stored object. The held days are not touched here; the row goes through didRemoveObjectAtIndex
// or with the next update from the query.
void KZSampleListStatisticsDataProvider::deleteObjectsAtIndexPath(const TKIndexPath& indexPath,
    const std::optional<QSSource>&, QSHealthStore& healthStore, uint64_t options, DeletionCompletion completion)
{
    const QSStatistics day = _data.value().at(static_cast<size_t>(indexPath.row));
    for (const auto& type : sampleTypes()) {
        // Joined with the list's own predicate, so a list narrowed to some of the samples deletes
        // only those and not the whole day's.
        auto predicate = KZCombinedPredicate(_defaultQueryPredicate,
            QSQuery::predicateForSamplesWithStartDate(day.startDate(), day.endDate(), QSQueryOptionNone));
        healthStore.deleteObjectsOfType(type, predicate, options,
            [self = shared_from_this(), type, predicate, completion](bool success, uint64_t, const BSErrorRef& error) {
                if (!success) {
                    QSLogLegacy().error("%@: Error deleting objects of type %@ with predicate %@: %@", self,
                        type->identifier(), predicate ? predicate->description() : std::string("(null)"), error);
                }
                if (completion) completion(success, error);
            });
    }
}

// Opens the single samples of the tapped day. The day's start and end come from the statistics,
// and the list's predicate is handed on so that the nested list keeps the same narrowing.
std::shared_ptr<TKViewController> KZSampleListStatisticsDataProvider::viewControllerForItemAtIndexPath(
    KZDataListViewController*, const TKIndexPath& indexPath)
{
    const QSStatistics day = _data.value().at(static_cast<size_t>(indexPath.row));
    return KZNestedListViewControllerForDay(
        _dataUnit, _controllerManager, day.startDate(), day.endDate(), _defaultQueryPredicate);
}

void KZSampleListStatisticsDataProvider::dataListViewControllerIsNearEndOfScreen(KZDataListViewController*)
{
    // Every day comes in the one result.
}

std::vector<QSSampleTypeRef> KZQuantityListStatisticsDataProvider::sampleTypes() const
{
    return {dataUnit()->sampleType()};
}

// Returns one figure for a cumulative type and a lowest and highest pair for other quantity types.
std::string KZQuantityListStatisticsDataProvider::textForObject(
    KZDataListViewController*, const KZDataListObject& object)
{
    const auto* statistics = std::get_if<QSStatistics>(&object);
    auto unit = unitController() ? unitController()->unitForDataUnit(dataUnit()) : std::nullopt;
    if (!statistics || !unit) return KZNoDataString();
    auto text = [&](const std::optional<QSQuantity>& quantity) {
        // Checked for each figure separately, so a day that has a minimum but no maximum still
        // shows the one it has.
        if (!quantity) return KZNoDataString();
        // The quantity is first converted to the display unit and only then adjusted by the data
        // unit, the same order as for single samples, so a day and its samples are shown on one
        // scale.
        const double value = dataUnit()->adjustedValueForDaemonValue(quantity->doubleValueForUnit(*unit));
        return KZStringForValueWithFormattingContext(
            value, dataUnit(), unitController(), false, nullptr, KZValueFormattingContextList)
            .value_or(KZNoDataString());
    };
    auto quantityType = std::dynamic_pointer_cast<const QSQuantityType>(dataUnit()->objectType());
    if (quantityType && quantityType->aggregationStyle() != QSQuantityAggregationStyleCumulative) {
        // For a day between 52 and 140, both numbers are formatted on their own and then put into
        // the localized pattern, minimum first. The pattern must therefore keep two places in that
        // order.
        return BSStringWithFormatArguments(KZLocalizedString("SHOW_ALL_DATA_MIN_MAX"),
            {text(statistics->minimumQuantity()), text(statistics->maximumQuantity())});
    }
    return text(statistics->sumQuantity());
}

std::optional<std::string> KZQuantityListStatisticsDataProvider::titleForSection(
    KZDataListViewController* controller, uint64_t section)
{
    // The header is left out when the formatter already puts the unit in each row, judged by the
    // same context as the row text.
    if (KZFormatterIncludesUnit(dataUnit(), KZValueFormattingContextList, unitController())) return std::nullopt;
    return KZSampleListStatisticsDataProvider::titleForSection(controller, section);
}

// Makes the provider for one day's samples, or null when there is none for this data unit, so
// callers must check the result.
KZDataListViewControllerDataProviderRef KZNestedListDataProviderForDay(const QSDataUnitRef& dataUnit,
    const std::shared_ptr<KZControllerManager>& controllerManager, const BSDate& dayStart, const BSDate& dayEnd,
    const QSPredicateRef& parentPredicate)
{
    auto provider = kz_listViewControllerDataProviderWithControllerManager(dataUnit, controllerManager, nullptr, false);
    if (!provider) return nullptr;
    // Set before the provider is handed out, so its first query is already limited to the day. The
    // parent's predicate is added because the dates alone would bring back samples the parent list
    // leaves out.
    provider->setDefaultQueryPredicate(QSUIPredicateMatchingPredicates(
        QSQuery::predicateForSamplesWithStartDate(dayStart, dayEnd, QSQueryOptionNone), parentPredicate));
    return provider;
}

std::shared_ptr<TKViewController> KZNestedListViewControllerForDay(const QSDataUnitRef& dataUnit,
    const std::shared_ptr<KZControllerManager>& controllerManager, const BSDate& dayStart, const BSDate& dayEnd,
    const QSPredicateRef& parentPredicate)
{
    auto provider = KZNestedListDataProviderForDay(dataUnit, controllerManager, dayStart, dayEnd, parentPredicate);
    // Without a provider there is no screen to show, and the null passes on to the caller.
    return provider ? KZMakeDataListViewController(dataUnit, controllerManager, provider) : nullptr;
}
