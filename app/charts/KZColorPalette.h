/*
 * Works out the colours of a tinted card from four source colours and hands them out by the role
 * they play on screen. Requests pass through three layers: a role method picks a shade, the
 * shade's accessor fills its slot if that is still empty, and the blending methods compute the
 * colour. Several roles share one shade, so changing a shade recolours all of them. The source
 * colours have no setters, which is what lets a computed shade be kept without ever being
 * refreshed.
 */
#pragma once

#include "KZGradientObject.h"
#include "TKColor.h"
#include "TKGraphicsContext.h"

#include <memory>

// The bottom colour with the top one drawn over it in a blend mode at an alpha, read back from a
// one-pixel bitmap.
[[nodiscard]] TKColorRef KZBlendedColor(
    const TKColorRef& bottom, const TKColorRef& top, TKBlendMode mode, double alpha);
// The top colour over the bottom one at fill opacity o (below 1), or the top colour itself.
[[nodiscard]] TKColorRef KZFillOpacityColor(const TKColorRef& bottom, const TKColorRef& top, double fillOpacity);
// The top colour, at fill opacity o, overlaid on the bottom one.
[[nodiscard]] TKColorRef KZOverlayBlendedColor(const TKColorRef& bottom, const TKColorRef& top, double fillOpacity);

// The colours of a tinted card derived from a base, a tint, a secondary and a text colour.
// Derived colours are made on first use and kept; a palette is used from one thread.
class KZColorPalette final {
public:
    [[nodiscard]] static std::shared_ptr<KZColorPalette> paletteWithBaseColor(
        TKColorRef baseColor, TKColorRef tintColor, TKColorRef secondaryColor, TKColorRef textColor);
    // The text colour may be null.
    KZColorPalette(TKColorRef baseColor, TKColorRef tintColor, TKColorRef secondaryColor, TKColorRef textColor);
    // A palette without its source colours would have nothing to derive from, so they must be
    // given at construction.
    KZColorPalette() = delete;

    // These parameterised methods are const and so cannot fill the slots below: a colour is worked
    // out anew on each call. Prefer the named shades where one fits, above all in code that draws
    // often.
    [[nodiscard]] TKColorRef tintWithAlpha(double alpha) const;
    [[nodiscard]] TKColorRef tintTextColorWithAlpha(double alpha) const;
    // Fill opacity comes first and alpha second. Both are doubles, so a swapped pair still
    // compiles and simply gives another colour.
    [[nodiscard]] TKColorRef tintLinearDodgeWithFillOpacity(double fillOpacity, double alpha) const;
    [[nodiscard]] TKColorRef tintOverlayWithFillOpacity(double fillOpacity, double alpha) const;
    [[nodiscard]] TKColorRef tintSoftLightWithFillOpacity(double fillOpacity, double alpha) const;
    [[nodiscard]] TKColorRef secondaryColorOverlayWithFillOpacity(double fillOpacity, double alpha) const;
    [[nodiscard]] TKColorRef secondaryColorBurnWithFillOpacity(double fillOpacity, double alpha) const;

    // Not const, because the first call stores the colour. The result refers to the slot inside
    // the palette, so it must not outlive the palette; copy it to keep it longer. Nothing locks
    // the slot, hence the rule of one thread.
    [[nodiscard]] const TKColorRef& tint_20();
    [[nodiscard]] const TKColorRef& tint_50();
    [[nodiscard]] const TKColorRef& tintLinearDodgeAdd_4();
    [[nodiscard]] const TKColorRef& tintOverlay_20();
    [[nodiscard]] const TKColorRef& tintOverlay_50();
    [[nodiscard]] const TKColorRef& tintOverlay_80();
    [[nodiscard]] const TKColorRef& tintOverlay_100();
    [[nodiscard]] const TKColorRef& tintLinearDodgeAdd_10();
    [[nodiscard]] const TKColorRef& tintSoftLight_10();
    [[nodiscard]] const TKColorRef& secondaryColorBurn_5();
    [[nodiscard]] const TKColorRef& secondaryColorBurn_20();
    [[nodiscard]] const TKColorRef& secondaryOverlay_20();
    [[nodiscard]] const TKColorRef& secondaryOverlay_30();
    [[nodiscard]] const TKColorRef& secondaryOverlay_40();
    [[nodiscard]] const TKColorRef& secondaryOverlay_70();

    // The roles that return the plain tint need no slot, so they also work on a const palette.
    [[nodiscard]] TKColorRef glyphColor() const { return _tintColor; }
    [[nodiscard]] TKColorRef headerValueColor() const { return _tintColor; }
    [[nodiscard]] TKColorRef highlightedStatsColor() const { return _tintColor; }
    [[nodiscard]] TKColorRef currentStateChartPointColor() const { return _tintColor; }
    [[nodiscard]] TKColorRef timePeriodSelectedTextColor() const { return _tintColor; }
    [[nodiscard]] TKColorRef bloodPressureChartDefaultArrowColor() const { return _tintColor; }
    [[nodiscard]] TKColorRef radioSelectorHighlightedTitleColor() const { return _tintColor; }
    // Titles and buttons take the text colour when there is one. With a null text colour they look
    // the same as the roles that use the tint.
    [[nodiscard]] TKColorRef headerTitleColor() const { return _textOrTint(); }
    [[nodiscard]] TKColorRef shareButtonTintColor() const { return _textOrTint(); }
    [[nodiscard]] TKColorRef infoButtonTintColor() const { return _textOrTint(); }
    // tintOverlay_50 and tint_50 are separate shades with separate slots, and the roles below are
    // divided between them. Check which one a role uses before moving it.
    [[nodiscard]] TKColorRef headerUnitsColor() { return tintOverlay_50(); }
    [[nodiscard]] TKColorRef currentStateChartLabelColor() { return tintOverlay_50(); }
    [[nodiscard]] TKColorRef chartUnhighlightedLabelColor() { return tintOverlay_50(); }
    [[nodiscard]] TKColorRef bloodPressureChartDefaultTopColor() { return tintOverlay_50(); }
    [[nodiscard]] TKColorRef unhighlightedStatsColor() { return tint_50(); }
    [[nodiscard]] TKColorRef timePeriodUnselectedTextColor() { return tint_50(); }
    [[nodiscard]] TKColorRef lineChartDefaultColor() { return tint_50(); }
    [[nodiscard]] TKColorRef radioSelectorUnhighlightedTitleColor() { return tint_50(); }
    [[nodiscard]] TKColorRef currentStateChartGutterColor() { return secondaryOverlay_30(); }
    [[nodiscard]] TKColorRef radioSelectorPillColor() { return secondaryOverlay_30(); }
    [[nodiscard]] TKColorRef currentStateChartTargetRangeColor();
    [[nodiscard]] TKColorRef timePeriodSelectedPillColor() { return secondaryOverlay_20(); }
    [[nodiscard]] TKColorRef chartHighlightedLabelColor() { return tintOverlay_80(); }
    [[nodiscard]] TKColorRef lastUpdatedColor();
    // Const, unlike its neighbours, so it can draw on the source colours and the parameterised
    // methods but not on the kept shades.
    [[nodiscard]] TKColorRef doneButtonTintColor() const;
    [[nodiscard]] TKColorRef dividerPrimaryColor() { return secondaryColorBurn_20(); }
    [[nodiscard]] TKColorRef bloodPressureBackgroundTextColor() { return secondaryColorBurn_20(); }
    [[nodiscard]] TKColorRef dividerAccentColor() { return tintLinearDodgeAdd_10(); }
    // Handing out one gradient object lets every series that uses it share the image the gradient
    // keeps. That image fits only the last size asked for, so charts of two sizes drawn in turn
    // make it again each time.
    [[nodiscard]] const KZGradientObjectRef& lineChartDefaultGradient();
    [[nodiscard]] TKColorRef bloodPressureBackgroundFillColor();
    [[nodiscard]] TKColorRef pieChartDefaultColor() { return secondaryOverlay_40(); }

    [[nodiscard]] bool baseColorIsVeryLight() const { return _baseColorIsVeryLight; }
    [[nodiscard]] const TKColorRef& baseColor() const { return _baseColor; }
    [[nodiscard]] const TKColorRef& tintColor() const { return _tintColor; }
    [[nodiscard]] const TKColorRef& secondaryColor() const { return _secondaryColor; }
    // May be null, unlike what the header roles return; use those when a colour is required.
    [[nodiscard]] const TKColorRef& textColor() const { return _textColor; }

private:
    [[nodiscard]] TKColorRef _textOrTint() const { return _textColor ? _textColor : _tintColor; }
    [[nodiscard]] TKColorRef _secondaryOverlayWithAlpha(double alpha) const;

    // An empty slot means that the shade has not been asked for yet. A new shade needs a slot of
    // its own here, since two shades sharing one would both return whichever was made first.
    TKColorRef _tint_20;
    TKColorRef _tint_50;
    TKColorRef _tintLinearDodgeAdd_4;
    TKColorRef _tintOverlay_20;
    TKColorRef _tintOverlay_50;
    TKColorRef _tintOverlay_80;
    TKColorRef _tintOverlay_100;
    TKColorRef _tintLinearDodgeAdd_10;
    TKColorRef _tintSoftLight_10;
    TKColorRef _secondaryColorBurn_5;
    TKColorRef _secondaryColorBurn_20;
    TKColorRef _secondaryOverlay_20;
    TKColorRef _secondaryOverlay_30;
    TKColorRef _secondaryOverlay_40;
    TKColorRef _secondaryOverlay_70;
    KZGradientObjectRef _chartGradient;
    // Members are initialised in the order they are declared, so an initialiser for this flag must
    // not read _baseColor, which comes after it. Use the constructor's argument, or set the flag
    // in the constructor's body.
    bool _baseColorIsVeryLight = false;
    TKColorRef _baseColor;
    TKColorRef _tintColor;
    TKColorRef _secondaryColor;
    TKColorRef _textColor;
};
