/*
 * Derives a chart's colours from a few given ones by painting one colour over another in a
 * one-pixel context and reading the pixel back. The free blend functions do the painting, the
 * methods taking a fill opacity combine them for the tint and the secondary colour, and the
 * getters of fixed strength keep their result in a slot of the palette after the first call. Those
 * slots are filled without a lock, so threads that share a palette must take turns.
 */
#include "KZColorPalette.h"

#include <cmath>

namespace {

// The fractions of the palette are single-precision values.
constexpr double f(float value) { return static_cast<double>(value); }

// A null colour passes through as null, so tint_20() of a palette without a tint is null too.
TKColorRef withAlpha(const TKColorRef& color, double alpha)
{
    return color ? color->colorWithAlphaComponent(alpha) : nullptr;
}

// Makes a cached colour on first use.
template <typename Make> const TKColorRef& cached(TKColorRef& slot, Make&& make)
{
    // A make that returns null leaves the slot empty and runs again on the next call. The returned
    // reference points into the palette and must not outlive it.
    if (!slot) {
        slot = make();
    }
    return slot;
}

} // namespace

TKColorRef KZBlendedColor(const TKColorRef& bottom, const TKColorRef& top, TKBlendMode mode, double alpha)
{
    TKGraphicsContext context(TKSizeMake(1, 1), false, 1.0);
    const TKRect pixel = TKRectMake(0, 0, 1, 1);
    // The bottom colour goes down before the mode and alpha are set; otherwise it would itself be
    // blended with the empty pixel and the top colour would meet the wrong backdrop.
    context.setFillColor(bottom);
    context.fillRect(pixel);
    context.setBlendMode(mode);
    context.setAlpha(alpha);
    context.setFillColor(top);
    context.fillRect(pixel);
    const TKPixel result = context.makeImage()->pixelAt(0, 0);
    // The colour is read from the premultiplied bytes of the pixel, as they are stored.
    const double a = result.alpha / 255.0;
    // Scales a component by the pixel's alpha and rounds to a whole byte: 200 at alpha 128 gives
    // 200 * 0.502 = 100.4, so 100 / 255 = 0.392. An opaque pixel keeps its components unchanged.
    auto premultiplied = [&](uint8_t component) { return std::round(component * a) / 255.0; };
    return TKColor::colorWithRGBA(
        premultiplied(result.red), premultiplied(result.green), premultiplied(result.blue), a);
}

// At 1 or more the top colour is returned untouched, with its own alpha and without painting a
// pixel; below 1 it is mixed into the bottom colour.
TKColorRef KZFillOpacityColor(const TKColorRef& bottom, const TKColorRef& top, double fillOpacity)
{
    if (fillOpacity < 1) {
        return KZBlendedColor(bottom, top, TKBlendModeNormal, fillOpacity);
    }
    return top;
}

// Works in two passes: the fill opacity first weakens the top colour towards the bottom one, then
// that mix is overlaid on the bottom at full strength. This differs from overlaying at a reduced
// alpha.
TKColorRef KZOverlayBlendedColor(const TKColorRef& bottom, const TKColorRef& top, double fillOpacity)
{
    return KZBlendedColor(bottom, KZFillOpacityColor(bottom, top, fillOpacity), TKBlendModeOverlay, 1);
}

std::shared_ptr<KZColorPalette> KZColorPalette::paletteWithBaseColor(
    TKColorRef baseColor, TKColorRef tintColor, TKColorRef secondaryColor, TKColorRef textColor)
{
    return std::make_shared<KZColorPalette>(
        std::move(baseColor), std::move(tintColor), std::move(secondaryColor), std::move(textColor));
}

KZColorPalette::KZColorPalette(
    TKColorRef baseColor, TKColorRef tintColor, TKColorRef secondaryColor, TKColorRef textColor)
    : _baseColor(std::move(baseColor))
    , _tintColor(std::move(tintColor))
    , _secondaryColor(std::move(secondaryColor))
    , _textColor(std::move(textColor))
{
    double white = 0;
    double alpha = 0;
    // Stays false for a null base colour or one that getWhite cannot convert. The limit is
    // exclusive: a white of exactly 0.9 does not count as very light.
    _baseColorIsVeryLight = _baseColor && _baseColor->getWhite(&white, &alpha) && white > 0.9;
}

TKColorRef KZColorPalette::tintWithAlpha(double alpha) const { return withAlpha(_tintColor, alpha); }

TKColorRef KZColorPalette::tintTextColorWithAlpha(double alpha) const { return withAlpha(_textColor, alpha); }

// The two fractions act at different stages: fillOpacity weakens the tint before the colour dodge
// blend, while alpha is set on the finished colour, which lets whatever lies beneath show through.
TKColorRef KZColorPalette::tintLinearDodgeWithFillOpacity(double fillOpacity, double alpha) const
{
    return withAlpha(
        KZBlendedColor(_baseColor, KZFillOpacityColor(_baseColor, _tintColor, fillOpacity), TKBlendModeColorDodge, 1),
        alpha);
}

TKColorRef KZColorPalette::tintOverlayWithFillOpacity(double fillOpacity, double alpha) const
{
    return withAlpha(KZOverlayBlendedColor(_baseColor, _tintColor, fillOpacity), alpha);
}

TKColorRef KZColorPalette::tintSoftLightWithFillOpacity(double fillOpacity, double alpha) const
{
    return withAlpha(
        KZBlendedColor(_baseColor, KZFillOpacityColor(_baseColor, _tintColor, fillOpacity), TKBlendModeSoftLight, 1),
        alpha);
}

TKColorRef KZColorPalette::secondaryColorOverlayWithFillOpacity(double fillOpacity, double alpha) const
{
    return withAlpha(KZOverlayBlendedColor(_baseColor, _secondaryColor, fillOpacity), alpha);
}

TKColorRef KZColorPalette::secondaryColorBurnWithFillOpacity(double fillOpacity, double alpha) const
{
    return withAlpha(KZBlendedColor(_baseColor, KZFillOpacityColor(_baseColor, _secondaryColor, fillOpacity),
                         TKBlendModeColorBurn, 1),
        alpha);
}

// Here alpha mixes the overlay back into the base colour instead of making the result translucent,
// so an opaque base gives an opaque colour. At 0.2, a base component of 1.0 and an overlay
// component of 0.5 give 0.2 * 0.5 + 0.8 * 1.0 = 0.9.
TKColorRef KZColorPalette::_secondaryOverlayWithAlpha(double alpha) const
{
    return KZBlendedColor(_baseColor, KZOverlayBlendedColor(_baseColor, _secondaryColor, 1), TKBlendModeNormal, alpha);
}

const TKColorRef& KZColorPalette::tint_20()
{
    // The detour through float matters for fractions binary cannot hold: 0.2f widens to about
    // 0.200000003. The value 0.5 is exact either way, so it is passed directly.
    return cached(_tint_20, [&] { return tintWithAlpha(f(0.2f)); });
}
const TKColorRef& KZColorPalette::tint_50()
{
    return cached(_tint_50, [&] { return tintWithAlpha(0.5); });
}
const TKColorRef& KZColorPalette::tintLinearDodgeAdd_4()
{
    return cached(_tintLinearDodgeAdd_4, [&] { return tintLinearDodgeWithFillOpacity(1, f(0.04f)); });
}
const TKColorRef& KZColorPalette::tintOverlay_20()
{
    return cached(_tintOverlay_20, [&] { return tintOverlayWithFillOpacity(1, f(0.2f)); });
}
const TKColorRef& KZColorPalette::tintOverlay_50()
{
    return cached(_tintOverlay_50, [&] { return tintOverlayWithFillOpacity(1, 0.5); });
}
const TKColorRef& KZColorPalette::tintOverlay_80()
{
    return cached(_tintOverlay_80, [&] { return tintOverlayWithFillOpacity(1, f(0.8f)); });
}
const TKColorRef& KZColorPalette::tintOverlay_100()
{
    return cached(_tintOverlay_100, [&] { return tintOverlayWithFillOpacity(1, 1); });
}
const TKColorRef& KZColorPalette::tintLinearDodgeAdd_10()
{
    return cached(_tintLinearDodgeAdd_10, [&] { return tintLinearDodgeWithFillOpacity(1, f(0.1f)); });
}
const TKColorRef& KZColorPalette::tintSoftLight_10()
{
    // The 0.1 is the fill opacity here and the result is given alpha 1, whereas
    // tintLinearDodgeAdd_10() uses the same fraction as the alpha.
    return cached(_tintSoftLight_10, [&] { return tintSoftLightWithFillOpacity(f(0.1f), 1); });
}
const TKColorRef& KZColorPalette::secondaryColorBurn_5()
{
    return cached(_secondaryColorBurn_5, [&] { return secondaryColorBurnWithFillOpacity(f(0.05f), 1); });
}
const TKColorRef& KZColorPalette::secondaryColorBurn_20()
{
    return cached(_secondaryColorBurn_20, [&] { return secondaryColorBurnWithFillOpacity(f(0.2f), 1); });
}
const TKColorRef& KZColorPalette::secondaryOverlay_20()
{
    return cached(_secondaryOverlay_20, [&] { return _secondaryOverlayWithAlpha(f(0.2f)); });
}
const TKColorRef& KZColorPalette::secondaryOverlay_30()
{
    return cached(_secondaryOverlay_30, [&] { return _secondaryOverlayWithAlpha(f(0.3f)); });
}
const TKColorRef& KZColorPalette::secondaryOverlay_40()
{
    return cached(_secondaryOverlay_40, [&] { return _secondaryOverlayWithAlpha(f(0.4f)); });
}
const TKColorRef& KZColorPalette::secondaryOverlay_70()
{
    return cached(_secondaryOverlay_70, [&] { return _secondaryOverlayWithAlpha(f(0.7f)); });
}

// Computed anew on each call, with one blend to weaken the tint to 0.8 and one for the overlay;
// callers that draw often should hold on to the result.
TKColorRef KZColorPalette::currentStateChartTargetRangeColor()
{
    return KZOverlayBlendedColor(currentStateChartGutterColor(), _tintColor, f(0.8f));
}

TKColorRef KZColorPalette::lastUpdatedColor()
{
    // On a very light base a fixed mid grey replaces the half-transparent tint.
    if (_baseColorIsVeryLight) {
        return TKColor::colorWithWhite(0.6, 1);
    }
    return tintOverlay_50();
}

TKColorRef KZColorPalette::doneButtonTintColor() const
{
    return _baseColorIsVeryLight ? _textColor : TKColor::whiteColor();
}

const KZGradientObjectRef& KZColorPalette::lineChartDefaultGradient()
{
    if (!_chartGradient) {
        const TKColorRef& top = tintOverlay_50();
        // The colour fades from alpha 0.5 at the top to 0 at three quarters of the height and
        // stays clear below. The clear stops repeat the top colour with alpha 0, so only the
        // opacity changes along the way.
        _chartGradient
            = KZGradientObject::gradientWithColors({top, withAlpha(top, 0), withAlpha(top, 0)}, {0, 0.75, 1});
    }
    return _chartGradient;
}

TKColorRef KZColorPalette::bloodPressureBackgroundFillColor() { return withAlpha(tintOverlay_20(), f(0.05f)); }
