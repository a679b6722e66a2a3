#pragma once

#include "TKColor.h"
#include "TKGeometry.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct _cairo_surface;
class BSBundle;

enum TKImageRenderingMode : int64_t {
    TKImageRenderingModeAutomatic = 0,
    TKImageRenderingModeAlwaysOriginal = 1,
    // Drawn as one colour (the view's tint) through the image's alpha.
    TKImageRenderingModeAlwaysTemplate = 2,
};

// One pixel, 8 bits per channel, not premultiplied.
struct TKPixel {
    uint8_t red = 0, green = 0, blue = 0, alpha = 0;
    friend bool operator==(const TKPixel&, const TKPixel&) = default;
};

// Images come from outside too (a card's photo, a face picture, apps' icons): bounds on what
// is decoded, beyond what any screen shows.
inline constexpr uint32_t TKMaximumImagePixelSide = 4096;
inline constexpr uint64_t TKMaximumImageFileBytes = 32 * 1024 * 1024;

// An immutable bitmap with a scale (pixels per point). Safe to share between threads.
class TKImage final {
public:
    // A PNG file; "@2x"/"@3x" before the extension give the scale. nullptr when unreadable,
    // not a regular file or larger than TKMaximumImageFileBytes.
    static std::shared_ptr<TKImage> imageWithContentsOfFile(const std::filesystem::path& path);
    // nullptr when the data is no PNG or its header gives a side over TKMaximumImagePixelSide
    // pixels (checked before anything is decoded).
    static std::shared_ptr<TKImage> imageWithPNGData(const std::vector<uint8_t>& data, double scale = 1.0);
    // Width and height in pixels from a PNG's header; nullopt when the data starts no PNG.
    [[nodiscard]] static std::optional<std::pair<uint32_t, uint32_t>> pixelSizeOfPNGData(
        const std::vector<uint8_t>& data);
    // A resource image by name ("profile", "profile.png"): looked up in the main bundle, then
    // in every registered resource directory, the variant nearest the main screen's scale
    // first. Cached by name.
    static std::shared_ptr<TKImage> imageNamed(const std::string& name);
    // A component's image: looked up in the bundle's resource folders, as its strings are.
    static std::shared_ptr<TKImage> imageNamed(const std::string& name, const std::shared_ptr<BSBundle>& bundle);
    // Looks in `directory` only (a component's own resources).
    static std::shared_ptr<TKImage> imageNamed(const std::string& name, const std::filesystem::path& directory);
    // Directories that `imageNamed` searches, in the order they were added.
    static void addResourceDirectory(const std::filesystem::path& directory);
    // Pixels given row by row, not premultiplied; nullptr when the sizes disagree.
    static std::shared_ptr<TKImage> imageWithPixels(
        int pixelWidth, int pixelHeight, double scale, const std::vector<TKPixel>& pixels);

    ~TKImage();
    TKImage(const TKImage&) = delete;
    TKImage& operator=(const TKImage&) = delete;

    // Size in points (pixels divided by scale).
    [[nodiscard]] TKSize size() const;
    [[nodiscard]] double scale() const { return _scale; }
    [[nodiscard]] int pixelWidth() const;
    [[nodiscard]] int pixelHeight() const;
    // A transparent pixel outside the image.
    [[nodiscard]] TKPixel pixelAt(int x, int y) const;

    [[nodiscard]] TKImageRenderingMode renderingMode() const { return _renderingMode; }
    [[nodiscard]] std::shared_ptr<TKImage> imageWithRenderingMode(TKImageRenderingMode mode) const;
    // Every pixel in `color`, keeping the image's alpha.
    [[nodiscard]] std::shared_ptr<TKImage> imageWithTintColor(const TKColorRef& color) const;
    // Scaled to `size` points at the same scale.
    [[nodiscard]] std::shared_ptr<TKImage> imageByResizingToSize(TKSize size) const;

    bool writePNGToFile(const std::filesystem::path& path) const;
    [[nodiscard]] std::vector<uint8_t> PNGRepresentation() const;

    // Takes over a surface reference (toolkit internal).
    TKImage(_cairo_surface* surface, double scale, TKImageRenderingMode mode = TKImageRenderingModeAutomatic);
    [[nodiscard]] _cairo_surface* _surface() const { return _surfaceHandle; }
    // Rectangles (in points) that hold every pixel that is not fully transparent: one per strip
    // of 32 pixels across, from its first to its last such row and column. Empty for a blank
    // image. Found once, on first use; blends over the backdrop are kept to them.
    [[nodiscard]] const std::vector<TKRect>& _contentRects() const;

private:
    _cairo_surface* _surfaceHandle;
    double _scale;
    TKImageRenderingMode _renderingMode;
    mutable std::once_flag _contentRectsOnce;
    mutable std::vector<TKRect> _contentRectsCache;
};

using TKImageRef = std::shared_ptr<TKImage>;
