#pragma once

#include "TKGeometry.h"

#include <memory>

// The device screen. Headless, its size and scale are settings: a phone of 375 × 667 points
// at scale 2 unless the process sets another (tests, `--screen WxH@S`).
class TKScreen final {
public:
    static std::shared_ptr<TKScreen> mainScreen();

    TKScreen(TKSize size, double scale);

    // Bounds in the current interface orientation (width and height swap in landscape).
    [[nodiscard]] TKRect bounds() const;
    // Bounds in portrait.
    [[nodiscard]] TKRect nativeBounds() const { return {{0, 0}, _size}; }
    [[nodiscard]] double scale() const { return _scale; }
    [[nodiscard]] bool isLandscape() const { return _landscape; }

    void setSize(TKSize size) { _size = size; }
    void setScale(double scale) { _scale = scale > 0 ? scale : 1; }
    void _setLandscape(bool landscape) { _landscape = landscape; }

private:
    TKSize _size;
    double _scale;
    bool _landscape = false;
};

// One device pixel in points on the main screen.
double TKOnePixel();
