/*
 * Declares the screen that shows which data types one source has stored, with variants for this
 * phone and for a watch. The creator supplies the source and the controller manager through
 * setters, since the constructor takes just a table style. Query results enter through
 * handleSamplesQueryResults, and reduceCategoriesForCapturedSampleTypes turns the flat list of
 * types into the categories that the table shows. Deletion is a separate path that ends in
 * _deletionFinished.
 */
#pragma once

#include "BSError.h"
#include "QSDataCategory.h"
#include "QSDataUnit.h"
#include "QSSource.h"
#include "QSTableViewController.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class KZControllerManager;
class TKFont;

// One data category with the data units of a source's captured types.
class KZSourceStoredData final {
public:
    // Starts with a category and no units; the units are appended through the non-const
    // dataUnits().
    explicit KZSourceStoredData(QSDataCategoryRef category)
        : _category(std::move(category))
    {
    }
    [[nodiscard]] const QSDataCategoryRef& category() const { return _category; }
    [[nodiscard]] std::vector<QSDataUnitRef>& dataUnits() { return _dataUnits; }
    [[nodiscard]] const std::vector<QSDataUnitRef>& dataUnits() const { return _dataUnits; }

private:
    QSDataCategoryRef _category;
    std::vector<QSDataUnitRef> _dataUnits;
};

// Carries its data unit, so selectSourceStoredDataTableViewCell can work from the cell alone
// without mapping an index path back to a category.
class KZSourceStoredDataTableViewCell : public TKTableViewCell {
public:
    using TKTableViewCell::TKTableViewCell;
    [[nodiscard]] const QSDataUnitRef& dataUnit() const { return _dataUnit; }
    void setDataUnit(QSDataUnitRef dataUnit);

private:
    QSDataUnitRef _dataUnit;
};

// What one source stored, by category, and the deletion of all of it. A deletion keeps the
// screen until the store has answered: it closes on success and says so when the store refused.
class KZSourceStoredDataViewController : public QSTableViewController {
public:
    explicit KZSourceStoredDataViewController(TKTableViewStyle style = TKTableViewStyleGrouped);
    ~KZSourceStoredDataViewController() override;

    // Empty until setSource is called, so code here must not assume a source merely because the
    // screen exists.
    [[nodiscard]] const std::optional<QSSource>& source() const { return _source; }
    void setSource(const QSSource& source) { _source = source; }
    [[nodiscard]] const std::shared_ptr<KZControllerManager>& controllerManager() const { return _controllerManager; }
    void setControllerManager(std::shared_ptr<KZControllerManager> manager) { _controllerManager = std::move(manager); }
    // Not const, which lets it fill _bodyFont on demand; the member is null at construction.
    [[nodiscard]] const std::shared_ptr<TKFont>& bodyFont();
    [[nodiscard]] const std::vector<QSSampleTypeRef>& capturedSampleTypes() const { return _capturedSampleTypes; }
    [[nodiscard]] const std::vector<KZSourceStoredData>& savedCategories() const { return _savedCategories; }
    [[nodiscard]] bool queryReturned() const { return _queryReturned; }
    [[nodiscard]] bool sourceIsInstalled() const;
    // An empty list has two meanings: no data, or no answer yet. Read it together with
    // queryReturned() before telling the person that nothing is stored.
    [[nodiscard]] bool sourceHasData() const { return !_savedCategories.empty(); }
    [[nodiscard]] bool isDeleting() const { return _deleting; }

    void viewDidLoad() override;
    void _dataUnitStringsChanged();
    void handleSamplesQueryResults(const std::vector<QSSampleTypeRef>& sampleTypes);
    // Static and dependent on its argument alone, so the grouping can be checked without a screen
    // or a store.
    [[nodiscard]] static std::vector<KZSourceStoredData> reduceCategoriesForCapturedSampleTypes(
        const std::vector<QSSampleTypeRef>& sampleTypes);

    int64_t numberOfSectionsInTableView(TKTableView& tableView) override;
    int64_t numberOfRowsInSection(TKTableView& tableView, int64_t section) override;
    TKTableViewCellRef cellForRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
    std::optional<TKFloat> heightForRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
    std::optional<std::string> titleForHeaderInSection(TKTableView& tableView, int64_t section) override;
    void didSelectRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;

    void selectSourceStoredDataTableViewCell(const KZSourceStoredDataTableViewCell& cell);
    void presentDeleteConfirmation();
    void deleteSource();
    void deleteAllSourceData();

protected:
    // The deletion's end: pops the screen on success, tells the person otherwise.
    void _deletionFinished(bool success, const BSErrorRef& error);

private:
    std::optional<QSSource> _source;
    std::shared_ptr<KZControllerManager> _controllerManager;
    std::shared_ptr<TKFont> _bodyFont;
    // The flat list of types, while _savedCategories holds them grouped for the table. Replace
    // both together, or the rows no longer match the types.
    std::vector<QSSampleTypeRef> _capturedSampleTypes;
    std::vector<KZSourceStoredData> _savedCategories;
    // Separates a query still under way from one that found nothing.
    bool _queryReturned = false;
    // Marks the time between asking for the deletion and the store's answer, during which the
    // screen must stay.
    bool _deleting = false;
    uint64_t _stringsObserver = 0;
};

// This phone: a privacy row in front of the stored data.
class KZLocalDeviceStoredDataViewController : public KZSourceStoredDataViewController {
public:
    using KZSourceStoredDataViewController::KZSourceStoredDataViewController;
    // These overrides depend on one another: if the number or order of sections changes here, the
    // row, cell, header and selection methods must follow, or a tap acts on something other than
    // the row shown.
    int64_t numberOfSectionsInTableView(TKTableView& tableView) override;
    int64_t numberOfRowsInSection(TKTableView& tableView, int64_t section) override;
    TKTableViewCellRef cellForRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
    std::optional<TKFloat> heightForHeaderInSection(TKTableView& tableView, int64_t section) override;
    std::optional<std::string> titleForHeaderInSection(TKTableView& tableView, int64_t section) override;
    void didSelectRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
};

// A watch: whether it is still paired, and while it is, its privacy row.
class KZWatchStoredDataViewController : public KZSourceStoredDataViewController {
public:
    using KZSourceStoredDataViewController::KZSourceStoredDataViewController;
    void viewWillAppear(bool animated) override;
    void updateTableHeaderViewForUnpairedWatch();
    // Takes plain identifiers, so the paired state can be worked out from a given list.
    void handlePairedWatchIdentifiers(const std::vector<std::string>& identifiers);
    void addUnpairedWatchHeaderView();
    [[nodiscard]] bool watchPaired() const { return _watchPaired; }

    int64_t numberOfSectionsInTableView(TKTableView& tableView) override;
    int64_t numberOfRowsInSection(TKTableView& tableView, int64_t section) override;
    TKTableViewCellRef cellForRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
    std::optional<std::string> titleForHeaderInSection(TKTableView& tableView, int64_t section) override;
    void didSelectRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;

private:
    // Starts false, so until the identifiers have been handled the watch counts as unpaired and
    // the privacy row has to wait.
    bool _watchPaired = false;
};
