/*
 * Measures and draws plain or attributed text through Pango. _effectiveText turns either kind into
 * one attributed string, which measuring, drawing and the baseline queries all start from. Sizes
 * and baselines are cached, and setters that can change them must clear those caches, mostly
 * through _textChanged. Drawing and both baseline offsets take their vertical position from
 * textRectForBounds, so they agree on where the text sits.
 */
#include "TKLabel.h"

#include "TKDrawingSupport.h"

#include <cmath>

namespace {

bool isTruncating(TKLineBreakMode mode)
{
    return mode == TKLineBreakByTruncatingHead || mode == TKLineBreakByTruncatingMiddle
        || mode == TKLineBreakByTruncatingTail;
}

// Height of the first `lines` lines of a layout (all when 0) and the baseline of the last of them.
void lineMetrics(PangoLayout* layout, int64_t lines, double* height, double* lastBaseline, double* width)
{
    // Height is the bottom edge of the last counted line, not a sum, so gaps between lines are
    // included. Pango counts in units of PANGO_SCALE, 1024 to a point: 20480 is 20. The iterator
    // advances only while another line is wanted, and outputs passed as null are skipped.
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    int count = 0;
    double h = 0, baseline = 0, w = 0;
    do {
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(iter, nullptr, &logical);
        h = static_cast<double>(logical.y + logical.height) / PANGO_SCALE;
        baseline = static_cast<double>(pango_layout_iter_get_baseline(iter)) / PANGO_SCALE;
        w = std::max(w, static_cast<double>(logical.x + logical.width) / PANGO_SCALE);
        ++count;
    } while ((lines <= 0 || count < lines) && pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    if (height) *height = h;
    if (lastBaseline) *lastBaseline = baseline;
    if (width) *width = w;
}

} // namespace

TKLabel::TKLabel(const TKRect& frame)
    : TKView(frame)
{
    // The font must not be null, because other methods dereference it; setFont swaps null for the
    // system font for the same reason.
    _font = TKFont::systemFontOfSize(TKFont::systemFontSize());
    _textColor = TKColor::blackColor();
    setUserInteractionEnabled(false);
}

std::string TKLabel::text() const { return _attributedText ? _attributedText->string() : _text; }

void TKLabel::setText(const std::string& text)
{
    // The same plain text again changes nothing and keeps the measurements.
    if (!_attributedText && text == _text) return;
    _attributedText.reset();
    _text = text;
    _textChanged();
}

std::shared_ptr<TKAttributedString> TKLabel::attributedText() const
{
    if (_attributedText) return _attributedText;
    if (_text.empty()) return nullptr;
    return std::make_shared<TKAttributedString>(_effectiveText());
}

void TKLabel::setAttributedText(const std::shared_ptr<TKAttributedString>& text)
{
    // Copied, so later edits to the caller's string do not change the label without its caches
    // being cleared.
    _attributedText = text ? std::make_shared<TKAttributedString>(*text) : nullptr;
    _text = text ? text->string() : std::string();
    _textChanged();
}

void TKLabel::setFont(TKFontRef font)
{
    if (!font) font = TKFont::systemFontOfSize(TKFont::systemFontSize());
    if (font == _font) return;
    _font = std::move(font);
    _textChanged();
}

void TKLabel::setTextColor(TKColorRef color)
{
    _textColor = color ? std::move(color) : TKColor::blackColor();
    // Colour does not affect size, so the measurements stay.
    setNeedsDisplay();
}

void TKLabel::setTextAlignment(TKTextAlignment alignment)
{
    if (alignment == _alignment) return;
    _alignment = alignment;
    // A plain text's alignment goes into its measured layout.
    _measurements = {};
    setNeedsDisplay();
}

void TKLabel::setNumberOfLines(int64_t lines)
{
    // Zero means no limit, and negative counts are treated as that.
    _numberOfLines = std::max<int64_t>(0, lines);
    _textChanged();
}

void TKLabel::setLineBreakMode(TKLineBreakMode mode)
{
    _lineBreakMode = mode;
    _textChanged();
}

// The caches go first, so that a size requested during the invalidation is measured from the new
// text.
void TKLabel::_textChanged()
{
    _measurements = {};
    _lastBaseline = {};
    _firstBaseline.reset();
    _invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

// The font scale is applied run by run, which keeps the proportions between runs of different
// sizes.
TKAttributedString TKLabel::_effectiveText(double fontScale) const
{
    TKAttributedString result;
    if (_attributedText) {
        result = *_attributedText;
        // Runs without their own font or colour take the label's.
        TKAttributedString filled;
        for (auto run : result.runs()) {
            if (!run.attributes.font) run.attributes.font = _font;
            if (!run.attributes.foregroundColor) run.attributes.foregroundColor = _textColor;
            if (fontScale != 1.0)
                run.attributes.font = run.attributes.font->fontWithSize(run.attributes.font->pointSize() * fontScale);
            // An attachment has to be added again as one, or it would be reduced to its text.
            if (run.attachment)
                filled.appendAttachment(*run.attachment, run.attributes);
            else
                filled.appendString(run.text, run.attributes);
        }
        result = filled;
    } else if (!_text.empty()) {
        TKTextAttributes attributes(
            fontScale == 1.0 ? _font : _font->fontWithSize(_font->pointSize() * fontScale), _textColor);
        result.appendString(_text, attributes);
    }
    // Comes last so that grey also replaces colours set on single runs.
    if (!_enabled) result.setForegroundColor(TKColor::systemGrayColor());
    return result;
}

// The width limit applies unless it is around TKFloatMax, which stands for unlimited. Sizes are
// rounded up, so a view given exactly this size does not cut or wrap the text: 20.2 becomes 21.
TKSize TKLabel::_measure(const TKAttributedString& text, double width, int64_t lines) const
{
    if (text.length() == 0) return TKSizeZero;
    TKTextAlignment alignment = _attributedText ? text.paragraphStyle().alignment : _alignment;
    PangoLayout* layout = TKPangoCreateLayout(text, nullptr, lines == 1 && !isTruncating(_lineBreakMode) ? -1 : width,
        static_cast<int>(lines), _lineBreakMode, alignment);
    if (lines == 1 && width < TKFloatMax / 2) {
        // The cap keeps the product within int: 1e6 * 1024 is about 1.02e9, below 2^31.
        pango_layout_set_width(layout, static_cast<int>(std::min(width, 1e6) * PANGO_SCALE));
        TKPangoConfigureSingleLine(layout, _lineBreakMode);
    }
    double height = 0, width_ = 0;
    lineMetrics(layout, lines, &height, nullptr, &width_);
    int w = 0, h = 0;
    pango_layout_get_size(layout, &w, &h);
    g_object_unref(layout);
    double measuredWidth = std::min(width_, static_cast<double>(w) / PANGO_SCALE);
    if (width < TKFloatMax / 2) measuredWidth = std::min(measuredWidth, width);
    return {std::ceil(measuredWidth), std::ceil(height)};
}

// A small ring of recent results, matched on exact width and line count. A miss overwrites the
// slot that was filled longest ago.
TKSize TKLabel::_measured(double width, int64_t lines) const
{
    for (const Measurement& each : _measurements) {
        if (each.width == width && each.lines == lines) return each.size;
    }
    const TKSize size = _measure(_effectiveText(), width, lines);
    _measurements[_nextMeasurement] = {width, lines, size};
    _nextMeasurement = (_nextMeasurement + 1) % _measurements.size();
    return size;
}

TKSize TKLabel::sizeThatFits(TKSize size) const
{
    // A width of zero or less asks for the natural width.
    double width = size.width > 0 ? size.width : TKFloatMax;
    TKSize result = _measured(width, _numberOfLines);
    // Text 60 high offered 50 reports 50; a single line keeps its full height.
    if (size.height > 0 && size.height < TKFloatMax / 2 && _numberOfLines != 1)
        result.height = std::min(result.height, size.height);
    return result;
}

TKSize TKLabel::intrinsicContentSize() const
{
    double width = _preferredMaxLayoutWidth > 0 ? _preferredMaxLayoutWidth : TKFloatMax;
    return _measured(width, _numberOfLines);
}

TKRect TKLabel::textRectForBounds(const TKRect& bounds, int64_t numberOfLines) const
{
    TKSize size = _measured(bounds.size.width, numberOfLines);
    size.height = std::min(size.height, bounds.size.height);
    // Centres vertically on a whole point: text 21 high in 50 starts at floor(14.5) = 14. The full
    // width is kept, leaving horizontal alignment to the layout.
    double y = bounds.origin.y + std::floor((bounds.size.height - size.height) / 2);
    return {{bounds.origin.x, y}, {bounds.size.width, size.height}};
}

void TKLabel::drawTextInRect(const TKRect& rect)
{
    TKGraphicsContext* ctx = TKGraphicsGetCurrentContext();
    if (!ctx) return;
    double scale = 1.0;
    TKAttributedString text = _effectiveText();
    if (text.length() == 0) return;
    if (_adjustsFontSize && _numberOfLines == 1 && _minimumScaleFactor > 0) {
        double natural = text.size().width;
        if (natural > rect.size.width && natural > 0) {
            // Text 200 wide in 150 shrinks by 0.75. With a minimum of 0.8 it stays at 0.8, and the
            // line break mode deals with what still does not fit.
            scale = std::max(_minimumScaleFactor, rect.size.width / natural);
            text = _effectiveText(scale);
        }
    }
    TKTextAlignment alignment = _attributedText ? text.paragraphStyle().alignment : _alignment;
    PangoLayout* layout = TKPangoCreateLayout(
        text, TKPangoDrawingContext(), rect.size.width, static_cast<int>(_numberOfLines), _lineBreakMode, alignment);
    if (_numberOfLines == 1) TKPangoConfigureSingleLine(layout, _lineBreakMode);
    cairo_t* cr = ctx->_cairoContext();
    cairo_save(cr);
    cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    // Clipping also clears the current path, so the move to the text's origin has to follow it.
    // The save and restore confine the clip and the blend mode to this text.
    cairo_clip(cr);
    ctx->_applyBlendMode();
    cairo_move_to(cr, rect.origin.x, rect.origin.y);
    TKPangoDrawLayout(cr, layout, text);
    cairo_restore(cr);
    g_object_unref(layout);
}

void TKLabel::drawRect(const TKRect&)
{
    TKRect b = bounds();
    drawTextInRect(textRectForBounds(b, _numberOfLines));
}

double TKLabel::_firstBaselineOffsetFromTop() const
{
    TKAttributedString text = _effectiveText();
    TKFont* font = _font.get();
    // With no text, this is the baseline of an imagined centred line, given a negative descender:
    // height 40, ascender 15 and descender -5 give 25.
    if (text.length() == 0) return (bounds().size.height + font->ascender() + font->descender()) / 2;
    TKRect rect = textRectForBounds(bounds(), _numberOfLines);
    // Laid out as one line without a width, so the value does not depend on the bounds and needs
    // no key. The position of the rectangle is added fresh each time.
    if (!_firstBaseline) {
        PangoLayout* layout = TKPangoCreateLayout(text, nullptr, -1, 1, _lineBreakMode, TKTextAlignmentLeft);
        _firstBaseline = TKPangoFirstBaseline(layout);
        g_object_unref(layout);
    }
    return rect.origin.y - bounds().origin.y + *_firstBaseline;
}

double TKLabel::_baselineOffsetFromBottom() const
{
    TKAttributedString text = _effectiveText();
    TKRect b = bounds();
    // Keeps the two offsets adding up to the height for an empty label too.
    if (text.length() == 0) return b.size.height - _firstBaselineOffsetFromTop();
    TKRect rect = textRectForBounds(b, _numberOfLines);
    // Wrapping moves the last line, so this cache is keyed by width and line count. The entry
    // reuses the measurement type and holds the baseline in its height.
    if (_lastBaseline.width != b.size.width || _lastBaseline.lines != _numberOfLines) {
        PangoLayout* layout = TKPangoCreateLayout(
            text, nullptr, b.size.width, static_cast<int>(_numberOfLines), _lineBreakMode, TKTextAlignmentLeft);
        double height = 0, baseline = 0;
        lineMetrics(layout, _numberOfLines, &height, &baseline, nullptr);
        g_object_unref(layout);
        _lastBaseline = {b.size.width, _numberOfLines, {0, baseline}};
    }
    double lastBaseline = _lastBaseline.size.height;
    // The last line that fits in the text rectangle.
    if (lastBaseline > rect.size.height) lastBaseline = std::min(lastBaseline, rect.size.height);
    // Bounds 50 high from 0, a rectangle at 14 and a last baseline at 16 give 50 - 30 = 20.
    return (b.origin.y + b.size.height) - (rect.origin.y + lastBaseline);
}
