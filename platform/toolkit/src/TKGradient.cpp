/*
 * Holds gradient colours with exactly one location for each.
 */
#include "TKGradient.h"

TKGradient::TKGradient(std::vector<TKColorRef> colors, std::vector<double> locations)
    : _colors(std::move(colors))
    , _locations(std::move(locations))
{
    if (_locations.size() != _colors.size()) {
        _locations.clear();
        size_t n = _colors.size();
        // Spaces the stops evenly: three colours get 0, 0.5 and 1. A single colour gets 0,
        // avoiding 0 divided by 0.
        for (size_t i = 0; i < n; ++i) _locations.push_back(n == 1 ? 0.0 : static_cast<double>(i) / (n - 1));
    }
}

std::shared_ptr<TKGradient> TKGradient::gradientWithColors(
    std::vector<TKColorRef> colors, std::vector<double> locations)
{
    return std::make_shared<TKGradient>(std::move(colors), std::move(locations));
}
