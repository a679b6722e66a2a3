#pragma once

#include "TKColor.h"

#include <memory>

// The colours of one activity metric: the two ends of its ring's gradient and the colour of
// its texts and glyphs where no gradient is drawn. Immutable; the three sets are shared.
class QSMetricColors final {
public:
    QSMetricColors(TKColorRef gradientLightColor, TKColorRef gradientDarkColor, TKColorRef nonGradientTextColor);

    // Move (active energy), exercise and stand.
    [[nodiscard]] static std::shared_ptr<const QSMetricColors> energyColors();
    [[nodiscard]] static std::shared_ptr<const QSMetricColors> briskColors();
    [[nodiscard]] static std::shared_ptr<const QSMetricColors> sedentaryColors();

    // The gradient of a ring runs from the dark colour at its start to the light one at its end.
    [[nodiscard]] const TKColorRef& gradientLightColor() const { return _gradientLightColor; }
    [[nodiscard]] const TKColorRef& gradientDarkColor() const { return _gradientDarkColor; }
    [[nodiscard]] const TKColorRef& nonGradientTextColor() const { return _nonGradientTextColor; }

private:
    TKColorRef _gradientLightColor;
    TKColorRef _gradientDarkColor;
    TKColorRef _nonGradientTextColor;
};

using QSMetricColorsRef = std::shared_ptr<const QSMetricColors>;
