/*
 * Declares the screen that shows who may read one data type and which sources supply it. Loading
 * fills a LoadedData value off to the side, and _applyLoadedData then merges it into the member
 * lists that the table callbacks read. Switches and editing taps change a record first and write
 * it to the store afterwards, while a new order is written when editing ends.
 */
#pragma once

#include "BSError.h"
#include "KZAuthorizationRecord.h"
#include "QSDataCategory.h"
#include "QSDataUnit.h"
#include "QSSource.h"
#include "QSSwitchTableViewCell.h"
#include "QSTableViewController.h"

#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class KZControllerManager;
class KZDataProviderOrderController;
class QSHealthStore;
class QSTitledIconView;

// The data sources and access of one data type: section 0 the apps that asked to read it, each
// with a switch; section 1 its sources in the user's order, reordered and switched on or off
// while editing. A write the store refuses puts the previous state back and tells the person.
class KZDataUnitDataSourcesTableViewController : public QSTableViewController, public QSSwitchTableViewCellDelegate {
public:
    KZDataUnitDataSourcesTableViewController(QSDataUnitRef dataUnit, QSDataCategoryRef dataCategory,
        std::shared_ptr<KZDataProviderOrderController> dataProviderOrderController,
        std::shared_ptr<KZControllerManager> controllerManager);
    ~KZDataUnitDataSourcesTableViewController() override;

    [[nodiscard]] bool isLoaded() const { return _isLoaded; }
    [[nodiscard]] const QSDataUnitRef& dataUnit() const { return _dataUnit; }
    [[nodiscard]] const std::vector<QSSource>& dataProviderSources() const { return _dataProviderSources; }
    [[nodiscard]] const std::vector<QSSource>& dataProviderSourcesOrdered() const
    {
        return _dataProviderSourcesOrdered;
    }
    [[nodiscard]] const std::vector<QSSource>& sharingSources() const { return _sharingSources; }
    [[nodiscard]] const std::unordered_map<QSSource, KZAuthorizationRecord>& authorizationRecordsBySource() const
    {
        return _authorizationRecordsBySource;
    }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    [[nodiscard]] bool isEditing() const { return _editing; }
    void setEditing(bool editing, bool animated);
    void switchCellValueChanged(QSSwitchTableViewCell& cell, bool value) override;
    void applicationDidBecomeActive();

    // Fixed even before loading, when each section holds one spinner row.
    int64_t numberOfSectionsInTableView(TKTableView&) override { return 2; }
    int64_t numberOfRowsInSection(TKTableView& tableView, int64_t section) override;
    TKTableViewCellRef cellForRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
    std::optional<std::string> titleForHeaderInSection(TKTableView& tableView, int64_t section) override;
    std::optional<std::string> titleForFooterInSection(TKTableView& tableView, int64_t section) override;
    bool canEditRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
    bool canMoveRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
    void moveRowAtIndexPath(TKTableView& tableView, const TKIndexPath& from, const TKIndexPath& to) override;
    // Editing here means dragging and tapping, so rows get no delete or insert control and, below,
    // no indent to make room for one.
    TKTableViewCellEditingStyle editingStyleForRowAtIndexPath(TKTableView&, const TKIndexPath&) override
    {
        return TKTableViewCellEditingStyleNone;
    }
    bool shouldIndentWhileEditingRowAtIndexPath(TKTableView&, const TKIndexPath&) override { return false; }
    TKIndexPath targetIndexPathForMoveFromRowAtIndexPath(
        TKTableView& tableView, const TKIndexPath& from, const TKIndexPath& proposed) override;
    bool shouldHighlightRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
    void willDisplayCell(TKTableView& tableView, const TKTableViewCellRef& cell, const TKIndexPath& indexPath) override;
    std::optional<TKIndexPath> willSelectRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
    void didSelectRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;

    // The combined answers of one load. They stay apart from the members, so a load that arrives
    // after the screen has left its window can be dropped without half changing the lists.
    struct LoadedData {
        std::vector<QSSource> order;
        std::vector<QSSource> writers;
        std::vector<QSSource> readers;
        std::unordered_map<QSSource, KZAuthorizationRecord> records;
    };
    void _gatherDataAndRefreshUI();
    void _loadDataWithCompletion(std::function<void(LoadedData data)> completion);
    void _applyLoadedData(LoadedData data);
    void _updateDataProviderSourcesFromArray(const std::vector<QSSource>& writers);
    void _sortDataProviderSources();
    void _updateSharingSourcesFromArray(const std::vector<QSSource>& readers);
    // Decides a source's place in the sorting, whether its row can be dragged, how it is drawn and
    // which way an editing tap switches it.
    [[nodiscard]] bool _sourceIsEnabled(const QSSource& source) const;
    void _updateOrderedSources();
    // The status written when a source's writing is switched (table of the editing taps).
    [[nodiscard]] static int64_t _statusForWriting(bool writing, const KZAuthorizationRecord& record);

private:
    [[nodiscard]] TKTableViewCellRef _noneTableViewCell();
    [[nodiscard]] static std::vector<TKIndexPath> _createIndexPathsWithSection(
        int64_t section, int64_t startingRow, int64_t numIndices);
    void _writeStatus(const QSSource& source, int64_t status, int64_t previousStatus);
    void _showFailure(const std::string& titleKey, const BSErrorRef& error);

    bool _isLoaded = false;
    QSDataCategoryRef _dataCategory;
    QSDataUnitRef _dataUnit;
    // Declared before _healthStore, which the constructor initialises from this member; swapping
    // the two declarations would read it before it is set.
    std::shared_ptr<KZControllerManager> _controllerManager;
    std::shared_ptr<QSHealthStore> _healthStore;
    std::shared_ptr<KZDataProviderOrderController> _dataProviderOrderController;
    // The sources to show, without the user's order; a source stays while it is among the loaded
    // writers or has an authorisation record.
    std::vector<QSSource> _dataProviderSources;
    // The rows of section 1. It holds the same sources as _dataProviderSources once sorted, each
    // once, with the enabled ones in front.
    std::vector<QSSource> _dataProviderSourcesOrdered;
    // Set while editing and empty otherwise. It serves both to detect a changed order and to
    // restore the old one when saving fails.
    std::optional<std::vector<QSSource>> _preEditSourcesOrdered;
    std::vector<QSSource> _sharingSources;
    // Holds the status shown on screen, which runs ahead of the store while a write is under way.
    std::unordered_map<QSSource, KZAuthorizationRecord> _authorizationRecordsBySource;
    std::shared_ptr<QSTitledIconView> _headerView;
    uint64_t _activeObserver = 0;
    bool _editing = false;
};
