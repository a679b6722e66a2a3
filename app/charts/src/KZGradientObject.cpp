/*
 * Keeps colours with their locations and draws them as a vertical gradient, either as a new
 * gradient object for the caller to draw or as an image. The last image is kept for reuse.
 */
#include "KZGradientObject.h"

#include "TKGraphicsContext.h"

KZGradientObject::KZGradientObject(std::vector<TKColorRef> colors, std::vector<double> locations)
    : _colors(std::move(colors))
    , _locations(std::move(locations))
{
}

std::shared_ptr<TKGradient> KZGradientObject::newGradientRef() const
{
    // Without locations the drawing gradient spreads the colours evenly.
    return TKGradient::gradientWithColors(_colors, _locationsArray().value_or(std::vector<double>()));
}

TKImageRef KZGradientObject::imageWithSize(TKSize size, double scale) const
{
    std::lock_guard lock(_imageMutex);
    // One image is held, so callers alternating between two sizes or scales redraw it each time.
    // The lock covers both the check and the replacement, keeping _image and _imageSize in step.
    if (!_image || _image->scale() != scale || _imageSize != size) {
        const auto gradient = newGradientRef();
        _image = TKGraphicsImageWithSize(size, false, scale, [&](TKGraphicsContext& context) {
            context.drawLinearGradient(*gradient, TKPointMake(0, 0), TKPointMake(0, size.height), 0);
        });
        _imageSize = size;
    }
    return _image;
}

// Stricter than newGradientRef(), which also accepts a gradient without locations. The order of
// the locations is not checked.
bool KZGradientObject::isValid() const { return !_locations.empty() && _colors.size() == _locations.size(); }

std::optional<std::vector<double>> KZGradientObject::_locationsArray() const
{
    if (_locations.empty()) {
        return std::nullopt;
    }
    return _locations;
}

std::shared_ptr<KZGradientObject> KZGradientObject::gradientWithTopColor(
    const TKColorRef& topColor, const TKColorRef& bottomColor)
{
    return gradientWithColors({topColor, bottomColor}, {0.0, 1.0});
}

std::shared_ptr<KZGradientObject> KZGradientObject::gradientWithColors(
    std::vector<TKColorRef> colors, std::vector<double> locations)
{
    return std::make_shared<KZGradientObject>(std::move(colors), std::move(locations));
}
