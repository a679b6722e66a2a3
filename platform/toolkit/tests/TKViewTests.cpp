/*
 * Exercises view geometry, hit testing, drawing, label measuring, controls, animation, display
 * links and blur on small view trees built inside each test. Drawing is checked by rendering a
 * tree with snapshotImage and reading single pixels, so the expected colours come from blend
 * arithmetic, with a tolerance of 1 where rounding may differ. Tests about time do not wait: they
 * move BSClock forward by hand and let settle() deliver completions and callbacks. Those callbacks
 * capture locals by reference, so their work has to be over before the test returns.
 */
#include "TKButton.h"
#include "TKGestureRecognizer.h"
#include "TKImageView.h"
#include "TKLabel.h"
#include "TKScreen.h"
#include "TKToolkitTestSupport.h"

#include <functional>
#include <vector>

TEST(TKView, FrameFollowsCenterBoundsAndTransform)
{
    auto v = std::make_shared<TKView>(TKRectMake(10, 20, 100, 50));
    EXPECT_EQ(v->center(), (TKPoint{60, 45}));
    // The scale works about the centre and the frame is derived from it: 200 by 100 around (60,
    // 45) starts at 60 - 100 = -40 and 45 - 50 = -5. The bounds keep the unscaled size.
    v->setTransform(TKAffineTransformMakeScale(2, 2));
    EXPECT_EQ(v->frame(), TKRectMake(-40, -5, 200, 100));
    EXPECT_EQ(v->bounds().size, (TKSize{100, 50}));
    // Identity comes back first, because under a scale of 2 a 10 by 10 frame would not give 10 by
    // 10 bounds.
    v->setTransform(TKAffineTransformIdentity);
    v->setFrame(TKRectMake(0, 0, 10, 10));
    EXPECT_EQ(v->bounds(), TKRectMake(0, 0, 10, 10));
}

TEST(TKView, ConvertsPointsThroughBoundsOriginAndHitTestsFrontmost)
{
    auto root = std::make_shared<TKView>(TKRectMake(0, 0, 300, 300));
    auto scrolled = std::make_shared<TKView>(TKRectMake(100, 100, 100, 100));
    // The bounds origin acts as a scroll offset: the child's corner lands in root at 100 + 10 - 0
    // = 110 across and 100 + 60 - 50 = 110 down.
    scrolled->setBounds(TKRectMake(0, 50, 100, 100));
    auto child = std::make_shared<TKView>(TKRectMake(10, 60, 20, 20));
    root->addSubview(scrolled);
    scrolled->addSubview(child);
    EXPECT_EQ(child->convertPointToView({0, 0}, root.get()), (TKPoint{110, 110}));
    EXPECT_EQ(root->hitTest({115, 115}), child);
    auto cover = std::make_shared<TKView>(TKRectMake(0, 0, 300, 300));
    // Added last, the cover lies in front of its sibling and takes the hit, even though the child
    // is deeper in the tree.
    root->addSubview(cover);
    EXPECT_EQ(root->hitTest({115, 115}), cover);
    cover->setHidden(true);
    EXPECT_EQ(root->hitTest({115, 115}), child);
    // A view without interaction is passed over and the hit falls to its parent, not through to
    // root.
    child->setUserInteractionEnabled(false);
    EXPECT_EQ(root->hitTest({115, 115}), scrolled);
}

TEST(TKView, AutoresizingStretchesFlexibleSubviews)
{
    auto root = std::make_shared<TKView>(TKRectMake(0, 0, 100, 100));
    auto fill = std::make_shared<TKView>(TKRectMake(10, 10, 80, 80));
    // Root grows by 100 across and 50 down. With both sizes flexible the margins stay at 10 and
    // the view takes it all: 80 + 100 = 180 and 80 + 50 = 130.
    fill->setAutoresizingMask(TKViewAutoresizingFlexibleWidth | TKViewAutoresizingFlexibleHeight);
    auto pinned = std::make_shared<TKView>(TKRectMake(80, 0, 20, 20));
    // Here the left margin takes the whole 100, so x goes from 80 to 180 while the size stays 20
    // by 20.
    pinned->setAutoresizingMask(TKViewAutoresizingFlexibleLeftMargin);
    root->addSubview(fill);
    root->addSubview(pinned);
    root->setFrame(TKRectMake(0, 0, 200, 150));
    EXPECT_EQ(fill->frame(), TKRectMake(10, 10, 180, 130));
    EXPECT_EQ(pinned->frame(), TKRectMake(180, 0, 20, 20));
}

TEST(TKView, SnapshotDrawsBackgroundCornerRadiusAlphaAndPlusLighter)
{
    auto root = std::make_shared<TKView>(TKRectMake(0, 0, 20, 20));
    root->setBackgroundColor(TKColor::colorWithRGBA(0.5, 0, 0, 1));
    auto add = std::make_shared<TKView>(TKRectMake(10, 0, 10, 20));
    add->setBackgroundColor(TKColor::colorWithRGBA(0.25, 0.5, 0, 1));
    add->layer().setCompositingFilter(TKCompositingFilterPlusLighter);
    root->addSubview(add);
    auto image = root->snapshotImage(1);
    // Plus-lighter adds the channels: red is 0.5 + 0.25 = 0.75, or about 191 of 255, and green is
    // 0 + 0.5, or about 128. Ordinary drawing would leave red at about 64.
    EXPECT_NEAR(image->pixelAt(15, 10).red, 191, 1);
    EXPECT_NEAR(image->pixelAt(15, 10).green, 128, 1);
    EXPECT_EQ(image->pixelAt(5, 10).green, 0);
    // A radius of 10 on a 20 by 20 view makes a circle, so the corner pixel falls outside it and
    // stays transparent while the middle is opaque.
    root->layer().setCornerRadius(10);
    root->setClipsToBounds(true);
    auto rounded = root->snapshotImage(1);
    EXPECT_EQ(rounded->pixelAt(0, 0).alpha, 0);
    EXPECT_EQ(rounded->pixelAt(10, 10).alpha, 255);
}

TEST(TKView, BlendsReachSubviewsOutsideTheBoundsAndOnlyTheImagesPixels)
{
    // A blended view with a subview outside its bounds still draws that subview.
    auto root = std::make_shared<TKView>(TKRectMake(0, 0, 40, 20));
    root->setBackgroundColor(TKColor::colorWithRGBA(0.5, 0, 0, 1));
    auto group = std::make_shared<TKView>(TKRectMake(0, 0, 10, 10));
    group->layer().setCompositingFilter(TKCompositingFilterPlusLighter);
    // The group ends at x = 10 and this view starts at x = 20, so a blend limited to the group's
    // own bounds would lose it entirely.
    auto outside = std::make_shared<TKView>(TKRectMake(20, 5, 10, 10));
    outside->setBackgroundColor(TKColor::colorWithRGBA(0, 0.5, 0, 1));
    group->addSubview(outside);
    root->addSubview(group);
    auto image = root->snapshotImage(1);
    EXPECT_NEAR(image->pixelAt(25, 10).green, 128, 1);
    // Root's red survives under the added green; if the group were drawn without its filter, the
    // opaque green would bring red to 0.
    EXPECT_NEAR(image->pixelAt(25, 10).red, 128, 1);

    // An image with pixels in one corner: one strip, from its first to its last row and its
    // first to its last column.
    std::vector<TKPixel> pixels(64 * 10);
    for (int y = 3; y <= 5; ++y) {
        for (int x = 40; x <= 45; ++x) pixels[static_cast<size_t>(y * 64 + x)] = TKPixel{0, 0, 255, 255};
    }
    auto corner = TKImage::imageWithPixels(64, 10, 2, pixels);
    ASSERT_EQ(corner->_contentRects().size(), 1U);
    // Rects are in points, so the pixels are divided by the scale of 2: x 40 / 2 = 20, y 3 / 2 =
    // 1.5, width 6 / 2 = 3, height 3 / 2 = 1.5.
    EXPECT_EQ(corner->_contentRects()[0], TKRectMake(20, 1.5, 3, 1.5));
    EXPECT_TRUE(TKImage::imageWithPixels(8, 8, 1, std::vector<TKPixel>(64))->_contentRects().empty());
    // The view has the image's size in points, 64 / 2 by 10 / 2, so the image is not stretched and
    // both kinds of rects agree.
    auto imageView = std::make_shared<TKImageView>(TKRectMake(0, 0, 32, 5));
    imageView->setImage(corner);
    imageView->layer().setCompositingFilter(TKCompositingFilterPlusLighter);
    ASSERT_EQ(imageView->_compositingRects().size(), 1U);
    EXPECT_EQ(imageView->_compositingRects()[0], TKRectMake(20, 1.5, 3, 1.5));
    root->addSubview(imageView);
    // At scale 2, pixel (42, 4) is one of the blue ones. Blue is added to root's red, which
    // therefore stays at 128.
    auto blended = root->snapshotImage(2);
    EXPECT_EQ(blended->pixelAt(42, 4).blue, 255);
    EXPECT_EQ(blended->pixelAt(42, 4).red, 128);
}

TEST(TKLabel, SizesToTextAndWrapsWithinLineLimit)
{
    auto label = std::make_shared<TKLabel>();
    label->setText("Steps");
    TKSize one = label->sizeThatFits({TKFloatMax, TKFloatMax});
    EXPECT_GT(one.width, 20);
    EXPECT_NEAR(one.height, std::ceil(label->font()->lineHeight()), 1);
    label->setText("a long title that surely needs more than one line here");
    label->setNumberOfLines(2);
    TKSize two = label->sizeThatFits({100, TKFloatMax});
    EXPECT_LE(two.width, 100);
    EXPECT_NEAR(two.height, 2 * one.height, 3);
    // Zero lifts the limit, so the text that was held to two lines at this width becomes taller.
    label->setNumberOfLines(0);
    EXPECT_GT(label->sizeThatFits({100, TKFloatMax}).height, two.height);
    // The frame is exactly as high as two lines, which leaves only about the font's descent
    // between the last baseline and the bottom edge.
    label->setFrame({{0, 0}, two});
    label->setNumberOfLines(2);
    EXPECT_NEAR(label->_baselineOffsetFromBottom(), -label->font()->descender(), 2.5);
}

TEST(TKLabel, KeptMeasurementsFollowEveryChangeOfTheText)
{
    // Each change, made to a label that has measured itself, gives what a fresh label with the
    // same settings measures.
    const std::vector<std::function<void(TKLabel&)>> changes = {
        [](TKLabel& label) { label.setText("a longer text than before, over two lines"); },
        [](TKLabel& label) { label.setFont(TKFont::boldSystemFontOfSize(30)); },
        [](TKLabel& label) { label.setNumberOfLines(1); },
        [](TKLabel& label) { label.setLineBreakMode(TKLineBreakByClipping); },
        [](TKLabel& label) {
            label.setAttributedText(
                std::make_shared<TKAttributedString>("Other", TKTextAttributes(TKFont::systemFontOfSize(9), nullptr)));
        },
    };
    // Builds a new label on every call, so each change is tried alone and does not add up with the
    // earlier ones.
    const auto configured = [] {
        auto label = std::make_shared<TKLabel>(TKRectMake(0, 0, 120, 80));
        label->setNumberOfLines(0);
        label->setText("Sleep");
        return label;
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        auto measured = configured();
        (void)measured->sizeThatFits({120, 0});
        (void)measured->textRectForBounds(measured->bounds(), 0);
        (void)measured->_baselineOffsetFromBottom();
        // The first label has already measured the old settings in all three ways. A result that
        // outlived the change would differ from that of the fresh label, which measures for the
        // first time below.
        changes[i](*measured);
        auto fresh = configured();
        changes[i](*fresh);
        EXPECT_EQ(measured->sizeThatFits({120, 0}), fresh->sizeThatFits({120, 0}));
        EXPECT_EQ(measured->textRectForBounds(measured->bounds(), 0), fresh->textRectForBounds(fresh->bounds(), 0));
        EXPECT_EQ(measured->_baselineOffsetFromBottom(), fresh->_baselineOffsetFromBottom());
    }
}

TEST(TKButton, TapSendsTouchUpInsideUnlessDisabled)
{
    auto button = TKButton::buttonWithType(TKButtonTypeSystem);
    button->setTitle("Done");
    // The button needs a size before the tap, so that (1, 1) can lie inside it.
    button->sizeToFit();
    int taps = 0;
    button->addAction([&](const std::shared_ptr<TKControl>&) { ++taps; }, TKControlEventTouchUpInside);
    EXPECT_TRUE(button->_handleTap({1, 1}));
    button->setEnabled(false);
    button->_handleTap({1, 1});
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(button->currentTitle(), "Done");
}

class TKAnimationTest : public TKToolkitTest { };

TEST_F(TKAnimationTest, AnimationRunsOnTheControlledClockAndCompletesOnce)
{
    auto v = std::make_shared<TKView>(TKRectMake(0, 0, 10, 10));
    int completions = 0;
    TKView::animateWithDuration(
        1.0, 0, TKViewAnimationOptionCurveLinear, [&] { v->setAlpha(0); },
        [&](bool finished) {
            EXPECT_TRUE(finished);
            ++completions;
        });
    EXPECT_EQ(v->alpha(), 0); // the model value at once
    EXPECT_NEAR(v->_presentationAlpha(), 1, 1e-9);
    BSClock::advance(0.5);
    EXPECT_NEAR(v->_presentationAlpha(), 0.5, 1e-6);
    EXPECT_TRUE(TKView::_hasRunningAnimations());
    // In total 1.1 seconds have passed, clearly beyond the duration of 1.0, so rounding cannot
    // leave the animation running.
    BSClock::advance(0.6);
    settle();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(v->_presentationAlpha(), 0);
    EXPECT_FALSE(TKView::_hasRunningAnimations());
}

TEST_F(TKAnimationTest, DisabledAnimationsCompleteOnTheNextTurn)
{
    TKView::setAnimationsEnabled(false);
    auto v = std::make_shared<TKView>(TKRectMake(0, 0, 10, 10));
    bool done = false;
    TKView::animateWithDurationUsingSpring(
        0.7, 0.7, 1.0, 0.4, 0,
        [&] {
            v->setCenter({100, 100});
        },
        [&](bool) { done = true; });
    // The clock has not moved, yet the shown centre is already the final one. The completion is
    // still held back until settle(), so callers never see it run inside the animate call.
    EXPECT_EQ(v->_presentationCenter(), (TKPoint{100, 100}));
    EXPECT_FALSE(done);
    settle();
    EXPECT_TRUE(done);
}

TEST_F(TKAnimationTest, GestureRecognizerGetsTapsOnItsView)
{
    auto v = std::make_shared<TKView>(TKRectMake(0, 0, 10, 10));
    TKPoint where{};
    // The view starts at the origin, so the tap point reads the same in its own and in outer
    // coordinates.
    v->addGestureRecognizer(TKTapGestureRecognizer([&](TKGestureRecognizer& r) { where = r.locationInView(nullptr); }));
    EXPECT_TRUE(v->_handleTap({3, 4}));
    EXPECT_EQ(where, (TKPoint{3, 4}));
}

#include "TKDisplayLink.h"

TEST_F(TKAnimationTest, DisplayLinkFiresEachFrameUntilInvalidated)
{
    int frames = 0;
    auto link = TKDisplayLink::displayLinkWithTarget([&](TKDisplayLink& l) {
        // The link is invalidated from inside its own callback; the seven turns left in the loop
        // must not raise the count.
        if (++frames == 3) l.invalidate();
    });
    link->addToRunLoop();
    for (int i = 0; i < 10; ++i) {
        BSClock::advance(TKDisplayLink::kFrameDuration);
        settle();
    }
    EXPECT_EQ(frames, 3);
}

#include "TKVisualEffectView.h"

TEST(TKVisualEffectView, BlursWhatLiesBehindAndTints)
{
    auto root = std::make_shared<TKView>(TKRectMake(0, 0, 64, 32));
    auto left = std::make_shared<TKView>(TKRectMake(0, 0, 32, 32));
    left->setBackgroundColor(TKColor::blackColor());
    root->setBackgroundColor(TKColor::whiteColor());
    root->addSubview(left);
    auto blur = std::make_shared<TKVisualEffectView>(TKBlurEffect::effectWithStyle(TKBlurEffectStyleDark));
    blur->setFrame(TKRectMake(0, 0, 64, 32));
    root->addSubview(blur);
    auto image = root->snapshotImage(2);
    // The snapshot has two pixels per point: x = 64 is the border between black and white at point
    // 32, and x = 126 is point 63, at the far end of the white half.
    TKPixel edge = image->pixelAt(64, 32), far = image->pixelAt(126, 32);
    EXPECT_LT(edge.red, far.red); // the black half bleeds over the edge
    EXPECT_LT(far.red, 200); // the dark tint covers the white half
    EXPECT_EQ(far.alpha, 255);
}
