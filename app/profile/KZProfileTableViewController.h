/*
 * Shows personal facts in a fixed set of cells and edits them in place. Store values are read into
 * one group of members and copied to display values, which the pickers and cells work on, so an
 * edit can be dropped without another read. Done sends the changes to the store as writes that
 * finish later and are counted; Cancel goes back to the values read. The controller serves the
 * table, its pickers and the navigation controller at once, so callbacks first have to establish
 * which picker or row they concern.
 */
#pragma once

#include "BSCalendar.h"
#include "BSDateComponents.h"
#include "BSError.h"
#include "BSNotificationCenter.h"
#include "KZUserActivityResponder.h"
#include "QSTableViewController.h"
#include "TKNavigationController.h"
#include "TKPickerView.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class KZControllerManager;
class KZProfileAvatarView;
class KZProfileEditableTableViewCell;
class KZProfileHeaderView;
class KZProfileTableViewCell;
class QSHealthStore;
class TKBarButtonItem;
class TKDatePicker;

// Row identifiers of the profile's first section.
enum KZProfileRowIdentifier : int64_t {
    KZProfileRowFirstName = 0,
    KZProfileRowLastName = 1,
    KZProfileRowBirthDate = 2,
    KZProfileRowBiologicalSex = 3,
    KZProfileRowBloodType = 4,
    KZProfileRowFitzpatrickSkinType = 5,
    KZProfileRowWheelchairUse = 6,
    // One past the last real row: the seven facts use 0 to 6, so 7 can mark an index or picker
    // that matches none.
    KZProfileRowInvalid = 7,
};

// The profile: the person's name, birthday, sex, blood type, skin type and wheelchair use under
// their picture, edited in place (Edit, then Done saves and Cancel restores), each fact's
// readers one tap away, and the export of all health data.
class KZProfileTableViewController : public QSTableViewController,
                                     public TKPickerViewDataSource,
                                     public TKPickerViewDelegate,
                                     public TKNavigationControllerDelegate,
                                     public KZUserActivityResponder {
public:
    explicit KZProfileTableViewController(std::shared_ptr<KZControllerManager> controllerManager);
    // Two notification observers are registered by token, for locale and time zone; neither may
    // call into the controller once it is gone.
    ~KZProfileTableViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void didMoveToParentViewController(const std::shared_ptr<TKViewController>& parent) override;
    [[nodiscard]] bool isEditing() const { return _editing; }
    // Entering or leaving edit mode concerns the whole screen, not single rows: the overrides
    // below refuse the table's own row editing, so no delete control or indent appears.
    void setEditing(bool editing, bool animated);

    int64_t numberOfSectionsInTableView(TKTableView& tableView) override;
    int64_t numberOfRowsInSection(TKTableView& tableView, int64_t section) override;
    TKTableViewCellRef cellForRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
    std::optional<std::string> titleForFooterInSection(TKTableView& tableView, int64_t section) override;
    bool canEditRowAtIndexPath(TKTableView&, const TKIndexPath&) override { return false; }
    TKTableViewCellEditingStyle editingStyleForRowAtIndexPath(TKTableView&, const TKIndexPath&) override
    {
        return TKTableViewCellEditingStyleNone;
    }
    bool shouldIndentWhileEditingRowAtIndexPath(TKTableView&, const TKIndexPath&) override { return false; }
    void didSelectRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;

    // One column per picker, so the component argument of the picker callbacks carries no
    // information here.
    int64_t numberOfComponentsInPickerView(TKPickerView&) override { return 1; }
    // Four pickers share this data source, so the row count depends on which picker asks;
    // _identifierForPicker makes that link.
    int64_t numberOfRowsInComponent(TKPickerView& pickerView, int64_t component) override;
    std::optional<std::string> titleForRow(TKPickerView& pickerView, int64_t row, int64_t component) override;
    // Changes what is displayed; the value last read from the store has to stay as it is, or
    // Cancel would have nothing to go back to.
    void didSelectRow(TKPickerView& pickerView, int64_t row, int64_t component) override;

    void willShowViewController(TKNavigationController& navigationController,
        const std::shared_ptr<TKViewController>& viewController, bool animated) override;
    void didShowViewController(TKNavigationController& navigationController,
        const std::shared_ptr<TKViewController>& viewController, bool animated) override;

    void applyChangeActivity(const BSValue& activity) override;
    KZUserActivityResponderRef applyTransitionActivity(const BSValue& activity) override;

    void birthdateChanged();
    void didClearBirthdate();
    void cancelButtonTapped();
    void dismissButtonTapped();

    // Position and identifier are different numbers because the order of the two name rows can
    // vary with _givenNameFirst. Go through this method instead of casting a row index to the
    // enum.
    [[nodiscard]] KZProfileRowIdentifier _profileRowIdentifierForIndex(int64_t index) const;
    // Accepts an empty birthday, since the fact may be unset or cleared.
    [[nodiscard]] std::string _displayStringForBirthDate(const std::optional<BSDateComponents>& birthdate) const;
    // Gives the date picker a date to stand on when there is no birthday, as a picker cannot show
    // an empty value.
    [[nodiscard]] BSDateComponents _initialBirthdayValue() const;
    void _fetchDataFromHealthStore();
    // Needed after display values change by another route than the pickers, such as a load or
    // Cancel; otherwise a picker would open on an old row.
    void _updatePickersWithDisplayValues();

    // What the screen shows and holds (tests).
    [[nodiscard]] int64_t biologicalSexDisplayValue() const { return _biologicalSexDisplayValue; }
    [[nodiscard]] int64_t bloodTypeDisplayValue() const { return _bloodTypeDisplayValue; }
    [[nodiscard]] int64_t fitzpatrickSkinTypeDisplayValue() const { return _fitzpatrickSkinTypeDisplayValue; }
    [[nodiscard]] int64_t wheelchairUseDisplayValue() const { return _wheelchairUseDisplayValue; }
    [[nodiscard]] const std::optional<BSDateComponents>& birthdateDisplayValue() const
    {
        return _birthdateDisplayValue;
    }
    [[nodiscard]] const std::string& firstName() const { return _firstName; }
    [[nodiscard]] const std::string& lastName() const { return _lastName; }
    [[nodiscard]] const std::shared_ptr<KZProfileHeaderView>& headerView() const { return _headerView; }
    // Returns the base cell type, which also fits the two name cells because the editable class
    // derives from it.
    [[nodiscard]] std::shared_ptr<KZProfileTableViewCell> cellForRowIdentifier(KZProfileRowIdentifier identifier) const;
    // The birthday uses a TKDatePicker and the names are typed, so those identifiers have no
    // TKPickerView; be ready for null.
    [[nodiscard]] std::shared_ptr<TKPickerView> pickerForRowIdentifier(KZProfileRowIdentifier identifier) const;
    [[nodiscard]] const std::shared_ptr<TKDatePicker>& birthdatePicker() const { return _birthdatePicker; }
    // Name and characteristics have separate flags because they can arrive at different times; one
    // being loaded says nothing about the other.
    [[nodiscard]] bool hasLoadedName() const { return _hasLoadedName; }
    [[nodiscard]] bool hasLoadedCharacteristics() const { return _hasLoadedCharacteristics; }
    // Writes still running after Done.
    [[nodiscard]] int64_t pendingWrites() const { return _pendingWrites; }
    // The last values read from the store (none: not read yet, or not set).
    [[nodiscard]] const std::optional<int64_t>& bloodTypeObject() const { return _bloodTypeObject; }
    [[nodiscard]] const std::optional<int64_t>& biologicalSexObject() const { return _biologicalSexObject; }
    // The birthday calendar, Gregorian, made on first use.
    [[nodiscard]] BSCalendar& gregorianCalendar() const;
    [[nodiscard]] const std::shared_ptr<TKPickerView>& bloodTypePicker() const { return _bloodTypePicker; }
    [[nodiscard]] const std::shared_ptr<TKPickerView>& biologicalSexPicker() const { return _biologicalSexPicker; }
    [[nodiscard]] const std::shared_ptr<TKPickerView>& fitzpatrickSkinTypePicker() const
    {
        return _fitzpatrickSkinTypePicker;
    }
    [[nodiscard]] const std::shared_ptr<TKPickerView>& wheelchairUsePicker() const { return _wheelchairUsePicker; }
    [[nodiscard]] const std::shared_ptr<TKBarButtonItem>& cancelButtonItem() const { return _cancelButtonItem; }
    [[nodiscard]] const std::shared_ptr<TKBarButtonItem>& dismissButtonItem() const { return _dismissButtonItem; }
    [[nodiscard]] const std::shared_ptr<KZProfileTableViewCell>& birthdateCell() const { return _birthdateCell; }
    [[nodiscard]] const std::shared_ptr<KZProfileTableViewCell>& biologicalSexCell() const
    {
        return _biologicalSexCell;
    }
    [[nodiscard]] const std::shared_ptr<KZProfileTableViewCell>& bloodTypeCell() const { return _bloodTypeCell; }
    [[nodiscard]] const std::shared_ptr<KZProfileTableViewCell>& fitzpatrickSkinTypeCell() const
    {
        return _fitzpatrickSkinTypeCell;
    }
    [[nodiscard]] const std::shared_ptr<KZProfileTableViewCell>& wheelchairUseCell() const
    {
        return _wheelchairUseCell;
    }
    [[nodiscard]] const std::shared_ptr<KZProfileEditableTableViewCell>& firstNameCell() const
    {
        return _firstNameCell;
    }
    void setFirstNameCell(std::shared_ptr<KZProfileEditableTableViewCell> cell) { _firstNameCell = std::move(cell); }
    [[nodiscard]] const std::shared_ptr<KZProfileEditableTableViewCell>& lastNameCell() const { return _lastNameCell; }
    void setLastNameCell(std::shared_ptr<KZProfileEditableTableViewCell> cell) { _lastNameCell = std::move(cell); }
    [[nodiscard]] bool isCancelling() const { return _isCancelling; }
    // The age text of a birthday: whole years to now on the current calendar.
    [[nodiscard]] std::string _dateAsAge(const BSDate& date) const;
    // The age is counted to now on the current calendar, so a new time zone can move the day and
    // with it the number of whole years.
    void _timeZoneDidChange();

private:
    void _createHeader();
    void _createBarButtonItems();
    void _createPickers();
    void _createCells();
    // Updates header and cells in one step, so the name above the table and the name in the rows
    // cannot drift apart.
    void _setFirstAndLastNameOnHeaderAndCells();
    void _adjustHeaderFrame();
    void _resetSelectedCell();
    void _updateBirthdateCell();
    void _updateFactCells();
    void _save();
    // Builds the completion handler for one store write. The result function is given the
    // controller as an argument, so it need not capture it, and the success flag lets it keep a
    // new value or leave the old one.
    [[nodiscard]] std::function<void(bool, const BSErrorRef&)> _writeCompletion(
        std::string failureLog, std::function<void(KZProfileTableViewController& self, bool success)> result);
    [[nodiscard]] std::string _textForRowIdentifier(KZProfileRowIdentifier identifier) const;
    [[nodiscard]] KZProfileRowIdentifier _identifierForPicker(const TKPickerView& picker) const;

    std::shared_ptr<KZControllerManager> _controllerManager;
    std::shared_ptr<QSHealthStore> _healthStore;
    // The optional is the value last read and the number beside it the one on display. If 3 was
    // read and the picker moves to 5, this stays 3 while the display value becomes 5; Cancel
    // copies 3 back. The next three facts follow the same pattern.
    std::optional<int64_t> _bloodTypeObject;
    // Starts at 0 while the optional is empty, so a display value of 0 does not prove that the
    // store was read.
    int64_t _bloodTypeDisplayValue = 0;
    std::optional<int64_t> _biologicalSexObject;
    int64_t _biologicalSexDisplayValue = 0;
    std::optional<int64_t> _fitzpatrickSkinTypeObject;
    int64_t _fitzpatrickSkinTypeDisplayValue = 0;
    std::optional<int64_t> _wheelchairUseObject;
    int64_t _wheelchairUseDisplayValue = 0;
    std::string _firstName;
    std::string _lastName;
    std::optional<BSDateComponents> _birthdate;
    // Both birthday members are optional: clearing during an edit empties this one while
    // _birthdate still holds the date to restore.
    std::optional<BSDateComponents> _birthdateDisplayValue;
    // Mutable because the const getter creates the calendar on first use. That getter returns a
    // non-const reference, so a setting changed by one caller affects later ones.
    mutable std::optional<BSCalendar> _calendar;
    std::shared_ptr<TKDatePicker> _birthdatePicker;
    std::shared_ptr<TKPickerView> _bloodTypePicker;
    std::shared_ptr<TKPickerView> _biologicalSexPicker;
    std::shared_ptr<TKPickerView> _fitzpatrickSkinTypePicker;
    std::shared_ptr<TKPickerView> _wheelchairUsePicker;
    std::shared_ptr<TKBarButtonItem> _cancelButtonItem;
    std::shared_ptr<TKBarButtonItem> _dismissButtonItem;
    std::shared_ptr<TKBarButtonItem> _editButtonItem;
    std::shared_ptr<KZProfileAvatarView> _avatarView;
    std::shared_ptr<KZProfileHeaderView> _headerView;
    std::shared_ptr<KZProfileTableViewCell> _birthdateCell;
    std::shared_ptr<KZProfileTableViewCell> _biologicalSexCell;
    std::shared_ptr<KZProfileTableViewCell> _bloodTypeCell;
    std::shared_ptr<KZProfileTableViewCell> _fitzpatrickSkinTypeCell;
    std::shared_ptr<KZProfileTableViewCell> _wheelchairUseCell;
    // Shares ownership of one of the cells above or is empty; it has to be reset when the
    // selection ends, or later edits would go to the wrong fact.
    std::shared_ptr<KZProfileTableViewCell> _selectedCell;
    std::shared_ptr<KZProfileEditableTableViewCell> _firstNameCell;
    std::shared_ptr<KZProfileEditableTableViewCell> _lastNameCell;
    // Marks the time in which edit mode ends by Cancel, so that leaving it can be told apart from
    // Done and does not save.
    bool _isCancelling = false;
    bool _editing = false;
    bool _givenNameFirst = true;
    bool _hasLoadedName = false;
    bool _hasLoadedCharacteristics = false;
    // Writes end one by one: with three started and two answered this is 1, and just at 0 has the
    // store answered them all.
    int64_t _pendingWrites = 0;
    BSNotificationObserverToken _localeObserver{};
    BSNotificationObserverToken _timeZoneObserver{};
};
