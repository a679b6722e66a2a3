#include "TKTextField.h"

#include "TKAttributedString.h"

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
    bool placeholder = _text.empty();
    std::string shown = placeholder ? _placeholder : (_secure ? std::string(_text.size(), '*') : _text);
    TKTextAttributes attributes(_font, placeholder ? TKColor::colorWithWhite(0.7, 1) : _textColor);
    TKParagraphStyle paragraph;
    paragraph.alignment = _alignment;
    attributes.paragraphStyle = paragraph;
    TKAttributedString text(shown, attributes);
    TKSize s = text.size();
    text.drawInRect({{6, (b.size.height - s.height) / 2}, {b.size.width - 12, s.height}});
}
