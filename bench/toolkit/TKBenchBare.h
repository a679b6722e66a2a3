#pragma once

// What the toolkit benchmarks' bare baselines share: cairo and pango alone, text set up as the
// toolkit sets up its own (72 dpi, unhinted metrics, grey antialiasing, glyph positions not
// rounded) so that both paint the same marks; the check that they did; and the timing in
// interleaved pairs.
#include "BSBenchPairs.h"
#include "TKImage.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// A pango context on the default cairo font map, and the fonts the benchmarks use.
class TKBenchBarePango {
public:
    TKBenchBarePango()
    {
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        _context = pango_font_map_create_context(pango_cairo_font_map_get_default());
        pango_cairo_context_set_resolution(_context, 72);
        pango_cairo_context_set_font_options(_context, options);
        pango_context_set_round_glyph_positions(_context, FALSE);
        cairo_font_options_destroy(options);
    }
    ~TKBenchBarePango()
    {
        for (PangoFontDescription* font : _fonts) pango_font_description_free(font);
        g_object_unref(_context);
    }
    TKBenchBarePango(const TKBenchBarePango&) = delete;
    TKBenchBarePango& operator=(const TKBenchBarePango&) = delete;

    [[nodiscard]] PangoContext* context() const { return _context; }
    // Regular DejaVu Sans of `points` points; lives as long as this object.
    PangoFontDescription* font(double points)
    {
        PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans");
        pango_font_description_set_absolute_size(font, points * PANGO_SCALE);
        _fonts.push_back(font);
        return font;
    }
    // A layout of one line: `text` in `font`, cut with an ellipsis at `width` points (none
    // when negative).
    [[nodiscard]] PangoLayout* line(const std::string& text, const PangoFontDescription* font, double width) const
    {
        PangoLayout* layout = pango_layout_new(_context);
        pango_layout_set_font_description(layout, font);
        pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
        if (width >= 0) {
            pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
            pango_layout_set_wrap(layout, PANGO_WRAP_CHAR);
            pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        }
        return layout;
    }

private:
    PangoContext* _context = nullptr;
    std::vector<PangoFontDescription*> _fonts;
};

// An ARGB32 surface of `width` x `height` points at `scale`, white when `opaque`, drawn in points.
inline cairo_t* TKBenchBareCanvas(double width, double height, double scale, bool opaque)
{
    cairo_surface_t* surface = cairo_image_surface_create(
        CAIRO_FORMAT_ARGB32, static_cast<int>(std::ceil(width * scale)), static_cast<int>(std::ceil(height * scale)));
    cairo_t* cr = cairo_create(surface);
    cairo_surface_destroy(surface);
    cairo_scale(cr, scale, scale);
    if (opaque) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
    }
    return cr;
}

// The finished drawing of `cr` as the image a caller keeps (the surface itself, no copy).
inline cairo_surface_t* TKBenchBareFinish(cairo_t* cr)
{
    cairo_surface_t* surface = cairo_surface_reference(cairo_get_target(cr));
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    return surface;
}

// Pixels (not premultiplied) in which the toolkit's image and the bare surface differ; every
// pixel when their sizes differ.
inline int64_t TKBenchDifferingPixels(const TKImage& ours, cairo_surface_t* bare)
{
    const int width = cairo_image_surface_get_width(bare), height = cairo_image_surface_get_height(bare);
    if (ours.pixelWidth() != width || ours.pixelHeight() != height) return int64_t{width} * height;
    const unsigned char* data = cairo_image_surface_get_data(bare);
    const int stride = cairo_image_surface_get_stride(bare);
    int64_t differing = 0;
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            const uint32_t value = row[x];
            const auto a = static_cast<uint8_t>(value >> 24);
            const auto un
                = [a](uint32_t c) { return static_cast<uint8_t>(std::min<uint32_t>(255, (c * 255 + a / 2u) / a)); };
            const TKPixel pixel
                = a == 0 ? TKPixel{} : TKPixel{un((value >> 16) & 0xff), un((value >> 8) & 0xff), un(value & 0xff), a};
            if (!(pixel == ours.pixelAt(x, y))) ++differing;
        }
    }
    return differing;
}

// Runs `ours` and `bare` once per iteration as a BSBenchPair, then, untimed, `next` (what the
// next pair works on), and reports them as toolkit_<unit>, bare_<unit> and vs_bare.
template <typename Ours, typename Bare, typename Next>
void TKBenchRunPairs(benchmark::State& state, const std::string& unit, Ours&& ours, Bare&& bare, Next&& next)
{
    BSBenchPair pair;
    for (auto _ : state) {
        pair.run(ours, bare);
        next();
    }
    pair.report(state, unit, "toolkit");
}

template <typename Ours, typename Bare>
void TKBenchRunPairs(benchmark::State& state, const std::string& unit, Ours&& ours, Bare&& bare)
{
    TKBenchRunPairs(state, unit, std::forward<Ours>(ours), std::forward<Bare>(bare), [] {});
}
