/*
 * Creates fonts and shares them through one process-wide cache. The factory methods settle family,
 * size, weight and slant, then go through cachedFont, which builds a TKFont only for a combination
 * it has not met. The constructor turns those values into a Pango description and measures the
 * metrics once. Text styles take size and weight from a fixed table, and the global content size
 * scale multiplies that size unless the caller asks to ignore it. A change of scale posts a
 * notification but leaves existing fonts as they are, so holders have to ask again.
 */
#include "TKFont.h"

#include "BSNoDestructor.h"
#include "BSNotificationCenter.h"
#include "TKDrawingSupport.h"

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

const TKFontTextStyle TKFontTextStyleLargeTitle = "TKFontTextStyleLargeTitle";
const TKFontTextStyle TKFontTextStyleTitle1 = "TKFontTextStyleTitle1";
const TKFontTextStyle TKFontTextStyleTitle2 = "TKFontTextStyleTitle2";
const TKFontTextStyle TKFontTextStyleTitle3 = "TKFontTextStyleTitle3";
const TKFontTextStyle TKFontTextStyleHeadline = "TKFontTextStyleHeadline";
const TKFontTextStyle TKFontTextStyleSubheadline = "TKFontTextStyleSubheadline";
const TKFontTextStyle TKFontTextStyleBody = "TKFontTextStyleBody";
const TKFontTextStyle TKFontTextStyleCallout = "TKFontTextStyleCallout";
const TKFontTextStyle TKFontTextStyleFootnote = "TKFontTextStyleFootnote";
const TKFontTextStyle TKFontTextStyleCaption1 = "TKFontTextStyleCaption1";
const TKFontTextStyle TKFontTextStyleCaption2 = "TKFontTextStyleCaption2";

namespace {

const char* const kSystemFamily = "DejaVu Sans";
// Atomic because fonts may be requested on several threads while the scale is being set.
std::atomic<double> gContentSizeScale{1.0};

struct StyleSpec {
    double size;
    TKFontWeight weight;
};

// Gives null for a style that is not in the table, and the preferredFont methods pass that null on
// to their callers.
const StyleSpec* styleSpec(const std::string& style)
{
    static const BSNoDestructor<std::map<std::string, StyleSpec>> table(std::map<std::string, StyleSpec>{
        {TKFontTextStyleLargeTitle, {34, TKFontWeightRegular}}, {TKFontTextStyleTitle1, {28, TKFontWeightRegular}},
        {TKFontTextStyleTitle2, {22, TKFontWeightRegular}}, {TKFontTextStyleTitle3, {20, TKFontWeightRegular}},
        {TKFontTextStyleHeadline, {17, TKFontWeightSemibold}}, {TKFontTextStyleSubheadline, {15, TKFontWeightRegular}},
        {TKFontTextStyleBody, {17, TKFontWeightRegular}}, {TKFontTextStyleCallout, {16, TKFontWeightRegular}},
        {TKFontTextStyleFootnote, {13, TKFontWeightRegular}}, {TKFontTextStyleCaption1, {12, TKFontWeightRegular}},
        {TKFontTextStyleCaption2, {11, TKFontWeightRegular}}});
    auto it = table->find(style);
    return it == table->end() ? nullptr : &it->second;
}

// Sorts the continuous weight into Pango's steps of one hundred. Limits on the light side are
// inclusive and those on the heavy side exclusive: -0.5 gives 200, 0 gives 400 and 0.15 gives 500.
int pangoWeight(TKFontWeight w)
{
    if (w <= -0.7) return 100;
    if (w <= -0.5) return 200;
    if (w <= -0.2) return 300;
    if (w < 0.15) return 400;
    if (w < 0.27) return 500;
    if (w < 0.35) return 600;
    if (w < 0.5) return 700;
    if (w < 0.6) return 800;
    return 900;
}

using Key = std::tuple<std::string, double, double, bool, bool, std::string>;

std::shared_ptr<TKFont> cachedFont(
    const std::string& family, double size, TKFontWeight weight, bool italic, bool mono, const std::string& style)
{
    // Never destroyed: renderers on queue threads may still ask for fonts while the process exits.
    static BSNoDestructor<std::mutex> mutex;
    static BSNoDestructor<std::map<Key, std::shared_ptr<TKFont>>> cache;
    // The negated test catches NaN as well as zero and negative sizes. A NaN inside the key would
    // break the ordering that the map depends on.
    if (!(size > 0) || !std::isfinite(size)) size = TKFont::systemFontSize();
    // The text style is part of the key, so a body font and a plain system font of the same size
    // and weight are separate objects, although isEqual treats them as equal.
    Key key{family, size, weight, italic, mono, style};
    {
        std::lock_guard lock(*mutex);
        auto it = cache->find(key);
        if (it != cache->end()) return it->second;
    }
    // Built without holding the lock, as the constructor measures text. Two threads may both build
    // the same font; emplace keeps the first, and both callers receive that one.
    auto font = std::make_shared<TKFont>(family, size, weight, italic, mono, style);
    std::lock_guard lock(*mutex);
    return cache->emplace(key, font).first->second;
}

double inkHeight(const TKFont& font, const char* text)
{
    PangoLayout* layout = pango_layout_new(TKPangoMeasuringContext());
    pango_layout_set_font_description(layout, TKPangoFontDescription(font));
    pango_layout_set_text(layout, text, -1);
    PangoRectangle ink;
    // The ink box covers just the marks drawn, while the logical box would include the line's
    // ascent and descent. Pango units are divided out in the return.
    pango_layout_get_extents(layout, &ink, nullptr);
    g_object_unref(layout);
    return static_cast<double>(ink.height) / PANGO_SCALE;
}

} // namespace

TKFont::TKFont(std::string family, double pointSize, TKFontWeight weight, bool italic, bool monospacedDigits,
    std::string textStyle)
    : _family(std::move(family))
    , _pointSize(pointSize)
    , _weight(weight)
    , _italic(italic)
    , _monospacedDigits(monospacedDigits)
    , _textStyle(std::move(textStyle))
{
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, _family.c_str());
    pango_font_description_set_weight(desc, static_cast<PangoWeight>(pangoWeight(_weight)));
    pango_font_description_set_style(desc, _italic ? PANGO_STYLE_OBLIQUE : PANGO_STYLE_NORMAL);
    // An absolute size is in device units, so Pango does not rescale it by the font resolution as
    // it would a size in points.
    pango_font_description_set_absolute_size(desc, _pointSize * PANGO_SCALE);
    char* text = pango_font_description_to_string(desc);
    _description = text;
    g_free(text);
    PangoFontMetrics* metrics = pango_context_get_metrics(TKPangoMeasuringContext(), desc, nullptr);
    _ascender = static_cast<double>(pango_font_metrics_get_ascent(metrics)) / PANGO_SCALE;
    // Pango reports descent as a positive distance below the baseline; here it is stored negated.
    _descender = -static_cast<double>(pango_font_metrics_get_descent(metrics)) / PANGO_SCALE;
    pango_font_metrics_unref(metrics);
    pango_font_description_free(desc);
    // These measurements pass in a font that is still under construction. The description and
    // other fields are set by now, but cap height and x-height are not, so TKPangoFontDescription
    // must not depend on those two.
    _capHeight = inkHeight(*this, "H");
    _xHeight = inkHeight(*this, "x");
}

std::shared_ptr<TKFont> TKFont::systemFontOfSize(double size) { return systemFontOfSize(size, TKFontWeightRegular); }
std::shared_ptr<TKFont> TKFont::systemFontOfSize(double size, TKFontWeight weight)
{
    return cachedFont(kSystemFamily, size, weight, false, false, "");
}
std::shared_ptr<TKFont> TKFont::boldSystemFontOfSize(double size) { return systemFontOfSize(size, TKFontWeightBold); }
std::shared_ptr<TKFont> TKFont::italicSystemFontOfSize(double size)
{
    return cachedFont(kSystemFamily, size, TKFontWeightRegular, true, false, "");
}
std::shared_ptr<TKFont> TKFont::monospacedDigitSystemFontOfSize(double size, TKFontWeight weight)
{
    // DejaVu Sans digits are all of one width already.
    return cachedFont(kSystemFamily, size, weight, false, true, "");
}

std::shared_ptr<TKFont> TKFont::preferredFontForTextStyle(const TKFontTextStyle& style)
{
    const StyleSpec* styleEntry = styleSpec(style);
    if (!styleEntry) return nullptr;
    // Rounds to half points, which also limits how many sizes reach the cache: 17 at scale 1.1 is
    // 18.7 and becomes 18.5.
    double size = std::round(styleEntry->size * contentSizeScale() * 2) / 2;
    return cachedFont(kSystemFamily, size, styleEntry->weight, false, false, style);
}

std::shared_ptr<TKFont> TKFont::preferredFontIgnoringContentSizeForTextStyle(const TKFontTextStyle& style)
{
    const StyleSpec* styleEntry = styleSpec(style);
    if (!styleEntry) return nullptr;
    return cachedFont(kSystemFamily, styleEntry->size, styleEntry->weight, false, false, style);
}

std::shared_ptr<TKFont> TKFont::fontWithName(const std::string& name, double size)
{
    std::string family = name;
    TKFontWeight weight = TKFontWeightRegular;
    bool italic = false;
    auto dash = name.rfind('-');
    if (dash != std::string::npos) {
        std::string style = name.substr(dash + 1);
        // Only these suffixes are split off, so a family name that contains some other dash stays
        // whole. "DejaVu Sans-BoldOblique" becomes family "DejaVu Sans", bold and italic.
        if (style == "Bold" || style == "BoldOblique" || style == "Oblique" || style == "ExtraLight") {
            family = name.substr(0, dash);
            weight = style.rfind("Bold", 0) == 0
                ? TKFontWeightBold
                : (style == "ExtraLight" ? TKFontWeightUltraLight : TKFontWeightRegular);
            italic = style.find("Oblique") != std::string::npos;
        }
    }
    if (family.empty()) family = kSystemFamily;
    return cachedFont(family, size, weight, italic, false, "");
}

void TKFont::setContentSizeScale(double scale)
{
    // Zero, negative and NaN scales all fall back to 1.0.
    const double next = scale > 0 ? scale : 1.0;
    // The exchange stores the new value and yields the old one in a single step, so observers
    // already read the new scale when notified, and setting the same scale again posts nothing.
    if (gContentSizeScale.exchange(next) != next)
        BSNotificationCenter::defaultCenter().post(TKContentSizeCategoryDidChangeNotification);
}
double TKFont::contentSizeScale() { return gContentSizeScale; }

std::shared_ptr<TKFont> TKFont::fontWithSize(double size) const
{
    // The text style is carried over, so scaledValueForValue keeps scaling for the resized font.
    // The size given is used as it is, without the content size scale.
    return cachedFont(_family, size, _weight, _italic, _monospacedDigits, _textStyle);
}
std::shared_ptr<TKFont> TKFont::fontWithWeight(TKFontWeight weight) const
{
    return cachedFont(_family, _pointSize, weight, _italic, _monospacedDigits, _textStyle);
}

std::string TKFont::fontName() const
{
    std::string style;
    if (isBold()) style += "Bold";
    if (_italic) style += "Oblique";
    // The same limit at which pangoWeight drops to 200.
    if (_weight <= -0.5) style = "ExtraLight";
    return style.empty() ? _family : _family + "-" + style;
}

double TKFont::scaledValueForValue(double value) const
{
    // Only fonts made for a text style follow the content size: at scale 1.5 a value of 10 becomes
    // 15 for them and stays 10 for others.
    if (_textStyle.empty()) return value;
    return value * contentSizeScale();
}

bool TKFont::isEqual(const TKFont& other) const
{
    // The text style is left out: two equal fonts look alike but may scale values differently.
    return _family == other._family && _pointSize == other._pointSize && _weight == other._weight
        && _italic == other._italic && _monospacedDigits == other._monospacedDigits;
}
