#pragma once

#include "QSGraphEnumerations.h"
#include "TKColor.h"
#include "TKGeometry.h"
#include "TKGraphicsContext.h"
#include "TKImage.h"

#include <memory>

// How an area is filled. Reference object; `copy` gives an independent one.
class QSFillStyle {
public:
    virtual ~QSFillStyle() = default;
    [[nodiscard]] virtual std::shared_ptr<QSFillStyle> copy() const = 0;
    // Fills the rectangle in the current graphics state.
    virtual void fillRect(TKGraphicsContext& context, const TKRect& rect) const = 0;
    // The fill of a column of the given height and one point wide, at the screen's scale
    // (stretched sideways by those who draw it).
    [[nodiscard]] TKImageRef fillImageWithHeight(double height) const;
};

// A solid colour.
class QSSolidFillStyle final : public QSFillStyle {
public:
    explicit QSSolidFillStyle(TKColorRef color)
        : _color(std::move(color))
    {
    }
    [[nodiscard]] std::shared_ptr<QSFillStyle> copy() const override
    {
        return std::make_shared<QSSolidFillStyle>(*this);
    }
    void fillRect(TKGraphicsContext& context, const TKRect& rect) const override;
    [[nodiscard]] const TKColorRef& color() const { return _color; }

private:
    TKColorRef _color;
};

// A linear gradient from the first colour to the second along the fill direction. With a
// gradient size the colour changes over that many points at the start of the rectangle and the
// rest is the second colour (a band that fades in at its inner edge); without, over the whole
// rectangle.
class QSGradientFillStyle final : public QSFillStyle {
public:
    QSGradientFillStyle() = default;
    [[nodiscard]] std::shared_ptr<QSFillStyle> copy() const override
    {
        return std::make_shared<QSGradientFillStyle>(*this);
    }
    [[nodiscard]] std::shared_ptr<QSGradientFillStyle> copyGradient() const
    {
        return std::make_shared<QSGradientFillStyle>(*this);
    }
    void fillRect(TKGraphicsContext& context, const TKRect& rect) const override;

    [[nodiscard]] const TKColorRef& firstColor() const { return _firstColor; }
    void setFirstColor(TKColorRef color) { _firstColor = std::move(color); }
    [[nodiscard]] const TKColorRef& secondColor() const { return _secondColor; }
    void setSecondColor(TKColorRef color) { _secondColor = std::move(color); }
    [[nodiscard]] int64_t fillDirection() const { return _fillDirection; }
    void setFillDirection(int64_t direction) { _fillDirection = direction; }
    [[nodiscard]] double gradientSize() const { return _gradientSize; }
    void setGradientSize(double size) { _gradientSize = size; }

private:
    TKColorRef _firstColor = TKColor::clearColor();
    TKColorRef _secondColor = TKColor::clearColor();
    int64_t _fillDirection = QSFillDirectionTopToBottom;
    double _gradientSize = 0;
};

using QSFillStyleRef = std::shared_ptr<QSFillStyle>;
