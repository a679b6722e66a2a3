/*
 * Runs the profile screen: a table of two name rows and five personal facts, plus an export row.
 * Names come from user defaults and facts from the health store, both asynchronously. Stored
 * values and shown values are kept in separate fields: pickers and text cells change what is
 * shown, Done sends that to the stores, and Cancel copies the stored values back. A write that
 * fails also falls back to the stored value. The header, bar buttons, pickers and cells are built
 * in viewDidLoad in an order that matters, since later ones use earlier ones.
 */
#include "KZProfileTableViewController.h"

#include "BSDateFormatter.h"
#include "BSLocale.h"
#include "BSNoDestructor.h"
#include "BSNumberFormatter.h"
#include "BSStringWithFormat.h"
#include "BSTimeZone.h"
#include "DQQueue.h"
#include "KZAppDelegate.h"
#include "KZControllerManager.h"
#include "KZProfileAvatarView.h"
#include "KZProfileBundle.h"
#include "KZProfileHeaderView.h"
#include "KZProfileSharingTableViewController.h"
#include "KZProfileTableViewCell.h"
#include "KZShellLog.h"
#include "KZTabBarController.h"
#include "KZUserActivityManager.h"
#include "KZUserDefaults.h"
#include "PCContactStore.h"
#include "QSAdditions.h"
#include "QSCharacteristics.h"
#include "QSDataUnitController.h"
#include "QSDemographicsInformation.h"
#include "QSErrorTableViewCell.h"
#include "QSFormatting.h"
#include "QSHealthStore.h"
#include "QSNavigationController.h"
#include "QSObjectType.h"
#include "QSPersonNameComponents.h"
#include "QSUIFunctions.h"
#include "TKApplication.h"
#include "TKBarButtonItem.h"
#include "TKColor.h"
#include "TKDatePicker.h"
#include "TKNavigationBar.h"
#include "TKNavigationItem.h"

#include <stdexcept>

namespace {

// In these three tables the index is both the code exchanged with the health store and the picker
// row, with 0 meaning not set. Code 2 here is MALE. Inserting or reordering an entry would change
// the code saved for the entries after it.
const std::vector<std::string> KZBiologicalSexKeys = {"BIOLOGICAL_SEX_NOT_SET", "FEMALE", "MALE", "OTHER"};
const std::vector<std::string> KZBloodTypeKeys = {"BLOOD_TYPE_NOT_SET", "blood_type_a+", "blood_type_a-",
    "blood_type_b+", "blood_type_b-", "blood_type_ab+", "blood_type_ab-", "blood_type_o+", "blood_type_o-"};
const std::vector<std::string> KZFitzpatrickSkinTypeKeys
    = {"FITZPATRICK_SKIN_TYPE_NOT_SET", "fitzpatrick_skin_type_I", "fitzpatrick_skin_type_II",
        "fitzpatrick_skin_type_III", "fitzpatrick_skin_type_IV", "fitzpatrick_skin_type_V", "fitzpatrick_skin_type_VI"};
// Wheelchair titles come from QSWheelchairUseDisplayName instead of a key table here, so the row
// count has to be kept by hand. The picker offers rows 0 to 2.
constexpr int64_t KZWheelchairUseChoices = 3;

// Looks up the localized text for a code. With the nine blood type keys, code 3 gives
// blood_type_b+, while 9 or -1 is out of range and gives the not-set text when otherIsNotSet is
// true. With false, as for skin type, an out-of-range code gives an empty string.
std::string textForCode(const std::vector<std::string>& keys, int64_t code, bool otherIsNotSet)
{
    if (code >= 0 && code < int64_t(keys.size())) return KZProfileLocalizedString(keys[size_t(code)]);
    return otherIsNotSet ? KZProfileLocalizedString(keys.front()) : std::string();
}

// One shared formatter each, made on first use (main thread only).
BSDateFormatter& birthdayFormatter()
{
    static BSNoDestructor<BSDateFormatter> formatter;
    // The static initialiser makes the style call run once; later calls go straight to the return.
    static const bool styled = [] {
        formatter->setDateStyle(BSDateFormatterMediumStyle);
        return true;
    }();
    (void)styled;
    return *formatter;
}

BSNumberFormatter& ageFormatter()
{
    static BSNoDestructor<BSNumberFormatter> formatter;
    return *formatter;
}

// A failed call may come without an error object, so a null reference gets a fixed text instead of
// being dereferenced.
std::string describe(const BSErrorRef& error) { return error ? error->description() : std::string("unknown error"); }

std::shared_ptr<TKBarButtonItem> tintedItem(const std::string& title, TKBarButtonItem::Action action)
{
    auto item = std::make_shared<TKBarButtonItem>(title, TKBarButtonItemStylePlain, std::move(action));
    item->setTintColor(QSHealthKeyColor());
    return item;
}

} // namespace

// A null manager is accepted and leaves the health store null too. The health store is read
// through the member because the parameter has already been moved from, so _controllerManager must
// stay declared before _healthStore: C++ initialises members in declaration order, whatever the
// order of this list.
KZProfileTableViewController::KZProfileTableViewController(std::shared_ptr<KZControllerManager> controllerManager)
    : QSTableViewController(TKTableViewStyleGrouped)
    , _controllerManager(std::move(controllerManager))
    , _healthStore(_controllerManager ? _controllerManager->healthStore() : nullptr)
    , _givenNameFirst(QSPersonNameComponents::isGivenNameFirst())
{
    setTitle(KZProfileLocalizedString("PROFILE"));
}

// The observers and the birth date cell exist only once viewDidLoad has run, so a controller whose
// view was never loaded skips all three steps.
KZProfileTableViewController::~KZProfileTableViewController()
{
    if (_localeObserver) BSNotificationCenter::defaultCenter().removeObserver(_localeObserver);
    if (_timeZoneObserver) BSNotificationCenter::defaultCenter().removeObserver(_timeZoneObserver);
    if (_birthdateCell) _birthdateCell->removeClearButtonTarget();
}

// Creates the calendar on first use and then hands out the same one. Birth dates are turned into
// instants and back through it, so a time zone set on it applies to every later conversion.
BSCalendar& KZProfileTableViewController::gregorianCalendar() const
{
    if (!_calendar) _calendar = BSCalendar::calendarWithIdentifier("gregorian");
    return *_calendar;
}

// Pickers must exist before the cells, which take them as input views. The header, bar items and
// cells must exist before the names are requested, because the reply fills the header and name
// cells and installs the Edit button.
void KZProfileTableViewController::viewDidLoad()
{
    QSTableViewController::viewDidLoad();
    auto table = tableView();
    table->setEstimatedRowHeight(44);
    table->setAllowsSelectionDuringEditing(true);
    table->setBackgroundView(nullptr);
    table->setBackgroundColor(TKColor::whiteColor());
    if (auto navigation = navigationController()) {
        navigation->navigationBar()->_setHidesShadow(true);
        navigation->navigationBar()->setBarTintColor(TKColor::whiteColor());
    }
    _createHeader();
    _createBarButtonItems();
    _createPickers();
    _updatePickersWithDisplayValues();
    _createCells();
    _setFirstAndLastNameOnHeaderAndCells();

    // weak_from_this is empty while the constructor runs, which is one reason this setup belongs
    // here. The callbacks hold the weak pointer so that the notification centre doesn't keep the
    // screen alive, and they lock it before touching any member.
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    // Reloading makes cellForRowAtIndexPath build the fact texts again, so the birth date and age
    // are formatted afresh.
    _localeObserver = BSNotificationCenter::defaultCenter().addWeakObserver(
        weakSelf, BSCurrentLocaleDidChangeNotification, nullptr, DQQueue::main(), [weakSelf](const BSNotification&) {
            auto self = std::static_pointer_cast<KZProfileTableViewController>(weakSelf.lock());
            if (!self) return;
            self->_updatePickersWithDisplayValues();
            self->tableView()->reloadData();
        });
    _timeZoneObserver = BSNotificationCenter::defaultCenter().addWeakObserver(
        weakSelf, BSSystemTimeZoneDidChangeNotification, nullptr, DQQueue::main(), [weakSelf](const BSNotification&) {
            auto self = std::static_pointer_cast<KZProfileTableViewController>(weakSelf.lock());
            if (!self) return;
            self->_timeZoneDidChange();
        });
}

// The calendar and the date picker must move to the new zone together, because the birth date is
// kept as components and handed to the picker as an instant. Midnight on 1 May at UTC+2 is 22:00
// on 30 April in UTC, so a picker left in UTC would show the day before. The last call converts
// the components again in the new zone.
void KZProfileTableViewController::_timeZoneDidChange()
{
    gregorianCalendar().setTimeZone(BSTimeZone::systemTimeZone());
    _birthdatePicker->setTimeZone(BSTimeZone::systemTimeZone());
    _updatePickersWithDisplayValues();
}

// Becoming the navigation controller's delegate is what brings the willShowViewController and
// didShowViewController calls that switch the bar shadow. A null parent, or one of another type,
// fails the cast and changes nothing.
void KZProfileTableViewController::didMoveToParentViewController(const std::shared_ptr<TKViewController>& parent)
{
    QSTableViewController::didMoveToParentViewController(parent);
    if (auto navigation = std::dynamic_pointer_cast<QSNavigationController>(parent))
        navigation->setUnownedDelegate(this);
}

void KZProfileTableViewController::_createHeader()
{
    _avatarView = std::make_shared<KZProfileAvatarView>();
    _headerView = KZProfileHeaderView::create();
    _headerView->setAvatarView(_avatarView);
    BSErrorRef error;
    auto contact
        = PCContactStore().unifiedMeContactWithKeysToFetch(KZProfileAvatarView::descriptorForRequiredKeys(), &error);
    if (!contact) QSLogTellavore().info("Failed to fetch Me contact in Profile view: %@", describe(error));
    // When the fetch fails the avatar view gets an empty contact, so it is given a contact in
    // either case.
    _avatarView->setContact(contact ? contact : PCContact());
    tableView()->setTableHeaderView(_headerView);
    _adjustHeaderFrame();
}

void KZProfileTableViewController::_createBarButtonItems()
{
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    // Shared by the three button actions. It yields a strong reference that lasts for the call, or
    // null once the screen is gone, so the buttons the screen owns don't own the screen in return.
    auto self = [weakSelf] { return std::static_pointer_cast<KZProfileTableViewController>(weakSelf.lock()); };
    _cancelButtonItem = tintedItem(KZProfileLocalizedString("CANCEL"), [self](const auto&) {
        if (auto screen = self()) screen->cancelButtonTapped();
    });
    _dismissButtonItem = tintedItem(KZProfileLocalizedString("DISMISS"), [self](const auto&) {
        if (auto screen = self()) screen->dismissButtonTapped();
    });
    _editButtonItem = tintedItem(KZProfileLocalizedString("EDIT"), [self](const auto&) {
        // One item serves as both Edit and Done: it toggles the mode, and setEditing swaps its
        // title.
        if (auto screen = self()) screen->setEditing(!screen->isEditing(), true);
    });
    // Only the left item is installed here. The Edit button waits until the names have arrived, in
    // _setFirstAndLastNameOnHeaderAndCells.
    navigationItem()->setLeftBarButtonItem(_dismissButtonItem);
}

void KZProfileTableViewController::_createPickers()
{
    // Builds a picker with this controller as data source and delegate. Since the picker isn't yet
    // stored in its member, _identifierForPicker can't recognise it at this point and its row
    // count would be 0.
    auto onePicker = [this] {
        auto picker = std::make_shared<TKPickerView>();
        picker->setOpaque(true);
        picker->setBackgroundColor(TKColor::whiteColor());
        picker->setUnownedDataSource(this);
        picker->setUnownedDelegate(this);
        return picker;
    };
    _bloodTypePicker = onePicker();
    _biologicalSexPicker = onePicker();
    _birthdatePicker = std::make_shared<TKDatePicker>();
    _birthdatePicker->setOpaque(true);
    _birthdatePicker->setBackgroundColor(TKColor::whiteColor());
    _birthdatePicker->setDatePickerMode(TKDatePickerModeDate);
    // Future dates can't be chosen, and the line below sets the earliest one.
    // _initialBirthdayValue checks a contact's birthday against the same kind of limits.
    _birthdatePicker->setMaximumDate(BSDate::now());
    _birthdatePicker->setMinimumDate(qs_minimumDateForBirthDateWithCalendar(gregorianCalendar()));
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    _birthdatePicker->addAction(
        [weakSelf](const std::shared_ptr<TKControl>&) {
            if (auto self = std::static_pointer_cast<KZProfileTableViewController>(weakSelf.lock()))
                self->birthdateChanged();
        },
        TKControlEventValueChanged);
    _fitzpatrickSkinTypePicker = onePicker();
    _wheelchairUsePicker = onePicker();
    // Each picker's rows depend on which picker it is: counted once all are known.
    for (const auto& picker :
        {_bloodTypePicker, _biologicalSexPicker, _fitzpatrickSkinTypePicker, _wheelchairUsePicker})
        picker->reloadAllComponents();
}

// Copies the shown values into the pickers. An unset birth date, or components that give no date,
// leaves the date picker where it was.
void KZProfileTableViewController::_updatePickersWithDisplayValues()
{
    // The date picker stands for all five here: they are made together in _createPickers, so if it
    // is null the others can't be relied on either.
    if (!_birthdatePicker) return;
    if (_birthdateDisplayValue) {
        if (auto date = gregorianCalendar().dateFromComponents(*_birthdateDisplayValue))
            _birthdatePicker->setDate(*date);
    }
    // Codes double as row numbers, so blood type 3 selects row 3, blood_type_b+.
    _bloodTypePicker->selectRow(_bloodTypeDisplayValue, 0, false);
    _biologicalSexPicker->selectRow(_biologicalSexDisplayValue, 0, false);
    _fitzpatrickSkinTypePicker->selectRow(_fitzpatrickSkinTypeDisplayValue, 0, false);
    _wheelchairUsePicker->selectRow(_wheelchairUseDisplayValue, 0, false);
}

void KZProfileTableViewController::_createCells()
{
    _firstNameCell
        = KZProfileEditableTableViewCell::create(TKTableViewCellStyleDefault, "KZProfileEditableTableViewCell");
    _firstNameCell->setDisplayName(KZProfileLocalizedString("FIRST_NAME"));
    _lastNameCell
        = KZProfileEditableTableViewCell::create(TKTableViewCellStyleDefault, "KZProfileEditableTableViewCell");
    _lastNameCell->setDisplayName(KZProfileLocalizedString("LAST_NAME"));
    // Stays empty when there is no data unit controller or it knows no such unit; the row then has
    // no title.
    std::string wheelchairName;
    if (_controllerManager && _controllerManager->dataUnitController()) {
        // The catalogue numbers the wheelchair-use data unit 97 (92 is the activity summary): the
        // unit is looked up by its characteristic type instead.
        if (auto unit = _controllerManager->dataUnitController()->dataUnitForType(
                QSObjectType::characteristicTypeForIdentifier(QSCharacteristicTypeIdentifierWheelchairUse))) {
            wheelchairName = unit->displayName();
        }
    }
    // A fact cell carries its picker as input view, so making the cell first responder while
    // editing brings the picker up. The disclosure arrow belongs to normal mode, where a tap opens
    // the sharing screen; the editing accessory is switched off further down.
    auto factCell = [](const std::string& title, const std::shared_ptr<TKView>& input) {
        auto cell = KZProfileTableViewCell::create(TKTableViewCellStyleDefault, "KZProfileTableViewCell");
        cell->setAccessoryType(TKTableViewCellAccessoryDisclosureIndicator);
        cell->setDisplayName(title);
        cell->setInputView(input);
        return cell;
    };
    _birthdateCell = factCell(KZProfileLocalizedString("BIRTHDATE"), _birthdatePicker);
    _biologicalSexCell = factCell(KZProfileLocalizedString("BIOLOGICAL_SEX"), _biologicalSexPicker);
    _bloodTypeCell = factCell(KZProfileLocalizedString("BLOOD_TYPE"), _bloodTypePicker);
    _fitzpatrickSkinTypeCell = factCell(KZProfileLocalizedString("FITZPATRICK_SKIN_TYPE"), _fitzpatrickSkinTypePicker);
    _wheelchairUseCell = factCell(wheelchairName, _wheelchairUsePicker);
    for (const auto& cell : {_firstNameCell, _lastNameCell}) cell->setSelectionStyle(TKTableViewCellSelectionStyleNone);
    for (const auto& cell :
        {_birthdateCell, _biologicalSexCell, _bloodTypeCell, _fitzpatrickSkinTypeCell, _wheelchairUseCell}) {
        cell->setSelectionStyle(TKTableViewCellSelectionStyleNone);
        cell->setEditingAccessoryType(TKTableViewCellAccessoryNone);
    }
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    _birthdateCell->addClearButtonTarget([weakSelf] {
        if (auto self = std::static_pointer_cast<KZProfileTableViewController>(weakSelf.lock()))
            self->didClearBirthdate();
    });
}

// Asks user defaults for the stored names and fills the header and cells when the reply comes.
// Without user defaults it returns at once: the names stay blank and the Edit button isn't
// installed.
void KZProfileTableViewController::_setFirstAndLastNameOnHeaderAndCells()
{
    if (!_controllerManager || !_controllerManager->userDefaults()) return;
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    _controllerManager->userDefaults()->valueForKey(
        kQSTellavoreNameUserDefaultKey, [weakSelf](const std::optional<BSValue>& value, const BSErrorRef&) {
            // The reply is moved to the main queue before any view or member is touched.
            DQQueue::main()->async([weakSelf, value] {
                auto self = std::static_pointer_cast<KZProfileTableViewController>(weakSelf.lock());
                if (!self) return;
                // Offered only now because _save writes whatever the name cells hold. Editing
                // before the names arrived could replace the stored names with blanks.
                self->navigationItem()->setRightBarButtonItem(self->_editButtonItem);
                std::string first, last;
                // A missing value, or one that isn't a dictionary, gives two empty names.
                if (value && value->isDictionary()) {
                    first = value->get(kQSTellavoreFirstNameUserDefaultKey).asString().value_or("");
                    last = value->get(kQSTellavoreLastNameUserDefaultKey).asString().value_or("");
                }
                self->_firstName = first;
                self->_lastName = last;
                self->_headerView->setFirstName(first, last);
                self->_firstNameCell->setDisplayValue(first);
                self->_lastNameCell->setDisplayValue(last);
                self->_hasLoadedName = true;
                // The header may change height with the names in it; the update block makes the
                // table lay out its rows again beneath it.
                self->tableView()->beginUpdates();
                self->_adjustHeaderFrame();
                self->tableView()->endUpdates();
            });
        });
}

// Sizes the header to the table's width, or to the view's width while the table has none yet. The
// height of 1e6 is in effect unlimited, so sizeThatFits returns the height the content needs. The
// header is assigned again because the table takes up a new header height on assignment.
void KZProfileTableViewController::_adjustHeaderFrame()
{
    auto table = tableView();
    const TKFloat width = table->bounds().size.width > 0 ? table->bounds().size.width : view()->frame().size.width;
    _headerView->setFrame({{0, 0}, _headerView->sizeThatFits({width, 1e6})});
    table->setTableHeaderView(_headerView);
}

// The fetch answers later, so the pickers are first set from the values already held, and set
// again when the reply lands.
void KZProfileTableViewController::viewWillAppear(bool animated)
{
    QSTableViewController::viewWillAppear(animated);
    _fetchDataFromHealthStore();
    _updatePickersWithDisplayValues();
}

void KZProfileTableViewController::viewDidAppear(bool animated)
{
    QSTableViewController::viewDidAppear(animated);
    if (_controllerManager && _controllerManager->userActivityManager()) {
        _controllerManager->userActivityManager()->changeActivityForResponder(this, BSValue(), title(), std::nullopt);
    }
}

// Reads all five facts from the health store and overwrites both the stored and the shown copy of
// each. It runs on every appearance, so changes made elsewhere show up when the screen returns.
void KZProfileTableViewController::_fetchDataFromHealthStore()
{
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    qs_fetchExistingDemographicInformationWithCompletion(
        _healthStore, [weakSelf](const std::optional<QSDemographicsInformationWrapper>& information) {
            // No information means the values on screen stay as they are, rather than being
            // cleared.
            if (!information) return;
            DQQueue::main()->async([weakSelf, information = *information] {
                auto self = std::static_pointer_cast<KZProfileTableViewController>(weakSelf.lock());
                // An edit in progress keeps what the person is changing.
                if (!self || self->_editing) return;
                // From here each fact is set in pairs: the stored value, then the value shown and
                // edited. A code missing from the store is nullopt in the first and 0 in the
                // second; _save and cancelButtonTapped convert between the two in the same way.
                self->_birthdate = information.dateOfBirthComponents;
                self->_birthdateDisplayValue = information.dateOfBirthComponents;
                self->_biologicalSexObject = information.biologicalSex;
                self->_biologicalSexDisplayValue = information.biologicalSex.value_or(0);
                self->_bloodTypeObject = information.bloodType;
                self->_bloodTypeDisplayValue = information.bloodType.value_or(0);
                self->_fitzpatrickSkinTypeObject = information.fitzpatrickSkinType;
                self->_fitzpatrickSkinTypeDisplayValue = information.fitzpatrickSkinType.value_or(0);
                self->_wheelchairUseObject = information.wheelchairUse;
                self->_wheelchairUseDisplayValue = information.wheelchairUse.value_or(0);
                self->_hasLoadedCharacteristics = true;
                self->_updatePickersWithDisplayValues();
                self->_updateFactCells();
                self->tableView()->reloadData();
            });
        });
}

// Gives the not-set text both for a missing birth date and for components the calendar can't turn
// into a date. Otherwise the localized format receives the date first and the age second.
std::string KZProfileTableViewController::_displayStringForBirthDate(
    const std::optional<BSDateComponents>& birthdate) const
{
    if (!birthdate) return KZProfileLocalizedString("BIRTHDATE_NOT_SET");
    auto date = gregorianCalendar().dateFromComponents(*birthdate);
    if (!date) return KZProfileLocalizedString("BIRTHDATE_NOT_SET");
    return BSStringWithFormat(KZProfileLocalizedString("BIRTHDATE_AGE_FORMAT %@ %@"),
        birthdayFormatter().stringFromDate(*date), _dateAsAge(*date));
}

// Counts completed years between the date and now, using the current calendar and not
// gregorianCalendar(). With a Gregorian calendar, someone born on 10 June 1990 is 29 on 9 June
// 2020 and 30 a day later.
std::string KZProfileTableViewController::_dateAsAge(const BSDate& date) const
{
    return ageFormatter().stringFromNumber(
        BSCalendar::currentCalendar().components(BSCalendarUnitYear, date, BSDate::now()).year());
}

// Works from the shown values, so edits held there appear before they are saved. Name rows give an
// empty string, since their text lives in the cells themselves.
std::string KZProfileTableViewController::_textForRowIdentifier(KZProfileRowIdentifier identifier) const
{
    switch (identifier) {
    case KZProfileRowBirthDate: return _displayStringForBirthDate(_birthdateDisplayValue);
    case KZProfileRowBiologicalSex: return textForCode(KZBiologicalSexKeys, _biologicalSexDisplayValue, true);
    case KZProfileRowBloodType: return textForCode(KZBloodTypeKeys, _bloodTypeDisplayValue, true);
    case KZProfileRowFitzpatrickSkinType:
        return textForCode(KZFitzpatrickSkinTypeKeys, _fitzpatrickSkinTypeDisplayValue, false);
    case KZProfileRowWheelchairUse: return QSWheelchairUseDisplayName(_wheelchairUseDisplayValue);
    default: return {};
    }
}

// Maps a table row to an identifier. Outside editing the two name rows are absent, so the index is
// moved up by 2: row 0 becomes 2, the same value the birth date row has while editing. This relies
// on the fact identifiers having the numeric values 2 to 6 in display order.
KZProfileRowIdentifier KZProfileTableViewController::_profileRowIdentifierForIndex(int64_t index) const
{
    const int64_t row = _editing ? index : index + 2;
    if (row >= KZProfileRowBirthDate && row <= KZProfileRowWheelchairUse) return KZProfileRowIdentifier(row);
    // The two name rows follow the name order read once in the constructor, so either name may
    // come first.
    if (row == 0) return _givenNameFirst ? KZProfileRowFirstName : KZProfileRowLastName;
    if (row == 1) return _givenNameFirst ? KZProfileRowLastName : KZProfileRowFirstName;
    return KZProfileRowInvalid;
}

// Returns the cells built once in _createCells instead of recycled ones. They hold state that must
// survive scrolling: _save reads the edited names from them. Before the view loads the pointers
// are null.
std::shared_ptr<KZProfileTableViewCell> KZProfileTableViewController::cellForRowIdentifier(
    KZProfileRowIdentifier identifier) const
{
    switch (identifier) {
    case KZProfileRowFirstName: return _firstNameCell;
    case KZProfileRowLastName: return _lastNameCell;
    case KZProfileRowBirthDate: return _birthdateCell;
    case KZProfileRowBiologicalSex: return _biologicalSexCell;
    case KZProfileRowBloodType: return _bloodTypeCell;
    case KZProfileRowFitzpatrickSkinType: return _fitzpatrickSkinTypeCell;
    case KZProfileRowWheelchairUse: return _wheelchairUseCell;
    default: return nullptr;
    }
}

std::shared_ptr<TKPickerView> KZProfileTableViewController::pickerForRowIdentifier(
    KZProfileRowIdentifier identifier) const
{
    switch (identifier) {
    case KZProfileRowBiologicalSex: return _biologicalSexPicker;
    case KZProfileRowBloodType: return _bloodTypePicker;
    case KZProfileRowFitzpatrickSkinType: return _fitzpatrickSkinTypePicker;
    case KZProfileRowWheelchairUse: return _wheelchairUsePicker;
    default: return nullptr;
    }
}

// Tells the pickers apart by address, as they share this object as data source and delegate. A
// picker that isn't one of the four members gives the invalid identifier, which callers treat as
// having no rows or title.
KZProfileRowIdentifier KZProfileTableViewController::_identifierForPicker(const TKPickerView& picker) const
{
    if (&picker == _biologicalSexPicker.get()) return KZProfileRowBiologicalSex;
    if (&picker == _bloodTypePicker.get()) return KZProfileRowBloodType;
    if (&picker == _fitzpatrickSkinTypePicker.get()) return KZProfileRowFitzpatrickSkinType;
    if (&picker == _wheelchairUsePicker.get()) return KZProfileRowWheelchairUse;
    return KZProfileRowInvalid;
}

int64_t KZProfileTableViewController::numberOfSectionsInTableView(TKTableView&) { return 2; }

int64_t KZProfileTableViewController::numberOfRowsInSection(TKTableView&, int64_t section)
{
    // Two name rows and five facts while editing, otherwise the facts alone. The difference must
    // equal the rows inserted and deleted in setEditing, or the table will reject the update.
    if (section == 0) return _editing ? 7 : 5;
    return section == 1 ? 1 : 0;
}

std::optional<std::string> KZProfileTableViewController::titleForFooterInSection(TKTableView&, int64_t section)
{
    if (section != 0) return std::nullopt;
    return KZProfileLocalizedString(qs_deviceClassLocalizedStringForKey("WHEELCHAIR_USE_QUILLET_TEXT"));
}

TKTableViewCellRef KZProfileTableViewController::cellForRowAtIndexPath(
    TKTableView& tableView, const TKIndexPath& indexPath)
{
    if (indexPath.section == 1 && indexPath.row == 0) {
        auto cell = tableView.dequeueReusableCellWithIdentifier("exportButton");
        if (!cell) cell = std::make_shared<TKTableViewCell>(TKTableViewCellStyleDefault, "exportButton");
        cell->setSeparatorInset({0, 24, 0, 0});
        cell->textLabel()->setText(KZProfileLocalizedString("EXPORT_TITLE"));
        cell->textLabel()->setTextAlignment(TKTextAlignmentCenter);
        cell->textLabel()->setTextColor(QSHealthKeyColor());
        cell->textLabel()->setFont(qs_preferredFontIgnoringAccessibilitySizeForTextStyle(TKFontTextStyleBody));
        return cell;
    }
    if (indexPath.section == 0) {
        const auto identifier = _profileRowIdentifierForIndex(indexPath.row);
        if (auto cell = cellForRowIdentifier(identifier)) {
            // Only fact rows are refreshed. _textForRowIdentifier returns an empty string for
            // names, so without this test a reload would wipe what was typed.
            if (identifier >= KZProfileRowBirthDate && identifier <= KZProfileRowWheelchairUse)
                cell->setDisplayValue(_textForRowIdentifier(identifier));
            return cell;
        }
    }
    // The table needs a cell for any row it asks about, so an unknown row gets an error cell
    // instead of null.
    return std::make_shared<QSErrorTableViewCell>("KZProfileTableViewController");
}

int64_t KZProfileTableViewController::numberOfRowsInComponent(TKPickerView& pickerView, int64_t)
{
    switch (_identifierForPicker(pickerView)) {
    case KZProfileRowBiologicalSex: return int64_t(KZBiologicalSexKeys.size());
    case KZProfileRowBloodType: return int64_t(KZBloodTypeKeys.size());
    case KZProfileRowFitzpatrickSkinType: return int64_t(KZFitzpatrickSkinTypeKeys.size());
    case KZProfileRowWheelchairUse: return KZWheelchairUseChoices;
    default: return 0;
    }
}

std::optional<std::string> KZProfileTableViewController::titleForRow(TKPickerView& pickerView, int64_t row, int64_t)
{
    switch (_identifierForPicker(pickerView)) {
    case KZProfileRowBiologicalSex: return textForCode(KZBiologicalSexKeys, row, true);
    case KZProfileRowBloodType: return textForCode(KZBloodTypeKeys, row, true);
    case KZProfileRowFitzpatrickSkinType: return textForCode(KZFitzpatrickSkinTypeKeys, row, false);
    case KZProfileRowWheelchairUse: return QSWheelchairUseDisplayName(row);
    default: return std::nullopt;
    }
}

// Records a choice on screen without storing it: _save sends it on, and cancelButtonTapped
// discards it.
void KZProfileTableViewController::didSelectRow(TKPickerView& pickerView, int64_t row, int64_t)
{
    switch (_identifierForPicker(pickerView)) {
    case KZProfileRowBiologicalSex:
        _biologicalSexDisplayValue = row;
        _biologicalSexCell->setDisplayValue(textForCode(KZBiologicalSexKeys, row, true));
        break;
    case KZProfileRowBloodType:
        _bloodTypeDisplayValue = row;
        _bloodTypeCell->setDisplayValue(textForCode(KZBloodTypeKeys, row, true));
        break;
    case KZProfileRowFitzpatrickSkinType:
        // The code is read from the picker when saving.
        _fitzpatrickSkinTypeCell->setDisplayValue(textForCode(KZFitzpatrickSkinTypeKeys, row, false));
        break;
    // As with skin type, only the cell text changes here; _save takes the code from the picker's
    // selected row.
    case KZProfileRowWheelchairUse: _wheelchairUseCell->setDisplayValue(QSWheelchairUseDisplayName(row)); break;
    default: break;
    }
}

// The shadow goes before this screen slides in, and didShowViewController brings it back only once
// another screen is fully shown, so it doesn't appear on this screen during the transition.
void KZProfileTableViewController::willShowViewController(
    TKNavigationController& navigationController, const std::shared_ptr<TKViewController>& viewController, bool)
{
    if (viewController.get() == this) navigationController.navigationBar()->_setHidesShadow(true);
}

void KZProfileTableViewController::didShowViewController(
    TKNavigationController& navigationController, const std::shared_ptr<TKViewController>& viewController, bool)
{
    if (viewController.get() != this) navigationController.navigationBar()->_setHidesShadow(false);
}

void KZProfileTableViewController::applyChangeActivity(const BSValue&) { }

KZUserActivityResponderRef KZProfileTableViewController::applyTransitionActivity(const BSValue&) { return nullptr; }

// Switches between the five-row and seven-row layouts. Leaving the mode saves unless
// cancelButtonTapped has marked the session as cancelled.
void KZProfileTableViewController::setEditing(bool editing, bool animated)
{
    // Repeating the current mode would insert or delete the name rows a second time and leave the
    // table's row count wrong.
    if (editing == _editing) return;
    auto table = tableView();
    if (editing) {
        // Set before the insertion, because the table asks numberOfRowsInSection again during the
        // update and must get 7, which is 5 plus the 2 inserted rows.
        _editing = true;
        table->setEditing(true, animated);
        // Clears the mark left by an earlier Cancel; otherwise Done would skip the save in this
        // session.
        _isCancelling = false;
        _editButtonItem->setTitle(KZProfileLocalizedString("DONE"));
        navigationItem()->setLeftBarButtonItem(_cancelButtonItem, animated);
        table->beginUpdates();
        table->insertRowsAtIndexPaths(
            {TKIndexPath::forRow(0, 0), TKIndexPath::forRow(1, 0)}, TKTableViewRowAnimationFade);
        _headerView->setNameHidden(true);
        _adjustHeaderFrame();
        table->endUpdates();
        return;
    }
    _editing = false;
    table->setEditing(false, animated);
    // The active cell gives up its input before _save reads the name cells and pickers.
    _resetSelectedCell();
    _editButtonItem->setTitle(KZProfileLocalizedString("EDIT"));
    navigationItem()->setLeftBarButtonItem(_dismissButtonItem, animated);
    if (!_isCancelling) _save();
    // The flag is already false, so the table now counts 5 rows, matching the 7 it had minus the 2
    // deleted here. The header shows the name again in their place.
    table->beginUpdates();
    table->deleteRowsAtIndexPaths({TKIndexPath::forRow(0, 0), TKIndexPath::forRow(1, 0)}, TKTableViewRowAnimationNone);
    _headerView->setNameHidden(false);
    _adjustHeaderFrame();
    table->endUpdates();
}

// Wraps the outcome of one store write. The pending count goes up when the wrapper is made and
// down when its reply reaches the main queue, so make one wrapper per write and pass it to a call
// that answers once. Failures are logged on the calling thread, even if the screen is gone; result
// runs on the main queue and only while the screen exists. failureLog is a format string whose
// placeholder receives the error's description.
std::function<void(bool, const BSErrorRef&)> KZProfileTableViewController::_writeCompletion(
    std::string failureLog, std::function<void(KZProfileTableViewController& self, bool success)> result)
{
    ++_pendingWrites;
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    return [weakSelf, failureLog = std::move(failureLog), result = std::move(result)](
               bool success, const BSErrorRef& error) {
        if (!success) QSLogTellavore().error(failureLog, describe(error));
        DQQueue::main()->async([weakSelf, result, success] {
            auto self = std::static_pointer_cast<KZProfileTableViewController>(weakSelf.lock());
            if (!self) return;
            --self->_pendingWrites;
            result(*self, success);
        });
    };
}

// Sends the names and the five facts as six independent writes, so one may fail while the others
// succeed. A stored copy is updated only after its own write succeeds; until then it keeps the old
// value to fall back on.
void KZProfileTableViewController::_save()
{
    const std::string first = _firstNameCell->displayValue();
    const std::string last = _lastNameCell->displayValue();
    _headerView->setFirstName(first, last);
    BSValue names = BSValue::dictionary(
        {{kQSTellavoreFirstNameUserDefaultKey, BSValue(first)}, {kQSTellavoreLastNameUserDefaultKey, BSValue(last)}});
    if (_controllerManager && _controllerManager->userDefaults()) {
        const std::string dictionaryText = names.toJSON().value_or("");
        _controllerManager->userDefaults()->setValue(names, kQSTellavoreNameUserDefaultKey,
            _writeCompletion("Error setting name dictionary to " + dictionaryText + ". Error: %@",
                [first, last](KZProfileTableViewController& self, bool success) {
                    // The stored names move forward only now. On failure the cells and header,
                    // which already show the new names, go back to the old ones, and the header is
                    // measured again.
                    if (success) {
                        self._firstName = first;
                        self._lastName = last;
                        return;
                    }
                    self._firstNameCell->setDisplayValue(self._firstName);
                    self._lastNameCell->setDisplayValue(self._lastName);
                    self._headerView->setFirstName(self._firstName, self._lastName);
                    self._adjustHeaderFrame();
                }));
    }
    // Without a health store the names are still saved, but the facts aren't.
    if (!_healthStore) return;

    // Each write runs off the main thread; a refused one puts the shown value back.
    const auto restore = [](KZProfileTableViewController& self) {
        self._updatePickersWithDisplayValues();
        self._updateFactCells();
        self.tableView()->reloadData();
    };
    // The code is copied before the write, so the reply commits what was actually sent even if the
    // shown value has changed since.
    const int64_t sex = _biologicalSexDisplayValue;
    _healthStore->_setBiologicalSex(sex,
        _writeCompletion(
            "Error setting biological sex: %@", [sex, restore](KZProfileTableViewController& self, bool success) {
                if (success) {
                    // Code 0 is kept as nullopt, the same form the fetch uses for a fact that
                    // isn't set. Choosing 2 therefore stores 2, while choosing 0 stores no value.
                    self._biologicalSexObject = sex == 0 ? std::nullopt : std::optional(sex);
                } else {
                    self._biologicalSexDisplayValue = self._biologicalSexObject.value_or(0);
                    restore(self);
                }
            }));
    const int64_t bloodType = _bloodTypeDisplayValue;
    _healthStore->_setBloodType(bloodType,
        _writeCompletion(
            "Error setting blood type: %@", [bloodType, restore](KZProfileTableViewController& self, bool success) {
                if (success) {
                    self._bloodTypeObject = bloodType == 0 ? std::nullopt : std::optional(bloodType);
                } else {
                    self._bloodTypeDisplayValue = self._bloodTypeObject.value_or(0);
                    restore(self);
                }
            }));
    // An empty value is passed on as it is, which is how a birth date cleared on screen reaches
    // the store.
    const auto birthdate = _birthdateDisplayValue;
    _healthStore->_setDateOfBirthComponents(birthdate,
        _writeCompletion(
            "Error setting date of birth: %@", [birthdate, restore](KZProfileTableViewController& self, bool success) {
                if (success) {
                    self._birthdate = birthdate;
                } else {
                    self._birthdateDisplayValue = self._birthdate;
                    restore(self);
                }
            }));
    // The picker's row is the code; a picker without a selection keeps the shown code.
    if (const int64_t row = _fitzpatrickSkinTypePicker->selectedRowInComponent(0); row >= 0)
        _fitzpatrickSkinTypeDisplayValue = row;
    // Copied after the picker's row has been taken over, because didSelectRow doesn't update this
    // value.
    const int64_t skinType = _fitzpatrickSkinTypeDisplayValue;
    _healthStore->_setFitzpatrickSkinType(skinType,
        _writeCompletion("Error setting Fitzpatrick skin type: %{public}@",
            [skinType, restore](KZProfileTableViewController& self, bool success) {
                if (success) {
                    self._fitzpatrickSkinTypeObject = skinType == 0 ? std::nullopt : std::optional(skinType);
                } else {
                    self._fitzpatrickSkinTypeDisplayValue = self._fitzpatrickSkinTypeObject.value_or(0);
                    restore(self);
                }
            }));
    if (const int64_t row = _wheelchairUsePicker->selectedRowInComponent(0); row >= 0) _wheelchairUseDisplayValue = row;
    const int64_t wheelchairUse = _wheelchairUseDisplayValue;
    _healthStore->_setWheelchairUse(wheelchairUse,
        _writeCompletion("Error setting wheelchair use: %{public}@",
            [wheelchairUse, restore](KZProfileTableViewController& self, bool success) {
                if (success) {
                    self._wheelchairUseObject = wheelchairUse == 0 ? std::nullopt : std::optional(wheelchairUse);
                } else {
                    self._wheelchairUseDisplayValue = self._wheelchairUseObject.value_or(0);
                    restore(self);
                }
            }));
}

// Puts the shown values back to the stored ones and then leaves editing. The cancel mark must be
// set before setEditing is called, since that is where the choice to save is made.
void KZProfileTableViewController::cancelButtonTapped()
{
    _isCancelling = true;
    _birthdateDisplayValue = _birthdate;
    _biologicalSexDisplayValue = _biologicalSexObject.value_or(0);
    _bloodTypeDisplayValue = _bloodTypeObject.value_or(0);
    _fitzpatrickSkinTypeDisplayValue = _fitzpatrickSkinTypeObject.value_or(0);
    _wheelchairUseDisplayValue = _wheelchairUseObject.value_or(0);
    _firstNameCell->setDisplayValue(_firstName);
    _lastNameCell->setDisplayValue(_lastName);
    _updatePickersWithDisplayValues();
    _updateFactCells();
    // The mode is still on, so this reload counts seven rows, and setEditing then removes the two
    // name rows from that layout.
    tableView()->reloadData();
    setEditing(false, true);
}

void KZProfileTableViewController::dismissButtonTapped() { dismissViewControllerAnimated(true); }

// Closes the open row: highlight, clear button and input. The member is emptied before the cell
// resigns, so if resigning led back here the second call would return at once.
void KZProfileTableViewController::_resetSelectedCell()
{
    if (!_selectedCell) return;
    auto cell = std::move(_selectedCell);
    _selectedCell.reset();
    cell->setShouldUseSelectedColorForDisplayValue(false);
    cell->setShouldDisplayClearButtonDuringEditing(false);
    cell->resignFirstResponder();
}

// Writes straight to the kept cells, so rows scrolled out of view are updated too. The null test
// covers calls made before the cells exist.
void KZProfileTableViewController::_updateFactCells()
{
    for (auto row : {KZProfileRowBirthDate, KZProfileRowBiologicalSex, KZProfileRowBloodType,
             KZProfileRowFitzpatrickSkinType, KZProfileRowWheelchairUse}) {
        if (auto cell = cellForRowIdentifier(row)) cell->setDisplayValue(_textForRowIdentifier(row));
    }
}

void KZProfileTableViewController::_updateBirthdateCell()
{
    _birthdateCell->setDisplayValue(_displayStringForBirthDate(_birthdateDisplayValue));
}

// A tap has three outcomes: the export row starts the export, a row in editing mode opens its
// input, and a fact row in normal mode opens its sharing screen.
void KZProfileTableViewController::didSelectRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, true);
    if (indexPath.section == 1) {
        // The export is started through the app's tab bar controller; with another delegate type
        // or no tab bar controller the tap does nothing more.
        if (auto delegate = std::dynamic_pointer_cast<KZAppDelegate>(TKApplication::sharedApplication()->delegate());
            delegate && delegate->tabBarController()) {
            delegate->tabBarController()->verifyExportWithPresentingViewController(shared_from_this());
        }
        return;
    }
    if (indexPath.section != 0) return;
    const auto identifier = _profileRowIdentifierForIndex(indexPath.row);
    auto cell = cellForRowIdentifier(identifier);
    if (!cell) return;
    if (_editing) {
        // Kept because _resetSelectedCell empties the member. A second tap on the open row matches
        // this copy, so the row closes and isn't opened again.
        const auto previous = _selectedCell;
        _resetSelectedCell();
        if (previous == cell) return;
        cell->setShouldUseSelectedColorForDisplayValue(true);
        _selectedCell = cell;
        if (cell == _birthdateCell) {
            // An unset birth date gets a starting proposal when its row opens. The picker and cell
            // are both updated so that they agree, and the proposal counts as the chosen date:
            // pressing Done saves it even if the picker wasn't moved.
            if (!_birthdateDisplayValue) {
                _birthdateDisplayValue = _initialBirthdayValue();
                _updatePickersWithDisplayValues();
                _updateBirthdateCell();
            }
            cell->setShouldDisplayClearButtonDuringEditing(true);
        }
        cell->becomeFirstResponder();
        return;
    }
    std::shared_ptr<const QSCharacteristicType> type;
    switch (identifier) {
    case KZProfileRowBirthDate:
        type = QSObjectType::characteristicTypeForIdentifier(QSCharacteristicTypeIdentifierDateOfBirth);
        break;
    case KZProfileRowBiologicalSex:
        type = QSObjectType::characteristicTypeForIdentifier(QSCharacteristicTypeIdentifierBiologicalSex);
        break;
    case KZProfileRowBloodType:
        type = QSObjectType::characteristicTypeForIdentifier(QSCharacteristicTypeIdentifierBloodType);
        break;
    case KZProfileRowFitzpatrickSkinType:
        type = QSObjectType::characteristicTypeForIdentifier(QSCharacteristicTypeIdentifierFitzpatrickSkinType);
        break;
    case KZProfileRowWheelchairUse:
        type = QSObjectType::characteristicTypeForIdentifier(QSCharacteristicTypeIdentifierWheelchairUse);
        break;
    // Name rows have no characteristic type, so nothing is pushed for them.
    default: return;
    }
    auto sharing = std::make_shared<KZProfileSharingTableViewController>(_controllerManager, type);
    sharing->setTitle(cell->displayName());
    if (auto navigation = navigationController()) navigation->pushViewController(sharing, true);
}

// Proposes the birthday from the person's own contact card, or a default date when the card is
// missing or its birthday can't be used.
BSDateComponents KZProfileTableViewController::_initialBirthdayValue() const
{
    BSErrorRef error;
    auto card = PCContactStore().unifiedMeContactWithKeysToFetch({PCContactBirthdayKey}, &error);
    if (!card) QSLogTellavore().log("Error getting Me card: %@", describe(error));
    auto& calendar = gregorianCalendar();
    if (card && card->birthday) {
        const auto& b = *card->birthday;
        // A contact's birthday may lack a part, often the year. A card holding just 4 March is
        // passed over and the default is used.
        if (b.year() != BSDateComponentUndefined && b.month() != BSDateComponentUndefined
            && b.day() != BSDateComponentUndefined) {
            // Only year, month and day are copied, so other fields the card's components may carry
            // stay out of the birth date.
            BSDateComponents proposal;
            proposal.setYear(b.year());
            proposal.setMonth(b.month());
            proposal.setDay(b.day());
            // The date must exist in the calendar and lie between the earliest allowed birth date
            // and now; a birthday dated tomorrow is turned down.
            if (auto date = calendar.dateFromComponents(proposal);
                date && *date <= BSDate::now() && *date >= qs_minimumDateForBirthDateWithCalendar(calendar)) {
                return proposal;
            }
        }
    }
    return qs_dateOfBirthDateComponentsWithDate(calendar, QSUIDefaultGregorianBirthday());
}

// Runs when the date picker's value changes. The instant goes back to components through the
// shared calendar, which _timeZoneDidChange keeps in the picker's zone, and only the shown value
// is altered.
void KZProfileTableViewController::birthdateChanged()
{
    _birthdateDisplayValue = qs_dateOfBirthDateComponentsWithDate(gregorianCalendar(), _birthdatePicker->date());
    _updateBirthdateCell();
}

// The value is emptied first so the cell shows the not-set text, then the row is closed. Opening
// it again makes a new proposal, and Cancel still brings back the stored date.
void KZProfileTableViewController::didClearBirthdate()
{
    _birthdateDisplayValue.reset();
    _updateBirthdateCell();
    _resetSelectedCell();
}
