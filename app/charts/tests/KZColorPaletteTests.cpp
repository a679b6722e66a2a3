/*
 * Checks the palette's derived colours against blend formulas worked out separately in doubles, so
 * a wrong mode, operand order or alpha shows up as a channel outside the tolerance. The expected
 * values come from the same base, tint and secondary constants that palette() passes in. Other
 * tests compare colour objects by pointer, to show which properties share one cached colour and
 * which choices depend on how light the base is.
 */
#include "KZColorPalette.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// One and a half steps of an 8-bit channel, about 0.006, which leaves room for rounding to 8 bits
// on the way.
constexpr double kTolerance = 1.5 / 255;

void expectColor(const TKColorRef& color, double r, double g, double b, double a, const char* what)
{
    // A failed ASSERT returns from this helper only, before the null colour is read; the calling
    // test goes on.
    ASSERT_TRUE(color) << what;
    EXPECT_NEAR(color->red(), r, kTolerance) << what;
    EXPECT_NEAR(color->green(), g, kTolerance) << what;
    EXPECT_NEAR(color->blue(), b, kTolerance) << what;
    EXPECT_NEAR(color->alpha(), a, kTolerance) << what;
}

// Per-channel formulas of the separable blend modes, for an opaque bottom and top.
double overlay(double bottom, double top)
{
    // The bottom picks the branch: 0.25 under 1 gives 2 * 0.25 * 1 = 0.5, and 0.75 under 0 gives 1
    // - 2 * 0.25 * 1 = 0.5.
    return bottom <= 0.5 ? 2 * bottom * top : 1 - 2 * (1 - bottom) * (1 - top);
}
// A top of 1 would divide by zero and gives 1 outright; 0.5 under 0.2 gives 0.5 / 0.8 = 0.625.
double dodge(double bottom, double top) { return top >= 1 ? 1 : std::min(1.0, bottom / (1 - top)); }
// A top of 0 would divide by zero and gives 0 outright; 0.5 under 0.6 gives 1 - 0.5 / 0.6, about
// 0.167.
double burn(double bottom, double top) { return top <= 0 ? 0 : 1 - std::min(1.0, (1 - bottom) / top); }

struct Rgb {
    double r, g, b;
};

// 0.25 and 0.5 take the lower branch of overlay() and 0.75 the upper one; the tint's red of 1
// reaches the special case of dodge().
const Rgb kBase = {0.25, 0.75, 0.5};
const Rgb kTint = {1.0, 0.0, 0.2};
const Rgb kSecondary = {0.0, 0.5, 1.0};

std::shared_ptr<KZColorPalette> palette(TKColorRef text = nullptr)
{
    return KZColorPalette::paletteWithBaseColor(TKColor::colorWithRGBA(kBase.r, kBase.g, kBase.b, 1),
        TKColor::colorWithRGBA(kTint.r, kTint.g, kTint.b, 1),
        TKColor::colorWithRGBA(kSecondary.r, kSecondary.g, kSecondary.b, 1), std::move(text));
}

} // namespace

TEST(KZColorPalette, BlendsOfBaseAndTint)
{
    auto colors = palette();
    expectColor(colors->tintOverlay_100(), overlay(kBase.r, kTint.r), overlay(kBase.g, kTint.g),
        overlay(kBase.b, kTint.b), 1, "overlay");
    // The opacity goes into the alpha alone; the channels stay those of the full overlay.
    expectColor(colors->tintOverlay_50(), overlay(kBase.r, kTint.r), overlay(kBase.g, kTint.g),
        overlay(kBase.b, kTint.b), 0.5, "overlay at alpha 0.5");
    expectColor(colors->tint_20(), kTint.r, kTint.g, kTint.b, 0.2, "tint at alpha 0.2");
    // Despite the property's name this is bottom / (1 - top) and not a sum: blue is 0.625, where
    // adding would give 0.7.
    expectColor(colors->tintLinearDodgeAdd_10(), dodge(kBase.r, kTint.r), dodge(kBase.g, kTint.g),
        dodge(kBase.b, kTint.b), 0.1, "colour dodge");
    // Burn of the secondary colour at fill opacity 0.2: first mixed over the base, then burnt.
    const double o = static_cast<double>(0.2f);
    // The mixture is 0.2, 0.7 and 0.6; burnt into the base that gives 0, about 0.643 and about
    // 0.167.
    const Rgb mixed = {kBase.r + o * (kSecondary.r - kBase.r), kBase.g + o * (kSecondary.g - kBase.g),
        kBase.b + o * (kSecondary.b - kBase.b)};
    expectColor(colors->secondaryColorBurn_20(), burn(kBase.r, mixed.r), burn(kBase.g, mixed.g), burn(kBase.b, mixed.b),
        1, "colour burn");
    // 30 % of the secondary overlaid on the base, over the base.
    const Rgb over = {overlay(kBase.r, kSecondary.r), overlay(kBase.g, kSecondary.g), overlay(kBase.b, kSecondary.b)};
    const double p = static_cast<double>(0.3f);
    // Here the share is mixed into the channels and the result is opaque: red goes from 0.25
    // towards 0 and ends at 0.25 - 0.3 * 0.25 = 0.175.
    expectColor(colors->secondaryOverlay_30(), kBase.r + p * (over.r - kBase.r), kBase.g + p * (over.g - kBase.g),
        kBase.b + p * (over.b - kBase.b), 1, "secondary overlay");
    EXPECT_EQ(colors->currentStateChartGutterColor(), colors->secondaryOverlay_30());
    EXPECT_EQ(colors->pieChartDefaultColor(), colors->secondaryOverlay_40());
    expectColor(colors->bloodPressureBackgroundFillColor(), colors->tintOverlay_20()->red(),
        colors->tintOverlay_20()->green(), colors->tintOverlay_20()->blue(), 0.05, "blood-pressure background");
}

TEST(KZColorPalette, CachedColoursAreKept)
{
    auto colors = palette();
    // Compares pointers, so the second call must return the same object and not just an equal
    // colour.
    EXPECT_EQ(colors->tintOverlay_50(), colors->tintOverlay_50());
    EXPECT_EQ(colors->headerUnitsColor(), colors->tintOverlay_50());
    EXPECT_EQ(colors->lineChartDefaultGradient(), colors->lineChartDefaultGradient());
    const auto& gradient = *colors->lineChartDefaultGradient();
    ASSERT_TRUE(gradient.isValid());
    EXPECT_EQ(gradient.locations(), (std::vector<double>{0, 0.75, 1}));
    EXPECT_EQ(gradient.colors()[0], colors->tintOverlay_50());
    EXPECT_EQ(gradient.colors()[2]->alpha(), 0);
}

TEST(KZColorPalette, FillOpacityOfOneUsesTheTopColour)
{
    auto bottom = TKColor::colorWithRGBA(0.2, 0.2, 0.2, 1);
    auto top = TKColor::colorWithRGBA(0.9, 0.1, 0.4, 1);
    EXPECT_EQ(KZFillOpacityColor(bottom, top, 1), top);
    // An opacity above 1 counts as 1; carried on past the top colour, red would reach 0.2 + 3 *
    // 0.7 = 2.3.
    EXPECT_EQ(KZFillOpacityColor(bottom, top, 3), top);
    expectColor(KZFillOpacityColor(bottom, top, 0.5), 0.55, 0.15, 0.3, 1, "half way");
}

TEST(KZColorPalette, VeryLightBaseAndTextColour)
{
    // A grey of 0.95 counts as very light and the 0.9 below does not, so the limit lies between
    // them.
    auto light = KZColorPalette::paletteWithBaseColor(
        TKColor::colorWithWhite(0.95, 1), TKColor::redColor(), TKColor::blueColor(), nullptr);
    EXPECT_TRUE(light->baseColorIsVeryLight());
    EXPECT_FALSE(light->doneButtonTintColor());
    EXPECT_EQ(light->headerTitleColor(), light->tintColor());
    EXPECT_EQ(light->shareButtonTintColor(), light->tintColor());
    EXPECT_EQ(light->infoButtonTintColor(), light->tintColor());
    expectColor(light->lastUpdatedColor(), 0.6, 0.6, 0.6, 1, "last updated on a light card");
    // No text colour was passed in, so there is none to apply an alpha to.
    EXPECT_FALSE(light->tintTextColorWithAlpha(0.5));

    auto grey = KZColorPalette::paletteWithBaseColor(
        TKColor::colorWithWhite(0.9, 1), TKColor::redColor(), TKColor::blueColor(), TKColor::blackColor());
    EXPECT_FALSE(grey->baseColorIsVeryLight());
    EXPECT_TRUE(grey->doneButtonTintColor()->isEqual(*TKColor::whiteColor()));
    EXPECT_EQ(grey->headerTitleColor(), grey->textColor());

    // Not readable as a grey level, however light.
    auto rgbWhite = KZColorPalette::paletteWithBaseColor(
        TKColor::colorWithRGBA(1, 1, 1, 1), TKColor::redColor(), TKColor::blueColor(), nullptr);
    EXPECT_FALSE(rgbWhite->baseColorIsVeryLight());
    EXPECT_EQ(rgbWhite->lastUpdatedColor(), rgbWhite->tintOverlay_50());
}
