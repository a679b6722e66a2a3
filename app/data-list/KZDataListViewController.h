#pragma once

#include "BSError.h"
#include "KZDataListViewControllerDataProvider.h"
#include "QSDataUnit.h"
#include "QSTableViewController.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KZControllerManager;
class KZDataTableViewCell;
class TKActivityIndicatorView;
class TKBarButtonItem;
class TKImage;
class TKView;

// The all-data list of one data type over a list provider: the provider's sections and rows,
// further pages when the user nears the end, a row's screen on a tap, deletion of one row (swipe
// or edit mode) and of everything (the Delete All button while editing). A deletion changes the
// list only once the store confirmed it; a refused one keeps the rows and says so in an alert.
// Values follow the user's unit preferences, the locale and the data types' names. Main queue.
class KZDataListViewController : public QSTableViewController {
public:
    KZDataListViewController(QSDataUnitRef dataUnit, std::shared_ptr<KZControllerManager> controllerManager,
        KZDataListViewControllerDataProviderRef dataProvider);
    ~KZDataListViewController() override;

    [[nodiscard]] const KZDataListViewControllerDataProviderRef& dataProvider() const { return _dataProvider; }
    [[nodiscard]] const QSDataUnitRef& dataUnit() const { return _dataUnit; }
    [[nodiscard]] const std::shared_ptr<KZControllerManager>& controllerManager() const { return _controllerManager; }

    [[nodiscard]] bool isEditing() const { return _editing; }
    void setEditing(bool editing, bool animated);

    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;

    int64_t numberOfSectionsInTableView(TKTableView& tableView) override;
    int64_t numberOfRowsInSection(TKTableView& tableView, int64_t section) override;
    TKTableViewCellRef cellForRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
    std::optional<std::string> titleForHeaderInSection(TKTableView& tableView, int64_t section) override;
    std::shared_ptr<TKView> viewForHeaderInSection(TKTableView& tableView, int64_t section) override;
    std::optional<TKFloat> heightForHeaderInSection(TKTableView&, int64_t) override
    {
        return TKTableViewAutomaticDimension;
    }
    void didSelectRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
    void commitEditingStyle(
        TKTableView& tableView, TKTableViewCellEditingStyle editingStyle, const TKIndexPath& indexPath) override;
    void scrollViewDidScroll(TKScrollView& scrollView) override;

    // What the screen shows: the loading indicator, the empty state, the edit button.
    [[nodiscard]] bool isLoading() const;
    [[nodiscard]] bool isShowingNoContentView() const;
    [[nodiscard]] const std::shared_ptr<TKBarButtonItem>& editButtonItem() const { return _editButtonItem; }
    [[nodiscard]] const std::shared_ptr<TKBarButtonItem>& deleteAllButtonItem() const { return _deleteAllButtonItem; }
    // Deletions sent to the store and not answered yet.
    [[nodiscard]] int pendingDeletions() const { return _pendingDeletions; }

    [[nodiscard]] bool _dataProviderEnabled();
    [[nodiscard]] std::vector<QSSampleTypeRef> _sampleTypes() const;
    [[nodiscard]] std::shared_ptr<TKImage> _sourceIconForObject(const KZDataListObject& object) const;
    void _deleteAllButtonTapped();
    void _deleteAllWithOptions(uint64_t options);
    void _reloadAllData();

private:
    [[nodiscard]] TKTableViewCellRef _quantityCellForTableView(TKTableView& tableView, const KZDataListObject& object);
    [[nodiscard]] TKTableViewCellRef _defaultCellForTableView(TKTableView& tableView, KZDataListCellStyle cellStyle,
        const TKIndexPath& indexPath, const std::string& text, const std::string& secondaryText,
        const std::shared_ptr<TKImage>& icon);
    void _deleteAssociatedSamplesConfirmationPlural(bool plural, std::function<void(uint64_t options)> deleteBlock);
    void _deleteRowAtIndexPath(const TKIndexPath& indexPath, uint64_t options);
    void _finishRowDeletion(
        const KZDataListObject& object, const TKIndexPath& indexPath, bool success, const BSErrorRef& error);
    [[nodiscard]] std::optional<TKIndexPath> _indexPathForObject(
        const KZDataListObject& object, const TKIndexPath& hint);
    [[nodiscard]] bool _tableAgreesWithProvider();
    void _showDeletionFailure(const BSErrorRef& error);
    // Once per run of failed pages: the alert offers to ask for the page again.
    void _showPageErrorIfNeeded();
    void _updateEditButtonItem();
    void _localeDidChange();
    void _dataUnitStringsChanged();
    void _unitPreferencesDidChange();

    std::shared_ptr<KZControllerManager> _controllerManager;
    std::shared_ptr<TKBarButtonItem> _deleteAllButtonItem;
    std::shared_ptr<TKBarButtonItem> _editButtonItem;
    std::shared_ptr<TKActivityIndicatorView> _spinner;
    KZDataListCellStyle _cellStyle = KZDataListCellStyleQuantity;
    std::shared_ptr<TKView> _noContentView;
    KZDataListViewControllerDataProviderRef _dataProvider;
    QSDataUnitRef _dataUnit;
    bool _editing = false;
    bool _hasContent = false;
    bool _pageErrorShown = false;
    int _pendingDeletions = 0;
    std::vector<uint64_t> _observers;
};

using KZDataListViewControllerRef = std::shared_ptr<KZDataListViewController>;
