/*
 * Builds immutable-looking RGBA colours behind shared pointers and converts them to and from hex
 * text, grey level and hue. The factories end in one constructor that clamps the components, so
 * the readers can rely on values from 0 to 1. Named colours are function-local statics handed out
 * again on later calls, and namedColor finds their factories by text. A flag set by colorWithWhite
 * travels with the colour and decides whether getWhite answers.
 */
#include "TKColor.h"

#include "BSNoDestructor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace {
// NaN is tested first because std::clamp compares, and comparisons with NaN are false, so NaN
// would pass through unchanged.
double clamp01(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); }
TKColorRef rgb(unsigned hex) { return TKColor::colorWithHex(hex); }
} // namespace

TKColor::TKColor(double red, double green, double blue, double alpha, bool grey)
    : _red(clamp01(red))
    , _green(clamp01(green))
    , _blue(clamp01(blue))
    , _alpha(clamp01(alpha))
    , _grey(grey)
{
}

TKColorRef TKColor::colorWithRGBA(double red, double green, double blue, double alpha)
{
    return std::make_shared<TKColor>(red, green, blue, alpha, false);
}
// The grey flag is set here and not worked out from the channels. A colour made by colorWithRGBA
// with three equal channels therefore still counts as not grey.
TKColorRef TKColor::colorWithWhite(double white, double alpha)
{
    return std::make_shared<TKColor>(white, white, white, alpha, true);
}
// Bits above the low 24 are ignored. For example 0xFF9500 gives red 255/255 = 1, green 149/255,
// about 0.584, and blue 0.
TKColorRef TKColor::colorWithHex(unsigned hex, double alpha)
{
    return colorWithRGBA(((hex >> 16) & 0xff) / 255.0, ((hex >> 8) & 0xff) / 255.0, (hex & 0xff) / 255.0, alpha);
}
// Takes # followed by six digits, or by eight with alpha last, in either case. Other lengths, a
// missing # or a bad digit give nullptr, so callers must check the result.
TKColorRef TKColor::colorWithHexString(const std::string& text)
{
    if (text.size() != 7 && text.size() != 9) return nullptr;
    if (text[0] != '#') return nullptr;
    // Eight hex digits need 32 bits, which unsigned long has at least, so the loop cannot
    // overflow.
    unsigned long value = 0;
    for (size_t i = 1; i < text.size(); ++i) {
        char c = text[i];
        int digit = (c >= '0' && c <= '9') ? c - '0'
            : (c >= 'a' && c <= 'f')       ? c - 'a' + 10
            : (c >= 'A' && c <= 'F')       ? c - 'A' + 10
                                           : -1;
        if (digit < 0) return nullptr;
        value = value * 16 + static_cast<unsigned long>(digit);
    }
    if (text.size() == 7) return colorWithHex(static_cast<unsigned>(value));
    // With eight digits the low byte is alpha and is shifted out of the colour: "#FF000080" gives
    // 0xFF0000 and 128/255, about 0.502.
    return colorWithHex(static_cast<unsigned>(value >> 8), (value & 0xff) / 255.0);
}

TKColorRef TKColor::blackColor()
{
    // Built on the first call, so other static initialisers may use it whatever the order of the
    // source files. The other fixed colours follow the same pattern.
    static const BSNoDestructor<TKColorRef> c(colorWithWhite(0, 1));
    return *c;
}
TKColorRef TKColor::whiteColor()
{
    static const BSNoDestructor<TKColorRef> c(colorWithWhite(1, 1));
    return *c;
}
TKColorRef TKColor::clearColor()
{
    static const BSNoDestructor<TKColorRef> c(colorWithWhite(0, 0));
    return *c;
}
TKColorRef TKColor::grayColor()
{
    static const BSNoDestructor<TKColorRef> c(colorWithWhite(0.5, 1));
    return *c;
}
TKColorRef TKColor::lightGrayColor()
{
    static const BSNoDestructor<TKColorRef> c(colorWithWhite(2.0 / 3.0, 1));
    return *c;
}
TKColorRef TKColor::darkGrayColor()
{
    static const BSNoDestructor<TKColorRef> c(colorWithWhite(1.0 / 3.0, 1));
    return *c;
}
TKColorRef TKColor::redColor()
{
    static const BSNoDestructor<TKColorRef> c(colorWithRGBA(1, 0, 0, 1));
    return *c;
}
TKColorRef TKColor::greenColor()
{
    static const BSNoDestructor<TKColorRef> c(colorWithRGBA(0, 1, 0, 1));
    return *c;
}
TKColorRef TKColor::blueColor()
{
    static const BSNoDestructor<TKColorRef> c(colorWithRGBA(0, 0, 1, 1));
    return *c;
}
TKColorRef TKColor::orangeColor()
{
    static const BSNoDestructor<TKColorRef> c(colorWithRGBA(1, 0.5, 0, 1));
    return *c;
}
TKColorRef TKColor::yellowColor()
{
    static const BSNoDestructor<TKColorRef> c(colorWithRGBA(1, 1, 0, 1));
    return *c;
}
TKColorRef TKColor::systemRedColor()
{
    static const BSNoDestructor<TKColorRef> c(rgb(0xFF3B30));
    return *c;
}
TKColorRef TKColor::systemGreenColor()
{
    static const BSNoDestructor<TKColorRef> c(rgb(0x4CD964));
    return *c;
}
TKColorRef TKColor::systemBlueColor()
{
    static const BSNoDestructor<TKColorRef> c(rgb(0x007AFF));
    return *c;
}
TKColorRef TKColor::systemOrangeColor()
{
    static const BSNoDestructor<TKColorRef> c(rgb(0xFF9500));
    return *c;
}
TKColorRef TKColor::systemYellowColor()
{
    static const BSNoDestructor<TKColorRef> c(rgb(0xFFCC00));
    return *c;
}
TKColorRef TKColor::systemPinkColor()
{
    static const BSNoDestructor<TKColorRef> c(rgb(0xFF2D55));
    return *c;
}
TKColorRef TKColor::systemPurpleColor()
{
    static const BSNoDestructor<TKColorRef> c(rgb(0x5856D6));
    return *c;
}
TKColorRef TKColor::systemTealColor()
{
    static const BSNoDestructor<TKColorRef> c(rgb(0x5AC8FA));
    return *c;
}
TKColorRef TKColor::systemGrayColor()
{
    static const BSNoDestructor<TKColorRef> c(rgb(0x8E8E93));
    return *c;
}
// Shares the object of blackColor, so comparing the two pointers also finds them equal.
TKColorRef TKColor::labelColor() { return blackColor(); }
TKColorRef TKColor::secondaryLabelColor()
{
    static const BSNoDestructor<TKColorRef> c(colorWithRGBA(0.235, 0.235, 0.263, 0.6));
    return *c;
}
TKColorRef TKColor::separatorColor()
{
    static const BSNoDestructor<TKColorRef> c(rgb(0xC8C7CC));
    return *c;
}
TKColorRef TKColor::groupTableViewBackgroundColor()
{
    static const BSNoDestructor<TKColorRef> c(rgb(0xEFEFF4));
    return *c;
}
TKColorRef TKColor::systemBackgroundColor() { return whiteColor(); }
TKColorRef TKColor::defaultTintColor() { return systemBlueColor(); }

// The lookup is case-sensitive and an unknown name gives nullptr.
TKColorRef TKColor::namedColor(const std::string& name)
{
    // The table holds functions, not colours, so building it creates no colour; a colour comes
    // into being when its own name is first asked for.
    static const std::map<std::string, TKColorRef (*)()> table
        = {{"black", &blackColor}, {"white", &whiteColor}, {"clear", &clearColor}, {"gray", &grayColor},
            {"lightGray", &lightGrayColor}, {"darkGray", &darkGrayColor}, {"red", &redColor}, {"green", &greenColor},
            {"blue", &blueColor}, {"orange", &orangeColor}, {"yellow", &yellowColor}, {"systemRed", &systemRedColor},
            {"systemGreen", &systemGreenColor}, {"systemBlue", &systemBlueColor}, {"systemOrange", &systemOrangeColor},
            {"systemYellow", &systemYellowColor}, {"systemPink", &systemPinkColor},
            {"systemPurple", &systemPurpleColor}, {"systemTeal", &systemTealColor}, {"systemGray", &systemGrayColor},
            {"label", &labelColor}, {"secondaryLabel", &secondaryLabelColor}, {"separator", &separatorColor},
            {"groupTableViewBackground", &groupTableViewBackgroundColor}, {"systemBackground", &systemBackgroundColor}};
    auto it = table.find(name);
    return it == table.end() ? nullptr : it->second();
}

// Null pointers are skipped, so a caller can ask for just the components it needs.
bool TKColor::getRed(double* red, double* green, double* blue, double* alpha) const
{
    if (red) *red = _red;
    if (green) *green = _green;
    if (blue) *blue = _blue;
    if (alpha) *alpha = _alpha;
    return true;
}

// On false the outputs are left untouched. The test is on the flag, so colorWithHex(0x808080)
// fails here although its channels are equal.
bool TKColor::getWhite(double* white, double* alpha) const
{
    if (!_grey) return false;
    if (white) *white = _red;
    if (alpha) *alpha = _alpha;
    return true;
}

// Hue is returned as a fraction of a full turn, not in degrees.
bool TKColor::getHue(double* hue, double* saturation, double* brightness, double* alpha) const
{
    double mx = std::max({_red, _green, _blue}), mn = std::min({_red, _green, _blue});
    double delta = mx - mn;
    double h = 0;
    // Equal channels have no hue; skipping them leaves 0 and avoids dividing by zero.
    if (delta > 0) {
        // Exact comparison works because mx is a copy of one of the three channels.
        if (mx == _red)
            h = std::fmod((_green - _blue) / delta, 6.0);
        else if (mx == _green)
            h = (_blue - _red) / delta + 2;
        else
            h = (_red - _green) / delta + 4;
        h /= 6;
        // Hues between magenta and red come out negative and wrap round: red 1, green 0, blue 0.5
        // gives -0.5 / 6 = -0.083, which becomes 0.917.
        if (h < 0) h += 1;
    }
    if (hue) *hue = h;
    // Black has mx 0, so its saturation is set to 0 without dividing.
    if (saturation) *saturation = mx > 0 ? delta / mx : 0;
    if (brightness) *brightness = mx;
    if (alpha) *alpha = _alpha;
    return true;
}

TKColorRef TKColor::colorWithAlphaComponent(double alpha) const
{
    // Passing the flag on keeps getWhite working for a faded grey.
    return std::make_shared<TKColor>(_red, _green, _blue, alpha, _grey);
}

// Compares the stored doubles exactly and ignores the grey flag, so a white made either way is
// equal.
bool TKColor::isEqual(const TKColor& other) const
{
    return _red == other._red && _green == other._green && _blue == other._blue && _alpha == other._alpha;
}

std::string TKColor::hexString() const
{
    char buffer[16];
    // Rounds to the nearest byte: 0.5 * 255 = 127.5 becomes 128, so grayColor prints as
    // "#808080FF". colorWithHexString can read that form back.
    auto byte = [](double v) { return static_cast<unsigned>(std::lround(v * 255)); };
    std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X%02X", byte(_red), byte(_green), byte(_blue), byte(_alpha));
    return buffer;
}

bool TKColorsEqual(const TKColorRef& a, const TKColorRef& b)
{
    // Two nulls are equal and a null differs from a colour; past this line both can be
    // dereferenced.
    if (!a || !b) return !a && !b;
    return a == b || a->isEqual(*b);
}
