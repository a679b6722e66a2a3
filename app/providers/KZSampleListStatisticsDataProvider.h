/*
 * Backs a list screen whose rows are computed statistics and not stored samples. The screen starts
 * collection with an update handler, reads sections and rows by index, and stops collection when
 * it is done. In between, the object holds its queries, their types and the handler as shared
 * state next to the rows. A subclass must supply the row text and may replace the sample types and
 * titles, as the quantity version near the end does. The two free functions build what opens when
 * a day is selected.
 */
#pragma once

#include "KZDataListViewControllerDataProvider.h"
#include "QSDataUnit.h"
#include "QSStatistics.h"

#include <memory>
#include <optional>
#include <set>
#include <vector>

// Forward declarations are enough because this header holds these classes through shared_ptr
// alone; code that calls into them needs their full headers.
class KZControllerManager;
class QSStatisticsCollectionQuery;
class QSUnitController;

// A list of one row per day from one long-running statistics collection query per type: the
// day's sum of a cumulative type, the day's minimum and maximum of a discrete one. A day opens
// the nested list of its samples. Main queue.
class KZSampleListStatisticsDataProvider : public KZDataListViewControllerDataProvider,
                                           public std::enable_shared_from_this<KZSampleListStatisticsDataProvider> {
public:
    // Create instances under a shared_ptr. The class derives from enable_shared_from_this, and
    // shared_from_this() throws std::bad_weak_ptr while no shared_ptr owns the object, which
    // includes the whole run of this constructor.
    KZSampleListStatisticsDataProvider(QSDataUnitRef dataUnit, std::shared_ptr<KZControllerManager> controllerManager);
    ~KZSampleListStatisticsDataProvider() override;

    // Virtual so that a subclass can name its own types; a call made from the base constructor
    // would not reach the override.
    [[nodiscard]] virtual std::vector<QSSampleTypeRef> sampleTypes() const;
    [[nodiscard]] KZDataListCellStyle cellStyleForDataListViewController(KZDataListViewController* controller) override;
    [[nodiscard]] uint64_t numberOfSectionsForDataListViewController(KZDataListViewController* controller) override;
    [[nodiscard]] std::optional<std::string> titleForSection(
        KZDataListViewController* controller, uint64_t section) override;
    [[nodiscard]] uint64_t numberOfObjectsForSection(KZDataListViewController* controller, uint64_t section) override;
    // Rows are held newest day first, so an index is valid only until the next update: when a new
    // day arrives at the front, the day at index 0 moves to index 1.
    [[nodiscard]] KZDataListObject objectAtIndex(
        KZDataListViewController* controller, uint64_t index, uint64_t section) override;
    // Declared pure again, so this class stays abstract and each concrete list has to turn its day
    // statistics into text.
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
    // Options are chosen per type because a sum suits a cumulative type while a discrete one needs
    // minimum and maximum; a list that mixes both kinds cannot share one value between its
    // queries.
    [[nodiscard]] uint64_t _statisticsOptionsForSampleType(const QSSampleTypeRef& type) const;
    void dataListViewControllerShouldStopCollectingData(KZDataListViewController* controller) override;
    // The bool pointer is an output, through which the caller can learn that the section went away
    // along with the row.
    void didRemoveObjectAtIndex(
        KZDataListViewController* controller, uint64_t index, uint64_t section, bool* sectionRemoved) override;
    void dataListViewControllerDidDeleteAllData(KZDataListViewController* controller) override;
    // Nothing is returned, so the outcome reaches the caller through the completion; do not treat
    // the day as deleted just because the call came back.
    void deleteObjectsAtIndexPath(const TKIndexPath& indexPath, const std::optional<QSSource>& source,
        QSHealthStore& healthStore, uint64_t options, DeletionCompletion completion) override;
    // The result can be null, since the nested list's factory below may return null, so check it
    // before presenting.
    [[nodiscard]] std::shared_ptr<TKViewController> viewControllerForItemAtIndexPath(
        KZDataListViewController* controller, const TKIndexPath& indexPath) override;
    void dataListViewControllerIsNearEndOfScreen(KZDataListViewController* controller) override;
    [[nodiscard]] QSPredicateRef defaultQueryPredicate() const override { return _defaultQueryPredicate; }
    // Stores the predicate and does nothing else: running queries are not restarted and rows
    // already held are not dropped.
    void setDefaultQueryPredicate(QSPredicateRef predicate) override { _defaultQueryPredicate = std::move(predicate); }

    // The rows, newest day first; none until the first result.
    [[nodiscard]] const std::optional<std::vector<QSStatistics>>& data() const { return _data; }
    [[nodiscard]] const QSDataUnitRef& dataUnit() const { return _dataUnit; }
    [[nodiscard]] const std::shared_ptr<KZControllerManager>& controllerManager() const { return _controllerManager; }
    [[nodiscard]] const std::shared_ptr<QSUnitController>& unitController() const { return _unitController; }
    // Counts query objects, not distinct types: two queries for one type count as 2 here, while
    // the set of types would hold that type once.
    [[nodiscard]] size_t _activeQueryCount() const { return _activeDataQueries.size(); }

private:
    void _stopActiveQueries();

    // Empty optional and empty vector differ: the first means no result has come in yet, the
    // second a result without days. Test the optional before indexing.
    std::optional<std::vector<QSStatistics>> _data;
    // Shared ownership keeps the long-running queries alive for as long as they are listed here.
    std::vector<std::shared_ptr<QSStatisticsCollectionQuery>> _activeDataQueries;
    std::set<QSSampleTypeRef> _activeQueryTypes;
    UpdateHandler _updateHandler;
    QSPredicateRef _defaultQueryPredicate;
    // Members are initialized in declaration order, so the unit controller may be taken from the
    // controller manager declared before it, but not the other way round.
    QSDataUnitRef _dataUnit;
    std::shared_ptr<KZControllerManager> _controllerManager;
    std::shared_ptr<QSUnitController> _unitController;
};

// The daily statistics of a quantity data unit.
class KZQuantityListStatisticsDataProvider final : public KZSampleListStatisticsDataProvider {
public:
    using KZSampleListStatisticsDataProvider::KZSampleListStatisticsDataProvider;

    [[nodiscard]] std::vector<QSSampleTypeRef> sampleTypes() const override;
    [[nodiscard]] std::string textForObject(
        KZDataListViewController* controller, const KZDataListObject& object) override;
    [[nodiscard]] std::optional<std::string> titleForSection(
        KZDataListViewController* controller, uint64_t section) override;
};

// The nested list of one day (both statistics lists): the data unit's flat list restricted to
// the day and the parent's default predicate, in a list screen (null while the data browser's
// screens are not linked).
[[nodiscard]] std::shared_ptr<TKViewController> KZNestedListViewControllerForDay(const QSDataUnitRef& dataUnit,
    const std::shared_ptr<KZControllerManager>& controllerManager, const BSDate& dayStart, const BSDate& dayEnd,
    const QSPredicateRef& parentPredicate);
// The provider that nested list shows.
[[nodiscard]] KZDataListViewControllerDataProviderRef KZNestedListDataProviderForDay(const QSDataUnitRef& dataUnit,
    const std::shared_ptr<KZControllerManager>& controllerManager, const BSDate& dayStart, const BSDate& dayEnd,
    const QSPredicateRef& parentPredicate);
