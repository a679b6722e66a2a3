/*
 * Loads, builds, transforms and encodes images held as cairo surfaces. A named lookup tries file
 * names by screen scale in each directory; a hit is read, its PNG header checked, then decoded and
 * brought to one pixel format. Successful lookups through the main search path or a bundle land in
 * a cache that shares one mutex with the list of extra directories. Each image owns its surface,
 * so the methods that recolour, resize or change the mode paint a new one and leave the source as
 * it was.
 */
#include "TKImage.h"

#include "BSBundle.h"
#include "BSFileManager.h"
#include "TKScreen.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

namespace {

// The mutex, the directory list and the cache are function-local statics, built on first call, so
// they exist even if another file's static initialiser asks for them. Hold this mutex whenever
// either of the other two is touched; it is not recursive.
std::mutex& resourceMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::vector<std::filesystem::path>& resourceDirectories()
{
    static std::vector<std::filesystem::path> directories;
    return directories;
}
// Keys are the bare base name, or the bundle name, a slash and the base name for lookups in a
// given bundle. Failed lookups are not stored, so a file or directory added later can still be
// found.
std::map<std::string, TKImageRef>& namedCache()
{
    static std::map<std::string, TKImageRef> cache;
    return cache;
}

// Every image holds premultiplied ARGB32 pixels; other PNG formats are converted.
cairo_surface_t* normalised(cairo_surface_t* surface)
{
    // Takes over the caller's reference: the surface is handed back, replaced or destroyed on
    // every path. cairo reports a failed decode through an error surface rather than a null
    // pointer, and that one needs destroying too.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    if (cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32) return surface;
    int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    cairo_surface_t* converted = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    // Painting onto a new, fully transparent surface amounts to a copy; pixels from a format
    // without alpha come out opaque. The source may go only after the paint.
    cairo_t* cr = cairo_create(converted);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return converted;
}

// Expects '@', one digit from 1 to 9 and 'x' at the very end of the stem. "icon@2x" has '@' at 4
// and length 7, which gives 2; "icon@10x" is one character too long and gives 1.
double scaleFromFileName(const std::filesystem::path& path)
{
    std::string stem = path.stem().string();
    auto at = stem.rfind('@');
    if (at != std::string::npos && stem.size() == at + 3 && stem[at + 2] == 'x' && stem[at + 1] >= '1'
        && stem[at + 1] <= '9')
        return stem[at + 1] - '0';
    return 1.0;
}

// Borrows the vector, which must outlive the decode.
struct ReadCursor {
    const std::vector<uint8_t>* data;
    size_t offset;
};

cairo_status_t readChunk(void* closure, unsigned char* out, unsigned int length)
{
    auto* cursor = static_cast<ReadCursor*>(closure);
    // All or nothing: a PNG cut short makes the decoder fail instead of reading past the end.
    if (cursor->offset + length > cursor->data->size()) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, cursor->data->data() + cursor->offset, length);
    cursor->offset += length;
    return CAIRO_STATUS_SUCCESS;
}

cairo_status_t writeChunk(void* closure, const unsigned char* data, unsigned int length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// Tries the screen's own scale first, then 3 and 2, then the plain file. At scale 2 the order is
// @2x, @3x, plain; a scale of 1.5 rounds to 2. A file that exists but does not decode is passed
// over for the next candidate.
TKImageRef findIn(const std::string& base, const std::filesystem::path& directory)
{
    int screenScale = static_cast<int>(std::lround(TKScreen::mainScreen()->scale()));
    std::vector<std::string> candidates;
    candidates.push_back(base + "@" + std::to_string(screenScale) + "x.png");
    for (int s : {3, 2})
        if (s != screenScale) candidates.push_back(base + "@" + std::to_string(s) + "x.png");
    candidates.push_back(base + ".png");
    for (auto& candidate : candidates) {
        // With an error code, an unreadable path counts as "not there" instead of throwing.
        std::error_code ec;
        auto path = directory / candidate;
        if (std::filesystem::is_regular_file(path, ec)) {
            if (auto image = TKImage::imageWithContentsOfFile(path)) return image;
        }
    }
    return nullptr;
}

// Makes "icon" and "icon.png" share one cache entry. The name ".png" alone is kept, since
// stripping it would leave nothing.
std::string baseName(const std::string& name)
{
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) return name.substr(0, name.size() - 4);
    return name;
}

} // namespace

// Takes ownership of the surface, which the destructor releases. A scale that is zero, negative or
// not a number becomes 1, so the divisions by it elsewhere stay defined.
TKImage::TKImage(cairo_surface_t* surface, double scale, TKImageRenderingMode mode)
    : _surfaceHandle(surface)
    , _scale(scale > 0 ? scale : 1.0)
    , _renderingMode(mode)
{
}

TKImage::~TKImage() { cairo_surface_destroy(_surfaceHandle); }

// Finds the parts of the image that are not fully transparent, in points, one rectangle for each
// 32-pixel strip that has any. The scan runs once per image; threads that arrive meanwhile wait
// for it and then share the result.
const std::vector<TKRect>& TKImage::_contentRects() const
{
    std::call_once(_contentRectsOnce, [this] {
        constexpr int strip = 32;
        // Pending cairo drawing must reach memory before the pixels are read directly.
        cairo_surface_flush(_surfaceHandle);
        const int width = cairo_image_surface_get_width(_surfaceHandle);
        const int height = cairo_image_surface_get_height(_surfaceHandle);
        const int stride = cairo_image_surface_get_stride(_surfaceHandle);
        const unsigned char* data = cairo_image_surface_get_data(_surfaceHandle);
        const cairo_format_t format = cairo_image_surface_get_format(_surfaceHandle);
        if (!data || width <= 0 || height <= 0) return;
        if (format != CAIRO_FORMAT_ARGB32) {
            // No alpha channel to look at: all of it counts.
            _contentRectsCache.push_back(TKRect{{0, 0}, size()});
            return;
        }
        // One pass over the rows; per strip, the first and the last row with any alpha and the
        // first and the last column that has it on one of those rows (a thin bar in a strip then
        // blends only its own columns).
        const int strips = (width + strip - 1) / strip;
        // The start values mean "nothing found": -1 for top, bottom and right, and the full width
        // for left, so the first row with alpha sets all four.
        std::vector<int> top(static_cast<size_t>(strips), -1);
        std::vector<int> bottom(static_cast<size_t>(strips), -1);
        std::vector<int> left(static_cast<size_t>(strips), width);
        std::vector<int> right(static_cast<size_t>(strips), -1);
        for (int y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
            for (int s = 0; s < strips; ++s) {
                const auto i = static_cast<size_t>(s);
                const int x0 = s * strip;
                const int x1 = std::min(width, x0 + strip);
                uint32_t alpha = 0;
                // The top byte of the combined value is nonzero as soon as one pixel has alpha,
                // which settles a transparent row without a branch per pixel.
                for (int x = x0; x < x1; ++x) alpha |= row[x];
                if (!(alpha >> 24)) continue;
                if (top[i] < 0) top[i] = y;
                bottom[i] = y;
                // Only columns outside what is already found can widen it.
                for (int x = x0; x < left[i]; ++x) {
                    if (row[x] >> 24) {
                        left[i] = x;
                        break;
                    }
                }
                for (int x = x1 - 1; x > right[i]; --x) {
                    if (row[x] >> 24) {
                        right[i] = x;
                        break;
                    }
                }
            }
        }
        for (int s = 0; s < strips; ++s) {
            const auto i = static_cast<size_t>(s);
            if (top[i] < 0) continue;
            // Right and bottom are inclusive, hence the + 1. At scale 2, columns 4 to 11 give x =
            // 2 and a width of 8 / 2 = 4.
            _contentRectsCache.push_back(TKRect{{left[i] / _scale, top[i] / _scale},
                {(right[i] + 1 - left[i]) / _scale, (bottom[i] + 1 - top[i]) / _scale}});
        }
    });
    return _contentRectsCache;
}

TKImageRef TKImage::imageWithContentsOfFile(const std::filesystem::path& path)
{
    const auto bytes = BSFileManager::defaultManager().contentsOfRegularFile(path, TKMaximumImageFileBytes);
    if (!bytes) return nullptr;
    return imageWithPNGData(std::vector<uint8_t>(bytes->begin(), bytes->end()), scaleFromFileName(path));
}

std::optional<std::pair<uint32_t, uint32_t>> TKImage::pixelSizeOfPNGData(const std::vector<uint8_t>& data)
{
    // The signature, then the header chunk first of all: length, "IHDR", width, height.
    static constexpr uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // 24 bytes cover all that is read here: 8 of signature, 4 of length, 4 of type at offset 12,
    // then width at 16 and height at 20. Nothing is decoded.
    if (data.size() < 24 || !std::equal(std::begin(signature), std::end(signature), data.begin())
        || std::memcmp(data.data() + 12, "IHDR", 4) != 0)
        return std::nullopt;
    // PNG stores the high byte first: 0, 0, 1, 0 reads as 256. Widening before the shift keeps the
    // top byte out of the sign bit.
    auto bigEndian = [&](size_t offset) {
        return uint32_t(data[offset]) << 24 | uint32_t(data[offset + 1]) << 16 | uint32_t(data[offset + 2]) << 8
            | uint32_t(data[offset + 3]);
    };
    return std::pair{bigEndian(16), bigEndian(20)};
}

TKImageRef TKImage::imageWithPNGData(const std::vector<uint8_t>& data, double scale)
{
    // Decoding takes four bytes a pixel: what no screen shows is refused before that.
    const auto size = pixelSizeOfPNGData(data);
    if (!size || size->first == 0 || size->second == 0 || size->first > TKMaximumImagePixelSide
        || size->second > TKMaximumImagePixelSide)
        return nullptr;
    ReadCursor cursor{&data, 0};
    // The cursor lives on this stack frame, which works because the decode finishes before the
    // call returns.
    cairo_surface_t* surface = normalised(cairo_image_surface_create_from_png_stream(&readChunk, &cursor));
    if (!surface) return nullptr;
    return std::make_shared<TKImage>(surface, scale);
}

// Directories are searched in the order they were added. Duplicates are recognised by comparing
// the paths as written, without looking at the disk.
void TKImage::addResourceDirectory(const std::filesystem::path& directory)
{
    std::lock_guard lock(resourceMutex());
    for (auto& existing : resourceDirectories())
        if (existing == directory) return;
    resourceDirectories().push_back(directory);
}

TKImageRef TKImage::imageNamed(const std::string& name)
{
    if (name.empty()) return nullptr;
    std::string base = baseName(name);
    std::vector<std::filesystem::path> directories;
    {
        // The lock covers only the lookup and the copy of the list, so file reading does not hold
        // up other threads. Two threads may then load the same name; both get a usable image and
        // the later store stays in the cache.
        std::lock_guard lock(resourceMutex());
        auto it = namedCache().find(base);
        if (it != namedCache().end()) return it->second;
        directories = resourceDirectories();
    }
    if (auto main = BSBundle::mainBundle()) {
        auto paths = main->resourceSearchPaths();
        // The main bundle's paths go in front, so its images win over those in added directories.
        directories.insert(directories.begin(), paths.begin(), paths.end());
    }
    for (auto& directory : directories) {
        if (auto image = findIn(base, directory)) {
            std::lock_guard lock(resourceMutex());
            namedCache()[base] = image;
            return image;
        }
    }
    return nullptr;
}

TKImageRef TKImage::imageNamed(const std::string& name, const std::shared_ptr<BSBundle>& bundle)
{
    if (!bundle) return imageNamed(name);
    if (name.empty()) return nullptr;
    std::string base = baseName(name);
    // The bundle name keeps equal image names in different bundles apart. This lookup searches
    // that bundle alone, without falling back to the main one.
    std::string key = bundle->bundleName() + "/" + base;
    {
        std::lock_guard lock(resourceMutex());
        auto it = namedCache().find(key);
        if (it != namedCache().end()) return it->second;
    }
    for (auto& directory : bundle->resourceSearchPaths()) {
        if (auto image = findIn(base, directory)) {
            std::lock_guard lock(resourceMutex());
            namedCache()[key] = image;
            return image;
        }
    }
    return nullptr;
}

TKImageRef TKImage::imageNamed(const std::string& name, const std::filesystem::path& directory)
{
    if (name.empty()) return nullptr;
    // Bypasses the cache, so each call reads the file again.
    return findIn(baseName(name), directory);
}

TKImageRef TKImage::imageWithPixels(int pixelWidth, int pixelHeight, double scale, const std::vector<TKPixel>& pixels)
{
    // Multiplied as size_t, so large dimensions do not overflow int before the comparison.
    if (pixelWidth <= 0 || pixelHeight <= 0 || pixels.size() != static_cast<size_t>(pixelWidth) * pixelHeight)
        return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelWidth, pixelHeight);
    unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < pixelHeight; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
        for (int x = 0; x < pixelWidth; ++x) {
            const TKPixel& p = pixels[static_cast<size_t>(y) * pixelWidth + x];
            // cairo wants colours multiplied by alpha and no larger than it. Red 200 at alpha 128
            // becomes (25600 + 127) / 255 = 100; at alpha 255 a colour stays as it is.
            auto pre = [&](uint8_t c) { return static_cast<uint32_t>((c * p.alpha + 127) / 255); };
            row[x] = (static_cast<uint32_t>(p.alpha) << 24) | (pre(p.red) << 16) | (pre(p.green) << 8) | pre(p.blue);
        }
    }
    cairo_surface_mark_dirty(surface);
    return std::make_shared<TKImage>(surface, scale);
}

TKSize TKImage::size() const { return {pixelWidth() / _scale, pixelHeight() / _scale}; }
int TKImage::pixelWidth() const { return cairo_image_surface_get_width(_surfaceHandle); }
int TKImage::pixelHeight() const { return cairo_image_surface_get_height(_surfaceHandle); }

// Undoes the premultiplication, so the answer is approximate for translucent pixels: a stored 100
// at alpha 128 gives (25500 + 64) / 128 = 199, though the pixel may have been made from 200.
// Outside the image, or at alpha 0, the result is a default pixel.
TKPixel TKImage::pixelAt(int x, int y) const
{
    if (x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight()) return {};
    const unsigned char* data = cairo_image_surface_get_data(_surfaceHandle);
    int stride = cairo_image_surface_get_stride(_surfaceHandle);
    uint32_t value = reinterpret_cast<const uint32_t*>(data + y * stride)[x];
    uint8_t a = value >> 24;
    if (a == 0) return {};
    auto un = [&](uint32_t c) { return static_cast<uint8_t>(std::min<uint32_t>(255, (c * 255 + a / 2) / a)); };
    return {un((value >> 16) & 0xff), un((value >> 8) & 0xff), un(value & 0xff), a};
}

TKImageRef TKImage::imageWithRenderingMode(TKImageRenderingMode mode) const
{
    cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelWidth(), pixelHeight());
    cairo_t* cr = cairo_create(copy);
    cairo_set_source_surface(cr, _surfaceHandle, 0, 0);
    // SOURCE replaces the destination, alpha included, which makes this an exact copy. A separate
    // surface is needed because each image destroys its own.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    return std::make_shared<TKImage>(copy, _scale, mode);
}

TKImageRef TKImage::imageWithTintColor(const TKColorRef& color) const
{
    cairo_surface_t* tinted = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelWidth(), pixelHeight());
    cairo_t* cr = cairo_create(tinted);
    auto c = color ? color : TKColor::blackColor();
    cairo_set_source_rgba(cr, c->red(), c->green(), c->blue(), c->alpha());
    // Only the image's alpha counts here; its colours are ignored. A half-opaque pixel under a
    // half-opaque tint ends at a quarter. The result is marked as original so that it is not taken
    // for a template and coloured again.
    cairo_mask_surface(cr, _surfaceHandle, 0, 0);
    cairo_destroy(cr);
    return std::make_shared<TKImage>(tinted, _scale, TKImageRenderingModeAlwaysOriginal);
}

TKImageRef TKImage::imageByResizingToSize(TKSize size) const
{
    // Rounds to whole pixels, with at least one each way. At scale 2 a width of 10.3 becomes 21
    // pixels, so the new image reports 10.5.
    int w = std::max(1, static_cast<int>(std::lround(size.width * _scale)));
    int h = std::max(1, static_cast<int>(std::lround(size.height * _scale)));
    cairo_surface_t* resized = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(resized);
    cairo_scale(cr, static_cast<double>(w) / pixelWidth(), static_cast<double>(h) / pixelHeight());
    cairo_set_source_surface(cr, _surfaceHandle, 0, 0);
    // Filter and extend belong to the source pattern, so they are set after the source. Padding
    // repeats the edge pixels; otherwise the filter would mix transparency into the borders.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_destroy(cr);
    return std::make_shared<TKImage>(resized, _scale, _renderingMode);
}

bool TKImage::writePNGToFile(const std::filesystem::path& path) const
{
    // Screens show health data: the file is the owner's alone, whatever the umask.
    const auto bytes = PNGRepresentation();
    // Empty bytes mean that encoding failed, and then nothing is written over an existing file.
    return !bytes.empty()
        && BSFileManager::defaultManager().writeAtomically(path, std::span<const uint8_t>(bytes), 0600);
}

// Drops partial output on failure. The scale is not part of the PNG, so a reload takes it from the
// file name or the caller.
std::vector<uint8_t> TKImage::PNGRepresentation() const
{
    std::vector<uint8_t> out;
    if (cairo_surface_write_to_png_stream(_surfaceHandle, &writeChunk, &out) != CAIRO_STATUS_SUCCESS) return {};
    return out;
}
