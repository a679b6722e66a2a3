#pragma once

#include "TKControl.h"
#include "TKFont.h"

#include <string>

enum TKTextBorderStyle : int64_t {
    TKTextBorderStyleNone = 0,
    TKTextBorderStyleLine = 1,
    TKTextBorderStyleBezel = 2,
    TKTextBorderStyleRoundedRect = 3,
};

// One line of editable text. A tap makes it first responder; typed text (the driver's `type`)
// goes to the first responder and sends editing-changed.
class TKTextField : public TKControl {
public:
    explicit TKTextField(const TKRect& frame = TKRectZero);

    [[nodiscard]] const std::string& text() const { return _text; }
    void setText(const std::string& text) { _text = text; setNeedsDisplay(); }
    [[nodiscard]] const std::string& placeholder() const { return _placeholder; }
    void setPlaceholder(const std::string& placeholder) { _placeholder = placeholder; setNeedsDisplay(); }
    [[nodiscard]] bool isSecureTextEntry() const { return _secure; }
    void setSecureTextEntry(bool secure) { _secure = secure; setNeedsDisplay(); }
    [[nodiscard]] const TKFontRef& font() const { return _font; }
    void setFont(TKFontRef font) { _font = std::move(font); setNeedsDisplay(); }
    [[nodiscard]] const TKColorRef& textColor() const { return _textColor; }
    void setTextColor(TKColorRef color) { _textColor = std::move(color); setNeedsDisplay(); }
    [[nodiscard]] TKTextBorderStyle borderStyle() const { return _borderStyle; }
    void setBorderStyle(TKTextBorderStyle style) { _borderStyle = style; setNeedsDisplay(); }

    bool canBecomeFirstResponder() const override { return isEnabled(); }
    void insertText(const std::string_view& text) override;
    bool _handleTap(TKPoint point) override;
    [[nodiscard]] TKSize sizeThatFits(TKSize size) const override;
    void drawRect(const TKRect& rect) override;
    [[nodiscard]] std::string _visibleText() const override { return _text.empty() ? _placeholder : _text; }

protected:
    [[nodiscard]] bool _drawsContent() const override { return true; }

private:
    std::string _text;
    std::string _placeholder;
    bool _secure = false;
    TKFontRef _font;
    TKColorRef _textColor;
    TKTextBorderStyle _borderStyle = TKTextBorderStyleNone;
};

using TKTextFieldRef = std::shared_ptr<TKTextField>;
