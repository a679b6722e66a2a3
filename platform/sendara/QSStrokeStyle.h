/*
 * Carries the look of a line from the code that sets it up to the graphics context that draws it.
 * Everyone holding the same QSStrokeStyleRef shares one mutable object, so a setter call shows for
 * all of them at the next applyToContext. Take a copy before changing a style that others hold.
 */
#pragma once

#include "QSGraphEnumerations.h"
#include "TKColor.h"
#include "TKGraphicsContext.h"

#include <memory>

// Colour, width and line cap of a stroke. Reference object; `copy` gives an independent one.
class QSStrokeStyle final {
public:
    QSStrokeStyle() = default;
    [[nodiscard]] static std::shared_ptr<QSStrokeStyle> strokeStyleWithColor(TKColorRef color, double lineWidth)
    {
        auto style = std::make_shared<QSStrokeStyle>();
        style->setColor(std::move(color));
        style->setLineWidth(lineWidth);
        return style;
    }
    [[nodiscard]] std::shared_ptr<QSStrokeStyle> copy() const { return std::make_shared<QSStrokeStyle>(*this); }

    [[nodiscard]] const TKColorRef& color() const { return _color; }
    void setColor(TKColorRef color) { _color = std::move(color); }
    [[nodiscard]] double lineWidth() const { return _lineWidth; }
    void setLineWidth(double width) { _lineWidth = width; }
    [[nodiscard]] int64_t lineCap() const { return _lineCap; }
    void setLineCap(int64_t cap) { _lineCap = cap; }

    // Sets the context's stroke colour, width and cap.
    void applyToContext(TKGraphicsContext& context) const
    {
        // setColor accepts null, which replaces the black default, so the fallback is needed here
        // too.
        context.setStrokeColor(_color ? _color : TKColor::blackColor());
        context.setLineWidth(_lineWidth);
        // The cast translates nothing: the stored integer must already be a TKLineCap value.
        context.setLineCap(static_cast<TKLineCap>(_lineCap));
    }

private:
    TKColorRef _color = TKColor::blackColor();
    double _lineWidth = 1;
    int64_t _lineCap = QSLineCapButt;
};

using QSStrokeStyleRef = std::shared_ptr<QSStrokeStyle>;
