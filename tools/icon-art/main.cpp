// health-icon-art: draws the glyph images of the health-UI framework.
//
//   health-icon-art <DataUnitCatalogue.json> <images directory>
//
// Every glyph is a cairo path in a 1 x 1 box. Images come in three looks: a plain white glyph
// (tinted by the screens that draw it on a gradient or a coloured card), a badge (the category's
// gradient in a rounded square with the white glyph, for lists and white backgrounds) and a
// coloured glyph. Each image is written at 1x and as its "@2x" variant.
#include <cairo.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

namespace {

constexpr double kPi = 3.14159265358979323846;

// The defaults make white, which is also what colourFromHex returns for a string it does not
// accept.
struct Colour {
    double r = 1, g = 1, b = 1;
};

Colour colourFromHex(const std::string& hex)
{
    if (hex.size() != 7 || hex[0] != '#') return {};
    const unsigned long value = std::stoul(hex.substr(1), nullptr, 16);
    // Each pair of hex digits becomes a channel from 0 to 1, the range cairo expects: "#FF2D55"
    // gives 255, 45 and 85, so about 1.0, 0.18 and 0.33.
    return {((value >> 16) & 0xff) / 255.0, ((value >> 8) & 0xff) / 255.0, (value & 0xff) / 255.0};
}

// A glyph draws with `ink` (filled or stroked in opaque white) and `erase` (cuts through what was
// drawn) in a 1 x 1 box.
struct Pen {
    // Borrowed, not owned: writeImage creates the context and destroys it once the glyph has been
    // drawn.
    cairo_t* cr;
    void ink() const { cairo_set_operator(cr, CAIRO_OPERATOR_OVER); }
    // The operator stays in force until ink() is called, so a glyph that paints again after a cut
    // has to switch back first. Clearing ignores the source colour and leaves transparent pixels
    // inside the filled or stroked shape.
    void erase() const { cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR); }
    void circle(double x, double y, double r) const
    {
        // Without a new sub-path, cairo_arc would add a straight line from the current point to
        // the start of the circle.
        cairo_new_sub_path(cr);
        cairo_arc(cr, x, y, r, 0, 2 * kPi);
    }
    // Adds four quarter arcs clockwise from the top right corner, as y points down. cairo_arc
    // itself draws the straight edge from the end of one arc to the start of the next. The radius
    // should be at most half the shorter side, or the corners overlap.
    void roundedRect(double x, double y, double w, double h, double r) const
    {
        cairo_new_sub_path(cr);
        cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
        cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
        cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
        cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
        cairo_close_path(cr);
    }
    // Adds a unit circle under a temporary transform, with the angle in radians and positive
    // turning clockwise on screen. The path is not part of the state that cairo_restore brings
    // back, so the ellipse survives while a later stroke keeps an undistorted width.
    void ellipse(double x, double y, double rx, double ry, double angle) const
    {
        cairo_save(cr);
        cairo_translate(cr, x, y);
        cairo_rotate(cr, angle);
        cairo_scale(cr, rx, ry);
        cairo_new_sub_path(cr);
        cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
        cairo_restore(cr);
    }
    void fill() const { cairo_fill(cr); }
    // The width is a fraction of the glyph box: 0.1 in a 64 pixel image with an inset of 0.06
    // comes to 0.1 * 0.88 * 64, about 5.6 pixels. Round caps reach half the width past each end
    // point. Stroking also empties the path, as fill() does.
    void stroke(double width) const
    {
        cairo_set_line_width(cr, width);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke(cr);
    }
};

using Glyph = std::function<void(const Pen&)>;

// Fills the outer outline and then clears a smaller drop near its base, so the background shows
// through the middle.
void flame(const Pen& p)
{
    cairo_t* cr = p.cr;
    cairo_move_to(cr, 0.5, 0.04);
    cairo_curve_to(cr, 0.62, 0.24, 0.86, 0.38, 0.86, 0.62);
    cairo_curve_to(cr, 0.86, 0.83, 0.70, 0.96, 0.5, 0.96);
    cairo_curve_to(cr, 0.30, 0.96, 0.14, 0.83, 0.14, 0.62);
    cairo_curve_to(cr, 0.14, 0.46, 0.24, 0.36, 0.32, 0.28);
    cairo_curve_to(cr, 0.34, 0.40, 0.38, 0.46, 0.44, 0.48);
    cairo_curve_to(cr, 0.40, 0.30, 0.44, 0.16, 0.5, 0.04);
    cairo_close_path(cr);
    p.fill();
    p.erase();
    cairo_move_to(cr, 0.5, 0.52);
    cairo_curve_to(cr, 0.56, 0.64, 0.66, 0.70, 0.66, 0.80);
    cairo_curve_to(cr, 0.66, 0.88, 0.58, 0.92, 0.5, 0.92);
    cairo_curve_to(cr, 0.42, 0.92, 0.34, 0.88, 0.34, 0.80);
    cairo_curve_to(cr, 0.34, 0.70, 0.44, 0.64, 0.5, 0.52);
    cairo_close_path(cr);
    p.fill();
    p.ink();
}

// The arms stop just short of the body: their centre line starts at x 0.27 and is 0.1 wide, so it
// reaches about 0.32 where the body begins at 0.33. The legs start at y 0.6, inside the body that
// ends at 0.64, so they join without a seam.
void standingFigure(const Pen& p)
{
    cairo_t* cr = p.cr;
    p.circle(0.5, 0.13, 0.11);
    p.fill();
    p.roundedRect(0.33, 0.28, 0.34, 0.36, 0.09);
    p.fill();
    // arms and legs
    cairo_move_to(cr, 0.27, 0.34);
    cairo_line_to(cr, 0.22, 0.58);
    cairo_move_to(cr, 0.73, 0.34);
    cairo_line_to(cr, 0.78, 0.58);
    p.stroke(0.1);
    cairo_move_to(cr, 0.42, 0.6);
    cairo_line_to(cr, 0.41, 0.92);
    cairo_move_to(cr, 0.58, 0.6);
    cairo_line_to(cr, 0.59, 0.92);
    p.stroke(0.13);
}

// The crescent is what remains of a disc after a smaller disc, shifted to the upper right, is
// cleared from it.
void crescentMoon(const Pen& p)
{
    p.circle(0.48, 0.52, 0.42);
    p.fill();
    p.erase();
    p.circle(0.70, 0.36, 0.36);
    p.fill();
    p.ink();
}

// Only adds the outline; the caller fills it. x and y are the top left corner and s the side of
// the square that the heart is laid out in. The curves run from the bottom tip up the left side,
// through the notch at (0.5, 0.2) and down the right.
void heartPath(const Pen& p, double x, double y, double s)
{
    cairo_t* cr = p.cr;
    cairo_move_to(cr, x + 0.5 * s, y + 0.92 * s);
    cairo_curve_to(cr, x + 0.12 * s, y + 0.66 * s, x + 0.02 * s, y + 0.46 * s, x + 0.04 * s, y + 0.32 * s);
    cairo_curve_to(cr, x + 0.06 * s, y + 0.12 * s, x + 0.22 * s, y + 0.06 * s, x + 0.30 * s, y + 0.06 * s);
    cairo_curve_to(cr, x + 0.40 * s, y + 0.06 * s, x + 0.47 * s, y + 0.12 * s, x + 0.5 * s, y + 0.2 * s);
    cairo_curve_to(cr, x + 0.53 * s, y + 0.12 * s, x + 0.60 * s, y + 0.06 * s, x + 0.70 * s, y + 0.06 * s);
    cairo_curve_to(cr, x + 0.78 * s, y + 0.06 * s, x + 0.94 * s, y + 0.12 * s, x + 0.96 * s, y + 0.32 * s);
    cairo_curve_to(cr, x + 0.98 * s, y + 0.46 * s, x + 0.88 * s, y + 0.66 * s, x + 0.5 * s, y + 0.92 * s);
    cairo_close_path(cr);
}

void heart(const Pen& p)
{
    heartPath(p, 0, 0.02, 1);
    p.fill();
}

void heartWithPulse(const Pen& p)
{
    cairo_t* cr = p.cr;
    heartPath(p, 0, 0.02, 1);
    p.fill();
    p.erase();
    // The line runs from edge to edge of the box, wider than the heart, so the cut goes right
    // through and parts it into an upper and a lower piece.
    cairo_move_to(cr, 0.0, 0.50);
    cairo_line_to(cr, 0.30, 0.50);
    cairo_line_to(cr, 0.38, 0.34);
    cairo_line_to(cr, 0.50, 0.68);
    cairo_line_to(cr, 0.58, 0.44);
    cairo_line_to(cr, 0.64, 0.50);
    cairo_line_to(cr, 1.0, 0.50);
    p.stroke(0.09);
    p.ink();
}

// The glass is an open outline that is stroked rather than filled, with a separate short line as
// its rim.
void labFlask(const Pen& p)
{
    cairo_t* cr = p.cr;
    cairo_move_to(cr, 0.38, 0.08);
    cairo_line_to(cr, 0.38, 0.38);
    cairo_line_to(cr, 0.14, 0.82);
    cairo_curve_to(cr, 0.11, 0.88, 0.14, 0.94, 0.22, 0.94);
    cairo_line_to(cr, 0.78, 0.94);
    cairo_curve_to(cr, 0.86, 0.94, 0.89, 0.88, 0.86, 0.82);
    cairo_line_to(cr, 0.62, 0.38);
    cairo_line_to(cr, 0.62, 0.08);
    p.stroke(0.09);
    cairo_move_to(cr, 0.30, 0.07);
    cairo_line_to(cr, 0.70, 0.07);
    p.stroke(0.09);
    // the liquid
    cairo_new_path(cr);
    // The upper corners lie within the stroked walls, whose centre is at x 0.26 at this height, so
    // no gap shows at the sides. The bottom at 0.86 stays above the inner edge of the base stroke,
    // at about 0.895, and leaves a thin clear line there.
    cairo_move_to(cr, 0.27, 0.6);
    cairo_line_to(cr, 0.73, 0.6);
    cairo_line_to(cr, 0.86, 0.86);
    cairo_line_to(cr, 0.14, 0.86);
    cairo_close_path(cr);
    cairo_fill(cr);
}

void apple(const Pen& p)
{
    cairo_t* cr = p.cr;
    cairo_move_to(cr, 0.5, 0.30);
    cairo_curve_to(cr, 0.62, 0.22, 0.92, 0.22, 0.92, 0.54);
    cairo_curve_to(cr, 0.92, 0.78, 0.74, 0.96, 0.62, 0.96);
    cairo_curve_to(cr, 0.56, 0.96, 0.54, 0.92, 0.5, 0.92);
    cairo_curve_to(cr, 0.46, 0.92, 0.44, 0.96, 0.38, 0.96);
    cairo_curve_to(cr, 0.26, 0.96, 0.08, 0.78, 0.08, 0.54);
    cairo_curve_to(cr, 0.08, 0.22, 0.38, 0.22, 0.5, 0.30);
    cairo_close_path(cr);
    p.fill();
    cairo_move_to(cr, 0.5, 0.28);
    cairo_curve_to(cr, 0.5, 0.18, 0.48, 0.12, 0.44, 0.06);
    p.stroke(0.07);
    // The negative angle lifts the right end of the leaf, away from the stem.
    p.ellipse(0.66, 0.13, 0.14, 0.06, -0.5);
    p.fill();
}

void flower(const Pen& p)
{
    for (int i = 0; i < 5; ++i) {
        // Starts at the top and steps by 72 degrees. The petal is turned by the same angle, so its
        // long axis points away from the centre: the first sits at (0.5, 0.26) and reaches up to y
        // 0.04.
        const double a = -kPi / 2 + i * 2 * kPi / 5;
        p.ellipse(0.5 + 0.24 * std::cos(a), 0.5 + 0.24 * std::sin(a), 0.22, 0.16, a);
        p.fill();
    }
    p.erase();
    p.circle(0.5, 0.5, 0.13);
    p.fill();
    // The dot must be painted again, not cleared, so the operator goes back first. What stays
    // clear is a ring 0.05 wide between the radii 0.08 and 0.13.
    p.ink();
    p.circle(0.5, 0.5, 0.08);
    p.fill();
}

void lotus(const Pen& p)
{
    cairo_t* cr = p.cr;
    // Builds one upright petal of length 0.66 around its base point at (0.5, 0.82) and turns it
    // about that point. The side petals use about 60 and 30 degrees to either side, the outer pair
    // first.
    auto petal = [&](double angle) {
        cairo_save(cr);
        cairo_translate(cr, 0.5, 0.82);
        cairo_rotate(cr, angle);
        cairo_move_to(cr, 0, 0);
        cairo_curve_to(cr, -0.2, -0.2, -0.14, -0.5, 0, -0.66);
        cairo_curve_to(cr, 0.14, -0.5, 0.2, -0.2, 0, 0);
        cairo_close_path(cr);
        cairo_restore(cr);
        p.fill();
    };
    petal(-1.05);
    petal(1.05);
    petal(-0.52);
    petal(0.52);
    // Clears a slightly larger petal, 1.25 times as wide and 1.15 times as high, before the middle
    // one is painted. That leaves a gap around the middle petal; without it the white shapes would
    // merge into one.
    p.erase();
    cairo_save(cr);
    cairo_translate(cr, 0.5, 0.82);
    cairo_scale(cr, 1.25, 1.15);
    cairo_move_to(cr, 0, 0.02);
    cairo_curve_to(cr, -0.2, -0.2, -0.14, -0.5, 0, -0.66);
    cairo_curve_to(cr, 0.14, -0.5, 0.2, -0.2, 0, 0.02);
    cairo_close_path(cr);
    cairo_restore(cr);
    p.fill();
    p.ink();
    cairo_move_to(cr, 0.5, 0.82);
    cairo_curve_to(cr, 0.30, 0.62, 0.38, 0.32, 0.5, 0.16);
    cairo_curve_to(cr, 0.62, 0.32, 0.70, 0.62, 0.5, 0.82);
    cairo_close_path(cr);
    p.fill();
}

void documentSheet(const Pen& p)
{
    cairo_t* cr = p.cr;
    cairo_move_to(cr, 0.16, 0.04);
    cairo_line_to(cr, 0.62, 0.04);
    cairo_line_to(cr, 0.84, 0.26);
    cairo_line_to(cr, 0.84, 0.96);
    cairo_line_to(cr, 0.16, 0.96);
    cairo_close_path(cr);
    p.fill();
    p.erase();
    // Cuts the fold line just inside the slanted corner, so that the corner reads as a turned-down
    // flap.
    cairo_move_to(cr, 0.6, 0.04);
    cairo_line_to(cr, 0.6, 0.28);
    cairo_line_to(cr, 0.84, 0.28);
    p.stroke(0.06);
    for (double y : {0.46, 0.62, 0.78}) {
        cairo_move_to(cr, 0.29, y);
        // The rows at 0.46 and 0.62 run to x 0.71 and the last, at 0.78, stops at 0.58 like the
        // end of a paragraph. All three gather in one path and are cut by the single stroke after
        // the loop.
        cairo_line_to(cr, y < 0.7 ? 0.71 : 0.58, y);
    }
    p.stroke(0.07);
    p.ink();
}

// The head ends at y 0.5 and the shoulders start at 0.56, which keeps a clear gap between them.
void personBust(const Pen& p)
{
    cairo_t* cr = p.cr;
    p.circle(0.5, 0.3, 0.2);
    p.fill();
    cairo_move_to(cr, 0.1, 0.96);
    cairo_curve_to(cr, 0.1, 0.70, 0.28, 0.56, 0.5, 0.56);
    cairo_curve_to(cr, 0.72, 0.56, 0.9, 0.70, 0.9, 0.96);
    cairo_close_path(cr);
    p.fill();
}

void bustInCircle(const Pen& p)
{
    cairo_t* cr = p.cr;
    p.circle(0.5, 0.5, 0.46);
    p.stroke(0.07);
    // A clip can only be narrowed, so it is set between save and restore. The body ellipse reaches
    // down to y 1.18, far outside the ring, and the clip cuts it off. Its radius of 0.43 is just
    // over the ring's inner edge at 0.425, so body and ring meet without a gap.
    cairo_save(cr);
    p.circle(0.5, 0.5, 0.43);
    cairo_clip(cr);
    p.circle(0.5, 0.38, 0.17);
    p.fill();
    p.ellipse(0.5, 0.92, 0.32, 0.26, 0);
    p.fill();
    cairo_restore(cr);
}

void waterDrop(const Pen& p)
{
    cairo_t* cr = p.cr;
    cairo_move_to(cr, 0.5, 0.04);
    cairo_curve_to(cr, 0.64, 0.28, 0.84, 0.46, 0.84, 0.64);
    cairo_curve_to(cr, 0.84, 0.84, 0.68, 0.96, 0.5, 0.96);
    cairo_curve_to(cr, 0.32, 0.96, 0.16, 0.84, 0.16, 0.64);
    cairo_curve_to(cr, 0.16, 0.46, 0.36, 0.28, 0.5, 0.04);
    cairo_close_path(cr);
    p.fill();
}

void footprints(const Pen& p)
{
    // Two soles, one a step ahead of the other, each with its heel.
    auto foot = [&](double x, double y, double tilt) {
        // The sole reaches about 0.05 above y, so the first foot, at y 0, goes slightly over the
        // top of the box and needs the image's inset to stay whole.
        p.ellipse(x, y + 0.17, 0.15, 0.22, tilt);
        p.fill();
        // The heel starts at y + 0.41 and the sole ends near y + 0.39, so a narrow gap separates
        // them.
        p.ellipse(x + 0.02 * std::sin(-tilt), y + 0.5, 0.12, 0.09, tilt);
        p.fill();
    };
    foot(0.27, 0.0, -0.12);
    foot(0.73, 0.36, 0.12);
}

void bathroomScale(const Pen& p)
{
    cairo_t* cr = p.cr;
    p.roundedRect(0.06, 0.1, 0.88, 0.82, 0.18);
    p.fill();
    p.erase();
    cairo_new_sub_path(cr);
    // With y pointing down, the angles from pi to 2 pi trace the upper half of the circle; closing
    // the path gives the window its flat lower edge. The needle is then painted inside the cleared
    // window.
    cairo_arc(cr, 0.5, 0.5, 0.24, kPi, 2 * kPi);
    cairo_close_path(cr);
    p.fill();
    p.ink();
    cairo_move_to(cr, 0.5, 0.48);
    cairo_line_to(cr, 0.62, 0.34);
    p.stroke(0.06);
}

void asterisk(const Pen& p)
{
    cairo_t* cr = p.cr;
    // Three bars through the centre, 60 degrees apart, make six arms. The transform is restored
    // before the fill, which the finished path does not mind.
    for (int i = 0; i < 3; ++i) {
        cairo_save(cr);
        cairo_translate(cr, 0.5, 0.5);
        cairo_rotate(cr, i * kPi / 3);
        p.roundedRect(-0.11, -0.46, 0.22, 0.92, 0.05);
        cairo_restore(cr);
        p.fill();
    }
}

void appGrid(const Pen& p)
{
    // Covers the whole box, so the image drawn with an inset of 0 gets a tile that reaches its
    // edges. The four squares cut from it are 0.2 wide with 0.12 between them.
    p.roundedRect(0.0, 0.0, 1.0, 1.0, 0.22);
    p.fill();
    p.erase();
    for (double x : {0.24, 0.56})
        for (double y : {0.24, 0.56}) {
            p.roundedRect(x, y, 0.2, 0.2, 0.05);
            p.fill();
        }
    p.ink();
}

// The look of an image: where the glyph sits and in what colours.
enum class Look { White, Badge, Coloured };

// The size is in pixels at 1x. Badge uses top and bottom as the ends of its gradient, Coloured
// uses top alone and White uses neither. The inset is the margin on each side as a fraction of the
// image; Badge replaces it with its own.
struct Art {
    int size = 0;
    Look look = Look::White;
    Colour top, bottom;
    double inset = 0.06;
};

// Draws the glyph on a surface of its own first and then uses it as a mask on the final one. Drawn
// straight onto a badge, the glyph's erase steps would clear the gradient too; this way the
// gradient shows through the cuts.
bool writeImage(const std::filesystem::path& path, const Art& art, int scale, const Glyph& glyph)
{
    const int pixels = art.size * scale;
    cairo_surface_t* glyphSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixels, pixels);
    {
        cairo_t* cr = cairo_create(glyphSurface);
        double inset = art.inset;
        // A badge glyph keeps 60 percent of the side: at 58 pixels it is 34.8 wide with a margin
        // of 11.6.
        if (art.look == Look::Badge) inset = 0.2;
        // Cairo applies the latest transform to a point first, so the box is shrunk, moved by the
        // inset and then scaled to pixels. At 64 pixels and an inset of 0.06, it covers 3.84 to
        // 60.16.
        cairo_scale(cr, pixels, pixels);
        cairo_translate(cr, inset, inset);
        cairo_scale(cr, 1 - 2 * inset, 1 - 2 * inset);
        cairo_set_source_rgba(cr, 1, 1, 1, 1);
        glyph(Pen{cr});
        cairo_destroy(cr);
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixels, pixels);
    cairo_t* cr = cairo_create(surface);
    if (art.look == Look::Badge) {
        Pen pen{cr};
        cairo_scale(cr, pixels, pixels);
        pen.roundedRect(0, 0, 1, 1, 0.22);
        cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 0, 1);
        cairo_pattern_add_color_stop_rgb(gradient, 0, art.top.r, art.top.g, art.top.b);
        cairo_pattern_add_color_stop_rgb(gradient, 1, art.bottom.r, art.bottom.g, art.bottom.b);
        cairo_set_source(cr, gradient);
        cairo_fill(cr);
        cairo_pattern_destroy(gradient);
        // The mask surface is already in pixels. Under the scale used for the rounded square it
        // would be enlarged by that factor again.
        cairo_identity_matrix(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
    } else if (art.look == Look::Coloured) {
        cairo_set_source_rgb(cr, art.top.r, art.top.g, art.top.b);
    } else {
        cairo_set_source_rgb(cr, 1, 1, 1);
    }
    // Only the alpha of the glyph counts here; the visible colour comes from the source set above.
    cairo_mask_surface(cr, glyphSurface, 0, 0);
    cairo_destroy(cr);
    const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    cairo_surface_destroy(glyphSurface);
    if (!ok) std::fprintf(stderr, "health-icon-art: cannot write %s\n", path.c_str());
    return ok;
}

// Stops at the first failure, so the "@2x" file is not tried when the 1x file could not be
// written.
bool writeImages(const std::filesystem::path& directory, const std::string& name, const Art& art, const Glyph& glyph)
{
    return writeImage(directory / (name + ".png"), art, 1, glyph)
        && writeImage(directory / (name + "@2x.png"), art, 2, glyph);
}

const std::map<std::string, Glyph>& categoryGlyphs()
{
    // Built on the first call and kept until the program ends, so main may hold iterators into it.
    // The keys must match the catalogue's category names exactly.
    static const std::map<std::string, Glyph> glyphs = {
        {"VitalSigns", heartWithPulse},
        {"Fitness", flame},
        {"Results", labFlask},
        {"Nutrition", apple},
        {"Sleep", crescentMoon},
        {"BodyMeasurements", standingFigure},
        {"Me", personBust},
        {"ReproductiveHealth", flower},
        {"HealthDocuments", documentSheet},
        {"Mindfulness", lotus},
    };
    return glyphs;
}

// Data units with a glyph of their own; the others take their category's.
const std::map<std::string, Glyph>& dataUnitGlyphs()
{
    // The keys are the icon names under "dataUnit" in the catalogue, which also serve as the file
    // names of the images.
    static const std::map<std::string, Glyph> glyphs = {
        {"dataunit_steps", footprints},
        {"dataunit_heart_rate", heart},
        {"dataunit_resting_heart_rate", heart},
        {"dataunit_body_mass", bathroomScale},
        {"dataunit_sleep_analysis", crescentMoon},
        {"dataunit_water", waterDrop},
        {"dataunit_menstruation", waterDrop},
        {"dataunit_health_records", documentSheet},
    };
    return glyphs;
}

} // namespace

// Returns 2 for wrong usage and 1 for unusable input, a category without a glyph or an image that
// could not be written. Such a category or image does not end the run: the rest are still drawn.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: health-icon-art <DataUnitCatalogue.json> <images directory>\n");
        return 2;
    }
    std::ifstream input(argv[1]);
    // With exceptions turned off, malformed JSON yields a discarded value, which the check below
    // reports.
    const auto catalogue = nlohmann::json::parse(input, nullptr, false);
    if (!input || catalogue.is_discarded() || !catalogue.contains("categories") || !catalogue.contains("dataUnits")) {
        std::fprintf(stderr, "health-icon-art: %s is no readable catalogue\n", argv[1]);
        return 1;
    }
    const std::filesystem::path out = argv[2];
    if (!std::filesystem::is_directory(out)) {
        std::fprintf(stderr, "health-icon-art: %s is no directory\n", argv[2]);
        return 1;
    }
    bool ok = true;
    struct Category {
        Glyph glyph;
        Colour top, bottom;
    };
    // Filled by the first loop and read by the second, so the categories must be handled before
    // the data units. If two share an identifier, the later one wins.
    std::map<int, Category> categories;
    for (const auto& category : catalogue["categories"]) {
        const auto name = category.value("name", "");
        const auto found = categoryGlyphs().find(name);
        if (found == categoryGlyphs().end()) {
            std::fprintf(stderr, "health-icon-art: no glyph for category %s\n", name.c_str());
            ok = false;
            continue;
        }
        const auto& colours = category["colors"];
        Category drawn{
            found->second, colourFromHex(colours.value("top", "")), colourFromHex(colours.value("bottom", ""))};
        categories[category.value("identifier", 0)] = drawn;
        const auto& icons = category["icons"];
        // The large one is tinted white on the grid's gradient tiles; the others stand on white.
        ok = writeImages(out, icons.value("large", ""), Art{64, Look::White, drawn.top, drawn.bottom}, drawn.glyph)
            && ok;
        ok = writeImages(out, icons.value("icon", ""), Art{32, Look::Badge, drawn.top, drawn.bottom}, drawn.glyph)
            && ok;
        ok = writeImages(out, icons.value("list", ""), Art{29, Look::Badge, drawn.top, drawn.bottom}, drawn.glyph)
            && ok;
    }
    for (const auto& unit : catalogue["dataUnits"]) {
        const auto found = categories.find(unit.value("category", 0));
        // A unit whose category is unknown or was skipped above gets no images, and this does not
        // change the exit code.
        if (found == categories.end() || !unit.contains("icons")) continue;
        const auto& icons = unit["icons"];
        const auto dataUnitName = icons.value("dataUnit", "");
        Glyph glyph = found->second.glyph;
        // The unit's own glyph replaces the category's, but its badge keeps the category's
        // gradient.
        if (auto own = dataUnitGlyphs().find(dataUnitName); own != dataUnitGlyphs().end()) glyph = own->second;
        // The data-unit icon sits white on the coloured cards; the list icon is a badge.
        if (!dataUnitName.empty()) ok = writeImages(out, dataUnitName, Art{24, Look::White, {}, {}}, glyph) && ok;
        const auto listName = icons.value("list", "");
        if (!listName.empty())
            ok = writeImages(out, listName, Art{29, Look::Badge, found->second.top, found->second.bottom}, glyph) && ok;
    }
    // The remaining images do not depend on the catalogue; their names and colours are fixed here.
    const Colour pink = colourFromHex("#FF2D55"), red = colourFromHex("#FF3B30"), grey = colourFromHex("#8E8E93"),
                 darkGrey = colourFromHex("#636366");
    ok = writeImages(out, "profile", Art{28, Look::Coloured, pink, pink, 0.02}, bustInCircle) && ok;
    ok = writeImages(out, "sharedata_glyph_me", Art{64, Look::Coloured, grey, grey, 0.04}, bustInCircle) && ok;
    ok = writeImages(out, "default_app_icon", Art{29, Look::Coloured, grey, darkGrey, 0.0}, appGrid) && ok;
    ok = writeImages(out, "medicalid_header_glyph", Art{16, Look::Coloured, red, red, 0.02}, asterisk) && ok;
    ok = writeImages(out, "medicalid_introscreen_glyph", Art{64, Look::Coloured, red, red, 0.06}, asterisk) && ok;
    return ok ? 0 : 1;
}
