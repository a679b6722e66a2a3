#include "TKTextField.h"

#include "TKAttributedString.h"

#include <algorithm>

TKTextField::TKTextField(const TKRect& frame)
    : TKControl(frame)
{
    _font = TKFont::systemFontOfSize(17);
    _textColor = TKColor::blackColor();
}

// Typing, the return key and the input view are in TKTextInput.cpp.

bool TKTextField::_handleTap(TKPoint point)
{
    if (!isEnabled()) return true;
    becomeFirstResponder();
    return TKControl::_handleTap(point);
}

TKSize TKTextField::sizeThatFits(TKSize size) const
{
    double w = size.width < TKFloatMax / 2 ? size.width : 200;
    return {w, std::ceil(_font->lineHeight() + 10)};
}

TKTextAttributes TKTextField::_shownAttributes() const
{
    TKTextAttributes attributes(_font, _text.empty() ? TKColor::colorWithWhite(0.7, 1) : _textColor);
    TKParagraphStyle paragraph;
    paragraph.alignment = _alignment;
    attributes.paragraphStyle = paragraph;
    return attributes;
}

std::string TKTextField::_shownText() const
{
    const std::string shown = _text.empty() ? _placeholder : (_secure ? std::string(_text.size(), '*') : _text);
    // A text too long for the field ends in an ellipsis after a whole word, except while it is
    // typed in.
    return _editing ? shown : TKStringTruncatedAtWord(shown, _shownAttributes(), bounds().size.width - 12);
}

void TKTextField::drawRect(const TKRect&)
{
    TKGraphicsContext* ctx = TKGraphicsGetCurrentContext();
    if (!ctx) return;
    TKRect b = bounds();
    if (_borderStyle != TKTextBorderStyleNone) {
        ctx->setFillColor(TKColor::whiteColor());
        ctx->setStrokeColor(TKColor::colorWithWhite(0.8, 1));
        ctx->setLineWidth(1);
        ctx->beginPath();
        ctx->addRoundedRect(TKRectInset(b, 0.5, 0.5), _borderStyle == TKTextBorderStyleRoundedRect ? 5 : 0);
        ctx->drawPath(TKPathFillStroke);
    }
    TKAttributedString text(_shownText(), _shownAttributes());
    TKSize s = text.size();
    text.drawInRect({{6, (b.size.height - s.height) / 2}, {b.size.width - 12, s.height}});
    if (!_editing) return;
    // The caret at the end of the typed text: a field being typed in shows that it is.
    const double typedWidth = _text.empty() ? 0 : std::min(s.width, b.size.width - 12);
    double x = 6 + typedWidth;
    if (_alignment == TKTextAlignmentRight) x = b.size.width - 6;
    if (_alignment == TKTextAlignmentCenter) x = (b.size.width + typedWidth) / 2;
    const double height = _font->lineHeight();
    ctx->setFillColor(tintColor() ? tintColor() : TKColor::systemBlueColor());
    ctx->fillRect({{std::min(x, b.size.width - 2), (b.size.height - height) / 2}, {2, height}});
}
