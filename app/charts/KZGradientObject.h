#pragma once

#include "TKColor.h"
#include "TKGradient.h"

#include <memory>
#include <optional>
#include <vector>

// The description of a vertical gradient fill: colours top first, at locations 0...1.
class KZGradientObject final {
public:
    KZGradientObject(std::vector<TKColorRef> colors, std::vector<double> locations);

    // A new drawing gradient for one use.
    [[nodiscard]] std::shared_ptr<TKGradient> newGradientRef() const;
    // At least one location, and as many colours as locations.
    [[nodiscard]] bool isValid() const;
    // Nothing when there are no locations.
    [[nodiscard]] std::optional<std::vector<double>> _locationsArray() const;
    [[nodiscard]] const std::vector<TKColorRef>& colors() const { return _colors; }
    [[nodiscard]] const std::vector<double>& locations() const { return _locations; }

    [[nodiscard]] static std::shared_ptr<KZGradientObject> gradientWithTopColor(const TKColorRef& topColor,
        const TKColorRef& bottomColor);
    [[nodiscard]] static std::shared_ptr<KZGradientObject> gradientWithColors(std::vector<TKColorRef> colors,
        std::vector<double> locations);

private:
    std::vector<TKColorRef> _colors;
    std::vector<double> _locations;
};

using KZGradientObjectRef = std::shared_ptr<KZGradientObject>;
