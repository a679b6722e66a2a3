/*
 * Holds a gradient's colours and locations as two parallel-purpose lists that callers can read but
 * not replace, since the class has no setters.
 */
#pragma once

#include "TKColor.h"

#include <memory>
#include <vector>

// Colours at locations 0...1. Without locations the colours are spread evenly.
class TKGradient final {
public:
    TKGradient(std::vector<TKColorRef> colors, std::vector<double> locations = {});

    static std::shared_ptr<TKGradient> gradientWithColors(
        std::vector<TKColorRef> colors, std::vector<double> locations = {});

    // The reference points into the gradient, so it must not outlive it.
    [[nodiscard]] const std::vector<TKColorRef>& colors() const { return _colors; }
    [[nodiscard]] const std::vector<double>& locations() const { return _locations; }

private:
    std::vector<TKColorRef> _colors;
    std::vector<double> _locations;
};

using TKGradientRef = std::shared_ptr<TKGradient>;
