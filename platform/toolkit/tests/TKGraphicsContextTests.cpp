/*
 * Checks drawing by its result: a test paints into an image and reads single pixels back, chosen
 * well inside an area or right at its edge. Sizes and coordinates in drawing calls are points,
 * whereas pixelAt counts pixels, so at scale 2 the positions double. Images, fonts and attributed
 * strings are tested the same way, along with their measurements. Text goes to the thread's
 * current context, and two tests draw on several threads to show that these contexts don't mix.
 */
#include "TKGraphicsContext.h"

#include "BSTestSupport.h"
#include "DQThread.h"
#include "TKAttributedString.h"
#include "TKImage.h"

#include <gtest/gtest.h>

namespace {

// The false asks for an image that isn't opaque, so whatever the body leaves unpainted has alpha
// 0. Many tests below depend on that to tell painted from unpainted.
TKImageRef draw(TKSize size, double scale, const std::function<void(TKGraphicsContext&)>& body)
{
    return TKGraphicsImageWithSize(size, false, scale, body);
}

} // namespace

TEST(TKGraphicsContext, ImageAtScaleTwoHasDoubledPixelsAndPointSize)
{
    auto image = draw({10, 5}, 2.0, [](TKGraphicsContext& ctx) {
        ctx.setFillColor(TKColor::redColor());
        ctx.fillRect({{0, 0}, {5, 5}});
    });
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 20);
    EXPECT_EQ(image->pixelHeight(), 10);
    EXPECT_EQ(image->size(), (TKSize{10, 5}));
    // Five points at scale 2 cover pixels 0 to 9, so 9 and 10 lie on either side of the edge, and
    // a shift by one pixel would show.
    EXPECT_EQ(image->pixelAt(9, 9), (TKPixel{255, 0, 0, 255})); // last pixel of the 5-point square
    EXPECT_EQ(image->pixelAt(10, 0), (TKPixel{0, 0, 0, 0})); // first pixel past it
}

TEST(TKGraphicsContext, LinearGradientRunsFromStartToEnd)
{
    auto gradient = TKGradient(std::vector<TKColorRef>{TKColor::redColor(), TKColor::blueColor()});
    auto image = draw({100, 10}, 1.0, [&](TKGraphicsContext& ctx) {
        ctx.drawLinearGradient(gradient, {0, 0}, {100, 0});
    });
    // Sampled slightly inside the ends, where the mix isn't pure: the centre of pixel 1 is at 1.5
    // of 100 points, so red is about 251 and blue about 4. The limits 240 and 15 leave room for
    // that.
    TKPixel left = image->pixelAt(1, 5), right = image->pixelAt(98, 5);
    EXPECT_GT(left.red, 240);
    EXPECT_LT(left.blue, 15);
    EXPECT_GT(right.blue, 240);
    EXPECT_LT(right.red, 15);
    // Vertical gradient: top is the start colour.
    auto vertical = draw({10, 100}, 1.0, [&](TKGraphicsContext& ctx) {
        ctx.drawLinearGradient(gradient, {0, 0}, {0, 100});
    });
    EXPECT_GT(vertical->pixelAt(5, 1).red, 240);
    EXPECT_GT(vertical->pixelAt(5, 98).blue, 240);
}

TEST(TKGraphicsContext, GradientWithoutExtensionLeavesOutsideTransparent)
{
    auto gradient = TKGradient(std::vector<TKColorRef>{TKColor::redColor(), TKColor::blueColor()});
    auto none = draw({100, 4}, 1.0, [&](TKGraphicsContext& ctx) {
        ctx.drawLinearGradient(gradient, {25, 0}, {75, 0});
    });
    // The gradient runs from 25 to 75. Pixels 5 and 95 lie before and after it, and with no option
    // given neither is painted.
    EXPECT_EQ(none->pixelAt(5, 2).alpha, 0);
    EXPECT_EQ(none->pixelAt(95, 2).alpha, 0);
    auto after = draw({100, 4}, 1.0, [&](TKGraphicsContext& ctx) {
        ctx.drawLinearGradient(gradient, {25, 0}, {75, 0}, TKGradientDrawsAfterEndLocation);
    });
    // The options are independent: extending past the end must not fill the part before the start.
    EXPECT_EQ(after->pixelAt(5, 2).alpha, 0);
    EXPECT_EQ(after->pixelAt(95, 2), (TKPixel{0, 0, 255, 255}));
}

TEST(TKGraphicsContext, EvenOddClipLeavesTheHoleOfNestedRectangles)
{
    auto image = draw({40, 40}, 1.0, [](TKGraphicsContext& ctx) {
        ctx.addRect({{0, 0}, {40, 40}});
        ctx.addRect({{10, 10}, {20, 20}});
        // At (20, 20) a ray crosses both rectangles. Two is even, so the point counts as outside;
        // (5, 5) lies in one rectangle and stays inside.
        ctx.eoClip();
        ctx.setFillColor(TKColor::greenColor());
        ctx.fillRect({{0, 0}, {40, 40}});
    });
    EXPECT_EQ(image->pixelAt(5, 5).alpha, 255);
    EXPECT_EQ(image->pixelAt(20, 20).alpha, 0);
    // The same path under the winding rule: both rectangles run the same way round, so their
    // windings add up to 2 and the middle is filled.
    auto nonZero = draw({40, 40}, 1.0, [](TKGraphicsContext& ctx) {
        ctx.addRect({{0, 0}, {40, 40}});
        ctx.addRect({{10, 10}, {20, 20}});
        ctx.clip();
        ctx.setFillColor(TKColor::greenColor());
        ctx.fillRect({{0, 0}, {40, 40}});
    });
    EXPECT_EQ(nonZero->pixelAt(20, 20).alpha, 255);
}

TEST(TKGraphicsContext, ClipToMaskKeepsDestinationOutsideTheMask)
{
    // Mask: left half opaque, right half transparent.
    std::vector<TKPixel> pixels(20 * 10);
    // Rows lie one after another, 20 pixels each, and just the first 10 of a row are set; the
    // others keep the transparent default.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) pixels[y * 20 + x] = {255, 255, 255, 255};
    auto mask = TKImage::imageWithPixels(20, 10, 1.0, pixels);
    auto image = draw({20, 10}, 2.0, [&](TKGraphicsContext& ctx) {
        ctx.setFillColor(TKColor::blueColor());
        ctx.fillRect({{0, 0}, {20, 10}});
        ctx.saveGState();
        // The mask has one pixel per point and the image two, so the mask is scaled to fill the
        // rectangle. Its edge at point 10 falls on image pixel 20.
        ctx.clipToMask({{0, 0}, {20, 10}}, mask);
        ctx.setFillColor(TKColor::redColor());
        // Multiplying red (1, 0, 0) by blue (0, 0, 1) gives black where the mask is opaque. Black
        // proves that the blend saw the blue below and not an empty layer.
        ctx.setBlendMode(TKBlendModeMultiply);
        ctx.fillRect({{0, 0}, {20, 10}});
        ctx.restoreGState();
    });
    EXPECT_EQ(image->pixelAt(4, 10), (TKPixel{0, 0, 0, 255})); // red multiplied onto blue
    EXPECT_EQ(image->pixelAt(36, 10), (TKPixel{0, 0, 255, 255})); // untouched
}

TEST(TKGraphicsContext, PlusLighterAddsColours)
{
    auto image = draw({4, 4}, 1.0, [](TKGraphicsContext& ctx) {
        ctx.setFillColor(TKColor::colorWithRGBA(0.5, 0, 0, 1));
        ctx.fillRect({{0, 0}, {4, 4}});
        ctx.setBlendMode(TKBlendModePlusLighter);
        ctx.setFillColor(TKColor::colorWithRGBA(0.25, 0.5, 0, 1));
        ctx.fillRect({{0, 0}, {4, 4}});
    });
    TKPixel p = image->pixelAt(1, 1);
    // Channels add up: 0.5 + 0.25 = 0.75, which is 191.25 of 255, and 0 + 0.5 gives 127.5. The
    // tolerance of 1 covers the rounding.
    EXPECT_NEAR(p.red, 191, 1);
    EXPECT_NEAR(p.green, 128, 1);
}

TEST(TKGraphicsContext, SaveRestoreBringsBackColourAndTransform)
{
    auto image = draw({20, 10}, 1.0, [](TKGraphicsContext& ctx) {
        ctx.setFillColor(TKColor::redColor());
        ctx.saveGState();
        ctx.translateCTM(10, 0);
        ctx.setFillColor(TKColor::blueColor());
        ctx.fillRect({{0, 0}, {10, 10}});
        ctx.restoreGState();
        EXPECT_EQ(ctx.getCTM(), TKAffineTransformIdentity);
        // No colour or offset is set again here. Red at the left can come just from the restored
        // state, while the blue at 10 to 20 stays from the shifted fill.
        ctx.fillRect({{0, 0}, {10, 10}});
    });
    EXPECT_EQ(image->pixelAt(5, 5), (TKPixel{255, 0, 0, 255}));
    EXPECT_EQ(image->pixelAt(15, 5), (TKPixel{0, 0, 255, 255}));
}

TEST(TKGraphicsContext, StrokeWithDashesLeavesGaps)
{
    auto image = draw({40, 4}, 1.0, [](TKGraphicsContext& ctx) {
        ctx.setStrokeColor(TKColor::blackColor());
        ctx.setLineWidth(2);
        // Ten points on and ten off from the start of the line: 0 to 10 is painted, 10 to 20 is
        // free, 20 to 30 is painted. The samples at 5, 15 and 25 are the middles of these
        // stretches.
        ctx.setLineDash(0, {10, 10});
        ctx.moveToPoint({0, 2});
        ctx.addLineToPoint({40, 2});
        ctx.strokePath();
    });
    EXPECT_EQ(image->pixelAt(5, 2).alpha, 255);
    EXPECT_EQ(image->pixelAt(15, 2).alpha, 0);
    EXPECT_EQ(image->pixelAt(25, 2).alpha, 255);
}

TEST(TKGraphicsContext, ContextsOnAnotherThreadAreIndependent)
{
    // This context stays open while the worker runs, so the test sees whether the worker picks it
    // up or disturbs it.
    TKGraphicsBeginImageContextWithOptions({4, 4}, false, 1.0);
    TKGraphicsContext* mine = TKGraphicsGetCurrentContext();
    TKImageRef fromThread;
    DQThread worker = DQStartThread("test.worker", [&] {
        EXPECT_EQ(TKGraphicsGetCurrentContext(), nullptr);
        fromThread = draw({8, 8}, 2.0, [](TKGraphicsContext& ctx) {
            ctx.setFillColor(TKColor::greenColor());
            ctx.fillRect({{0, 0}, {8, 8}});
            TKStringDrawAtPoint("Hi", {0, 0}, {});
        });
    });
    // The join must come before the image is read, since it's what orders the worker's write ahead
    // of the reads here.
    worker.join();
    EXPECT_EQ(TKGraphicsGetCurrentContext(), mine);
    TKGraphicsEndImageContext();
    ASSERT_TRUE(fromThread);
    EXPECT_EQ(fromThread->pixelWidth(), 16);
    // Ending the one context that was begun leaves this thread without a current one.
    EXPECT_EQ(TKGraphicsGetCurrentContext(), nullptr);
}

TEST(TKImage, PNGRoundTripKeepsPixelsAndScaleFromName)
{
    BSTestTemporaryDirectory dir;
    auto image = draw({3, 2}, 2.0, [](TKGraphicsContext& ctx) {
        ctx.setFillColor(TKColor::colorWithRGBA(0, 0, 1, 0.5));
        ctx.fillRect({{0, 0}, {3, 2}});
    });
    // The "@2x" in the file name carries the scale. The name is looked up below without suffix or
    // extension, and 6 by 4 pixels come back as 3 by 2 points.
    ASSERT_TRUE(image->writePNGToFile(dir / "dot@2x.png"));
    TKImage::addResourceDirectory(dir.path());
    auto loaded = TKImage::imageNamed("dot");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->scale(), 2.0);
    EXPECT_EQ(loaded->size(), (TKSize{3, 2}));
    TKPixel p = loaded->pixelAt(1, 1);
    // Blue is at full strength though the pixel is half transparent, so pixelAt gives colours that
    // aren't multiplied by alpha.
    EXPECT_EQ(p.blue, 255);
    EXPECT_NEAR(p.alpha, 128, 1);
    EXPECT_EQ(TKImage::imageNamed("missing-image"), nullptr);
    EXPECT_EQ(TKImage::imageWithContentsOfFile(dir / "nothing.png"), nullptr);
}

TEST(TKImage, TintKeepsAlphaAndResizeKeepsScale)
{
    std::vector<TKPixel> pixels = {{255, 0, 0, 255}, {0, 0, 0, 0}};
    auto image = TKImage::imageWithPixels(2, 1, 1.0, pixels);
    auto tinted = image->imageWithTintColor(TKColor::greenColor());
    // The tint replaces the colour and takes the alpha from the image, so the transparent pixel
    // stays transparent.
    EXPECT_EQ(tinted->pixelAt(0, 0), (TKPixel{0, 255, 0, 255}));
    EXPECT_EQ(tinted->pixelAt(1, 0).alpha, 0);
    auto resized = image->imageByResizingToSize({4, 2});
    EXPECT_EQ(resized->pixelWidth(), 4);
    EXPECT_EQ(resized->scale(), 1.0);
}

TEST(TKFont, MetricsScaleWithSize)
{
    auto body = TKFont::preferredFontForTextStyle(TKFontTextStyleBody);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->pointSize(), 17);
    auto caption = TKFont::preferredFontForTextStyle(TKFontTextStyleCaption1);
    EXPECT_EQ(caption->pointSize(), 12);
    auto big = TKFont::systemFontOfSize(34);
    EXPECT_GT(big->ascender(), 0);
    EXPECT_LT(big->descender(), 0);
    EXPECT_NEAR(big->lineHeight(), 2 * TKFont::systemFontOfSize(17)->lineHeight(), 0.5);
    // Compares the font objects themselves, not their properties: asking again must give the same
    // one.
    EXPECT_EQ(TKFont::systemFontOfSize(17), TKFont::systemFontOfSize(17)); // cached
    EXPECT_EQ(TKFont::preferredFontForTextStyle("nonsense"), nullptr);
}

TEST(TKAttributedString, MeasuresRunsAndWrapsToWidth)
{
    TKTextAttributes small{TKFont::systemFontOfSize(10), nullptr};
    TKTextAttributes large{TKFont::systemFontOfSize(30), nullptr};
    TKAttributedString value("72", large);
    value.appendString(" kg", small);
    TKSize size = value.size();
    EXPECT_GT(size.width, TKAttributedString("72", large).size().width);
    // The tallest run sets the height of the line; the small " kg" adds width alone.
    EXPECT_NEAR(size.height, TKFont::systemFontOfSize(30)->lineHeight(), 2);
    TKAttributedString longText("one two three four five six seven eight", small);
    TKRect oneLine = longText.boundingRectWithSize({TKFloatMax, TKFloatMax});
    TKRect wrapped = longText.boundingRectWithSize({60, TKFloatMax});
    EXPECT_LE(wrapped.size.width, 60);
    // More than twice the height of one line means that the text was broken into at least three.
    EXPECT_GT(wrapped.size.height, 2 * oneLine.size.height);
}

TEST(TKAttributedString, DrawsTextInItsColour)
{
    // The context argument is ignored on purpose: the text finds its target as the current
    // context, which the image function sets for the length of this body.
    auto image = draw({60, 30}, 2.0, [](TKGraphicsContext&) {
        TKStringDrawAtPoint("WWW", {2, 2}, {TKFont::boldSystemFontOfSize(20), TKColor::redColor()});
    });
    int red = 0;
    for (int y = 0; y < image->pixelHeight(); ++y)
        for (int x = 0; x < image->pixelWidth(); ++x) {
            TKPixel p = image->pixelAt(x, y);
            // Soft edges of the letters are partly transparent and are left out; just nearly solid
            // red counts.
            if (p.alpha > 200 && p.red > 200 && p.green < 50) ++red;
        }
    EXPECT_GT(red, 100);
}

TEST(TKAttributedString, AttachmentTakesItsWidthAndIsDrawn)
{
    std::vector<TKPixel> red(20 * 20, TKPixel{255, 0, 0, 255});
    auto icon = TKImage::imageWithPixels(20, 20, 2.0, red); // 10 x 10 points
    TKTextAttributes attributes(TKFont::systemFontOfSize(12), TKColor::blackColor());
    TKAttributedString text("x", attributes);
    // Measured before the attachment is added, as the base for the 10 points it should contribute.
    double plain = text.size().width;
    text.appendAttachment({icon, TKRectMake(0, -2, 10, 10)}, attributes);
    EXPECT_NEAR(text.size().width, plain + 10, 0.5);
    auto image = TKGraphicsImageWithSize({40, 20}, false, 2.0, [&](TKGraphicsContext&) { text.drawAtPoint({0, 0}); });
    int reds = 0;
    for (int y = 0; y < image->pixelHeight(); ++y)
        for (int x = 0; x < image->pixelWidth(); ++x)
            if (image->pixelAt(x, y) == (TKPixel{255, 0, 0, 255})) ++reds;
    // The icon covers 10 by 10 points at scale 2, so 400 pixels. Asking for 300 leaves room for a
    // position between pixels, which would soften the edges.
    EXPECT_GT(reds, 300);
}

TEST(TKGraphicsContext, ThreadsDrawTextAndMakeFontsAtTheSameTime)
{
    std::vector<DQThread> threads;
    // Sized before the threads start and never resized, so each thread can write its own element
    // without a lock.
    std::vector<TKImageRef> images(4);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back(DQStartThread("test.worker", [t, &images] {
            for (int i = 0; i < 20; ++i) {
                // The size ranges overlap on purpose of the test: thread 0 asks for 10 to 14 and
                // thread 1 for 13 to 17, in both weights. Different threads thus ask for the same
                // fonts while others are being made.
                auto font
                    = TKFont::systemFontOfSize(10 + t * 3 + i % 5, i % 2 ? TKFontWeightBold : TKFontWeightRegular);
                images[t] = TKGraphicsImageWithSize({80, 20}, false, 2.0, [&](TKGraphicsContext&) {
                    TKStringDrawAtPoint(
                        "Thread " + std::to_string(t), {0, 0}, TKTextAttributes(font, TKColor::blackColor()));
                });
            }
        }));
    }
    // All threads must have ended before the images are read below.
    for (auto& thread : threads) thread.join();
    for (auto& image : images) {
        ASSERT_TRUE(image);
        int ink = 0;
        // Counts the pixels that are more than half opaque. The content isn't compared, just that
        // the last drawing of each thread left visible text.
        for (int y = 0; y < image->pixelHeight(); ++y)
            for (int x = 0; x < image->pixelWidth(); ++x) ink += image->pixelAt(x, y).alpha > 128;
        EXPECT_GT(ink, 20);
    }
}
