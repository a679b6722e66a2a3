/*
 * Shows a medical ID record as a grouped table and, in a second mode of the same class, edits it.
 * The viewer presents an editor with the viewer's record and makes itself its delegate; the editor
 * changes its own record through text fields and pickers and writes it to the health store on
 * Done. The result returns to the main queue, and the delegate calls then update the viewer and
 * close the editor. Table rows are built afresh from the record at each request, while the
 * editor's text fields are created once and outlive their cells. The free functions convert
 * between stored quantities and text in the user's units.
 */
#include "QSMedicalIDViewController.h"

#include "BSCalendar.h"
#include "BSDateFormatter.h"
#include "BSLocale.h"
#include "BSNumberFormatter.h"
#include "BSStringWithFormat.h"
#include "DQQueue.h"
#include "QSAdditions.h"
#include "QSHealthStore.h"
#include "QSNavigationController.h"
#include "QSSendaraFrameworkBundle.h"
#include "QSUIFunctions.h"
#include "QSUnit.h"
#include "TKAlertController.h"
#include "TKBarButtonItem.h"
#include "TKColor.h"
#include "TKDatePicker.h"
#include "TKLabel.h"
#include "TKNavigationItem.h"

#include <algorithm>
#include <cmath>

namespace {

std::string L(const std::string& key) { return QSSendaraLocalizedString(key); }

// The index is the blood type number held in the record and also the picker row, so the order must
// not change. Entry 0 stands for not set.
const std::vector<std::string> QSBloodTypeTexts = {"", "A+", "A−", "B+", "B−", "AB+", "AB−", "O+", "O−"};

// A birthday is a plain day, so the calendar, the formatter and the date picker all use GMT. If
// one of them used local time, midnight GMT on 2 March would read as 1 March west of Greenwich.
BSCalendar gregorian()
{
    auto calendar = BSCalendar::calendarWithIdentifier("gregorian");
    calendar.setTimeZone(BSTimeZone::GMT());
    return calendar;
}

// With no minimum of fraction digits, trailing zeros are dropped: 72.0 is shown as 72.
std::string numberText(double value, int64_t fractionDigits)
{
    BSNumberFormatter formatter;
    formatter.setMaximumFractionDigits(fractionDigits);
    formatter.setMinimumFractionDigits(0);
    return formatter.stringFromNumber(value);
}

// Keeps digits and points and turns commas into points, so "70,5 kg" is read as 70.5. Other
// characters are dropped, including a minus sign, so the result is never negative. Text without
// digits gives no value.
std::optional<double> parseNumber(const std::string& text)
{
    std::string cleaned;
    for (char c : text) {
        if ((c >= '0' && c <= '9') || c == '.') cleaned += c;
        if (c == ',') cleaned += '.';
    }
    if (cleaned.empty()) return std::nullopt;
    try {
        return std::stod(cleaned);
    } catch (const std::exception&) {
        // Reached for text such as a lone point, or for a number too large for a double.
        return std::nullopt;
    }
}

bool metric() { return BSLocale::currentLocale().usesMetricSystem(); }

// The birthday, with the age after it unless `withAge` is false (the editor's row, which
// edits the date and has no room beside its title for both).
std::string birthdayText(const BSDateComponents& birthday, bool withAge)
{
    auto date = gregorian().dateFromComponents(birthday);
    // Components that form no date give empty text, and the viewer then leaves the row out.
    if (!date) return {};
    BSDateFormatter formatter;
    formatter.setDateStyle(BSDateFormatterLongStyle);
    formatter.setTimeZone(BSTimeZone::GMT());
    if (!withAge) return formatter.stringFromDate(*date);
    const int64_t age = BSCalendar::currentCalendar().components(BSCalendarUnitYear, *date, BSDate::now()).year();
    return BSStringWithFormat(
        L("MEDICAL_ID_BIRTHDAY_AGE %@ %@"), formatter.stringFromDate(*date), numberText(double(age), 0));
}

} // namespace

// Zero and numbers outside the table give empty text, which the viewer treats as nothing to show.
std::string QSMedicalIDBloodTypeText(int64_t bloodType)
{
    return bloodType > 0 && bloodType < int64_t(QSBloodTypeTexts.size()) ? QSBloodTypeTexts[size_t(bloodType)]
                                                                         : std::string();
}

std::string QSMedicalIDHeightText(const QSQuantity& height)
{
    const double centimetres = height.doubleValueForUnit(QSUnit::unitFromString("cm"));
    if (metric()) return numberText(std::round(centimetres), 0) + " cm";
    // Rounds to whole inches before splitting off the feet, so the inches never reach 12: 182.5 cm
    // is 71.85 inches, rounds to 72 and is shown as 6′ 0″.
    const int64_t inches = int64_t(std::llround(centimetres / 2.54));
    return std::to_string(inches / 12) + "′ " + std::to_string(inches % 12) + "″";
}

std::string QSMedicalIDWeightText(const QSQuantity& weight)
{
    if (metric()) return numberText(weight.doubleValueForUnit(QSUnit::unitFromString("kg")), 1) + " kg";
    return numberText(weight.doubleValueForUnit(QSUnit::unitFromString("lb")), 1) + " lb";
}

// Reads text in the user's units, including what QSMedicalIDHeightText writes, because the editor
// puts that text into the field and parses it again when editing ends.
std::optional<double> QSHeightInCentimetresFromText(const std::string& text)
{
    std::optional<double> centimetres;
    if (metric()) {
        centimetres = parseNumber(text);
    } else {
        // Feet and inches ("5 9", "5′ 9″"), or inches alone.
        int feet = 0, inches = 0;
        // Both numbers must be found with something other than a digit between them. "5 9" gives 5
        // * 12 + 9 = 69 inches, or 175.26 cm; "69" yields one number, falls to the branch below
        // and gives the same height.
        if (std::sscanf(text.c_str(), "%d%*[^0-9]%d", &feet, &inches) == 2) {
            centimetres = (feet * 12 + inches) * 2.54;
        } else if (auto number = parseNumber(text)) {
            centimetres = *number * 2.54;
        }
    }
    // Zero counts as no height.
    return centimetres && *centimetres > 0 ? centimetres : std::nullopt;
}

// Reads kilograms or pounds depending on the locale and returns kilograms in both cases: "150" in
// pounds becomes about 68.04. Zero or unreadable text gives no value.
std::optional<double> QSWeightInKilogramsFromText(const std::string& text)
{
    const auto number = parseNumber(text);
    if (!number || *number <= 0) return std::nullopt;
    return metric()
        ? *number
        : QSQuantity(QSUnit::unitFromString("lb"), *number).doubleValueForUnit(QSUnit::unitFromString("kg"));
}

QSMedicalIDViewController::QSMedicalIDViewController(bool inEditMode, bool inPallow, bool organDonationSignupAvailable)
    : QSTableViewController(TKTableViewStyleGrouped)
    , _inEditMode(inEditMode)
    , _inPallow(inPallow)
    , _organDonationSignupAvailable(organDonationSignupAvailable)
{
    setTitle(L("medical_id_title"));
}

void QSMedicalIDViewController::setAllowsEditing(bool allowsEditing)
{
    _allowsEditing = allowsEditing;
    // In the editor the right button is Done, set in viewDidLoad, so it is left alone here.
    if (!_inEditMode) {
        // The button belongs to this screen's navigation item, so its handler holds the screen
        // weakly; a strong reference would keep both alive in a cycle. weak_from_this needs the
        // screen to be owned by a shared_ptr, so this can't be called from the constructor.
        std::weak_ptr<TKViewController> weakSelf = weak_from_this();
        navigationItem()->setRightBarButtonItem(allowsEditing
                ? std::make_shared<TKBarButtonItem>(L("MEDICAL_ID_EDIT"), TKBarButtonItemStylePlain,
                    [weakSelf](const auto&) {
                        if (auto self = std::static_pointer_cast<QSMedicalIDViewController>(weakSelf.lock()))
                            self->editTapped();
                    })
                : nullptr);
    }
}

void QSMedicalIDViewController::setMedicalID(const _QSMedicalIDData& medicalID)
{
    _medicalID = medicalID;
    _reload();
}

void QSMedicalIDViewController::setShowsDeleteButton(bool shows)
{
    _showsDeleteButton = shows;
    _reload();
}

// Brings the fields and the table in line with _medicalID after a change. In the viewer _fields is
// empty and just the table is reloaded.
void QSMedicalIDViewController::_reload()
{
    // Before the view is loaded there is nothing to refresh; viewDidLoad fills the fields from the
    // record itself. This lets editTapped set up the editor before presenting it.
    if (!isViewLoaded()) return;
    for (size_t i = 0; i < _fields.size(); ++i) {
        // The field being edited is skipped so that a reload doesn't replace text that is still
        // being typed.
        if (_fields[i] && !_fields[i]->isFirstResponder()) _fields[i]->setText(_displayValue(Field(i)));
    }
    tableView()->reloadData();
}

void QSMedicalIDViewController::viewDidLoad()
{
    QSTableViewController::viewDidLoad();
    view()->setTintColor(QSMedicalIDKeyColor());
    tableView()->setEstimatedRowHeight(60);
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    // The handlers below copy this helper and with it a weak reference, so none of them keeps the
    // screen alive.
    auto self = [weakSelf] { return std::static_pointer_cast<QSMedicalIDViewController>(weakSelf.lock()); };
    if (_inEditMode) {
        navigationItem()->setLeftBarButtonItem(
            std::make_shared<TKBarButtonItem>(L("MEDICAL_ID_CANCEL"), TKBarButtonItemStylePlain, [self](const auto&) {
                if (auto screen = self()) screen->cancelTapped();
            }));
        navigationItem()->setRightBarButtonItem(
            std::make_shared<TKBarButtonItem>(L("MEDICAL_ID_DONE"), TKBarButtonItemStyleDone, [self](const auto&) {
                if (auto screen = self()) screen->doneTapped();
            }));
        _bloodTypePicker = std::make_shared<TKPickerView>();
        _organDonorPicker = std::make_shared<TKPickerView>();
        for (const auto& picker : {_bloodTypePicker, _organDonorPicker}) {
            picker->setBackgroundColor(TKColor::whiteColor());
            picker->setUnownedDataSource(this);
            picker->setUnownedDelegate(this);
        }
        // The rows must be loaded before one can be selected, and loading them needs the data
        // source set above. numberOfRowsInComponent compares against _bloodTypePicker, so both
        // pickers are also created before this.
        for (const auto& picker : {_bloodTypePicker, _organDonorPicker}) picker->reloadAllComponents();
        _bloodTypePicker->selectRow(_medicalID.bloodType, 0, false);
        // Row 0 is not set, 1 is yes and 2 is no, the same mapping that titleForRow and
        // didSelectRow use. All three must change together.
        _organDonorPicker->selectRow(!_medicalID.isOrganDonor ? 0 : *_medicalID.isOrganDonor ? 1 : 2, 0, false);
        _birthdayPicker = std::make_shared<TKDatePicker>();
        _birthdayPicker->setDatePickerMode(TKDatePickerModeDate);
        _birthdayPicker->setTimeZone(BSTimeZone::GMT());
        // Keeps a birthday from being set in the future.
        _birthdayPicker->setMaximumDate(BSDate::now());
        _birthdayPicker->setBackgroundColor(TKColor::whiteColor());
        // Without a stored birthday the picker has a date of its own, but the record stays unset
        // until the user changes the value.
        if (_medicalID.gregorianBirthday) {
            if (auto date = gregorian().dateFromComponents(*_medicalID.gregorianBirthday))
                _birthdayPicker->setDate(*date);
        }
        _birthdayPicker->addAction(
            [self](const std::shared_ptr<TKControl>&) {
                auto screen = self();
                if (!screen) return;
                // Uses the same GMT calendar that set the picker's date, so the chosen day comes
                // back unchanged.
                screen->_medicalID.gregorianBirthday
                    = qs_dateOfBirthDateComponentsWithDate(gregorian(), screen->_birthdayPicker->date());
                screen->_reload();
            },
            TKControlEventValueChanged);
        // Creates the fields in the order of the Field values, because _fields is indexed by Field
        // elsewhere. A new value must lie between FieldName and FieldHeight, with no holes and
        // FieldName staying at 0, or the lookups hit the wrong field.
        for (int64_t f = FieldName; f <= FieldHeight; ++f) {
            auto field = std::make_shared<TKTextField>();
            field->setUnownedDelegate(this);
            field->setTag(f);
            field->setTextAlignment(TKTextAlignmentRight);
            field->setFont(qs_preferredFontIgnoringAccessibilitySizeForTextStyle(TKFontTextStyleBody));
            field->setPlaceholder(L("MEDICAL_ID_PLACEHOLDER"));
            field->setText(_displayValue(Field(f)));
            // These three fields take their value from a picker shown in place of the keyboard;
            // textFieldDidEndEditing therefore ignores their text.
            if (f == FieldBloodType) field->setInputView(_bloodTypePicker);
            if (f == FieldOrganDonor) field->setInputView(_organDonorPicker);
            if (f == FieldBirthday) field->setInputView(_birthdayPicker);
            if (f == FieldWeight || f == FieldHeight) field->setKeyboardType(TKKeyboardTypeDecimalPad);
            _fields.push_back(field);
        }
    }
}

void QSMedicalIDViewController::viewDidAppear(bool animated)
{
    QSTableViewController::viewDidAppear(animated);
    if (auto delegate = _delegate.lock()) delegate->medicalIDViewControllerDidAppear(*this);
}

std::string QSMedicalIDViewController::_title(Field field)
{
    switch (field) {
    case FieldName: return L("MEDICAL_ID_NAME");
    case FieldBirthday: return L("MEDICAL_ID_BIRTHDAY");
    case FieldConditions: return L("MEDICAL_ID_CONDITIONS");
    case FieldNotes: return L("MEDICAL_ID_NOTES");
    case FieldAllergies: return L("MEDICAL_ID_ALLERGIES");
    case FieldMedications: return L("MEDICAL_ID_MEDICATIONS");
    case FieldBloodType: return L("BLOOD_TYPE");
    case FieldOrganDonor: return L("MEDICAL_ID_ORGAN_DONOR");
    case FieldWeight: return L("MEDICAL_ID_WEIGHT");
    case FieldHeight: return L("MEDICAL_ID_HEIGHT");
    }
    return {};
}

// Gives the text for a field in both modes. Empty text means the record holds no value: the viewer
// hides such a row, while the editor keeps it so that it can be filled in.
std::string QSMedicalIDViewController::_displayValue(Field field) const
{
    switch (field) {
    case FieldName: return _medicalID.name.value_or("");
    case FieldBirthday:
        // The age is added in the viewer alone.
        return _medicalID.gregorianBirthday ? birthdayText(*_medicalID.gregorianBirthday, !_inEditMode) : std::string();
    case FieldConditions: return _medicalID.medicalConditions.value_or("");
    case FieldNotes: return _medicalID.medicalNotes.value_or("");
    case FieldAllergies: return _medicalID.allergyInfo.value_or("");
    case FieldMedications: return _medicalID.medicationInfo.value_or("");
    case FieldBloodType: return QSMedicalIDBloodTypeText(_medicalID.bloodType);
    case FieldOrganDonor:
        return !_medicalID.isOrganDonor ? std::string()
                                        : L(*_medicalID.isOrganDonor ? "MEDICAL_ID_YES" : "MEDICAL_ID_NO");
    case FieldWeight: return _medicalID.weight ? QSMedicalIDWeightText(*_medicalID.weight) : std::string();
    case FieldHeight: return _medicalID.height ? QSMedicalIDHeightText(*_medicalID.height) : std::string();
    }
    return {};
}

// Writes typed text into the record. Empty text clears an entry, and so does a weight or height
// that can't be read, rather than leaving the earlier value in place.
void QSMedicalIDViewController::_setText(Field field, const std::string& text)
{
    const auto value = qs_copyNonEmptyString(text);
    switch (field) {
    case FieldName: _medicalID.name = value; break;
    case FieldConditions: _medicalID.medicalConditions = value; break;
    case FieldNotes: _medicalID.medicalNotes = value; break;
    case FieldAllergies: _medicalID.allergyInfo = value; break;
    case FieldMedications: _medicalID.medicationInfo = value; break;
    case FieldWeight: {
        const auto kilograms = QSWeightInKilogramsFromText(text);
        _medicalID.weight
            = kilograms ? std::optional(QSQuantity(QSUnit::unitFromString("kg"), *kilograms)) : std::nullopt;
        break;
    }
    case FieldHeight: {
        const auto centimetres = QSHeightInCentimetresFromText(text);
        _medicalID.height
            = centimetres ? std::optional(QSQuantity(QSUnit::unitFromString("cm"), *centimetres)) : std::nullopt;
        break;
    }
    // Blood type, organ donor and birthday are written by their pickers, not from text.
    default: break;
    }
}

void QSMedicalIDViewController::textFieldDidEndEditing(TKTextField& textField)
{
    const auto field = Field(textField.tag());
    if (field == FieldBloodType || field == FieldOrganDonor || field == FieldBirthday) return;
    _setText(field, textField.text());
    // Shows what was actually stored: typing "70" as a weight in a metric locale turns into "70
    // kg", and unreadable input leaves the field empty.
    textField.setText(_displayValue(field));
}

bool QSMedicalIDViewController::textFieldShouldReturn(TKTextField& textField)
{
    textField.resignFirstResponder();
    return false;
}

// Builds the field sections that the table methods count and index. Their number is fixed for a
// mode, three in the editor and two in the viewer, and the sections for contacts and deletion are
// placed after them by that count.
std::vector<std::vector<QSMedicalIDViewController::Row>> QSMedicalIDViewController::_sections() const
{
    std::vector<std::vector<Row>> sections;
    auto row = [this](Field field) { return Row{field, _title(field), _displayValue(field)}; };
    if (_inEditMode) {
        sections.push_back({row(FieldName), row(FieldBirthday)});
        sections.push_back({row(FieldConditions), row(FieldNotes), row(FieldAllergies), row(FieldMedications)});
        sections.push_back({row(FieldBloodType), row(FieldOrganDonor), row(FieldWeight), row(FieldHeight)});
        return sections;
    }
    // The viewer lists what the record holds.
    std::vector<Row> person;
    for (auto field : {FieldName, FieldBirthday}) {
        if (auto r = row(field); !r.value.empty()) person.push_back(r);
    }
    // Added even when empty, so that the viewer's section numbers don't depend on what the record
    // holds.
    sections.push_back(person);
    std::vector<Row> medical;
    for (auto field : {FieldConditions, FieldNotes, FieldAllergies, FieldMedications, FieldBloodType, FieldOrganDonor,
             FieldWeight, FieldHeight}) {
        if (auto r = row(field); !r.value.empty()) medical.push_back(r);
    }
    sections.push_back(medical);
    return sections;
}

int64_t QSMedicalIDViewController::numberOfSectionsInTableView(TKTableView&)
{
    // Fields, emergency contacts, and (in the editor) the delete button.
    return int64_t(_sections().size()) + 1 + (_inEditMode && _showsDeleteButton ? 1 : 0);
}

int64_t QSMedicalIDViewController::numberOfRowsInSection(TKTableView&, int64_t section)
{
    const auto sections = _sections();
    if (section < int64_t(sections.size())) return int64_t(sections[size_t(section)].size());
    // The section right after the fields holds the contacts and may have no rows. Any later one is
    // the delete button with its single row.
    if (section == int64_t(sections.size())) return int64_t(_medicalID.emergencyContacts.size());
    return 1;
}

std::optional<std::string> QSMedicalIDViewController::titleForHeaderInSection(TKTableView&, int64_t section)
{
    const auto count = int64_t(_sections().size());
    // An empty contacts section still exists but gets no header.
    if (section == count && !_medicalID.emergencyContacts.empty())
        return qs_localizedUppercaseString(L("MEDICAL_ID_EMERGENCY_CONTACTS"));
    return std::nullopt;
}

TKTableViewCellRef QSMedicalIDViewController::cellForRowAtIndexPath(
    TKTableView& tableView, const TKIndexPath& indexPath)
{
    const auto sections = _sections();
    const auto count = int64_t(sections.size());
    if (indexPath.section < count) {
        const Row& row = sections[size_t(indexPath.section)][size_t(indexPath.row)];
        if (_inEditMode) {
            auto cell = std::make_shared<TKTableViewCell>(TKTableViewCellStyleDefault, "field");
            cell->textLabel()->setText(row.title);
            cell->setSelectionStyle(TKTableViewCellSelectionStyleNone);
            // The value takes the row's width beside its title: the cell's two margins, its
            // accessory margin and a small gap (the field pads its text itself).
            auto field = _fields[size_t(row.field)];
            const TKFloat rowWidth
                = tableView.bounds().size.width > 0 ? tableView.bounds().size.width : view()->bounds().size.width;
            const TKFloat titleWidth = cell->textLabel()->sizeThatFits({TKFloatMax, TKFloatMax}).width;
            // With a row 320 wide and a title of 80, the field gets 320 - 80 - 48 = 192. A long
            // title can't push it below 120.
            field->setFrame({{0, 0}, {std::max<TKFloat>(120, rowWidth - titleWidth - 48), 30}});
            cell->setAccessoryView(field);
            return cell;
        }
        auto cell = std::make_shared<TKTableViewCell>(TKTableViewCellStyleSubtitle, "value");
        cell->setSelectionStyle(TKTableViewCellSelectionStyleNone);
        cell->textLabel()->setText(row.title);
        cell->textLabel()->setTextColor(QSMedicalIDKeyColor());
        cell->textLabel()->setFont(qs_preferredFontIgnoringAccessibilitySizeForTextStyle(TKFontTextStyleSubheadline));
        cell->detailTextLabel()->setText(row.value);
        // Zero means no limit, so long notes wrap over as many lines as they need.
        cell->detailTextLabel()->setNumberOfLines(0);
        cell->detailTextLabel()->setTextColor(TKColor::blackColor());
        cell->detailTextLabel()->setFont(qs_preferredFontIgnoringAccessibilitySizeForTextStyle(
            row.field == FieldName ? TKFontTextStyleTitle2 : TKFontTextStyleBody));
        return cell;
    }
    if (indexPath.section == count) {
        const auto& contact = _medicalID.emergencyContacts[size_t(indexPath.row)];
        auto cell = std::make_shared<TKTableViewCell>(TKTableViewCellStyleSubtitle, "contact");
        cell->setSelectionStyle(TKTableViewCellSelectionStyleNone);
        cell->textLabel()->setText(
            contact.relationship.empty() ? contact.name : contact.name + " (" + contact.relationship + ")");
        cell->detailTextLabel()->setText(contact.phoneNumber);
        cell->detailTextLabel()->setTextColor(QSMedicalIDKeyColor());
        return cell;
    }
    auto cell = std::make_shared<TKTableViewCell>(TKTableViewCellStyleDefault, "delete");
    cell->textLabel()->setText(L("MEDICAL_ID_DELETE"));
    cell->textLabel()->setTextColor(QSMedicalIDKeyColor());
    cell->textLabel()->setTextAlignment(TKTextAlignmentCenter);
    return cell;
}

void QSMedicalIDViewController::didSelectRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, true);
    const auto count = int64_t(_sections().size());
    // Fields take sections 0 to count - 1 and contacts take count, so the delete button is at
    // count + 1.
    if (_inEditMode && _showsDeleteButton && indexPath.section == count + 1) {
        deleteTapped();
        return;
    }
    // A tap anywhere on an editor row starts editing its field. Contact rows and the viewer's rows
    // are just deselected.
    if (_inEditMode && indexPath.section < count) {
        _fields[size_t(_sections()[size_t(indexPath.section)][size_t(indexPath.row)].field)]->becomeFirstResponder();
    }
}

int64_t QSMedicalIDViewController::numberOfRowsInComponent(TKPickerView& pickerView, int64_t)
{
    // Both pickers share this data source and are told apart by address. The second has three
    // rows: not set, yes and no.
    return &pickerView == _bloodTypePicker.get() ? int64_t(QSBloodTypeTexts.size()) : 3;
}

std::optional<std::string> QSMedicalIDViewController::titleForRow(TKPickerView& pickerView, int64_t row, int64_t)
{
    if (&pickerView == _bloodTypePicker.get())
        return row == 0 ? L("MEDICAL_ID_NOT_SET") : QSMedicalIDBloodTypeText(row);
    return L(row == 0 ? "MEDICAL_ID_NOT_SET" : row == 1 ? "MEDICAL_ID_YES" : "MEDICAL_ID_NO");
}

void QSMedicalIDViewController::didSelectRow(TKPickerView& pickerView, int64_t row, int64_t)
{
    if (&pickerView == _bloodTypePicker.get()) {
        // The row is stored as it is, since the picker lists the blood types in the order of their
        // numbers.
        _medicalID.bloodType = row;
    } else {
        // Row 0 clears the answer, which differs from row 2, an explicit no.
        _medicalID.isOrganDonor = row == 0 ? std::nullopt : std::optional(row == 1);
    }
    _reload();
}

void QSMedicalIDViewController::cancelTapped()
{
    if (auto delegate = _delegate.lock()) {
        delegate->medicalIDViewControllerDidCancel(*this);
    } else {
        dismissViewControllerAnimated(true);
    }
}

void QSMedicalIDViewController::doneTapped()
{
    // A field still being typed in counts.
    for (const auto& field : _fields) {
        // Giving up focus ends the edit, and textFieldDidEndEditing then stores the text in
        // _medicalID. This has to happen before the record is passed to the store below.
        if (field->isFirstResponder()) field->resignFirstResponder();
    }
    // _saving stops a second tap on Done or Delete from starting another write while one is
    // running; _finishWrite clears it.
    if (!_healthStore || _saving) return;
    _saving = true;
    _medicalID.dateSaved = BSDate::now();
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    _healthStore->updateMedicalIDData(_medicalID, [weakSelf](bool success, const BSErrorRef&) {
        // The interface is touched on the main queue, whichever queue the store answers on. If the
        // screen is gone by then, the weak reference is empty and the result is dropped.
        DQQueue::main()->async([weakSelf, success] {
            if (auto self = std::static_pointer_cast<QSMedicalIDViewController>(weakSelf.lock()))
                self->_finishWrite(false, success);
        });
    });
}

// Shares the _saving flag with doneTapped, so a save and a deletion can't overlap.
void QSMedicalIDViewController::deleteTapped()
{
    if (!_healthStore || _saving) return;
    _saving = true;
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    _healthStore->deleteMedicalIDData([weakSelf](bool success, const BSErrorRef&) {
        DQQueue::main()->async([weakSelf, success] {
            if (auto self = std::static_pointer_cast<QSMedicalIDViewController>(weakSelf.lock()))
                self->_finishWrite(true, success);
        });
    });
}

void QSMedicalIDViewController::_finishWrite(bool deleted, bool success)
{
    // Cleared before the outcome is looked at, so that the user can try again after a failure.
    _saving = false;
    auto delegate = _delegate.lock();
    if (!success) {
        // Nothing changed in the store: the editor stays open with what was typed.
        auto alert
            = TKAlertController::alertControllerWithTitle(L("MEDICAL_ID_SAVE_FAILED"), "", TKAlertControllerStyleAlert);
        alert->addAction(TKAlertAction::actionWithTitle(L("MEDICAL_ID_OK"), TKAlertActionStyleDefault, nullptr));
        presentViewController(alert, true);
        return;
    }
    // With no delegate to close the editor, it dismisses itself.
    if (!delegate) {
        dismissViewControllerAnimated(true);
        return;
    }
    if (deleted) {
        delegate->medicalIDViewControllerDidDelete(*this);
    } else {
        delegate->medicalIDViewControllerDidSave(*this);
    }
}

void QSMedicalIDViewController::editTapped()
{
    // The viewer's own record stays as it is while the editor works; it is replaced in
    // medicalIDViewControllerDidSave, so Cancel needs no undo.
    auto editor = std::make_shared<QSMedicalIDViewController>(true, false, _organDonationSignupAvailable);
    editor->setHealthStore(_healthStore);
    editor->setMedicalID(_medicalID);
    editor->setShowsDeleteButton(true);
    // The viewer is the editor's delegate, and _delegate is a weak reference, so the two don't
    // keep each other alive.
    editor->setDelegate(std::static_pointer_cast<QSMedicalIDViewController>(shared_from_this()));
    presentViewController(std::make_shared<QSNavigationController>(editor), true);
}

void QSMedicalIDViewController::medicalIDViewControllerDidCancel(QSMedicalIDViewController&)
{
    dismissViewControllerAnimated(true);
}

void QSMedicalIDViewController::medicalIDViewControllerDidSave(QSMedicalIDViewController& editor)
{
    // Takes over the record from the editor while it is still on screen, so the viewer already
    // shows the new values when the editor goes away.
    setMedicalID(editor.medicalID());
    dismissViewControllerAnimated(true);
    // The viewer passes itself on, not the editor, because its owner knows the viewer.
    if (auto delegate = _delegate.lock()) delegate->medicalIDViewControllerDidSave(*this);
}

void QSMedicalIDViewController::medicalIDViewControllerDidDelete(QSMedicalIDViewController&)
{
    // The owner pops the viewer and dismisses the editor.
    if (auto delegate = _delegate.lock()) {
        delegate->medicalIDViewControllerDidDelete(*this);
    } else {
        dismissViewControllerAnimated(true);
    }
}
