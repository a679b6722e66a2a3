/*
 * Stores attributed text as one UTF-8 string plus a list of runs, and measures and draws it
 * through Pango and cairo. The run texts joined in order equal the whole string, so the methods
 * find a run by adding up text sizes; positions and lengths are therefore bytes, not characters.
 * Range changes first split runs at the range's ends and then alter whole runs. Measuring and
 * drawing each build a layout for the one call and release it afterwards. The free functions at
 * the end wrap plain text in a temporary attributed string.
 */
#include "TKAttributedString.h"

#include "TKDrawingSupport.h"

namespace {
// Stands in the text for an attachment and takes three bytes, so an attachment moves the offsets
// that follow it by 3.
const char* const kObjectReplacement = "\xEF\xBF\xBC";

// Decides whether appended text can join the last run. Fonts are equal when both are unset or when
// isEqual() says so; a set font never equals an unset one.
bool sameAttributes(const TKTextAttributes& a, const TKTextAttributes& b)
{
    bool fonts = (!a.font && !b.font) || (a.font && b.font && a.font->isEqual(*b.font));
    return fonts && TKColorsEqual(a.foregroundColor, b.foregroundColor) && a.baselineOffset == b.baselineOffset
        && a.kern == b.kern && a.paragraphStyle == b.paragraphStyle;
}

// Pango measures in units of 1/PANGO_SCALE, with PANGO_SCALE being 1024: a width of 51200 becomes
// 50.
TKSize layoutSize(PangoLayout* layout)
{
    int w = 0, h = 0;
    pango_layout_get_size(layout, &w, &h);
    return {static_cast<double>(w) / PANGO_SCALE, static_cast<double>(h) / PANGO_SCALE};
}

// Draws nothing without a current graphics context. The clip, blend mode and source set here last
// only until the matching cairo_restore().
void drawLayout(PangoLayout* layout, TKPoint point, const TKAttributedString& text, const TKRect* clip)
{
    TKGraphicsContext* ctx = TKGraphicsGetCurrentContext();
    if (!ctx) return;
    cairo_t* cr = ctx->_cairoContext();
    cairo_save(cr);
    ctx->_applyBlendMode();
    if (clip) {
        cairo_rectangle(cr, clip->origin.x, clip->origin.y, clip->size.width, clip->size.height);
        cairo_clip(cr);
    }
    double alpha = ctx->_alpha();
    // A translucent text is drawn into a group first and blended once as a whole. Applying the
    // alpha to each glyph would make overlapping parts darker than the rest.
    if (alpha < 1) cairo_push_group(cr);
    cairo_move_to(cr, point.x, point.y);
    TKPangoDrawLayout(cr, layout, text);
    if (alpha < 1) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, alpha);
    }
    cairo_restore(cr);
}
} // namespace

TKAttributedString::TKAttributedString(std::string text, TKTextAttributes attributes)
{
    appendString(text, attributes);
}

std::shared_ptr<TKAttributedString> TKAttributedString::create(std::string text, TKTextAttributes attributes)
{
    return std::make_shared<TKAttributedString>(std::move(text), std::move(attributes));
}

TKAttributedString TKAttributedString::attributedStringWithAttachment(TKTextAttachment attachment)
{
    TKAttributedString s;
    s.appendAttachment(attachment);
    return s;
}

// Empty text adds no run. Text with the attributes of the last run extends that run, so appending
// "a" and then "b" in one font gives the single run "ab". An attachment's run is never extended,
// because it has to hold just its placeholder.
void TKAttributedString::appendString(const std::string& text, const TKTextAttributes& attributes)
{
    if (text.empty()) return;
    _string += text;
    if (!_runs.empty() && !_runs.back().attachment && sameAttributes(_runs.back().attributes, attributes)) {
        _runs.back().text += text;
        return;
    }
    _runs.push_back({text, attributes, std::nullopt});
}

void TKAttributedString::appendAttachment(const TKTextAttachment& attachment, const TKTextAttributes& attributes)
{
    _string += kObjectReplacement;
    _runs.push_back({kObjectReplacement, attributes, attachment});
}

void TKAttributedString::appendAttributedString(const TKAttributedString& other)
{
    for (auto& run : other._runs) {
        if (run.attachment)
            appendAttachment(*run.attachment, run.attributes);
        else
            appendString(run.text, run.attributes);
    }
}

// Makes a run boundary at a byte index. With the runs "Hello" and "World", index 7 lies 2 bytes
// into the second, which becomes "Wo" and "rld" with equal attributes. An index already on a
// boundary, past the end or inside an attachment changes nothing.
void TKAttributedString::_splitAt(size_t index)
{
    size_t offset = 0;
    for (size_t i = 0; i < _runs.size(); ++i) {
        size_t end = offset + _runs[i].text.size();
        if (index > offset && index < end && !_runs[i].attachment) {
            Run tail{_runs[i].text.substr(index - offset), _runs[i].attributes, std::nullopt};
            _runs[i].text.resize(index - offset);
            _runs.insert(_runs.begin() + static_cast<long>(i) + 1, tail);
            return;
        }
        offset = end;
    }
}

// Changes the attributes of the bytes from location up to, but not including, location + length.
// For "Hello World" in one run, location 6 and length 5 give end 11; the split at 6 leaves "Hello
// " and "World", and only the second is changed.
void TKAttributedString::_applyToRange(
    size_t location, size_t length, const std::function<void(TKTextAttributes&)>& change)
{
    // SIZE_MAX means up to the end of the string. It is handled apart because adding a location to
    // it would wrap around: 6 + SIZE_MAX is 5.
    size_t end = length == SIZE_MAX ? _string.size() : std::min(_string.size(), location + length);
    _splitAt(location);
    _splitAt(end);
    size_t offset = 0;
    for (auto& run : _runs) {
        if (offset >= location && offset < end) change(run.attributes);
        offset += run.text.size();
    }
}

void TKAttributedString::setFont(const TKFontRef& font, size_t location, size_t length)
{
    _applyToRange(location, length, [&](TKTextAttributes& a) { a.font = font; });
}

void TKAttributedString::setForegroundColor(const TKColorRef& color, size_t location, size_t length)
{
    _applyToRange(location, length, [&](TKTextAttributes& a) { a.foregroundColor = color; });
}

// Reaches only the runs present now; text appended later brings its own style.
void TKAttributedString::setParagraphStyle(const TKParagraphStyle& style)
{
    for (auto& run : _runs) run.attributes.paragraphStyle = style;
}

// With the runs "ab" and "cd", index 1 gives the first run's attributes and index 2 the second's.
// An index past the end gives those of the last run, and an empty string gives default attributes.
TKTextAttributes TKAttributedString::attributesAtIndex(size_t index) const
{
    size_t offset = 0;
    for (auto& run : _runs) {
        if (index < offset + run.text.size()) return run.attributes;
        offset += run.text.size();
    }
    return _runs.empty() ? TKTextAttributes{} : _runs.back().attributes;
}

// The first run that has a style decides for the whole text, since a layout takes a single
// alignment and line break mode.
TKParagraphStyle TKAttributedString::paragraphStyle() const
{
    for (auto& run : _runs)
        if (run.attributes.paragraphStyle) return *run.attributes.paragraphStyle;
    return {};
}

bool TKAttributedString::isEqualToAttributedString(const TKAttributedString& other) const
{
    // Equal run counts are established first, so that the loop can index both lists together.
    if (_string != other._string || _runs.size() != other._runs.size()) return false;
    for (size_t i = 0; i < _runs.size(); ++i) {
        if (_runs[i].text != other._runs[i].text || !sameAttributes(_runs[i].attributes, other._runs[i].attributes))
            return false;
        if (_runs[i].attachment.has_value() != other._runs[i].attachment.has_value()) return false;
        if (_runs[i].attachment && _runs[i].attachment->image != other._runs[i].attachment->image) return false;
    }
    return true;
}

TKSize TKAttributedString::size() const
{
    if (_string.empty()) return TKSizeZero;
    // A width of -1 leaves the lines unwrapped. The layout belongs to the caller, which must
    // release it.
    PangoLayout* layout = TKPangoCreateLayout(*this, nullptr, -1, 0, TKLineBreakByClipping, TKTextAlignmentLeft);
    TKSize result = layoutSize(layout);
    g_object_unref(layout);
    return result;
}

TKRect TKAttributedString::boundingRectWithSize(TKSize size, uint64_t options) const
{
    if (_string.empty()) return TKRectZero;
    bool wrap = (options & TKStringDrawingUsesLineFragmentOrigin) != 0;
    auto style = paragraphStyle();
    PangoLayout* layout = TKPangoCreateLayout(*this, nullptr, wrap ? size.width : -1, 0,
        wrap ? TKLineBreakByWordWrapping : TKLineBreakByClipping, style.alignment);
    TKSize result = layoutSize(layout);
    g_object_unref(layout);
    // Only the height is limited, and only when wrapping: text 60 high in a size 40 high reports
    // 40. A height of half TKFloatMax or more counts as unlimited.
    if (wrap && size.height < TKFloatMax / 2) result.height = std::min(result.height, size.height);
    return {{0, 0}, result};
}

void TKAttributedString::drawAtPoint(TKPoint point) const
{
    if (_string.empty()) return;
    PangoLayout* layout
        = TKPangoCreateLayout(*this, TKPangoDrawingContext(), -1, 0, TKLineBreakByClipping, TKTextAlignmentLeft);
    drawLayout(layout, point, *this, nullptr);
    g_object_unref(layout);
}

// Wraps at the rectangle's width and clips to the rectangle, so lines that fall below its bottom
// edge are cut off.
void TKAttributedString::drawInRect(const TKRect& rect) const
{
    if (_string.empty()) return;
    auto style = paragraphStyle();
    PangoLayout* layout
        = TKPangoCreateLayout(*this, TKPangoDrawingContext(), rect.size.width, 0, style.lineBreakMode, style.alignment);
    drawLayout(layout, rect.origin, *this, &rect);
    g_object_unref(layout);
}

TKSize TKStringSizeWithAttributes(const std::string& text, const TKTextAttributes& attributes)
{
    return TKAttributedString(text, attributes).size();
}

std::string TKStringTruncatedAtWord(const std::string& text, const TKTextAttributes& attributes, double width)
{
    const auto fits = [&](const std::string& candidate) {
        return TKStringSizeWithAttributes(candidate, attributes).width <= width;
    };
    if (fits(text)) return text;
    const std::string ellipsis = "\u2026";
    // Word ends: the bytes before each run of spaces, latest first.
    for (size_t end = text.find_last_of(' '); end != std::string::npos && end > 0;
         end = text.find_last_of(' ', end - 1)) {
        // Steps back over the whole run of spaces. In "Blue Inhaler, 2" end is 13 and last is 12,
        // which gives the candidate "Blue Inhaler,". There is no such byte when only spaces come
        // before the cut.
        const size_t last = text.find_last_not_of(' ', end);
        if (last == std::string::npos) break;
        std::string candidate = text.substr(0, last + 1);
        // Punctuation that ended the word goes with the cut ("Inhaler," reads "Inhaler…").
        while (!candidate.empty() && std::string(",;:").find(candidate.back()) != std::string::npos)
            candidate.pop_back();
        if (!candidate.empty() && fits(candidate + ellipsis)) return candidate + ellipsis;
        end = last;
    }
    // One long word: as many whole characters as fit.
    std::string candidate = text;
    while (!candidate.empty()) {
        // Moves back over UTF-8 continuation bytes (10xxxxxx) to the start of the last character.
        // In "café" the cut goes from byte 4 to byte 3, leaving "caf" and no half character. Each
        // pass removes at least one byte.
        size_t cut = candidate.size() - 1;
        while (cut > 0 && (static_cast<unsigned char>(candidate[cut]) & 0xC0) == 0x80) --cut;
        candidate.erase(cut);
        if (fits(candidate + ellipsis)) return candidate + ellipsis;
    }
    // Returned even if the ellipsis alone is wider than the width.
    return ellipsis;
}

void TKStringDrawAtPoint(const std::string& text, TKPoint point, const TKTextAttributes& attributes)
{
    TKAttributedString(text, attributes).drawAtPoint(point);
}

void TKStringDrawInRect(const std::string& text, const TKRect& rect, const TKTextAttributes& attributes)
{
    TKAttributedString(text, attributes).drawInRect(rect);
}
