/*
 * Lays out attributed text with pango, draws it with cairo, and makes the pixel surfaces that
 * drawing goes into. The runs of a text become pango attributes over byte ranges; an attachment
 * becomes a shape attribute carrying its image, which renderShape paints when the layout is shown.
 * Pango contexts belong to one thread each, while font descriptions and pixel buffers are shared
 * by all threads behind mutexes. A pooled surface gives its buffer back when cairo destroys it.
 */
#include "TKDrawingSupport.h"

#include "BSNoDestructor.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace {

void renderShape(cairo_t* cr, PangoAttrShape* attr, gboolean doPath, gpointer)
{
    if (doPath || !attr->data) return;
    auto* image = static_cast<const TKImage*>(attr->data);
    double x, y;
    cairo_get_current_point(cr, &x, &y);
    // The current point lies on the baseline and logical_rect.y counts downwards from it, so an
    // image standing on the baseline has a negative y.
    double left = x + static_cast<double>(attr->logical_rect.x) / PANGO_SCALE;
    double top = y + static_cast<double>(attr->logical_rect.y) / PANGO_SCALE;
    double w = static_cast<double>(attr->logical_rect.width) / PANGO_SCALE;
    double h = static_cast<double>(attr->logical_rect.height) / PANGO_SCALE;
    // A zero scale would put the cairo context into an error state, and all later drawing on it
    // would be lost.
    if (w <= 0 || h <= 0) return;
    cairo_save(cr);
    cairo_translate(cr, left, top);
    // Maps image pixels to the shape's box: 40 pixels across a box 20 points wide give a scale of
    // 0.5.
    cairo_scale(cr, w / image->pixelWidth(), h / image->pixelHeight());
    cairo_set_source_surface(cr, image->_surface(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_rectangle(cr, 0, 0, image->pixelWidth(), image->pixelHeight());
    cairo_fill(cr);
    cairo_restore(cr);
}

struct MeasuringContext {
    PangoContext* context = nullptr;
    MeasuringContext()
    {
        // A font map of this thread's own: pango font maps are not shared across threads.
        PangoFontMap* map = pango_cairo_font_map_new();
        context = pango_font_map_create_context(map);
        // The context holds its own reference to the map, so the map lives exactly as long as the
        // context needs it.
        g_object_unref(map);
        pango_cairo_context_set_resolution(context, 72.0);
        pango_cairo_context_set_font_options(context, TKCairoFontOptions());
        pango_context_set_round_glyph_positions(context, FALSE);
        pango_cairo_context_set_shape_renderer(context, &renderShape, nullptr, nullptr);
    }
    ~MeasuringContext() { g_object_unref(context); }
};

} // namespace

namespace {

// Buffers of released surfaces, kept for the next surface of the same size.
class PixelBufferPool {
public:
    // Matches on the byte count alone, so a 100 by 100 buffer also serves a 200 by 50 surface. The
    // contents are whatever the last user left. Null when malloc fails.
    unsigned char* acquire(size_t size)
    {
        {
            std::lock_guard lock(_mutex);
            for (auto it = _free.begin(); it != _free.end(); ++it) {
                if (it->size == size) {
                    unsigned char* data = it->data;
                    _bytes -= size;
                    _free.erase(it);
                    return data;
                }
            }
        }
        // Allocated outside the lock, so that a large allocation does not hold up other threads.
        return static_cast<unsigned char*>(std::malloc(size));
    }
    void release(unsigned char* data, size_t size)
    {
        std::lock_guard lock(_mutex);
        // The limit counts idle buffers, not those in use. With 60 MiB idle, a returned 8 MiB
        // buffer is freed, but a 4 MiB one is still kept.
        if (_bytes + size > kLimit) {
            std::free(data);
            return;
        }
        _free.push_back({data, size});
        _bytes += size;
    }

private:
    static constexpr size_t kLimit = 64u << 20;
    struct Buffer {
        unsigned char* data;
        size_t size;
    };
    std::mutex _mutex;
    std::vector<Buffer> _free;
    size_t _bytes = 0;
};

PixelBufferPool& pool()
{
    // Never destroyed: images may outlive static destruction order.
    static BSNoDestructor<PixelBufferPool> instance;
    return *instance;
}

// Travels with the surface as its user data, because the pool needs the size again at release.
struct PooledBuffer {
    unsigned char* data;
    size_t size;
};

// Cairo tells user data apart by the key's address; its value is not used.
const cairo_user_data_key_t kPooledKey{};

void releasePooled(void* p)
{
    auto* buffer = static_cast<PooledBuffer*>(p);
    pool().release(buffer->data, buffer->size);
    delete buffer;
}

} // namespace

cairo_surface_t* TKCreateImageSurface(int width, int height, bool clear)
{
    // An empty or negative size still gives a valid surface of at least one pixel each way.
    width = std::max(1, width);
    height = std::max(1, height);
    int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    size_t size = static_cast<size_t>(stride) * static_cast<size_t>(height);
    unsigned char* data = pool().acquire(size);
    // Without a buffer cairo tries an allocation of its own; that surface carries no pool data, so
    // its memory never enters the pool.
    if (!data) return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (clear) std::memset(data, 0, size);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, width, height, stride);
    // Cairo calls releasePooled when the last reference to the surface goes. From then on another
    // surface may be using the same pixels.
    cairo_surface_set_user_data(surface, &kPooledKey, new PooledBuffer{data, size}, &releasePooled);
    return surface;
}

const cairo_font_options_t* TKCairoFontOptions()
{
    static cairo_font_options_t* options = [] {
        cairo_font_options_t* o = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
        return o;
    }();
    return options;
}

PangoContext* TKPangoMeasuringContext()
{
    // Borrowed by the caller and destroyed when the thread ends, so it must not be unreferenced or
    // passed to another thread.
    thread_local MeasuringContext measuring;
    return measuring.context;
}

PangoContext* TKPangoDrawingContext()
{
    // Drawing sets the context's matrix to the target's; measuring must not see that.
    thread_local MeasuringContext drawing;
    return drawing.context;
}

PangoFontDescription* TKPangoFontDescription(const TKFont& font)
{
    // Descriptions are small and immutable once made: keep one per description string.
    static std::mutex mutex;
    // Entries are never removed, so a returned pointer stays valid for good. Callers must neither
    // free nor change it, as other threads may hold the same one.
    static std::map<std::string, PangoFontDescription*> cache;
    std::lock_guard lock(mutex);
    auto it = cache.find(font._pangoDescription());
    if (it != cache.end()) return it->second;
    PangoFontDescription* desc = pango_font_description_from_string(font._pangoDescription().c_str());
    cache.emplace(font._pangoDescription(), desc);
    return desc;
}

namespace {
PangoEllipsizeMode ellipsizeMode(TKLineBreakMode mode)
{
    switch (mode) {
    case TKLineBreakByTruncatingHead: return PANGO_ELLIPSIZE_START;
    case TKLineBreakByTruncatingMiddle: return PANGO_ELLIPSIZE_MIDDLE;
    case TKLineBreakByClipping: return PANGO_ELLIPSIZE_NONE;
    // Covers the wrapping modes as well as tail truncation.
    default: return PANGO_ELLIPSIZE_END;
    }
}
} // namespace

PangoLayout* TKPangoCreateLayout(const TKAttributedString& text, PangoContext* context, double width, int maxLines,
    TKLineBreakMode mode, TKTextAlignment alignment)
{
    // The caller owns the returned layout and has to unreference it.
    PangoLayout* layout = pango_layout_new(context ? context : TKPangoMeasuringContext());
    pango_layout_set_text(layout, text.string().c_str(), static_cast<int>(text.string().size()));
    PangoAttrList* attrs = pango_attr_list_new();
    // Pango counts attribute ranges in bytes, not characters: the UTF-8 runs "ab" and "é" take 0
    // to 2 and 2 to 4.
    size_t offset = 0;
    auto fallbackFont = TKFont::systemFontOfSize(TKFont::systemFontSize());
    const TKFont* firstFont = nullptr;
    for (auto& run : text.runs()) {
        auto start = static_cast<guint>(offset), end = static_cast<guint>(offset + run.text.size());
        offset += run.text.size();
        if (start == end) continue;
        const TKFont& font = run.attributes.font ? *run.attributes.font : *fallbackFont;
        if (!firstFont) firstFont = &font;
        PangoAttribute* a = pango_attr_font_desc_new(TKPangoFontDescription(font));
        a->start_index = start;
        a->end_index = end;
        pango_attr_list_insert(attrs, a);
        auto color = run.attributes.foregroundColor ? run.attributes.foregroundColor : TKColor::blackColor();
        // Pango wants 16-bit channels, so a component of 0.5 becomes 32767.
        a = pango_attr_foreground_new(static_cast<guint16>(color->red() * 65535),
            static_cast<guint16>(color->green() * 65535), static_cast<guint16>(color->blue() * 65535));
        a->start_index = start;
        a->end_index = end;
        pango_attr_list_insert(attrs, a);
        if (color->alpha() < 1) {
            a = pango_attr_foreground_alpha_new(static_cast<guint16>(color->alpha() * 65535));
            a->start_index = start;
            a->end_index = end;
            pango_attr_list_insert(attrs, a);
        }
        if (run.attributes.baselineOffset != 0) {
            a = pango_attr_rise_new(static_cast<int>(run.attributes.baselineOffset * PANGO_SCALE));
            a->start_index = start;
            a->end_index = end;
            pango_attr_list_insert(attrs, a);
        }
        if (run.attributes.kern != 0) {
            a = pango_attr_letter_spacing_new(static_cast<int>(run.attributes.kern * PANGO_SCALE));
            a->start_index = start;
            a->end_index = end;
            pango_attr_list_insert(attrs, a);
        }
        if (run.attachment && run.attachment->image) {
            TKSize size = run.attachment->bounds.size;
            // Bounds without a usable size fall back to the image's own size.
            if (size.width <= 0 || size.height <= 0) size = run.attachment->image->size();
            // The box is relative to the baseline with y downwards, hence the negated top. Bounds
            // 20 high with origin.y -4 give a top of -16: the image reaches 16 points above the
            // baseline and 4 below.
            PangoRectangle logical{0, static_cast<int>(-(run.attachment->bounds.origin.y + size.height) * PANGO_SCALE),
                static_cast<int>(size.width * PANGO_SCALE), static_cast<int>(size.height * PANGO_SCALE)};
            // The layout only borrows the image, as no copy or destroy function is given: the
            // attachment must keep it alive until the layout has been drawn for the last time.
            a = pango_attr_shape_new_with_data(&logical, &logical, run.attachment->image.get(), nullptr, nullptr);
            a->start_index = start;
            a->end_index = end;
            pango_attr_list_insert(attrs, a);
        }
    }
    TKParagraphStyle style = text.paragraphStyle();
    if (style.hyphenationFactor <= 0) {
        // Left at its default range, the attribute covers the whole text and stops pango from
        // adding a hyphen where it breaks inside a word.
        PangoAttribute* a = pango_attr_insert_hyphens_new(FALSE);
        pango_attr_list_insert(attrs, a);
    }
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    if (firstFont) pango_layout_set_font_description(layout, TKPangoFontDescription(*firstFont));

    bool truncating = mode == TKLineBreakByTruncatingHead || mode == TKLineBreakByTruncatingTail
        || mode == TKLineBreakByTruncatingMiddle;
    // A negative or huge width means no limit, and the layout then neither wraps nor truncates.
    if (width >= 0 && width < TKFloatMax / 2) {
        // One clipped line gets no width: with one, pango would wrap the text instead of letting
        // it run past the edge.
        bool singleClipped = maxLines == 1 && mode == TKLineBreakByClipping;
        if (!singleClipped) {
            // The cap keeps the product within an int: 1e6 points times 1024 units is about 1.02
            // billion, below the limit of 2.1 billion.
            pango_layout_set_width(layout, static_cast<int>(std::min(width, 1e6) * PANGO_SCALE));
            pango_layout_set_wrap(layout, mode == TKLineBreakByCharWrapping ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
        }
        if (truncating && maxLines > 0) {
            // A negative height counts lines per paragraph instead of units. Modes that do not
            // truncate get no line limit here.
            pango_layout_set_height(layout, -maxLines);
            pango_layout_set_ellipsize(layout, ellipsizeMode(mode));
        }
    }
    if (style.lineSpacing != 0) pango_layout_set_spacing(layout, static_cast<int>(style.lineSpacing * PANGO_SCALE));
    switch (alignment) {
    case TKTextAlignmentCenter: pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER); break;
    case TKTextAlignmentRight: pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT); break;
    case TKTextAlignmentJustified: pango_layout_set_justify(layout, TRUE); break;
    default: pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT); break;
    }
    return layout;
}

void TKPangoConfigureSingleLine(PangoLayout* layout, TKLineBreakMode mode)
{
    pango_layout_set_wrap(layout, PANGO_WRAP_CHAR);
    // One line for each paragraph. Pango heeds the height only with a width and an ellipsize mode
    // set, so it has no effect when clipping.
    pango_layout_set_height(layout, -1);
    pango_layout_set_ellipsize(layout, ellipsizeMode(mode));
}

void TKPangoDrawLayout(cairo_t* cr, PangoLayout* layout, const TKAttributedString&)
{
    // Brings the layout in line with the current matrix of `cr`; without it, text would keep the
    // measurements of an earlier target.
    pango_cairo_update_layout(cr, layout);
    pango_cairo_show_layout(cr, layout);
}

double TKPangoFirstBaseline(PangoLayout* layout)
{
    return static_cast<double>(pango_layout_get_baseline(layout)) / PANGO_SCALE;
}
