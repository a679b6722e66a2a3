#pragma once

#include "KZDataListViewControllerDataProvider.h"
#include "KZUpdateControllerObserver.h"
#include "QSDataUnit.h"
#include "QSSampleQuery.h"
#include "QSSortDescriptor.h"
#include "QSSortedSampleArray.h"
#include "_QSFilter.h"

#include <functional>
#include <map>
#include <memory>
#include <unordered_set>
#include <vector>

class KZControllerManager;
class QSQuery;
class QSUnitController;
class _KZSampleListDataProviderPagingContext;

// The base of every list of samples: pages through the samples of its types, newest end date
// first, 200 at a time; merges store changes while the list is shown; deletes rows and opens
// the sample details. Subclasses name the types, extra predicates and row texts. Main queue.
//
// A page that fails keeps what is held, is reported through pageError() (the list screen shows
// it) and is asked for again at the next page request.
class KZSampleListDataProvider : public KZDataListViewControllerDataProvider,
                                 public KZUpdateControllerObserver,
                                 public std::enable_shared_from_this<KZSampleListDataProvider> {
public:
    using QueryResultsHandler = QSSampleQuery::ResultsHandler;

    KZSampleListDataProvider(QSDataUnitRef dataUnit, std::shared_ptr<KZControllerManager> controllerManager);
    ~KZSampleListDataProvider() override;

    [[nodiscard]] virtual std::vector<QSSampleTypeRef> sampleTypes() const;
    [[nodiscard]] virtual QSPredicateRef predicateForType(const QSSampleTypeRef& type) const;
    [[nodiscard]] QSPredicateRef _defaultPredicateWithPredicateForType(const QSSampleTypeRef& type) const;

    [[nodiscard]] KZDataListCellStyle cellStyleForDataListViewController(KZDataListViewController* controller) override;
    [[nodiscard]] uint64_t numberOfSectionsForDataListViewController(KZDataListViewController* controller) override;
    [[nodiscard]] std::optional<std::string> titleForSection(
        KZDataListViewController* controller, uint64_t section) override;
    [[nodiscard]] uint64_t numberOfObjectsForSection(KZDataListViewController* controller, uint64_t section) override;
    [[nodiscard]] KZDataListObject objectAtIndex(
        KZDataListViewController* controller, uint64_t index, uint64_t section) override;
    [[nodiscard]] std::string textForObject(
        KZDataListViewController* controller, const KZDataListObject& object) override = 0;
    [[nodiscard]] std::string secondaryTextForObject(
        KZDataListViewController* controller, const KZDataListObject& object) override;
    [[nodiscard]] bool textAdjustsFontSizeToFitWidth(KZDataListViewController* controller) override;
    [[nodiscard]] double customCellHeight() override;
    [[nodiscard]] std::shared_ptr<TKTableViewCell> customCellForObject(
        const KZDataListObject& object, KZDataListViewController* controller, TKTableView* tableView) override;
    void shouldStartCollectingDataWithUpdateHandler(
        KZDataListViewController* controller, UpdateHandler updateHandler) override;
    void dataListViewControllerShouldStopCollectingData(KZDataListViewController* controller) override;
    void didRemoveObjectAtIndex(
        KZDataListViewController* controller, uint64_t index, uint64_t section, bool* sectionRemoved) override;
    void dataListViewControllerDidDeleteAllData(KZDataListViewController* controller) override;
    void deleteObjectsAtIndexPath(const TKIndexPath& indexPath, const std::optional<QSSource>& source,
        QSHealthStore& healthStore, uint64_t options, DeletionCompletion completion) override;
    [[nodiscard]] std::shared_ptr<TKViewController> viewControllerForItemAtIndexPath(
        KZDataListViewController* controller, const TKIndexPath& indexPath) override;
    void dataListViewControllerIsNearEndOfScreen(KZDataListViewController* controller) override;
    [[nodiscard]] QSPredicateRef defaultQueryPredicate() const override { return _defaultQueryPredicate; }
    void setDefaultQueryPredicate(QSPredicateRef predicate) override;

    void didReceiveUpdateForType(KZUpdateController& controller, const QSSampleTypeRef& type,
        const std::vector<QSSampleRef>& samplesAdded, const std::vector<QSDeletedObjectRef>& objectsRemoved) override;

    [[nodiscard]] const QSDataUnitRef& dataUnit() const { return _dataUnit; }
    [[nodiscard]] const std::shared_ptr<KZControllerManager>& controllerManager() const { return _controllerManager; }
    [[nodiscard]] const std::shared_ptr<QSUnitController>& unitController() const { return _unitController; }
    [[nodiscard]] const QSSortedSampleArray& samples() const { return _samples; }
    // The error of the last page query of any type; null once a page of every failed type came in.
    [[nodiscard]] BSErrorRef pageError() const override { return _pageError; }
    // Whether another page of the type may exist (false for a type the provider does not list).
    [[nodiscard]] bool _requiresPagingForType(const QSSampleTypeRef& type);
    // The held samples that end at a date, whatever the order they are held in.
    [[nodiscard]] std::vector<BSUUID> _UUIDsForSamplesWithEndDate(const BSDate& date) const;

protected:
    [[nodiscard]] virtual QSSortDescriptor _samplesSortDescriptor() const;
    // A query whose results reach the handler once.
    [[nodiscard]] virtual std::shared_ptr<QSQuery> createQueryForSampleType(const QSSampleTypeRef& type,
        const QSPredicateRef& predicate, uint64_t limit, const std::vector<QSSortDescriptor>& sortDescriptors,
        QueryResultsHandler resultsHandler);
    // Overrides rebuild their rows first, then call this.
    virtual void _callUpdateHandler();
    // The completion takes UUIDs to remove and samples to insert (either may be empty) and may
    // run on any queue.
    virtual void refineSamplesWithCompletion(std::function<void(
            const std::unordered_set<BSUUID>& uuidsToRemove, const std::vector<QSSampleRef>& samplesToInsert)>
            completion);

    void _requestNextPageOfData();
    void _requestNextPageOfDataForSampleType(const QSSampleTypeRef& type);
    void _handleQueryResultsForSampleType(
        const QSSampleTypeRef& type, const std::vector<QSSampleRef>& results, const BSErrorRef& error);
    bool _handleObjectsRemoved(const std::vector<QSDeletedObjectRef>& objectsRemoved);
    [[nodiscard]] QSSortedSampleArray& _mutableSamples() { return _samples; }
    [[nodiscard]] QSSampleRef _sampleAtRow(uint64_t row) const;

private:
    [[nodiscard]] _KZSampleListDataProviderPagingContext* _pagingContextForSampleType(const QSSampleTypeRef& type);
    [[nodiscard]] const std::shared_ptr<const _QSFilter>& _filterForType(const QSSampleTypeRef& type);

    std::map<QSSampleTypeRef, std::unique_ptr<_KZSampleListDataProviderPagingContext>> _pagingContexts;
    bool _pagingContextsMade = false;
    // The in-memory form, per type, of the type's own predicate and the default one: what a live
    // addition must pass, as a page query's rows do.
    std::map<QSSampleTypeRef, std::shared_ptr<const _QSFilter>> _defaultQueryPredicateFilter;
    UpdateHandler _updateCallback;
    QSPredicateRef _defaultQueryPredicate;
    QSDataUnitRef _dataUnit;
    std::shared_ptr<KZControllerManager> _controllerManager;
    std::shared_ptr<QSUnitController> _unitController;
    QSSortedSampleArray _samples;
    BSErrorRef _pageError;
    std::unordered_set<QSSampleTypeRef> _failedTypes;
};
