#pragma once

#include "BSDate.h"
#include "BSDateInterval.h"
#include "BSError.h"
#include "QSDevice.h"
#include "QSPredicate.h"
#include "QSSample.h"
#include "QSSource.h"
#include "QSStatistics.h"
#include "TKIndexPath.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

class KZDataListViewController;
class QSHealthStore;
class TKTableView;
class TKTableViewCell;
class TKViewController;

// How the list screen draws a row.
enum KZDataListCellStyle : int64_t {
    // Value text, date text and the source's icon.
    KZDataListCellStyleQuantity = 0,
    // Text, secondary text and icon.
    KZDataListCellStyleSubtitle = 1,
    // The provider's own cell at its customCellHeight.
    KZDataListCellStyleCustom = 2,
};

// One row of a list: a stored sample, a day's statistics, a day, or a date.
using KZDataListObject = std::variant<QSSampleRef, QSStatistics, BSDateInterval, BSDate>;

// The source and device of a row, from which the quantity cell takes its icon: a stored
// object's own, none for the other kinds of row.
class KZDataListDataObjectSource final {
public:
    [[nodiscard]] static std::optional<QSSource> source(const KZDataListObject& object);
    [[nodiscard]] static std::optional<QSDevice> device(const KZDataListObject& object);
    // The start of a row's time span (a date is its own start).
    [[nodiscard]] static BSDate startDate(const KZDataListObject& object);
};

// What the list screen asks of the provider behind it, in the order of its calls; everything
// on the main queue. The screen may be absent (null) where a provider calls itself.
class KZDataListViewControllerDataProvider {
public:
    using UpdateHandler = std::function<void()>;
    using DeletionCompletion = std::function<void(bool success, const BSErrorRef& error)>;

    virtual ~KZDataListViewControllerDataProvider() = default;

    [[nodiscard]] virtual KZDataListCellStyle cellStyleForDataListViewController(KZDataListViewController* controller)
        = 0;
    [[nodiscard]] virtual uint64_t numberOfSectionsForDataListViewController(KZDataListViewController* controller) = 0;
    [[nodiscard]] virtual std::optional<std::string> titleForSection(
        KZDataListViewController* controller, uint64_t section)
        = 0;
    [[nodiscard]] virtual uint64_t numberOfObjectsForSection(KZDataListViewController* controller, uint64_t section)
        = 0;
    [[nodiscard]] virtual KZDataListObject objectAtIndex(
        KZDataListViewController* controller, uint64_t index, uint64_t section)
        = 0;
    [[nodiscard]] virtual std::string textForObject(
        KZDataListViewController* controller, const KZDataListObject& object)
        = 0;
    [[nodiscard]] virtual std::string secondaryTextForObject(
        KZDataListViewController* controller, const KZDataListObject& object)
        = 0;
    [[nodiscard]] virtual bool textAdjustsFontSizeToFitWidth(KZDataListViewController* controller) = 0;
    [[nodiscard]] virtual double customCellHeight() = 0;
    [[nodiscard]] virtual std::shared_ptr<TKTableViewCell> customCellForObject(
        const KZDataListObject& object, KZDataListViewController* controller, TKTableView* tableView)
        = 0;
    // The handler may be called on any queue and any number of times.
    virtual void shouldStartCollectingDataWithUpdateHandler(
        KZDataListViewController* controller, UpdateHandler updateHandler)
        = 0;
    virtual void dataListViewControllerShouldStopCollectingData(KZDataListViewController* controller) = 0;
    // The completion may run on any queue.
    virtual void deleteObjectsAtIndexPath(const TKIndexPath& indexPath, const std::optional<QSSource>& source,
        QSHealthStore& healthStore, uint64_t options, DeletionCompletion completion)
        = 0;
    // The screen presets `sectionRemoved` to false.
    virtual void didRemoveObjectAtIndex(
        KZDataListViewController* controller, uint64_t index, uint64_t section, bool* sectionRemoved)
        = 0;
    virtual void dataListViewControllerDidDeleteAllData(KZDataListViewController* controller) = 0;
    virtual void dataListViewControllerIsNearEndOfScreen(KZDataListViewController* controller) = 0;
    // Null while the data browser's screens are not linked (KZDataListScreens.h).
    [[nodiscard]] virtual std::shared_ptr<TKViewController> viewControllerForItemAtIndexPath(
        KZDataListViewController* controller, const TKIndexPath& indexPath)
        = 0;
    [[nodiscard]] virtual QSPredicateRef defaultQueryPredicate() const = 0;
    // Set before collecting starts.
    virtual void setDefaultQueryPredicate(QSPredicateRef predicate) = 0;
    // The error of the last page that could not be read, null once reading works again; the
    // screen shows it, and the next page request asks for that page again.
    [[nodiscard]] virtual BSErrorRef pageError() const { return nullptr; }
};

using KZDataListViewControllerDataProviderRef = std::shared_ptr<KZDataListViewControllerDataProvider>;
