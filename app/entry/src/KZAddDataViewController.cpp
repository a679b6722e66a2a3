/*
 * Runs the common part of a screen for entering health data by hand: a table of entry items,
 * Cancel and Add buttons, and a footer message. Subclasses supply the items and the objects to
 * save, and report through _updateSavingEnabled() whether the present values may be saved. A tap
 * on Add goes through validateDataWithCompletion() to _dataValidated(), then to the store, and
 * ends in _saveDidFinish() on the main queue. While _saving is set, Add stays off whatever the
 * items report. Cells and their items are built together once and kept until
 * reloadManualEntryItems().
 */
#include "KZAddDataViewController.h"

#include "BSStringWithFormat.h"
#include "DQQueue.h"
#include "KZControllerManager.h"
#include "KZDataUnitValueFormatter.h"
#include "KZEntryBundle.h"
#include "KZFormatters.h"
#include "KZShellLog.h"
#include "QSHealthStore.h"
#include "QSMetadata.h"
#include "QSUIFunctions.h"
#include "QSUnitController.h"
#include "TKAlertController.h"
#include "TKBarButtonItem.h"
#include "TKButton.h"
#include "TKColor.h"
#include "TKFont.h"
#include "TKLabel.h"
#include "TKNavigationItem.h"
#include "TKResponder.h"
#include "TKTableViewCell.h"
#include "TKView.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

KZAddDataViewController::KZAddDataViewController(QSDataUnitRef dataUnit,
    std::shared_ptr<KZControllerManager> controllerManager, std::shared_ptr<QSUnitController> unitController,
    std::optional<BSDate> initialStartDate)
    : QSTableViewController(TKTableViewStyleGrouped)
    , _dataUnit(std::move(dataUnit))
    , _controllerManager(std::move(controllerManager))
    , _unitController(std::move(unitController))
    , _initialStartDate(std::move(initialStartDate))
{
    // Reads the member, since the parameter has been moved from and is empty by now. The data unit
    // must not be null.
    setTitle(_dataUnit->displayName());
}

std::string KZAddDataViewController::_localizedString(const std::string& key) { return KZEntryLocalizedString(key); }

// Gives an empty string when the unit has no formatter, so callers need no check of their own.
std::string KZAddDataViewController::_formattedValue(
    const QSDataUnitRef& dataUnit, const std::optional<QSUnit>& unit, double value) const
{
    auto formatter = kz_valueFormatterForUnit(*dataUnit, unit);
    return formatter ? formatter->stringFromValue(value, dataUnit, _unitController) : std::string();
}

void KZAddDataViewController::viewDidLoad()
{
    QSTableViewController::viewDidLoad();
    tableView()->setEstimatedRowHeight(44);

    // The buttons belong to this screen, so a strong pointer in their handlers would keep the
    // screen alive for ever. shared_from_this() also needs an existing shared owner, which is why
    // this cannot move to the constructor.
    std::weak_ptr<KZAddDataViewController> weakSelf
        = std::static_pointer_cast<KZAddDataViewController>(shared_from_this());
    auto cancel = std::make_shared<TKBarButtonItem>(
        _localizedString("CANCEL"), TKBarButtonItemStylePlain, [weakSelf](const std::shared_ptr<TKBarButtonItem>&) {
            if (auto self = weakSelf.lock()) self->cancelButtonTapped();
        });
    cancel->setTintColor(QSHealthKeyColor());
    navigationItem()->setLeftBarButtonItem(cancel);

    _addButtonView = TKButton::buttonWithType(TKButtonTypeSystem);
    _addButtonView->setTitle(_localizedString("ADD"));
    _addButtonView->titleLabel()->setFont(TKFont::boldSystemFontOfSize(17));
    _addButtonView->setTitleColor(QSHealthKeyColor(), TKControlStateNormal);
    _addButtonView->setTitleColor(TKColor::lightGrayColor(), TKControlStateDisabled);
    _addButtonView->setAccessibilityLabel(_localizedString("ADD"));
    _addButtonView->addAction(
        [weakSelf](const std::shared_ptr<TKControl>&) {
            if (auto self = weakSelf.lock()) self->addButtonTapped();
        },
        TKControlEventTouchUpInside);
    _addButtonView->sizeToFit();
    // The bar item wraps a button of its own, so there are two enabled states; setSavingEnabled()
    // sets both.
    navigationItem()->setRightBarButtonItem(std::make_shared<TKBarButtonItem>(_addButtonView));

    _loadTableViewCellsBySectionIfNecessary();

    _messageLabelView = std::make_shared<TKLabel>();
    _messageLabelView->setNumberOfLines(0);
    _messageLabelView->setFont(TKFont::systemFontOfSize(13));
    _messageFooterView = std::make_shared<TKView>();
    _messageFooterView->addSubview(_messageLabelView);
    _layoutMessageFooter();
}

void KZAddDataViewController::viewDidLayoutSubviews()
{
    QSTableViewController::viewDidLayoutSubviews();
    // Compares widths because setting the footer can cause another layout pass. The new width is
    // stored by then, so that pass stops here instead of going round again.
    if (_messageFooterView && tableView()->bounds().size.width != _messageFooterWidth) _layoutMessageFooter();
}

void KZAddDataViewController::_updateSavingEnabled(bool savable, const std::optional<std::string>& refusal)
{
    // Must come before setSavingEnabled(), which ends in _refreshMessage() and reads _refusal
    // there. A refusal also wins over savable: true together with a refusal leaves Add off.
    _refusal = refusal;
    setSavingEnabled(savable && !refusal);
}

void KZAddDataViewController::_refreshMessage()
{
    std::optional<std::string> message = _refusal;
    // The map is sorted by index path, so the note nearest the top of the table wins. An item with
    // several cells is met several times, which does no harm.
    for (const auto& [indexPath, item] : _manualEntryItems) {
        if (message) break;
        message = item->changeNote();
    }
    // Runs on each change of a value, so an unchanged text returns before the footer is measured
    // and set again.
    if (message == _message) return;
    _message = std::move(message);
    _layoutMessageFooter();
}

void KZAddDataViewController::_layoutMessageFooter()
{
    // Saving may be switched on or off before viewDidLoad() has made the footer; the message is
    // kept and laid out at the end of that method.
    if (!_messageFooterView) return;
    // Inset as the rows' titles are; the table gives the footer its width.
    constexpr TKFloat inset = 15;
    _messageFooterWidth = tableView()->bounds().size.width;
    // A table 375 wide leaves 345 for the text. Before the table has a width the sum would be -30,
    // hence the floor of 0.
    const TKFloat width = std::max<TKFloat>(_messageFooterWidth - 2 * inset, 0);
    _messageLabelView->setText(_message.value_or(""));
    _messageLabelView->setTextColor(_refusal ? TKColor::systemRedColor() : TKColor::secondaryLabelColor());
    _messageLabelView->setHidden(!_message);
    // Rounded up so that the last line is not cut: a text 31.2 high gets 32, and the footer
    // becomes 48 with 8 above and below. Without a message both heights are 0.
    const TKFloat height = _message ? std::ceil(_messageLabelView->sizeThatFits({width, TKFloatMax}).height) : 0;
    _messageLabelView->setFrame({{inset, 8}, {width, height}});
    _messageFooterView->setFrame({{0, 0}, {_messageFooterWidth, _message ? height + 16 : 0}});
    // Set again even though the view is the same one, so that the table takes in its new height.
    tableView()->setTableFooterView(_messageFooterView);
}

void KZAddDataViewController::viewDidAppear(bool animated)
{
    QSTableViewController::viewDidAppear(animated);
    if (auto item = defaultEditingItem()) {
        // The item's cell must be on screen for its keyboard or picker to come up.
        tableView()->layoutIfNeeded();
        item->beginEditing();
    }
}

void KZAddDataViewController::viewWillDisappear(bool animated)
{
    QSTableViewController::viewWillDisappear(animated);
    // Ends editing in the screen, so the keyboard or picker closes.
    if (auto* responder = dynamic_cast<TKView*>(TKResponderFirst());
        responder && responder->isDescendantOfView(view().get())) {
        // Reached only for a view inside this screen; a first responder elsewhere keeps its focus.
        responder->resignFirstResponder();
    }
}

// The objects are built at this point and not when Add is tapped, so an edit made in between is
// included.
void KZAddDataViewController::saveQSObjectWithCompletion(SaveCompletion completion)
{
    _controllerManager->healthStore()->saveObjects(generateQSObjects(), std::move(completion));
}

// Accepts everything. An override must call the completion too, since addButtonTapped() has
// already turned Add off and only the outcome can lead on to a save or turn it back on.
void KZAddDataViewController::validateDataWithCompletion(ValidationCompletion completion)
{
    completion(true, std::nullopt);
}

BSValue KZAddDataViewController::defaultMetadata()
{
    return BSValue::dictionary({{QSMetadataKeyWasUserEntered, BSValue(true)}});
}

// The cells must be reset first, because the loader returns at once while they are set. The table
// is told last, when the new cells and items are in place.
void KZAddDataViewController::reloadManualEntryItems()
{
    _tableViewCellsBySection.reset();
    _manualEntryItems.clear();
    _loadTableViewCellsBySectionIfNecessary();
    tableView()->reloadData();
}

// The bar button itself holds the state, so there is no second flag to keep in step; without a
// right button the answer is false.
bool KZAddDataViewController::savingEnabled()
{
    auto item = navigationItem()->rightBarButtonItem();
    return item && item->isEnabled();
}

void KZAddDataViewController::setSavingEnabled(bool enabled)
{
    // A value changed while the store writes must not offer a second save of the same entry.
    // What the values ask for is kept for when the store answers.
    if (_saving) {
        _savingEnabledAfterSave = enabled;
        enabled = false;
    }
    if (auto item = navigationItem()->rightBarButtonItem()) item->setEnabled(enabled);
    if (_addButtonView) _addButtonView->setEnabled(enabled);
    _refreshMessage();
}

void KZAddDataViewController::cancelButtonTapped() { dismissViewControllerAnimated(true); }

void KZAddDataViewController::addButtonTapped()
{
    // Disabled first, so a second tap cannot save twice.
    if (!savingEnabled()) return;
    setSavingEnabled(false);
    std::weak_ptr<KZAddDataViewController> weakSelf
        = std::static_pointer_cast<KZAddDataViewController>(shared_from_this());
    // The answer may come later, for example after a check that takes time. If the screen has gone
    // by then, nothing is saved.
    validateDataWithCompletion([weakSelf](bool valid, const std::optional<std::string>& message) {
        auto self = weakSelf.lock();
        if (!self) return;
        if (valid) {
            self->_dataValidated();
        } else {
            self->_showValidationAlertWithErrorString(message.value_or(""));
        }
    });
}

// Lets the person save a doubtful value anyway. Add is off while the alert is up, so each button
// has to lead on: confirming goes to the save, cancelling turns Add back on.
void KZAddDataViewController::_showValidationAlertWithErrorString(const std::string& errorString)
{
    auto alert = TKAlertController::alertControllerWithTitle(
        _localizedString("OUT_OF_RANGE_ALERT_TITLE"), errorString, TKAlertControllerStyleAlert);
    std::weak_ptr<KZAddDataViewController> weakSelf
        = std::static_pointer_cast<KZAddDataViewController>(shared_from_this());
    alert->addAction(TKAlertAction::actionWithTitle(_localizedString("OUT_OF_RANGE_ALERT_CONFIRM"),
        TKAlertActionStyleDefault, [weakSelf](const std::shared_ptr<TKAlertAction>&) {
            if (auto self = weakSelf.lock()) self->_dataValidated();
        }));
    alert->addAction(TKAlertAction::actionWithTitle(_localizedString("OUT_OF_RANGE_ALERT_CANCEL"),
        TKAlertActionStyleCancel, [weakSelf](const std::shared_ptr<TKAlertAction>&) {
            if (auto self = weakSelf.lock()) self->setSavingEnabled(true);
        }));
    presentViewController(alert, true);
}

void KZAddDataViewController::_dataValidated()
{
    _saving = true;
    // Add was on when it was tapped, so true is the starting point. Clearing a field during the
    // write changes this to false, and Add then stays off if the save fails.
    _savingEnabledAfterSave = true;
    std::weak_ptr<KZAddDataViewController> weakSelf
        = std::static_pointer_cast<KZAddDataViewController>(shared_from_this());
    saveQSObjectWithCompletion([weakSelf](bool success, const BSErrorRef& error) {
        // The store may answer on another queue, while the screen must be touched on the main one.
        DQQueue::main()->async([weakSelf, success, error] {
            if (auto self = weakSelf.lock()) self->_saveDidFinish(success, error);
        });
    });
}

void KZAddDataViewController::_saveDidFinish(bool success, const BSErrorRef& error)
{
    // Cleared before setSavingEnabled() below, which would otherwise force Add off again. On
    // success Add is left off while the screen closes.
    _saving = false;
    if (success) {
        dismissViewControllerAnimated(true);
        return;
    }
    QSLogTellavore().error("%@: Error saving QSObjects: %@", className(), error ? error->description() : std::string());
    // Nothing typed is lost: the screen stays with its values and says what went wrong.
    setSavingEnabled(_savingEnabledAfterSave);
    _showSaveFailureAlertWithError(error);
}

// Without an error object the message is still shown, with an empty text in place of the reason.
void KZAddDataViewController::_showSaveFailureAlertWithError(const BSErrorRef& error)
{
    auto alert = TKAlertController::alertControllerWithTitle(_localizedString("SAVE_FAILED_ALERT_TITLE"),
        BSStringWithFormat(
            _localizedString("SAVE_FAILED_ALERT_MESSAGE"), error ? error->localizedDescription() : std::string()),
        TKAlertControllerStyleAlert);
    alert->addAction(TKAlertAction::actionWithTitle(_localizedString("OK"), TKAlertActionStyleDefault, nullptr));
    presentViewController(alert, true);
}

void KZAddDataViewController::presentViewController(
    const std::shared_ptr<TKViewController>& controller, bool animated, std::function<void()> completion)
{
    QSTableViewController::presentViewController(controller, animated, std::move(completion));
}

// Flattens the items' cells into rows and records which item owns each row. If the first item of a
// section gives two cells and the second gives one, rows 0 and 1 lead to the first item and row 2
// to the second.
void KZAddDataViewController::_loadTableViewCellsBySectionIfNecessary()
{
    // A set optional means already built, even with no sections in it. The table callbacks all
    // start here, so their counts and cells come from the same build.
    if (_tableViewCellsBySection) return;
    std::vector<std::vector<TKTableViewCellRef>> sections;
    std::map<TKIndexPath, KZAddDataManualEntryItemRef> items;
    for (int64_t section = 0; section < numberOfSections(); ++section) {
        std::vector<TKTableViewCellRef> cells;
        int64_t row = 0;
        for (const auto& item : manualEntryItemsForSection(section)) {
            // A null item takes no row, so the rows after it close up.
            if (!item) continue;
            const auto itemCells = item->tableViewCells();
            for (size_t k = 0; k < itemCells.size(); ++k) {
                cells.push_back(itemCells[k]);
                items[TKIndexPath::forRow(row + static_cast<int64_t>(k), section)] = item;
            }
            row += static_cast<int64_t>(itemCells.size());
        }
        sections.push_back(std::move(cells));
    }
    // Stored only after the loop has ended, so a half-built table is never seen through these
    // members.
    _tableViewCellsBySection = std::move(sections);
    _manualEntryItems = std::move(items);
}

KZAddDataManualEntryItemRef KZAddDataViewController::_manualEntryItemAtIndexPath(const TKIndexPath& indexPath) const
{
    const auto found = _manualEntryItems.find(indexPath);
    return found == _manualEntryItems.end() ? nullptr : found->second;
}

int64_t KZAddDataViewController::numberOfSectionsInTableView(TKTableView&)
{
    _loadTableViewCellsBySectionIfNecessary();
    return static_cast<int64_t>(_tableViewCellsBySection->size());
}

int64_t KZAddDataViewController::numberOfRowsInSection(TKTableView&, int64_t section)
{
    _loadTableViewCellsBySectionIfNecessary();
    // An unknown section has no rows, whereas cellForRowAtIndexPath() throws std::out_of_range for
    // a section or row it does not have.
    if (section < 0 || section >= static_cast<int64_t>(_tableViewCellsBySection->size())) return 0;
    return static_cast<int64_t>((*_tableViewCellsBySection)[static_cast<size_t>(section)].size());
}

TKTableViewCellRef KZAddDataViewController::cellForRowAtIndexPath(TKTableView&, const TKIndexPath& indexPath)
{
    _loadTableViewCellsBySectionIfNecessary();
    return (*_tableViewCellsBySection)
        .at(static_cast<size_t>(indexPath.section))
        .at(static_cast<size_t>(indexPath.row));
}

void KZAddDataViewController::didSelectRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, true);
    // Cells are never reused: the stored cell is the one the table shows.
    auto cell = cellForRowAtIndexPath(tableView, indexPath);
    // What a tap means is left to the item: the screen only finds the owner of the row and passes
    // the cell on.
    if (auto item = _manualEntryItemAtIndexPath(indexPath); item && cell) item->cellForItemTapped(cell);
}
