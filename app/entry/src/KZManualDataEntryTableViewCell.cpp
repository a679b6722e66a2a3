/*
 * Shows a table row with a name, a text field and an optional unit, and cleans typed numbers
 * before they are passed on. An edit runs through _valueFieldDidChange and
 * _sanitizedTextFieldText, which puts the last accepted text back when the new one is not a
 * number. Parsing relies on _decimalSeparator and _integerNumberFormatter, which are renewed
 * together when the locale changes. Cells have to be made with create, because the constructor
 * alone leaves the field and labels null.
 */
#include "KZManualDataEntryTableViewCell.h"

#include "BSLocale.h"
#include "BSNumberFormatter.h"
#include "QSAdditions.h"
#include "QSCaretOptionalTextField.h"
#include "QSViewAdditions.h"
#include "TKColor.h"
#include "TKLabel.h"
#include "TKLayoutConstraint.h"
#include "TKResponder.h"

#include <algorithm>
#include <cmath>

namespace {

// Used to parse both number types, but only whole-number fields show its output; decimal fields
// keep the text as typed.
std::unique_ptr<BSNumberFormatter> makeIntegerNumberFormatter()
{
    auto formatter = std::make_unique<BSNumberFormatter>();
    formatter->setLocale(BSLocale::currentLocale());
    formatter->setNumberStyle(BSNumberFormatterNoStyle);
    formatter->setMaximumFractionDigits(0);
    // A pasted "12.7" in a whole-number field becomes 13, and 12.5 becomes 13 as people round.
    formatter->setRoundingMode(BSNumberFormatterRoundHalfUp);
    return formatter;
}

} // namespace

std::shared_ptr<KZManualDataEntryTableViewCell> KZManualDataEntryTableViewCell::create(
    const std::string& displayName, const std::optional<std::string>& unitName, KZManualDataEntryType dataEntryType)
{
    auto cell = std::make_shared<KZManualDataEntryTableViewCell>(dataEntryType);
    // The views must exist before the constraints that name them. The observer is registered here
    // and not in the constructor because it needs the shared pointer to the cell.
    cell->_updateDecimalSeparator();
    cell->_setupUIWithDisplayName(displayName, unitName);
    cell->_setupConstraints();
    if (dataEntryType == KZManualDataEntryTypeInteger || dataEntryType == KZManualDataEntryTypeDecimal) {
        cell->_integerNumberFormatter = makeIntegerNumberFormatter();
    }
    cell->_localeObserver = BSNotificationCenter::defaultCenter().addObserver(
        cell, &KZManualDataEntryTableViewCell::_localeDidChange, BSCurrentLocaleDidChangeNotification);
    return cell;
}

KZManualDataEntryTableViewCell::KZManualDataEntryTableViewCell(KZManualDataEntryType dataEntryType)
    : TKTableViewCell(TKTableViewCellStyleDefault)
    , _dataEntryType(dataEntryType)
{
    setSelectionStyle(TKTableViewCellSelectionStyleNone);
}

KZManualDataEntryTableViewCell::~KZManualDataEntryTableViewCell()
{
    if (_localeObserver) BSNotificationCenter::defaultCenter().removeObserver(_localeObserver);
}

TKFontRef KZManualDataEntryTableViewCell::bodyFont()
{
    // Fetched once and kept, so the field and both labels share one font.
    if (!_bodyFont) _bodyFont = qs_preferredFontIgnoringAccessibilitySizeForTextStyle(TKFontTextStyleBody);
    return _bodyFont;
}

std::string KZManualDataEntryTableViewCell::displayName() const { return _displayNameLabel->text(); }

void KZManualDataEntryTableViewCell::setDisplayName(const std::string& displayName)
{
    _displayNameLabel->setText(displayName);
    // The label's width is a fixed number in its constraint, so a new name needs a new
    // measurement.
    _updateDisplayNameLabelConstraints();
}

std::string KZManualDataEntryTableViewCell::value() const { return _valueField->text(); }

void KZManualDataEntryTableViewCell::setValue(const std::string& value) { _valueField->setText(value); }

void KZManualDataEntryTableViewCell::beginEditing()
{
    if (_dataEntryType == KZManualDataEntryTypeNotEditable) return;
    // Interaction is off between edits, so it is switched on before the field is asked to take the
    // focus; endEditing switches it off again.
    _valueField->setUserInteractionEnabled(true);
    _valueField->becomeFirstResponder();
}

void KZManualDataEntryTableViewCell::endEditing()
{
    _valueField->setUserInteractionEnabled(false);
    _valueField->resignFirstResponder();
}

std::shared_ptr<TKView> KZManualDataEntryTableViewCell::inputView() const { return _valueField->inputView(); }

void KZManualDataEntryTableViewCell::setInputView(const std::shared_ptr<TKView>& inputView)
{
    _valueField->setInputView(inputView);
}

bool KZManualDataEntryTableViewCell::textFieldShouldBeginEditing(TKTextField&)
{
    // Guards the field's own way into editing, as beginEditing guards the cell's.
    return _dataEntryType != KZManualDataEntryTypeNotEditable;
}

void KZManualDataEntryTableViewCell::textFieldDidBeginEditing(TKTextField& textField)
{
    if (_shouldHighlightWhenEditing) textField.setTextColor(textField.tintColor());
}

void KZManualDataEntryTableViewCell::textFieldDidEndEditing(TKTextField& textField)
{
    if (_shouldHighlightWhenEditing) textField.setTextColor(TKColor::blackColor());
}

TKSize KZManualDataEntryTableViewCell::sizeThatFits(TKSize size) const
{
    // The added 20 are the margins of 10 above and below from _setupConstraints, and a row is
    // never lower than 44. Labels 22 high with a field that fits in 40 give a line of 30 and a row
    // of 50; a line of 20.3 gives 41, so 44 is used.
    TKFloat line = std::max({_displayNameLabel->intrinsicContentSize().height,
        _valueField->sizeThatFits(size).height - 10, _unitLabel->intrinsicContentSize().height});
    return {size.width, std::max<TKFloat>(44, std::ceil(line + 20))};
}

void KZManualDataEntryTableViewCell::_setupUIWithDisplayName(
    const std::string& displayName, const std::optional<std::string>& unitName)
{
    if (_dataEntryType == KZManualDataEntryTypePicker) {
        auto field = std::make_shared<QSCaretOptionalTextField>();
        field->setCaretEnabled(false);
        field->setSelectionEnabled(false);
        field->setAdjustsFontSizeToFitWidth(true);
        _valueField = field;
    } else {
        _valueField = std::make_shared<TKTextField>();
    }
    _valueField->setUnownedDelegate(this);
    // Aligned to the trailing side, so the number stands next to the unit in either writing
    // direction.
    _valueField->setTextAlignment(qs_isLeftToRight() ? TKTextAlignmentRight : TKTextAlignmentLeft);
    _valueField->setUserInteractionEnabled(false);
    // The field belongs to the cell, so it never calls back into a cell that is gone.
    _valueField->addAction(
        [this](const std::shared_ptr<TKControl>&) { _valueFieldDidChange(); }, TKControlEventEditingChanged);
    if (_dataEntryType == KZManualDataEntryTypeInteger) _valueField->setKeyboardType(TKKeyboardTypeNumberPad);
    if (_dataEntryType == KZManualDataEntryTypeDecimal) _valueField->setKeyboardType(TKKeyboardTypeDecimalPad);
    _valueField->setFont(bodyFont());

    _displayNameLabel = std::make_shared<TKLabel>();
    _displayNameLabel->setText(displayName);
    _displayNameLabel->setTextColor(TKColor::lightGrayColor());
    _displayNameLabel->setFont(bodyFont());

    _unitLabel = std::make_shared<TKLabel>();
    _unitLabel->setText(unitName.value_or(""));
    _unitLabel->setFont(bodyFont());

    for (const auto& view : std::vector<std::shared_ptr<TKView>>{_valueField, _displayNameLabel, _unitLabel}) {
        // Otherwise the autoresizing masks would become constraints of their own and conflict with
        // those from _setupConstraints.
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
        contentView()->addSubview(view);
    }
}

void KZManualDataEntryTableViewCell::_setupConstraints()
{
    // The keys must match the names in the format strings. The vertical layout is set once; the
    // horizontal one depends on the text widths and is rebuilt separately.
    const std::map<std::string, std::shared_ptr<TKView>> views{
        {"_valueField", _valueField}, {"_displayNameLabel", _displayNameLabel}, {"_unitLabel", _unitLabel}};
    for (const char* format :
        {"V:|-10-[_displayNameLabel]-10-|", "V:|-10-[_valueField]-10-|", "V:|-10-[_unitLabel]-10-|"}) {
        qs_addConstraintsWithFormat(contentView(), format, 0, views);
    }
    _updateDisplayNameLabelConstraints();
}

void KZManualDataEntryTableViewCell::_updateDisplayNameLabelConstraints()
{
    // The old set goes first, because two different fixed widths for the same label would
    // conflict. On the first call the list is empty.
    for (const auto& constraint : _displayNameLabelConstraints) contentView()->removeConstraint(constraint);
    const std::map<std::string, std::shared_ptr<TKView>> views{
        {"_valueField", _valueField}, {"_displayNameLabel", _displayNameLabel}, {"_unitLabel", _unitLabel}};
    // Rounded up so that the label is not cut off: a measured width of 71.2 becomes 72.
    std::map<std::string, double> metrics{
        {"displayNameLabelWidth", std::ceil(_displayNameLabel->sizeThatFits({TKFloatMax, TKFloatMax}).width)}};
    // Without a unit the field runs up to the right-hand margin, with no gap of 3 left for an
    // empty label.
    if (!_unitLabel->text().empty()) {
        metrics["unitLabelWidth"] = std::ceil(_unitLabel->sizeThatFits({TKFloatMax, TKFloatMax}).width);
        _displayNameLabelConstraints = qs_addConstraintsWithFormat(contentView(),
            "H:|-15-[_displayNameLabel(displayNameLabelWidth)]-[_valueField]-3-[_unitLabel(unitLabelWidth)]-15-|", 0,
            views, metrics);
    } else {
        _displayNameLabelConstraints = qs_addConstraintsWithFormat(
            contentView(), "H:|-15-[_displayNameLabel(displayNameLabelWidth)]-[_valueField]-15-|", 0, views, metrics);
    }
    setNeedsLayout();
}

void KZManualDataEntryTableViewCell::_valueFieldDidChange()
{
    // The cleaned text is written back first, so the field and the delegate get the same value.
    // The delegate is held weakly and may be gone.
    _valueField->setText(_sanitizedTextFieldText(_valueField->text()));
    if (auto delegate = _delegate.lock()) delegate->valueDidChangeToValue(*this, _valueField->text());
}

std::string KZManualDataEntryTableViewCell::_sanitizedTextFieldText(const std::string& text)
{
    // Other types pass through untouched; they also have no _integerNumberFormatter, which the
    // parsing below dereferences.
    if (_dataEntryType != KZManualDataEntryTypeInteger && _dataEntryType != KZManualDataEntryTypeDecimal) return text;
    // Deleting everything is a valid edit. Without this case the empty text would fail to parse
    // and the deleted number would come back.
    if (text.empty()) {
        _lastValidSanitizedText.clear();
        return _lastValidSanitizedText;
    }
    // An empty result means the text was refused. If "12" was accepted and "12x" does not parse,
    // the field returns to "12".
    if (auto cleaned = _removeDecimalSeparatorsFromText(text); !cleaned.empty()) _lastValidSanitizedText = cleaned;
    return _lastValidSanitizedText;
}

std::string KZManualDataEntryTableViewCell::_removeDecimalSeparatorsFromText(const std::string& text) const
{
    const auto& formatter = *_integerNumberFormatter;
    // The parser wants digits on both sides of the separator; a number being typed may have
    // none yet on one side ("12." or ",5").
    auto parses = [&](const std::string& whole, const std::string& fraction) -> std::optional<double> {
        if (whole.empty() && fraction.empty()) return std::nullopt;
        // Fills in the missing side before parsing. With "," as separator, ",5" is tried as "0,5",
        // "-,5" as "-0,5" and "12," as "12"; a lone separator has been turned down above.
        std::string candidate = (whole.empty() || whole == "-" ? whole + "0" : whole)
            + (fraction.empty() ? "" : _decimalSeparator + fraction);
        // Only plain digits may follow the separator, whatever else the formatter might accept
        // there.
        if (fraction.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        return formatter.numberFromString(candidate);
    };
    // Searching for an empty separator would match at position 0, so it is treated as not found.
    const size_t first = _decimalSeparator.empty() ? std::string::npos : text.find(_decimalSeparator);
    if (first == std::string::npos) {
        return formatter.numberFromString(text) ? text : std::string();
    }
    const std::string whole = text.substr(0, first);
    std::string fraction = text.substr(first + _decimalSeparator.size());
    // Everything from a second separator on is dropped: "1.2.3" splits into "1" and "2.3", the
    // latter is cut to "2", and a decimal field shows "1.2".
    if (const size_t second = fraction.find(_decimalSeparator); second != std::string::npos) fraction.resize(second);
    const auto number = parses(whole, fraction);
    if (!number) return {};
    // The separator disappears as soon as it is typed in a whole-number field: "12." parses as 12
    // and is written back as "12".
    if (_dataEntryType == KZManualDataEntryTypeInteger) return formatter.stringFromNumber(*number);
    // Put together from the text and not from the parsed number, so "12." keeps its separator
    // while the next digit is typed and "1.50" keeps its zero.
    return whole + _decimalSeparator + fraction;
}

void KZManualDataEntryTableViewCell::_localeDidChange(const BSNotification&)
{
    // A number typed with the old separator could be refused or read differently under the new
    // one, so the field and the remembered text start empty.
    _valueField->setText("");
    _lastValidSanitizedText.clear();
    _updateDecimalSeparator();
    // Parsing follows the new locale as the separator does.
    if (_integerNumberFormatter) _integerNumberFormatter = makeIntegerNumberFormatter();
}

void KZManualDataEntryTableViewCell::_updateDecimalSeparator()
{
    BSNumberFormatter formatter;
    formatter.setLocale(BSLocale::currentLocale());
    _decimalSeparator = formatter.decimalSeparator();
}
