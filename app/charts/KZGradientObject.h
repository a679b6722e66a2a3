#pragma once

#include "TKColor.h"
#include "TKGeometry.h"
#include "TKGradient.h"
#include "TKImage.h"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The description of a vertical gradient fill: colours top first, at locations 0...1.
class KZGradientObject final {
public:
    KZGradientObject(std::vector<TKColorRef> colors, std::vector<double> locations);

    // A new drawing gradient for one use.
    [[nodiscard]] std::shared_ptr<TKGradient> newGradientRef() const;
    // The gradient drawn from the top to the bottom of an image of `size` points at `scale`.
    // Filling through it costs a fraction of working out the gradient at every pixel, and gives
    // the same pixels; the image of the last size asked for is kept (series copies share it).
    [[nodiscard]] TKImageRef imageWithSize(TKSize size, double scale) const;
    // At least one location, and as many colours as locations.
    [[nodiscard]] bool isValid() const;
    // Nothing when there are no locations.
    [[nodiscard]] std::optional<std::vector<double>> _locationsArray() const;
    [[nodiscard]] const std::vector<TKColorRef>& colors() const { return _colors; }
    [[nodiscard]] const std::vector<double>& locations() const { return _locations; }

    [[nodiscard]] static std::shared_ptr<KZGradientObject> gradientWithTopColor(
        const TKColorRef& topColor, const TKColorRef& bottomColor);
    [[nodiscard]] static std::shared_ptr<KZGradientObject> gradientWithColors(
        std::vector<TKColorRef> colors, std::vector<double> locations);

private:
    std::vector<TKColorRef> _colors;
    std::vector<double> _locations;
    mutable std::mutex _imageMutex;
    mutable TKImageRef _image;
    mutable TKSize _imageSize{};
};

using KZGradientObjectRef = std::shared_ptr<KZGradientObject>;
