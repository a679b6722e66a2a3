#pragma once

#include "TKImage.h"

#include <memory>

// What the bar series need of a fill style of the health-UI framework: the image to show
// through the bars for an image height. The framework's fill styles are handed in through it.
class KZChartFillStyle {
public:
    virtual ~KZChartFillStyle() = default;
    [[nodiscard]] virtual TKImageRef fillImageWithHeight(double height) const = 0;
};

using KZChartFillStyleRef = std::shared_ptr<KZChartFillStyle>;
