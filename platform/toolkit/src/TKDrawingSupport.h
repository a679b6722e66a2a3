#pragma once

// Shared pieces of the cairo/pango layer (toolkit internal; never included by callers).

#include "TKAttributedString.h"
#include "TKColor.h"
#include "TKFont.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <string>

// This thread's pango context for measuring: 72 dpi (one point is one user unit), metrics not
// hinted, so sizes do not depend on the scale an image is drawn at.
PangoContext* TKPangoMeasuringContext();
// Font options every text layout uses.
const cairo_font_options_t* TKCairoFontOptions();
// This thread's pango context for drawing (its matrix follows the cairo target).
PangoContext* TKPangoDrawingContext();
// A description for the font (cached per font).
PangoFontDescription* TKPangoFontDescription(const TKFont& font);
// A layout of the attributed text in `context` (measuring context when null). Width < 0: no
// wrapping; maxLines 0: unlimited.
PangoLayout* TKPangoCreateLayout(const TKAttributedString& text, PangoContext* context, double width, int maxLines,
    TKLineBreakMode lineBreakMode, TKTextAlignment alignment);
// One line cut as `mode` says (labels of one line): char wrapping off, ellipsis at the side the
// mode names, none for clipping and wrapping modes.
void TKPangoConfigureSingleLine(PangoLayout* layout, TKLineBreakMode mode);
// Draws the attachments of a layout made by TKPangoCreateLayout, whose top-left is at the
// current point of `cr`.
void TKPangoDrawLayout(cairo_t* cr, PangoLayout* layout, const TKAttributedString& text);
// A premultiplied ARGB32 surface whose pixels come from a pool of recycled buffers (fresh
// multi-megabyte allocations cost more in page faults than drawing a whole screen).
// Transparent when `clear`; otherwise the pixels are undefined.
cairo_surface_t* TKCreateImageSurface(int width, int height, bool clear = true);
// Distance from the top of the first line to its baseline, in points.
double TKPangoFirstBaseline(PangoLayout* layout);
