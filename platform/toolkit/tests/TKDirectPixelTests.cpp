// The direct pixel paths (many stamps in one call, clipping through a pixel-exact mask without a
// group) must leave exactly the pixels cairo's own operations leave.
#include "TKGraphicsContext.h"
#include "TKImage.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// A ring with soft edges and a translucent middle, so that every blend sees partial alpha.
TKImageRef ring(double scale)
{
    return TKGraphicsImageWithSize({6, 6}, false, scale, [](TKGraphicsContext& ctx) {
        ctx.setFillColor(TKColor::colorWithRGBA(0.2, 0.6, 1, 0.4));
        ctx.fillEllipseInRect({{1, 1}, {4, 4}});
        ctx.setStrokeColor(TKColor::colorWithRGBA(1, 0.5, 0, 0.9));
        ctx.setLineWidth(1);
        ctx.strokeEllipseInRect({{0.5, 0.5}, {5, 5}});
    });
}

void background(TKGraphicsContext& ctx)
{
    ctx.setFillColor(TKColor::colorWithRGBA(0, 0.3, 0.1, 0.5));
    ctx.fillRect({{0, 0}, {40, 12}});
    ctx.setStrokeColor(TKColor::colorWithRGBA(0.9, 0.9, 0.2, 1));
    ctx.setLineWidth(1.5);
    ctx.beginPath();
    ctx.moveToPoint({0, 2});
    ctx.addLineToPoint({40, 11});
    ctx.strokePath();
}

int differingPixels(const TKImageRef& a, const TKImageRef& b)
{
    int count = 0;
    for (int y = 0; y < a->pixelHeight(); ++y)
        for (int x = 0; x < a->pixelWidth(); ++x) count += a->pixelAt(x, y) == b->pixelAt(x, y) ? 0 : 1;
    return count;
}

struct StampCase {
    std::string name;
    double scale;
    double imageScale;
    TKBlendMode mode;
    double alpha;
    TKPoint shift; // added to every origin
    bool clip;
    bool wholePoints; // the stamps go whole points on (else one and a half)
};

} // namespace

TEST(TKDirectPixels, StampingAtOriginsEqualsDrawingOneByOne)
{
    const StampCase cases[] = {
        {"over, whole pixels", 2, 2, TKBlendModeNormal, 1, {0, 0}, false, false},
        {"xor, whole pixels", 2, 2, TKBlendModeXOR, 1, {0, 0}, false, false},
        {"over, clipped to rectangles", 2, 2, TKBlendModeNormal, 1, {0, 0}, true, false},
        {"between pixels", 2, 2, TKBlendModeNormal, 1, {0.3, 0.25}, false, false},
        {"image at another scale", 2, 3, TKBlendModeNormal, 1, {0, 0}, false, false},
        {"translucent", 1, 1, TKBlendModeNormal, 0.5, {0, 0}, false, false},
        {"other blend mode", 1, 1, TKBlendModeMultiply, 1, {0, 0}, false, false},
        // Six pixels across: rows of stamps that are not a multiple of four pixels.
        {"over, a pixel per point", 1, 1, TKBlendModeNormal, 1, {0, 0}, false, true},
        {"xor, a pixel per point, clipped", 1, 1, TKBlendModeXOR, 1, {0, 0}, true, true},
    };
    for (const StampCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TKImageRef image = ring(c.imageScale);
        std::vector<TKPoint> origins;
        for (int i = 0; i < 30; ++i) {
            const double step = c.wholePoints ? std::floor(1 + 1.5 * i) : -3 + i * 1.5;
            origins.push_back({step + c.shift.x, std::floor(4 + 3 * std::sin(i)) + c.shift.y});
        }
        auto draw = [&](bool together) {
            return TKGraphicsImageWithSize({40, 12}, false, c.scale, [&](TKGraphicsContext& ctx) {
                background(ctx);
                if (c.clip) {
                    ctx.beginPath();
                    ctx.addRect({{2, 0}, {10, 12}});
                    ctx.addRect({{20, 1}, {15, 8}});
                    ctx.clip();
                }
                ctx.setBlendMode(c.mode);
                ctx.setAlpha(c.alpha);
                if (together) {
                    ctx.drawImageAtOrigins(image, origins);
                } else {
                    for (const TKPoint& origin : origins) ctx.drawImage(image, origin);
                }
            });
        };
        EXPECT_EQ(differingPixels(draw(true), draw(false)), 0);
    }
}

TEST(TKDirectPixels, ClipToMaskEqualsDrawingThroughAGroup)
{
    // A mask with every alpha level, holes and overlapping XOR-ed discs.
    const TKImageRef disc = TKGraphicsImageWithSize({4, 4}, false, 2, [](TKGraphicsContext& ctx) {
        ctx.setFillColor(TKColor::whiteColor());
        ctx.fillEllipseInRect({{0, 0}, {4, 4}});
    });
    const TKImageRef graded = TKGraphicsImageWithSize({40, 12}, false, 2, [&](TKGraphicsContext& ctx) {
        ctx.drawLinearGradient(TKGradient({TKColor::whiteColor(), TKColor::clearColor()}), {0, 0}, {40, 0}, 3);
        ctx.setBlendMode(TKBlendModeXOR);
        ctx.drawImageAtOrigins(disc, {{3, 3}, {5, 4}, {20, 6}, {21, 6}, {30, 1}});
    });
    // Cut-outs in an opaque mask, as a chart's points make them: discs a few pixels apart, far
    // apart and at the edges, so that a row has stretches both near and far from each other.
    const TKImageRef cutOut = TKGraphicsImageWithSize({40, 12}, true, 2, [&](TKGraphicsContext& ctx) {
        ctx.setBlendMode(TKBlendModeXOR);
        ctx.drawImageAtOrigins(disc, {{-2, 2}, {4.5, 3}, {9.5, 3}, {12, 5.5}, {13, 6}, {25, 0}, {37.5, 8.5}});
    });
    struct MaskCase {
        const char* name;
        TKImageRef mask;
        bool clipAfter;
        bool nestedState; // the layer saves and restores a state of its own under the mask
    };
    for (const MaskCase& c :
        {MaskCase{"mask alone", graded, false, false}, MaskCase{"region clip after the mask", graded, true, false},
            MaskCase{"a state saved and restored under the mask", graded, false, true},
            MaskCase{"cut-outs in an opaque mask", cutOut, false, false},
            MaskCase{"cut-outs, region clip after the mask", cutOut, true, false}}) {
        SCOPED_TRACE(c.name);
        const TKImageRef& mask = c.mask;
        const bool clipAfter = c.clipAfter;
        auto layer = [&](TKGraphicsContext& ctx) {
            if (clipAfter) {
                ctx.beginPath();
                ctx.addRect({{4, 0}, {20, 12}});
                ctx.clip();
            }
            if (c.nestedState) ctx.saveGState();
            ctx.setFillColor(TKColor::colorWithRGBA(1, 0, 0.5, 0.7));
            ctx.fillEllipseInRect({{2, 1}, {30, 10}});
            if (c.nestedState) ctx.restoreGState();
            ctx.setStrokeColor(TKColor::whiteColor());
            ctx.setLineDash(0, {3, 2});
            ctx.strokeRect({{6.5, 2.5}, {25, 6}});
        };
        const TKImageRef direct = TKGraphicsImageWithSize({40, 12}, false, 2, [&](TKGraphicsContext& ctx) {
            background(ctx);
            ctx.saveGState();
            ctx.clipToMask({{0, 0}, {40, 12}}, mask);
            layer(ctx);
            ctx.restoreGState();
        });
        // The same through a group of the destination, composited back through the mask.
        const TKImageRef grouped = TKGraphicsImageWithSize({40, 12}, false, 2, [&](TKGraphicsContext& ctx) {
            background(ctx);
            cairo_t* cr = ctx._cairoContext();
            ctx.saveGState();
            cairo_surface_t* below = cairo_get_group_target(cr);
            cairo_push_group(cr);
            cairo_save(cr);
            cairo_identity_matrix(cr);
            cairo_set_source_surface(cr, below, 0, 0);
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            cairo_paint(cr);
            cairo_restore(cr);
            layer(ctx);
            cairo_pop_group_to_source(cr);
            cairo_save(cr);
            cairo_identity_matrix(cr);
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            cairo_mask_surface(cr, mask->_surface(), 0, 0);
            cairo_restore(cr);
            ctx.restoreGState();
        });
        EXPECT_EQ(differingPixels(direct, grouped), 0);
        // The mask was really applied: the holes keep the background.
        EXPECT_NE(differingPixels(direct,
                      TKGraphicsImageWithSize({40, 12}, false, 2,
                          [&](TKGraphicsContext& ctx) {
                              background(ctx);
                              layer(ctx);
                          })),
            0);
    }
}
