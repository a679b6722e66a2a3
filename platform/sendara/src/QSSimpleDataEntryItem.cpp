/*
 * Provides the rows of a data entry form: text, date, multiple choice, height and weight, each
 * pairing a title with a model key. cell() builds the row once, and _configureField lets the item
 * type add its picker or keyboard. Edits arrive as typed text through _takeText, or from a picker
 * through setDate or selectChoice; then _changed refreshes the field and tells the delegate.
 * value() gives the model value, which is empty while nothing is entered, and _displayText gives
 * the text shown.
 */
#include "QSSimpleDataEntryItem.h"

#include "BSCalendar.h"
#include "BSDateFormatter.h"
#include "BSTimeZone.h"
#include "QSAdditions.h"
#include "QSMedicalIDViewController.h"
#include "QSSendaraFrameworkBundle.h"
#include "QSUnit.h"
#include "TKColor.h"
#include "TKDatePicker.h"
#include "TKLabel.h"

QSSimpleDataEntryItem::QSSimpleDataEntryItem(std::string title, std::string registrantModelKey)
    : _title(std::move(title))
    , _registrantModelKey(std::move(registrantModelKey))
{
}

BSValue QSSimpleDataEntryItem::formattedKeyAndValue() const
{
    return BSValue::dictionary({{_registrantModelKey, value()}});
}

std::shared_ptr<TKTableViewCell> QSSimpleDataEntryItem::cell()
{
    // The same cell and field are returned each time, so text being edited survives a table
    // reload.
    if (_cell) return _cell;
    _cell = std::make_shared<TKTableViewCell>(TKTableViewCellStyleDefault, "QSSimpleDataEntryItem");
    _cell->setSelectionStyle(TKTableViewCellSelectionStyleNone);
    _cell->textLabel()->setText(_title);
    _cell->textLabel()->setFont(qs_preferredFontIgnoringAccessibilitySizeForTextStyle(TKFontTextStyleBody));
    _field = std::make_shared<TKTextField>();
    // The field does not own its delegate. The cell holds the field, so the item has to outlive
    // any use of the cell.
    _field->setUnownedDelegate(this);
    _field->setTextAlignment(TKTextAlignmentRight);
    _field->setFont(qs_preferredFontIgnoringAccessibilitySizeForTextStyle(TKFontTextStyleBody));
    _field->setPlaceholder(QSSendaraLocalizedString("OPTIONAL"));
    _field->setFrame({{0, 0}, {190, 30}});
    _configureField(*_field);
    _cell->setAccessoryView(_field);
    _refresh();
    return _cell;
}

// The field exists only after cell() has built it, so that call comes first.
void QSSimpleDataEntryItem::beginEditing()
{
    (void)cell();
    _field->becomeFirstResponder();
}

void QSSimpleDataEntryItem::_refresh()
{
    // Text in a field being edited is left alone, so a refresh cannot overwrite what the user is
    // typing.
    if (_field && !_field->isFirstResponder()) _field->setText(_displayText());
}

void QSSimpleDataEntryItem::_changed()
{
    _refresh();
    if (auto delegate = _delegate.lock()) delegate->dataEntryItemDidUpdateValue(*this);
}

void QSSimpleDataEntryItem::textFieldDidEndEditing(TKTextField& textField)
{
    // The text is taken before _displayText() is read, so the field shows the value as stored, not
    // as typed. It is set directly because _refresh() skips a field that is still first responder.
    _takeText(textField.text());
    textField.setText(_displayText());
    _changed();
}

bool QSSimpleDataEntryItem::textFieldShouldReturn(TKTextField& textField)
{
    textField.resignFirstResponder();
    return false;
}

QSSimpleDataEntryPlainTextItem::QSSimpleDataEntryPlainTextItem(const std::string& title,
    const std::string& registrantModelKey, const std::optional<std::string>& defaultText, int64_t intention)
    : QSSimpleDataEntryItem(title, registrantModelKey)
    , _text(defaultText.value_or(""))
    , _intention(intention)
{
}

BSValue QSSimpleDataEntryPlainTextItem::value() const { return _text.empty() ? BSValue() : BSValue(_text); }

QSSimpleDataEntryDateItem::QSSimpleDataEntryDateItem(const std::string& title, const std::string& registrantModelKey,
    const std::optional<BSDate>& date, const BSDate& defaultDate, std::pair<BSDate, BSDate> dateRange,
    const std::shared_ptr<void>&)
    : QSSimpleDataEntryItem(title, registrantModelKey)
    , _date(date)
    , _defaultDate(defaultDate)
    , _dateRange(std::move(dateRange))
{
}

BSValue QSSimpleDataEntryDateItem::value() const
{
    if (!_date) return BSValue();
    // Year, month and day are taken in GMT, the zone of the picker and the shown text. Midnight
    // GMT on 1 September would otherwise be 31 August in a zone five hours behind.
    const auto components
        = qs_dateOfBirthDateComponentsWithDate(QSSimpleDataEntryDateItem::gregorianGMTCalendar(), *_date);
    return BSValue::dictionary({{"year", BSValue(components.year())}, {"month", BSValue(components.month())},
        {"day", BSValue(components.day())}});
}

void QSSimpleDataEntryDateItem::setDate(const BSDate& date)
{
    // A date outside the range becomes the nearer bound. std::clamp requires that the first bound
    // is not later than the second.
    _date = std::clamp(date, _dateRange.first, _dateRange.second);
    _changed();
}

std::string QSSimpleDataEntryDateItem::_displayText() const
{
    if (!_date) return {};
    BSDateFormatter formatter;
    formatter.setDateStyle(BSDateFormatterLongStyle);
    formatter.setTimeZone(BSTimeZone::GMT());
    return formatter.stringFromDate(*_date);
}

void QSSimpleDataEntryDateItem::_configureField(TKTextField& field)
{
    _picker = std::make_shared<TKDatePicker>();
    _picker->setDatePickerMode(TKDatePickerModeDate);
    _picker->setTimeZone(BSTimeZone::GMT());
    _picker->setMinimumDate(_dateRange.first);
    _picker->setMaximumDate(_dateRange.second);
    // The picker may open at the default date, but _date stays empty until the picker reports a
    // change, so value() does not return a date nobody chose.
    _picker->setDate(_date.value_or(_defaultDate));
    _picker->setBackgroundColor(TKColor::whiteColor());
    // The item owns the picker and the picker holds this action, so a strong reference would form
    // a cycle. The item must already belong to a std::shared_ptr when its cell is built; otherwise
    // the weak reference is empty and picker changes are lost.
    std::weak_ptr<QSSimpleDataEntryItem> weakSelf = weak_from_this();
    _picker->addAction(
        [weakSelf](const std::shared_ptr<TKControl>&) {
            auto self = std::static_pointer_cast<QSSimpleDataEntryDateItem>(weakSelf.lock());
            if (self) self->setDate(self->_picker->date());
        },
        TKControlEventValueChanged);
    field.setInputView(_picker);
}

QSSimpleDataEntryMultipleChoiceItem::QSSimpleDataEntryMultipleChoiceItem(const std::string& title,
    const std::string& registrantModelKey, std::vector<int64_t> choices, std::vector<std::string> choiceDisplayNames,
    std::optional<int64_t> defaultChoice)
    : QSSimpleDataEntryItem(title, registrantModelKey)
    , _choices(std::move(choices))
    , _choiceDisplayNames(std::move(choiceDisplayNames))
    , _choice(defaultChoice)
{
}

BSValue QSSimpleDataEntryMultipleChoiceItem::value() const { return _choice ? BSValue(*_choice) : BSValue(); }

void QSSimpleDataEntryMultipleChoiceItem::selectChoice(int64_t choice)
{
    _choice = choice;
    _changed();
}

std::optional<std::string> QSSimpleDataEntryMultipleChoiceItem::titleForRow(TKPickerView&, int64_t row, int64_t)
{
    return row >= 0 && size_t(row) < _choiceDisplayNames.size() ? std::optional(_choiceDisplayNames[size_t(row)])
                                                                : std::nullopt;
}

void QSSimpleDataEntryMultipleChoiceItem::didSelectRow(TKPickerView&, int64_t row, int64_t)
{
    // Row numbers are positions in _choices: with choices 10, 20 and 30, row 1 selects 20. A row
    // outside the list changes nothing.
    if (row >= 0 && size_t(row) < _choices.size()) selectChoice(_choices[size_t(row)]);
}

std::string QSSimpleDataEntryMultipleChoiceItem::_displayText() const
{
    if (!_choice) return {};
    // The loop stops at the end of the shorter list. A choice that is not found shows no text,
    // while value() still returns it.
    for (size_t i = 0; i < _choices.size() && i < _choiceDisplayNames.size(); ++i) {
        if (_choices[i] == *_choice) return _choiceDisplayNames[i];
    }
    return {};
}

void QSSimpleDataEntryMultipleChoiceItem::_configureField(TKTextField& field)
{
    _picker = std::make_shared<TKPickerView>();
    _picker->setBackgroundColor(TKColor::whiteColor());
    _picker->setUnownedDataSource(this);
    _picker->setUnownedDelegate(this);
    _picker->reloadAllComponents();
    // Without a choice the loop does not run and no row is selected here, so _choice stays empty
    // until a row is picked.
    for (size_t i = 0; _choice && i < _choices.size(); ++i) {
        if (_choices[i] == *_choice) _picker->selectRow(int64_t(i), 0, false);
    }
    field.setInputView(_picker);
}

QSSimpleDataEntryHeightItem::QSSimpleDataEntryHeightItem(const std::string& title,
    const std::string& registrantModelKey, std::optional<double> heightInCm, std::optional<double>)
    : QSSimpleDataEntryItem(title, registrantModelKey)
    , _heightInCm(heightInCm)
{
}

BSValue QSSimpleDataEntryHeightItem::value() const { return _heightInCm ? BSValue(*_heightInCm) : BSValue(); }

std::string QSSimpleDataEntryHeightItem::_displayText() const
{
    return _heightInCm ? QSMedicalIDHeightText(QSQuantity(QSUnit::unitFromString("cm"), *_heightInCm)) : std::string();
}

void QSSimpleDataEntryHeightItem::_takeText(const std::string& text)
{
    // Text that is the shown value unchanged keeps the exact stored height.
    if (text == _displayText()) return;
    _heightInCm = QSHeightInCentimetresFromText(text);
}

void QSSimpleDataEntryHeightItem::_configureField(TKTextField& field)
{
    field.setKeyboardType(TKKeyboardTypeDecimalPad);
}

QSSimpleDataEntryWeightItem::QSSimpleDataEntryWeightItem(const std::string& title,
    const std::string& registrantModelKey, std::optional<double> weightInKg, std::optional<double>)
    : QSSimpleDataEntryItem(title, registrantModelKey)
    , _weightInKg(weightInKg)
{
}

BSValue QSSimpleDataEntryWeightItem::value() const { return _weightInKg ? BSValue(*_weightInKg) : BSValue(); }

std::string QSSimpleDataEntryWeightItem::_displayText() const
{
    return _weightInKg ? QSMedicalIDWeightText(QSQuantity(QSUnit::unitFromString("kg"), *_weightInKg)) : std::string();
}

void QSSimpleDataEntryWeightItem::_takeText(const std::string& text)
{
    // Parsing the shown text again would lose any digits that _displayText() leaves out, so an
    // edit without changes keeps the stored weight.
    if (text == _displayText()) return;
    _weightInKg = QSWeightInKilogramsFromText(text);
}

void QSSimpleDataEntryWeightItem::_configureField(TKTextField& field)
{
    field.setKeyboardType(TKKeyboardTypeDecimalPad);
}

BSCalendar QSSimpleDataEntryDateItem::gregorianGMTCalendar()
{
    auto calendar = BSCalendar::calendarWithIdentifier("gregorian");
    calendar.setTimeZone(BSTimeZone::GMT());
    return calendar;
}
