#include "QSMetricColors.h"

#include "BSNoDestructor.h"

QSMetricColors::QSMetricColors(
    TKColorRef gradientLightColor, TKColorRef gradientDarkColor, TKColorRef nonGradientTextColor)
    : _gradientLightColor(std::move(gradientLightColor))
    , _gradientDarkColor(std::move(gradientDarkColor))
    , _nonGradientTextColor(std::move(nonGradientTextColor))
{
}

// Saturated colours that read on black: a warm red for moving, a yellow-green for exercise, a
// cyan for standing, each lighter at the ring's end than at its start.
std::shared_ptr<const QSMetricColors> QSMetricColors::energyColors()
{
    static const BSNoDestructor<std::shared_ptr<const QSMetricColors>> colors(std::make_shared<const QSMetricColors>(
        TKColor::colorWithHex(0xff3d6e), TKColor::colorWithHex(0xe2004f), TKColor::colorWithHex(0xfa2360)));
    return *colors;
}

std::shared_ptr<const QSMetricColors> QSMetricColors::briskColors()
{
    static const BSNoDestructor<std::shared_ptr<const QSMetricColors>> colors(std::make_shared<const QSMetricColors>(
        TKColor::colorWithHex(0xc6ff1a), TKColor::colorWithHex(0x7ad600), TKColor::colorWithHex(0xa6f20c)));
    return *colors;
}

std::shared_ptr<const QSMetricColors> QSMetricColors::sedentaryColors()
{
    static const BSNoDestructor<std::shared_ptr<const QSMetricColors>> colors(std::make_shared<const QSMetricColors>(
        TKColor::colorWithHex(0x2ffff0), TKColor::colorWithHex(0x00c4de), TKColor::colorWithHex(0x1ee8ef)));
    return *colors;
}
