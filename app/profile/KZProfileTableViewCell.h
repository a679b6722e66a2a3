/*
 * Draws a name and value pair and lets the value be edited through a view supplied from outside.
 * The base cell shows its value in a text field but leaves changes to the input view, which
 * follows first-responder status; the editable subclass takes typing in that field instead. Owners
 * set the texts, the input view and a clear action, then drive the cell through setEditing and the
 * responder calls.
 */
#pragma once

#include "TKColor.h"
#include "TKTableViewCell.h"
#include "TKTextField.h"

#include <functional>
#include <memory>
#include <string>

class TKButton;
class TKLabel;

// One fact of the profile: its name on one side, its value on the other. The value changes
// through the cell's input view (a picker), which shows while the cell is first responder.
class KZProfileTableViewCell : public TKTableViewCell, public TKTextFieldDelegate {
public:
    // A static function cannot be overridden: the class named in the call decides which kind of
    // cell is made, so text rows must go through the editable class.
    [[nodiscard]] static std::shared_ptr<KZProfileTableViewCell> create(
        TKTableViewCellStyle style, const std::string& reuseIdentifier);
    KZProfileTableViewCell(TKTableViewCellStyle style, std::string reuseIdentifier);
    ~KZProfileTableViewCell() override;

    [[nodiscard]] const std::string& displayName() const { return _displayName; }
    void setDisplayName(const std::string& displayName);
    [[nodiscard]] const std::string& displayValue() const { return _displayValue; }
    void setDisplayValue(const std::string& displayValue);
    [[nodiscard]] bool shouldUseSelectedColorForDisplayValue() const { return _shouldUseSelectedColorForDisplayValue; }
    void setShouldUseSelectedColorForDisplayValue(bool selected);
    [[nodiscard]] bool shouldDisplayClearButtonDuringEditing() const { return _shouldDisplayClearButtonDuringEditing; }
    void setShouldDisplayClearButtonDuringEditing(bool display);
    // One action for a tap on the clear button; removing forgets it.
    void addClearButtonTarget(std::function<void()> action);
    void removeClearButtonTarget();

    [[nodiscard]] const std::shared_ptr<TKView>& inputView() const { return _inputView; }
    // Merely stores the view. Replacing it while the old one is on screen does not swap them here.
    void setInputView(const std::shared_ptr<TKView>& inputView) { _inputView = inputView; }
    [[nodiscard]] const std::shared_ptr<TKView>& inputAccessoryView() const { return _inputAccessoryView; }
    void setInputAccessoryView(const std::shared_ptr<TKView>& view) { _inputAccessoryView = view; }

    [[nodiscard]] const std::shared_ptr<TKLabel>& displayNameLabel() const { return _displayNameLabel; }
    [[nodiscard]] const std::shared_ptr<TKTextField>& displayValueTextField() const { return _displayValueTextField; }
    [[nodiscard]] const std::shared_ptr<TKButton>& clearButton() const { return _clearButton; }
    [[nodiscard]] const TKColorRef& normalDisplayValueColor() const { return _normalDisplayValueColor; }
    [[nodiscard]] const TKColorRef& selectedDisplayValueColor() const { return _selectedDisplayValueColor; }

    void setEditing(bool editing, bool animated = false) override;
    // True even with no input view set, so code that shows the input view has to allow for a null
    // one.
    bool canBecomeFirstResponder() const override { return true; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    // The field's delegate is the cell itself, so this answer decides whether a tap in the value
    // starts typing; the editable subclass gives its own.
    bool textFieldShouldBeginEditing(TKTextField& textField) override;
    void layoutSubviews() override;

protected:
    // Virtual, yet a call from the base constructor would reach this version and not the
    // subclass's. Set-up that must include the override has to run once the object is complete,
    // for example from create.
    virtual void _setupUI();
    void _updateClearButtonState();

private:
    void _showInputView(bool show);

    std::shared_ptr<TKLabel> _displayNameLabel;
    std::shared_ptr<TKButton> _clearButton;
    TKColorRef _normalDisplayValueColor;
    TKColorRef _selectedDisplayValueColor;
    bool _shouldUseSelectedColorForDisplayValue = false;
    bool _shouldDisplayClearButtonDuringEditing = false;
    std::string _displayName;
    std::string _displayValue;
    std::shared_ptr<TKView> _inputView;
    std::shared_ptr<TKView> _inputAccessoryView;
    std::shared_ptr<TKTextField> _displayValueTextField;
    // Empty until a target is added and again after removal; calling an empty std::function
    // throws, so test it first.
    std::function<void()> _clearAction;
};

// The variant whose value is free text (first and last name), typed into its field.
class KZProfileEditableTableViewCell final : public KZProfileTableViewCell {
public:
    [[nodiscard]] static std::shared_ptr<KZProfileEditableTableViewCell> create(
        TKTableViewCellStyle style, const std::string& reuseIdentifier);
    using KZProfileTableViewCell::KZProfileTableViewCell;

    bool becomeFirstResponder() override;
    bool textFieldShouldBeginEditing(TKTextField& textField) override;
    // Overridden here because typed text has to be taken from the field, whereas the base cell
    // receives its value through setDisplayValue.
    void textFieldDidEndEditing(TKTextField& textField) override;

protected:
    void _setupUI() override;

private:
    void _textFieldDidChange();
};
