#pragma once

#include "BSDate.h"
#include "BSError.h"
#include "BSValue.h"
#include "KZAddDataManualEntryItem.h"
#include "KZUserActivityResponder.h"
#include "QSDataUnit.h"
#include "QSObject.h"
#include "QSTableViewController.h"
#include "QSUnit.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KZControllerManager;
class QSUnitController;
class TKButton;
class TKLabel;

// The base of every screen on which a person enters a sample by hand: the grouped table of entry
// items, Cancel and Add, validation with the out-of-range alert, saving through the shared health
// store, dismissal. A save the store refuses keeps the screen with what was entered and says why;
// a value no body has keeps Add off and the line under the rows says why (or, with nothing to
// refuse, what an item changed by itself).
class KZAddDataViewController : public QSTableViewController,
                                public KZUserActivityResponder,
                                public KZAddDataManualEntryItemDelegate {
public:
    using SaveCompletion = std::function<void(bool success, const BSErrorRef& error)>;
    using ValidationCompletion = std::function<void(bool valid, const std::optional<std::string>& message)>;

    KZAddDataViewController(QSDataUnitRef dataUnit, std::shared_ptr<KZControllerManager> controllerManager,
        std::shared_ptr<QSUnitController> unitController, std::optional<BSDate> initialStartDate);
    explicit KZAddDataViewController(TKTableViewStyle) = delete;

    [[nodiscard]] const QSDataUnitRef& dataUnit() const { return _dataUnit; }
    [[nodiscard]] const std::shared_ptr<KZControllerManager>& controllerManager() const { return _controllerManager; }
    [[nodiscard]] const std::shared_ptr<QSUnitController>& unitController() const { return _unitController; }
    [[nodiscard]] const std::optional<BSDate>& initialStartDate() const { return _initialStartDate; }
    void setInitialStartDate(std::optional<BSDate> date) { _initialStartDate = std::move(date); }

    void viewDidLoad() override;
    virtual void saveQSObjectWithCompletion(SaveCompletion completion);
    // Every screen calls the completion before it returns.
    virtual void validateDataWithCompletion(ValidationCompletion completion);
    [[nodiscard]] virtual std::vector<QSObjectRef> generateQSObjects() = 0;
    [[nodiscard]] virtual BSValue defaultMetadata();
    [[nodiscard]] virtual int64_t numberOfSections() { return 1; }
    [[nodiscard]] virtual std::vector<KZAddDataManualEntryItemRef> manualEntryItemsForSection(int64_t section) = 0;
    [[nodiscard]] virtual KZAddDataManualEntryItemRef defaultEditingItem() { return nullptr; }

    void reloadManualEntryItems();
    // The Add button's enabled state.
    [[nodiscard]] bool savingEnabled();
    void setSavingEnabled(bool enabled);

    void cancelButtonTapped();
    void addButtonTapped();

    void viewDidAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void viewWillDisappear(bool animated) override;
    int64_t numberOfSectionsInTableView(TKTableView& tableView) override;
    int64_t numberOfRowsInSection(TKTableView& tableView, int64_t section) override;
    TKTableViewCellRef cellForRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
    void didSelectRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;

    // The screen records no activity and restores none.
    void applyChangeActivity(const BSValue&) override { }
    KZUserActivityResponderRef applyTransitionActivity(const BSValue&) override { return nullptr; }

    void manualEntryItemDidUpdate(KZAddDataManualEntryItem&) override { }
    void presentViewController(const std::shared_ptr<TKViewController>& controller, bool animated,
        std::function<void()> completion = nullptr) override;

    // Null until first built.
    [[nodiscard]] const std::optional<std::vector<std::vector<TKTableViewCellRef>>>& tableViewCellsBySection() const
    {
        return _tableViewCellsBySection;
    }
    [[nodiscard]] const std::map<TKIndexPath, KZAddDataManualEntryItemRef>& manualEntryItems() const
    {
        return _manualEntryItems;
    }
    // The item that owns the row, or null.
    [[nodiscard]] KZAddDataManualEntryItemRef _manualEntryItemAtIndexPath(const TKIndexPath& indexPath) const;
    [[nodiscard]] bool _isSaving() const { return _saving; }
    // Why Add is off although every value parses, or none.
    [[nodiscard]] const std::optional<std::string>& _refusalMessage() const { return _refusal; }
    // The line under the rows: the refusal, else an item's change note.
    [[nodiscard]] const std::shared_ptr<TKLabel>& _messageLabel() const { return _messageLabelView; }
    [[nodiscard]] const std::shared_ptr<TKButton>& _addButton() const { return _addButtonView; }

protected:
    // The text of one of the screens' localisation keys.
    [[nodiscard]] static std::string _localizedString(const std::string& key);
    // The data unit's value formatter's text of a value in the unit.
    [[nodiscard]] std::string _formattedValue(
        const QSDataUnitRef& dataUnit, const std::optional<QSUnit>& unit, double value) const;
    // Add is on when the values can be saved and nothing refuses them; a refusal is shown.
    void _updateSavingEnabled(bool savable, const std::optional<std::string>& refusal);

private:
    void _showValidationAlertWithErrorString(const std::string& errorString);
    void _showSaveFailureAlertWithError(const BSErrorRef& error);
    void _dataValidated();
    void _saveDidFinish(bool success, const BSErrorRef& error);
    void _loadTableViewCellsBySectionIfNecessary();
    void _refreshMessage();
    void _layoutMessageFooter();

    QSDataUnitRef _dataUnit;
    std::shared_ptr<KZControllerManager> _controllerManager;
    std::shared_ptr<QSUnitController> _unitController;
    std::optional<std::vector<std::vector<TKTableViewCellRef>>> _tableViewCellsBySection;
    std::map<TKIndexPath, KZAddDataManualEntryItemRef> _manualEntryItems;
    std::optional<BSDate> _initialStartDate;
    std::shared_ptr<TKButton> _addButtonView;
    std::optional<std::string> _refusal;
    std::optional<std::string> _message;
    std::shared_ptr<TKView> _messageFooterView;
    std::shared_ptr<TKLabel> _messageLabelView;
    TKFloat _messageFooterWidth = 0;
    // From the validated Add until the store answered: Add stays off whatever the values say.
    bool _saving = false;
    bool _savingEnabledAfterSave = true;
};
