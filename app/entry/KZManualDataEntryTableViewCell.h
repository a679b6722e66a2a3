/*
 * Shows one named value in a table row and lets it be edited by keyboard or picker, depending on
 * the entry type fixed at creation. An edit in the text field is cleaned for the numeric types and
 * then passed to the delegate, while a value set by code goes straight into the field. The cell
 * keeps a decimal separator and the last valid text between edits, and it listens for locale
 * changes because that separator depends on the locale.
 */
#pragma once

#include "BSNotificationCenter.h"
#include "QSDataUnit.h"
#include "TKTableViewCell.h"
#include "TKTextField.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class BSNumberFormatter;
// Declared early because the delegate interface below names the cell before the class is defined.
class KZManualDataEntryTableViewCell;
class TKLabel;
class TKLayoutConstraint;

// Which keyboard or picker edits a manual-entry cell and how typed text is cleaned.
enum KZManualDataEntryType : uint64_t {
    KZManualDataEntryTypeNotEditable = 0,
    KZManualDataEntryTypeInteger = 1,
    KZManualDataEntryTypeDecimal = 2,
    KZManualDataEntryTypePicker = 3,
};

// Implemented by whoever owns the cell's value. The cell holds it weakly, so something else must
// keep the delegate alive.
class KZManualDataEntryTableViewCellDelegate {
public:
    virtual ~KZManualDataEntryTableViewCellDelegate() = default;
    // After every edit, with the cleaned text.
    virtual void valueDidChangeToValue(KZManualDataEntryTableViewCell& cell, const std::string& value) = 0;
};

// One entry row: a grey name, the value right-aligned, an optional unit text. Numeric fields only
// ever hold a number the owning item can parse.
class KZManualDataEntryTableViewCell : public TKTableViewCell, public TKTextFieldDelegate {
public:
    // initWithDisplayName:unitName:dataEntryType: (the cell builds its views, so it is made shared).
    [[nodiscard]] static std::shared_ptr<KZManualDataEntryTableViewCell> create(const std::string& displayName,
        const std::optional<std::string>& unitName, KZManualDataEntryType dataEntryType);
    // Defined in the source file because BSNumberFormatter is only declared here, and the
    // unique_ptr that owns it needs the complete type to delete it.
    ~KZManualDataEntryTableViewCell() override;

    [[nodiscard]] KZManualDataEntryType dataEntryType() const { return _dataEntryType; }
    [[nodiscard]] std::string displayName() const;
    void setDisplayName(const std::string& displayName);
    // Read and written unchanged: neither cleaned nor reported.
    [[nodiscard]] std::string value() const;
    // As no report follows, a delegate can call this from valueDidChangeToValue without being
    // called again, but code that sets a value must update its own state itself.
    void setValue(const std::string& value);
    void beginEditing();
    void endEditing();
    [[nodiscard]] std::shared_ptr<TKView> inputView() const;
    void setInputView(const std::shared_ptr<TKView>& inputView);
    [[nodiscard]] bool shouldHighlightWhenEditing() const { return _shouldHighlightWhenEditing; }
    void setShouldHighlightWhenEditing(bool highlight) { _shouldHighlightWhenEditing = highlight; }
    // Null when no delegate was set or when it has since been destroyed, so test the result before
    // use.
    [[nodiscard]] std::shared_ptr<KZManualDataEntryTableViewCellDelegate> delegate() const { return _delegate.lock(); }
    // Stored as a weak pointer, so an owner that holds the cell and is also its delegate forms no
    // reference cycle.
    void setDelegate(const std::shared_ptr<KZManualDataEntryTableViewCellDelegate>& delegate) { _delegate = delegate; }
    [[nodiscard]] const QSDataUnitRef& dataUnit() const { return _dataUnit; }
    void setDataUnit(QSDataUnitRef dataUnit) { _dataUnit = std::move(dataUnit); }
    [[nodiscard]] TKFontRef bodyFont();

    // The const covers the pointer and not the field, so callers can still change the text field
    // through it.
    [[nodiscard]] const std::shared_ptr<TKTextField>& valueField() const { return _valueField; }
    [[nodiscard]] const std::shared_ptr<TKLabel>& unitLabel() const { return _unitLabel; }
    [[nodiscard]] const std::vector<std::shared_ptr<TKLayoutConstraint>>& displayNameLabelConstraints() const
    {
        return _displayNameLabelConstraints;
    }
    // Types 1 and 2 only.
    [[nodiscard]] const BSNumberFormatter* integerNumberFormatter() const { return _integerNumberFormatter.get(); }
    [[nodiscard]] const std::string& lastValidSanitizedText() const { return _lastValidSanitizedText; }

    bool textFieldShouldBeginEditing(TKTextField& textField) override;
    void textFieldDidBeginEditing(TKTextField& textField) override;
    void textFieldDidEndEditing(TKTextField& textField) override;
    [[nodiscard]] TKSize sizeThatFits(TKSize size) const override;

    // What the field shows after an edit of type 1 or 2 turned it into `text`.
    [[nodiscard]] std::string _sanitizedTextFieldText(const std::string& text);
    // Needed because the separator is kept in a member and would otherwise stay that of the
    // earlier locale.
    void _localeDidChange(const BSNotification& notification);

    // Public, but it takes neither name nor unit; use create, which supplies both and returns the
    // cell already shared.
    KZManualDataEntryTableViewCell(KZManualDataEntryType dataEntryType);

private:
    void _setupUIWithDisplayName(const std::string& displayName, const std::optional<std::string>& unitName);
    void _setupConstraints();
    void _updateDisplayNameLabelConstraints();
    void _valueFieldDidChange();
    // Returns a new string and leaves both the field and the cell as they are.
    [[nodiscard]] std::string _removeDecimalSeparatorsFromText(const std::string& text) const;
    void _updateDecimalSeparator();

    KZManualDataEntryType _dataEntryType;
    std::shared_ptr<TKTextField> _valueField;
    std::string _decimalSeparator;
    std::shared_ptr<TKLabel> _displayNameLabel;
    std::shared_ptr<TKLabel> _unitLabel;
    std::vector<std::shared_ptr<TKLayoutConstraint>> _displayNameLabelConstraints;
    // Null for types 0 and 3, so code shared by all types must check it first.
    std::unique_ptr<BSNumberFormatter> _integerNumberFormatter;
    std::string _lastValidSanitizedText;
    bool _shouldHighlightWhenEditing = false;
    QSDataUnitRef _dataUnit;
    std::weak_ptr<KZManualDataEntryTableViewCellDelegate> _delegate;
    TKFontRef _bodyFont;
    // Starts at 0, before any observer token has been stored.
    BSNotificationObserverToken _localeObserver = 0;
};

using KZManualDataEntryTableViewCellRef = std::shared_ptr<KZManualDataEntryTableViewCell>;
