/*
 * Feeds a one-section list with samples, loaded page by page for each sample type and kept current
 * through the update controller. Starting collection stores the callback, registers as an observer
 * and asks for the first pages; scrolling near the end asks for more. Query results and live
 * changes meet in one sorted sample store, and the callback then reports the change. A paging
 * context per type records whether a query is running, whether more may follow and how far back
 * the pages have reached. Subclasses supply the types and can replace predicates, order and
 * refinement.
 */
#include "KZSampleListDataProvider.h"

#include "DQQueue.h"
#include "KZControllerManager.h"
#include "KZDataListScreens.h"
#include "KZExtensions.h"
#include "KZFormatting.h"
#include "KZShellLog.h"
#include "KZUpdateController.h"
#include "QSHealthStore.h"
#include "QSUIFunctions.h"
#include "QSUnitController.h"
#include "QSValueRange.h"
#include "_KZSampleListDataProviderPagingContext.h"

#include <stdexcept>

namespace {

constexpr uint64_t KZSampleListPageSize = 200;

} // namespace

std::optional<QSSource> KZDataListDataObjectSource::source(const KZDataListObject& object)
{
    // The pointer inside the variant can itself be null, so both the alternative and the pointer
    // are tested; statistics, intervals and plain dates have no source.
    if (const auto* sample = std::get_if<QSSampleRef>(&object); sample && *sample) return (*sample)->source();
    return std::nullopt;
}

std::optional<QSDevice> KZDataListDataObjectSource::device(const KZDataListObject& object)
{
    if (const auto* sample = std::get_if<QSSampleRef>(&object); sample && *sample) return (*sample)->device();
    return std::nullopt;
}

BSDate KZDataListDataObjectSource::startDate(const KZDataListObject& object)
{
    // The visitor needs an overload for every alternative of the object variant, so adding an
    // alternative without one here stops the build. A null sample gives a default date.
    struct Visitor {
        BSDate operator()(const QSSampleRef& sample) const { return sample ? sample->startDate() : BSDate(); }
        BSDate operator()(const QSStatistics& statistics) const { return statistics.startDate(); }
        BSDate operator()(const BSDateInterval& interval) const { return interval.startDate; }
        BSDate operator()(const BSDate& date) const { return date; }
    };
    return std::visit(Visitor{}, object);
}

KZSampleListDataProvider::KZSampleListDataProvider(
    QSDataUnitRef dataUnit, std::shared_ptr<KZControllerManager> controllerManager)
    : _dataUnit(std::move(dataUnit))
    , _controllerManager(std::move(controllerManager))
    , _unitController(_controllerManager ? _controllerManager->unitController() : nullptr)
{
    // The base order; subclasses with another one have it applied when collecting starts.
    _samples.setSortDescriptor(QSSortDescriptor::sortDescriptorWithKey(QSSampleSortIdentifierEndDate, false));
}

KZSampleListDataProvider::~KZSampleListDataProvider() = default;

std::vector<QSSampleTypeRef> KZSampleListDataProvider::sampleTypes() const { return {}; }

QSPredicateRef KZSampleListDataProvider::predicateForType(const QSSampleTypeRef&) const { return nullptr; }

QSSortDescriptor KZSampleListDataProvider::_samplesSortDescriptor() const
{
    return QSSortDescriptor::sortDescriptorWithKey(QSSampleSortIdentifierEndDate, false);
}

QSPredicateRef KZSampleListDataProvider::_defaultPredicateWithPredicateForType(const QSSampleTypeRef& type) const
{
    return KZCombinedPredicate(predicateForType(type), _defaultQueryPredicate);
}

// The cached filters are built from this predicate, so they are dropped with it. Samples already
// held and the paging positions stay as they are, which is why the predicate belongs in place
// before collecting starts.
void KZSampleListDataProvider::setDefaultQueryPredicate(QSPredicateRef predicate)
{
    _defaultQueryPredicate = std::move(predicate);
    _defaultQueryPredicateFilter.clear();
}

// Builds the filter for a type on first use and keeps it. The returned reference points into the
// cache, so it must not be used after setDefaultQueryPredicate, which clears that cache.
const std::shared_ptr<const _QSFilter>& KZSampleListDataProvider::_filterForType(const QSSampleTypeRef& type)
{
    auto found = _defaultQueryPredicateFilter.find(type);
    if (found == _defaultQueryPredicateFilter.end()) {
        // Live additions pass what a page query of the type passes: its own predicate as well as
        // the default one.
        std::vector<QSObjectTypeRef> types{type};
        auto filter = qs_filterRepresentationForDataTypes(
            _defaultPredicateWithPredicateForType(type), types, QSAllFilterClasses(types));
        found = _defaultQueryPredicateFilter.emplace(type, std::move(filter)).first;
    }
    return found->second;
}

KZDataListCellStyle KZSampleListDataProvider::cellStyleForDataListViewController(KZDataListViewController*)
{
    return KZDataListCellStyleQuantity;
}

uint64_t KZSampleListDataProvider::numberOfSectionsForDataListViewController(KZDataListViewController*) { return 1; }

std::optional<std::string> KZSampleListDataProvider::titleForSection(KZDataListViewController*, uint64_t)
{
    // An empty list gets an empty title, not an absent one; the unit name appears once there are
    // rows.
    if (_samples.count() == 0 || !_unitController) return std::string();
    return _unitController->localizedLongDisplayNameForDataUnit(_dataUnit);
}

uint64_t KZSampleListDataProvider::numberOfObjectsForSection(KZDataListViewController*, uint64_t)
{
    return _samples.count();
}

KZDataListObject KZSampleListDataProvider::objectAtIndex(KZDataListViewController*, uint64_t index, uint64_t)
{
    return _samples.sampleAtIndex(index);
}

std::string KZSampleListDataProvider::secondaryTextForObject(KZDataListViewController*, const KZDataListObject& object)
{
    // Samples show their end date, the same date the base order sorts by; other objects fall back
    // to their start date.
    if (const auto* sample = std::get_if<QSSampleRef>(&object); sample && *sample)
        return KZStringForSampleDate((*sample)->endDate());
    return KZStringForSampleDate(KZDataListDataObjectSource::startDate(object));
}

bool KZSampleListDataProvider::textAdjustsFontSizeToFitWidth(KZDataListViewController*) { return true; }

double KZSampleListDataProvider::customCellHeight() { return 0; }

std::shared_ptr<TKTableViewCell> KZSampleListDataProvider::customCellForObject(
    const KZDataListObject&, KZDataListViewController*, TKTableView*)
{
    return nullptr;
}

// The provider must already be owned by a shared_ptr, because registering as an observer uses
// shared_from_this.
void KZSampleListDataProvider::shouldStartCollectingDataWithUpdateHandler(
    KZDataListViewController*, UpdateHandler updateHandler)
{
    _updateCallback = std::move(updateHandler);
    // Applied here and not only in the constructor, where a call would reach the base version
    // instead of a subclass's override. It comes before the first page so that samples go in by
    // the final order.
    _samples.setSortDescriptor(_samplesSortDescriptor());
    if (_controllerManager && _controllerManager->updateController()) {
        for (const auto& type : sampleTypes()) {
            // Registering before the first page is requested means a change that arrives while
            // that page is loading is handled too.
            _controllerManager->updateController()->addObserver(shared_from_this(), type);
        }
    }
    _requestNextPageOfData();
}

void KZSampleListDataProvider::dataListViewControllerShouldStopCollectingData(KZDataListViewController*)
{
    // Cleared first, so a page result already waiting on the main queue finds no callback to run.
    _updateCallback = nullptr;
    // Keeps this provider alive until it has left the update controller, which holds it.
    auto self = shared_from_this();
    for (const auto& type : sampleTypes()) {
        if (auto* context = _pagingContextForSampleType(type); context && context->currentQuery()) {
            _controllerManager->healthStore()->stopQuery(context->currentQuery());
            context->setCurrentQuery(nullptr);
            // Without this reset the guard in _requestNextPageOfDataForSampleType would refuse
            // every later page, as the stopped query's handler may not come to clear it. The
            // earliest date is kept, so a new start goes on from where paging stood.
            context->setFetchingData(false);
        }
        if (_controllerManager && _controllerManager->updateController()) {
            _controllerManager->updateController()->removeObserver(self, type);
        }
    }
}

void KZSampleListDataProvider::didRemoveObjectAtIndex(
    KZDataListViewController*, uint64_t index, uint64_t, bool* sectionRemoved)
{
    // An index past the end is ignored. The section is reported as still present even when its
    // last row goes, matching the fixed section count of one.
    if (index < _samples.count()) _samples.removeSampleAtIndex(index);
    if (sectionRemoved) *sectionRemoved = false;
}

void KZSampleListDataProvider::dataListViewControllerDidDeleteAllData(KZDataListViewController*)
{
    // Only the held rows go; nothing is deleted from the health store here, and the paging
    // contexts keep their state.
    _samples.removeAllSamples();
}

void KZSampleListDataProvider::deleteObjectsAtIndexPath(const TKIndexPath& indexPath, const std::optional<QSSource>&,
    QSHealthStore& healthStore, uint64_t options, DeletionCompletion completion)
{
    // Through the provider's own rows, so that subclasses that change them delete the right object.
    auto object
        = objectAtIndex(nullptr, static_cast<uint64_t>(indexPath.row), static_cast<uint64_t>(indexPath.section));
    const auto* sample = std::get_if<QSSampleRef>(&object);
    if (!sample || !*sample) {
        // Thrown before the store is asked to delete anything, so completion is not called in this
        // case.
        throw std::logic_error("KZSampleListDataProvider: the row to delete is not a sample");
    }
    deleteObjectWithHealthStore(
        *sample, healthStore, options, [completion = std::move(completion)](bool success, const BSErrorRef& error) {
            // The caller may pass an empty completion, and calling an empty std::function would
            // throw.
            if (completion) completion(success, error);
        });
}

std::shared_ptr<TKViewController> KZSampleListDataProvider::viewControllerForItemAtIndexPath(
    KZDataListViewController*, const TKIndexPath& indexPath)
{
    return KZMakeDataMetadataViewController(_sampleAtRow(static_cast<uint64_t>(indexPath.row)), _controllerManager);
}

QSSampleRef KZSampleListDataProvider::_sampleAtRow(uint64_t row) const { return _samples.sampleAtIndex(row); }

void KZSampleListDataProvider::dataListViewControllerIsNearEndOfScreen(KZDataListViewController*)
{
    _requestNextPageOfData();
}

void KZSampleListDataProvider::_requestNextPageOfData()
{
    for (const auto& type : sampleTypes()) {
        _requestNextPageOfDataForSampleType(type);
    }
}

// Makes the contexts on the first call instead of in the constructor, where sampleTypes would
// still be the base version and list nothing. The set of types is fixed from then on: a type not
// listed at that moment gets null. The flag, not an empty map, marks the work as done, so a
// provider without types does not repeat it.
_KZSampleListDataProviderPagingContext* KZSampleListDataProvider::_pagingContextForSampleType(
    const QSSampleTypeRef& type)
{
    if (!_pagingContextsMade) {
        for (const auto& listed : sampleTypes()) {
            _pagingContexts.emplace(listed, std::make_unique<_KZSampleListDataProviderPagingContext>());
        }
        _pagingContextsMade = true;
    }
    auto found = _pagingContexts.find(type);
    return found == _pagingContexts.end() ? nullptr : found->second.get();
}

bool KZSampleListDataProvider::_requiresPagingForType(const QSSampleTypeRef& type)
{
    auto* context = _pagingContextForSampleType(type);
    return context && context->requiresPaging();
}

// The point where a subclass can page with a query of its own. Paging counts on the limit and the
// newest-first order passed in, since the handler judges the page by its size and its last sample.
std::shared_ptr<QSQuery> KZSampleListDataProvider::createQueryForSampleType(const QSSampleTypeRef& type,
    const QSPredicateRef& predicate, uint64_t limit, const std::vector<QSSortDescriptor>& sortDescriptors,
    QueryResultsHandler resultsHandler)
{
    return std::make_shared<QSSampleQuery>(type, predicate, limit, sortDescriptors, std::move(resultsHandler));
}

// Asks for one page, at most one at a time for each type. Scrolling can call this again and again,
// so a type with a query running or with nothing left returns at once. The first page has no date
// limit; later ones are bounded by the earliest end date reached.
void KZSampleListDataProvider::_requestNextPageOfDataForSampleType(const QSSampleTypeRef& type)
{
    auto* context = _pagingContextForSampleType(type);
    if (!context || context->isFetchingData() || !context->requiresPaging()) return;

    QSPredicateRef predicate = _defaultPredicateWithPredicateForType(type);
    // Suppose 250 samples end at the same instant. The first page brings 200 of them; the second
    // keeps that date in range but excludes the 200 held, so it brings the other 50. A strict
    // less-than would lose those 50, and a bare less-than-or-equal could return the same 200
    // again.
    if (const auto& earliest = context->earliestProcessedSampleDate()) {
        // The next page starts at the end date of the previous page's oldest sample; only the
        // samples held at exactly that date are left out, so none is lost or shown twice.
        auto boundary = QSPredicate::predicateWithKeyPath(
            QSPredicateKeyPathEndDate, QSLessThanOrEqualToPredicateOperatorType, BSValue(*earliest));
        QSPredicateRef exclusion;
        if (auto held = _UUIDsForSamplesWithEndDate(*earliest); !held.empty()) {
            exclusion = QSPredicate::notPredicateWithSubpredicate(QSQuery::predicateForObjectsWithUUIDs(held));
        }
        predicate = QSUIPredicateMatchingPredicates(predicate, QSUIPredicateMatchingPredicates(boundary, exclusion));
    }

    // The handler holds the provider weakly, so a running query does not keep a closed list alive.
    std::weak_ptr<KZSampleListDataProvider> weakSelf = weak_from_this();
    auto handler = [weakSelf, type](const std::shared_ptr<QSSampleQuery>&, const std::vector<QSSampleRef>& results,
                       const BSErrorRef& error) {
        // Moves to the main queue before the samples and paging contexts are touched, so page
        // results change them on that queue.
        DQQueue::main()->async([weakSelf, type, results, error] {
            auto self = weakSelf.lock();
            if (!self) return;
            if (error) {
                QSLogLegacy().error("%@: Error fetching samples of type (%@): %@", self, type->identifier(), error);
            }
            self->_handleQueryResultsForSampleType(type, results, error);
        });
    };
    auto query = createQueryForSampleType(type, predicate, KZSampleListPageSize,
        {QSSortDescriptor::sortDescriptorWithKey(QSSampleSortIdentifierEndDate, false)}, std::move(handler));
    // Set before the query is executed, so a further request made meanwhile is turned away.
    context->setFetchingData(true);
    context->setCurrentQuery(query);
    _controllerManager->healthStore()->executeQuery(query);
}

void KZSampleListDataProvider::_handleQueryResultsForSampleType(
    const QSSampleTypeRef& type, const std::vector<QSSampleRef>& results, const BSErrorRef& error)
{
    auto* context = _pagingContextForSampleType(type);
    if (!context) return;
    context->setCurrentQuery(nullptr);
    // Cleared for failures as well as successes; otherwise a failed page could not be asked for
    // again.
    context->setFetchingData(false);
    if (error) {
        // A passing failure must not end the list: what is held stays, the error is reported
        // and the page is asked for again at the next scroll near the end.
        _pageError = error;
        _failedTypes.insert(type);
        _callUpdateHandler();
        // Leaves before the paging flag and the earliest date change, so the next request covers
        // the same range.
        return;
    }
    // The error stays until the last failed type has succeeded. If types A and B both failed, a
    // good page for A leaves B in the set and the error in place; a good page for B then clears
    // it.
    if (_failedTypes.erase(type) && _failedTypes.empty()) _pageError = nullptr;
    _samples.insertSamples(results);
    // A full page of 200 means more may follow, while 199 ends the paging. With exactly 400
    // samples, the third query returns none and ends it.
    context->setRequiresPaging(results.size() == KZSampleListPageSize);
    // The last result is the oldest because of the query's order. An empty page has no last
    // element, so the earlier date stands.
    if (!results.empty()) context->setEarliestProcessedSampleDate(results.back()->endDate());
    _callUpdateHandler();
}

// Finds the held samples that end exactly at the given date, which the next page query must leave
// out.
std::vector<BSUUID> KZSampleListDataProvider::_UUIDsForSamplesWithEndDate(const BSDate& date) const
{
    std::vector<BSUUID> uuids;
    const auto& all = _samples.allSamples();
    const auto& order = _samples.sortDescriptor();
    if (order.key == QSSampleSortIdentifierEndDate && !order.ascending) {
        // Newest end first: the samples at the boundary are the last ones held.
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            // Walking from the oldest, samples older than the date are passed over and the first
            // newer one ends the search. With ends 9, 8, 7, 7, 6 and date 7, it skips 6, takes
            // both 7s and stops at 8.
            if (QSUIObjectIsLarger<BSDate>((*it)->endDate(), date)) break;
            if ((*it)->endDate() == date) uuids.push_back((*it)->UUID());
        }
        return uuids;
    }
    // Another order (the stand-hour list keeps earliest start first) puts the boundary samples
    // anywhere, so every held sample is looked at.
    for (const auto& sample : all) {
        if (sample->endDate() == date) uuids.push_back(sample->UUID());
    }
    return uuids;
}

void KZSampleListDataProvider::_callUpdateHandler()
{
    if (_updateCallback) _updateCallback();
}

void KZSampleListDataProvider::refineSamplesWithCompletion(std::function<void(
        const std::unordered_set<BSUUID>& uuidsToRemove, const std::vector<QSSampleRef>& samplesToInsert)>
        completion)
{
    // The base has nothing to refine and answers at once with empty sets. An override must call
    // completion too, even without changes, since didReceiveUpdateForType reports the update only
    // from there.
    completion({}, {});
}

// Null entries are skipped. The result comes from the sample store, so deletions that touch no
// held sample need not cause an update.
bool KZSampleListDataProvider::_handleObjectsRemoved(const std::vector<QSDeletedObjectRef>& objectsRemoved)
{
    if (objectsRemoved.empty()) return false;
    std::unordered_set<BSUUID> uuids;
    for (const auto& object : objectsRemoved) {
        if (object) uuids.insert(object->UUID());
    }
    return _samples.removeSamplesWithUUIDs(uuids);
}

// Removals are applied first, then the additions that pass the type's filter, and a refinement
// step follows only if the held samples changed.
void KZSampleListDataProvider::didReceiveUpdateForType(KZUpdateController&, const QSSampleTypeRef& type,
    const std::vector<QSSampleRef>& samplesAdded, const std::vector<QSDeletedObjectRef>& objectsRemoved)
{
    bool changed = _handleObjectsRemoved(objectsRemoved);
    if (!samplesAdded.empty()) {
        const auto& filter = _filterForType(type);
        std::vector<QSSampleRef> kept;
        kept.reserve(samplesAdded.size());
        for (const auto& sample : samplesAdded) {
            // The update controller reports by type alone, so additions are held to the same
            // predicates as a page query; otherwise a list limited to one day would take in
            // samples from other days.
            if (sample && _QSFilter::filter(filter, *sample)) kept.push_back(sample);
        }
        if (_samples.insertSamples(kept)) changed = true;
    }
    if (!changed) return;
    std::weak_ptr<KZSampleListDataProvider> weakSelf = weak_from_this();
    refineSamplesWithCompletion(
        [weakSelf](const std::unordered_set<BSUUID>& uuidsToRemove, const std::vector<QSSampleRef>& samplesToInsert) {
            // Refinement may finish later and elsewhere, so its result is applied on the main
            // queue, and only if the provider still exists.
            DQQueue::main()->async([weakSelf, uuidsToRemove, samplesToInsert] {
                auto self = weakSelf.lock();
                if (!self) return;
                // Removal comes before insertion, so a refined sample that reuses the UUID of a
                // removed one is not taken out again.
                if (!uuidsToRemove.empty()) self->_samples.removeSamplesWithUUIDs(uuidsToRemove);
                if (!samplesToInsert.empty()) self->_samples.insertSamples(samplesToInsert);
                self->_callUpdateHandler();
            });
        });
}
