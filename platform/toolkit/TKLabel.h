#pragma once

#include "TKAttributedString.h"
#include "TKView.h"

#include <array>
#include <memory>
#include <optional>
#include <string>

// Shows text: plain text with one font, colour and alignment, or attributed text. Lines wrap
// at words when `numberOfLines` is not 1; the last line is cut as `lineBreakMode` says.
class TKLabel : public TKView {
public:
    explicit TKLabel(const TKRect& frame = TKRectZero);

    [[nodiscard]] std::string text() const;
    void setText(const std::string& text);
    // The attributed text shown (built from the plain properties when text was set plainly).
    [[nodiscard]] std::shared_ptr<TKAttributedString> attributedText() const;
    void setAttributedText(const std::shared_ptr<TKAttributedString>& text);
    [[nodiscard]] const TKFontRef& font() const { return _font; }
    void setFont(TKFontRef font);
    [[nodiscard]] const TKColorRef& textColor() const { return _textColor; }
    void setTextColor(TKColorRef color);
    [[nodiscard]] TKTextAlignment textAlignment() const { return _alignment; }
    void setTextAlignment(TKTextAlignment alignment);
    [[nodiscard]] int64_t numberOfLines() const { return _numberOfLines; }
    void setNumberOfLines(int64_t lines);
    [[nodiscard]] TKLineBreakMode lineBreakMode() const { return _lineBreakMode; }
    void setLineBreakMode(TKLineBreakMode mode);
    [[nodiscard]] bool adjustsFontSizeToFitWidth() const { return _adjustsFontSize; }
    void setAdjustsFontSizeToFitWidth(bool adjusts)
    {
        _adjustsFontSize = adjusts;
        setNeedsDisplay();
    }
    [[nodiscard]] double minimumScaleFactor() const { return _minimumScaleFactor; }
    void setMinimumScaleFactor(double factor) { _minimumScaleFactor = factor; }
    [[nodiscard]] bool isEnabled() const { return _enabled; }
    void setEnabled(bool enabled)
    {
        _enabled = enabled;
        setNeedsDisplay();
    }
    [[nodiscard]] double preferredMaxLayoutWidth() const { return _preferredMaxLayoutWidth; }
    void setPreferredMaxLayoutWidth(double width) { _preferredMaxLayoutWidth = width; }

    // The text's size laid out in `size` (width limit; the line count limits the height).
    [[nodiscard]] TKSize sizeThatFits(TKSize size) const override;
    [[nodiscard]] TKSize intrinsicContentSize() const override;
    // Where the text is drawn within `bounds` (vertically centred, as tall as the text).
    [[nodiscard]] virtual TKRect textRectForBounds(const TKRect& bounds, int64_t numberOfLines) const;
    virtual void drawTextInRect(const TKRect& rect);

    // Distance from the top of the bounds to the first line's baseline, and from the last
    // line's baseline to the bottom of the bounds (for placing labels by their baselines).
    [[nodiscard]] double _firstBaselineOffsetFromTop() const;
    [[nodiscard]] double _baselineOffsetFromBottom() const;

    void drawRect(const TKRect& rect) override;
    [[nodiscard]] std::string _visibleText() const override { return text(); }

protected:
    [[nodiscard]] bool _drawsContent() const override { return true; }

private:
    [[nodiscard]] TKAttributedString _effectiveText(double fontScale = 1.0) const;
    [[nodiscard]] TKSize _measure(const TKAttributedString& text, double width, int64_t lines) const;
    // The text's size for a width and line count, measured once until the text or how it is
    // laid out changes.
    [[nodiscard]] TKSize _measured(double width, int64_t lines) const;
    void _textChanged();

    // The last measurements (text size, or the last line's baseline, for a width and line
    // count); layouts cost more than drawing them. Two sizes, as a layout pass asks for the
    // size that fits the superview and then for the one in the label's own bounds.
    struct Measurement {
        double width = -1;
        int64_t lines = -1;
        TKSize size{};
    };
    mutable std::array<Measurement, 2> _measurements;
    mutable size_t _nextMeasurement = 0;
    mutable Measurement _lastBaseline; // size.height holds the baseline
    mutable std::optional<double> _firstBaseline;
    std::shared_ptr<TKAttributedString> _attributedText; // set when given attributed text
    std::string _text;
    TKFontRef _font;
    TKColorRef _textColor;
    TKTextAlignment _alignment = TKTextAlignmentNatural;
    int64_t _numberOfLines = 1;
    TKLineBreakMode _lineBreakMode = TKLineBreakByTruncatingTail;
    bool _adjustsFontSize = false;
    double _minimumScaleFactor = 0;
    bool _enabled = true;
    double _preferredMaxLayoutWidth = 0;
};

using TKLabelRef = std::shared_ptr<TKLabel>;
