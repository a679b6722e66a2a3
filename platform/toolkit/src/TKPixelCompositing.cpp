#include "TKPixelCompositing.h"

#include <cmath>

std::optional<TKPixelBuffer> TKPixelBuffer::of(cairo_surface_t* surface)
{
    if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE || cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) {
        return std::nullopt;
    }
    cairo_surface_flush(surface);
    TKPixelBuffer buffer;
    buffer.data = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface));
    buffer.width = cairo_image_surface_get_width(surface);
    buffer.height = cairo_image_surface_get_height(surface);
    buffer.stride = cairo_image_surface_get_stride(surface) / 4;
    if (!buffer.data) return std::nullopt;
    return buffer;
}

std::optional<cairo_matrix_t> TKPixelUnitTransform(cairo_t* cr, double userUnitsPerPixel)
{
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // One user unit per `userUnitsPerPixel` must be exactly one pixel, without rotation.
    if (m.xy != 0 || m.yx != 0 || m.xx * userUnitsPerPixel != 1.0 || m.yy * userUnitsPerPixel != 1.0) {
        return std::nullopt;
    }
    double ox = 0, oy = 0;
    cairo_surface_get_device_offset(cairo_get_group_target(cr), &ox, &oy);
    m.x0 += ox;
    m.y0 += oy;
    return m;
}

bool TKPixelCornerOf(const cairo_matrix_t& toPixels, double x, double y, int* px, int* py)
{
    double dx = x, dy = y;
    cairo_matrix_transform_point(&toPixels, &dx, &dy);
    if (dx != std::floor(dx) || dy != std::floor(dy) || std::fabs(dx) > 1e7 || std::fabs(dy) > 1e7) return false;
    *px = static_cast<int>(dx);
    *py = static_cast<int>(dy);
    return true;
}
