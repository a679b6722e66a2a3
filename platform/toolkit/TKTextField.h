#pragma once

#include "TKAttributedString.h"
#include "TKControl.h"
#include "TKDelegateReference.h"
#include "TKFont.h"

#include <memory>
#include <string>

enum TKTextBorderStyle : int64_t {
    TKTextBorderStyleNone = 0,
    TKTextBorderStyleLine = 1,
    TKTextBorderStyleBezel = 2,
    TKTextBorderStyleRoundedRect = 3,
};

enum TKKeyboardType : int64_t {
    TKKeyboardTypeDefault = 0,
    TKKeyboardTypeASCIICapable = 1,
    TKKeyboardTypeNumbersAndPunctuation = 2,
    TKKeyboardTypeURL = 3,
    TKKeyboardTypeNumberPad = 4,
    TKKeyboardTypePhonePad = 5,
    TKKeyboardTypeNamePhonePad = 6,
    TKKeyboardTypeEmailAddress = 7,
    TKKeyboardTypeDecimalPad = 8,
};

class TKScrollView;
class TKTextField;

class TKTextFieldDelegate {
public:
    virtual ~TKTextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TKTextField&) { return true; }
    virtual void textFieldDidBeginEditing(TKTextField&) { }
    virtual bool textFieldShouldEndEditing(TKTextField&) { return true; }
    virtual void textFieldDidEndEditing(TKTextField&) { }
    // `replacement` is to replace `length` bytes at byte `location` of the text.
    virtual bool shouldChangeCharactersInRange(
        TKTextField&, size_t /*location*/, size_t /*length*/, const std::string& /*replacement*/)
    {
        return true;
    }
    virtual bool textFieldShouldReturn(TKTextField&) { return true; }
    virtual bool textFieldShouldClear(TKTextField&) { return true; }
};

// One line of editable text. A tap makes it first responder (asking the delegate), which
// begins editing and shows its input view, if any, where the keyboard would be; typed text
// (the driver's `type`) goes to the first responder and sends editing-changed. In typed
// text "\b" deletes the character before the caret and "\n" is the return key. The keyboard
// kind is what a keyboard would offer; typed text is taken as a paste would be.
class TKTextField : public TKControl {
public:
    explicit TKTextField(const TKRect& frame = TKRectZero);

    [[nodiscard]] const std::string& text() const { return _text; }
    void setText(const std::string& text)
    {
        _text = text;
        setNeedsDisplay();
    }
    [[nodiscard]] const std::string& placeholder() const { return _placeholder; }
    void setPlaceholder(const std::string& placeholder)
    {
        _placeholder = placeholder;
        setNeedsDisplay();
    }
    [[nodiscard]] bool isSecureTextEntry() const { return _secure; }
    void setSecureTextEntry(bool secure)
    {
        _secure = secure;
        setNeedsDisplay();
    }
    [[nodiscard]] const TKFontRef& font() const { return _font; }
    void setFont(TKFontRef font)
    {
        _font = std::move(font);
        setNeedsDisplay();
    }
    [[nodiscard]] const TKColorRef& textColor() const { return _textColor; }
    void setTextColor(TKColorRef color)
    {
        _textColor = std::move(color);
        setNeedsDisplay();
    }
    [[nodiscard]] TKTextBorderStyle borderStyle() const { return _borderStyle; }
    void setBorderStyle(TKTextBorderStyle style)
    {
        _borderStyle = style;
        setNeedsDisplay();
    }

    [[nodiscard]] std::shared_ptr<TKTextFieldDelegate> delegate() const { return _delegate.lock(); }
    void setDelegate(const std::shared_ptr<TKTextFieldDelegate>& delegate) { _delegate.set(delegate); }
    // For an owner that is the field's delegate and outlives it (a cell holding its field).
    void setUnownedDelegate(TKTextFieldDelegate* delegate) { _delegate.setUnowned(delegate); }
    [[nodiscard]] TKKeyboardType keyboardType() const { return _keyboardType; }
    void setKeyboardType(TKKeyboardType type) { _keyboardType = type; }
    [[nodiscard]] const std::shared_ptr<TKView>& inputView() const { return _inputView; }
    void setInputView(const std::shared_ptr<TKView>& view) { _inputView = view; }
    [[nodiscard]] const std::shared_ptr<TKView>& inputAccessoryView() const { return _inputAccessoryView; }
    void setInputAccessoryView(const std::shared_ptr<TKView>& view) { _inputAccessoryView = view; }
    [[nodiscard]] TKTextAlignment textAlignment() const { return _alignment; }
    void setTextAlignment(TKTextAlignment alignment)
    {
        _alignment = alignment;
        setNeedsDisplay();
    }
    [[nodiscard]] bool adjustsFontSizeToFitWidth() const { return _adjustsFontSize; }
    void setAdjustsFontSizeToFitWidth(bool adjusts)
    {
        _adjustsFontSize = adjusts;
        setNeedsDisplay();
    }
    [[nodiscard]] bool clearsOnBeginEditing() const { return _clearsOnBeginEditing; }
    void setClearsOnBeginEditing(bool clears) { _clearsOnBeginEditing = clears; }
    [[nodiscard]] bool isEditing() const { return _editing; }

    bool canBecomeFirstResponder() const override { return isEnabled(); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void insertText(const std::string_view& text) override;
    bool _handleTap(TKPoint point) override;
    [[nodiscard]] TKSize sizeThatFits(TKSize size) const override;
    void drawRect(const TKRect& rect) override;
    [[nodiscard]] std::string _visibleText() const override { return _text.empty() ? _placeholder : _text; }
    // The one line the field draws: the text (or placeholder), cut to the field's width.
    [[nodiscard]] std::string _shownText() const;

protected:
    [[nodiscard]] bool _drawsContent() const override { return true; }

private:
    void _makeRoomForInputView();
    [[nodiscard]] TKTextAttributes _shownAttributes() const;

    std::string _text;
    std::string _placeholder;
    bool _secure = false;
    TKFontRef _font;
    TKColorRef _textColor;
    TKTextBorderStyle _borderStyle = TKTextBorderStyleNone;
    TKDelegateReference<TKTextFieldDelegate> _delegate;
    TKKeyboardType _keyboardType = TKKeyboardTypeDefault;
    std::shared_ptr<TKView> _inputView;
    std::shared_ptr<TKView> _inputAccessoryView;
    // The scroll view around the field whose bottom the shown input view covers, and the
    // inset added to it so that the rest of its content can scroll clear of the input view.
    std::weak_ptr<TKScrollView> _coveredScrollView;
    double _coveredInset = 0;
    TKTextAlignment _alignment = TKTextAlignmentNatural;
    bool _adjustsFontSize = false;
    bool _clearsOnBeginEditing = false;
    bool _editing = false;
};

using TKTextFieldRef = std::shared_ptr<TKTextField>;
