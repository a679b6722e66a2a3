/*
 * Draws each blood pressure point as downward and upward arrows over an optional rounded band that
 * spans its values. Setting a presentation style renders its two arrow images at once and stores
 * them with the style as a Look, so drawing only places ready images. drawPoints paints the
 * unselected points first and the selected one last, both through _drawPoint.
 */
#include "QSBloodPressureSeries.h"

#include "QSChartSeriesPointMarker.h"
#include "TKScreen.h"

#include <algorithm>

namespace {

TKImageRef arrowImage(const QSBloodPressureSeriesPresentationStyle& style, bool down)
{
    const TKSize size = style.arrowSize();
    // A style without a positive arrow size gives no image; the negated test also catches NaN.
    if (!(size.width > 0) || !(size.height > 0)) {
        return nullptr;
    }
    const double w = style.arrowStrokeWidth();
    return TKGraphicsImageWithSize(size, false, TKScreen::mainScreen()->scale(), [&](TKGraphicsContext& context) {
        const double h = w / 2;
        // The corners sit half a stroke width inside the edges so that the round line ends are not
        // cut off. For a 10 by 6 image with stroke 2 they are (1, 1), (5, 5) and (9, 1). The
        // upward arrow mirrors y within the height, giving 5, 1 and 5.
        TKPoint points[3] = {{h, h}, {size.width / 2, size.height - h}, {size.width - h, h}};
        if (!down) {
            for (auto& point : points) {
                point.y = size.height - point.y;
            }
        }
        context.setStrokeColor(style.arrowColor());
        context.setLineWidth(w);
        context.setLineCap(TKLineCapRound);
        context.setLineJoin(TKLineJoinRound);
        context.beginPath();
        context.moveToPoint(points[0]);
        context.addLineToPoint(points[1]);
        context.addLineToPoint(points[2]);
        context.strokePath();
    });
}

} // namespace

TKImageRef QSBloodPressureDownArrowImage(const QSBloodPressureSeriesPresentationStyle& style)
{
    return arrowImage(style, true);
}

TKImageRef QSBloodPressureUpArrowImage(const QSBloodPressureSeriesPresentationStyle& style)
{
    return arrowImage(style, false);
}

QSBloodPressureSeries::QSBloodPressureSeries()
{
    // A default style is set from the start so that points can be drawn before a caller chooses
    // one. No selected style is set, so selected points use this one too.
    setUnselectedPresentationStyle(std::make_shared<QSBloodPressureSeriesPresentationStyle>());
}

// A null style gives a Look without a style, which _drawPoint takes as nothing to draw.
QSBloodPressureSeries::Look QSBloodPressureSeries::_lookForStyle(QSBloodPressureSeriesPresentationStyleRef style)
{
    Look look;
    if (style) {
        look.down = QSBloodPressureDownArrowImage(*style);
        look.up = QSBloodPressureUpArrowImage(*style);
    }
    look.style = std::move(style);
    return look;
}

void QSBloodPressureSeries::setUnselectedPresentationStyle(QSBloodPressureSeriesPresentationStyleRef style)
{
    _unselected = style;
    _unselectedLook = _lookForStyle(std::move(style));
}

void QSBloodPressureSeries::setSelectedPresentationStyle(QSBloodPressureSeriesPresentationStyleRef style)
{
    _selected = style;
    _selectedLook = _lookForStyle(std::move(style));
}

TKPoint QSBloodPressureSeries::positionOfPoint(
    const QSGraphSeriesPoint& point, const QSGraphSeriesRenderContext& renderContext) const
{
    return {renderContext.xForDate(point.xValue), renderContext.yForValue(point.highestValue())};
}

void QSBloodPressureSeries::_drawPoint(TKGraphicsContext& context, const QSGraphSeriesPoint& point, const Look& look,
    double alpha, const QSGraphSeriesRenderContext& renderContext) const
{
    if (!look.style) {
        return;
    }
    const double x = renderContext.xForDate(point.xValue);
    const double width = look.style->arrowSize().width;
    context.saveGState();
    context.setAlpha(alpha);
    // The band needs a maxValue or a secondaryMinValue; a point with neither shows its arrows
    // alone.
    if (point.maxValue || point.secondaryMinValue) {
        const double top = renderContext.yForValue(point.highestValue());
        const double bottom = renderContext.yForValue(point.lowestValue());
        context.setFillColor(look.style->fillColor());
        context.beginPath();
        // The band reaches 2 units past the values at both ends: top 100 and bottom 140 give y 98
        // and height 44. The radius is held to half the width so that the corners fit a narrow
        // arrow.
        context.addRoundedRect(TKRectMake(x - width / 2, top - 2, width, bottom - top + 4), std::min(width / 2, 3.0));
        context.fillPath();
    }
    std::vector<TKPoint> downs;
    std::vector<TKPoint> ups;
    // Primary values get the downward arrow and secondary values the upward one. Absent values are
    // skipped, so a point may show from none to four arrows. They are drawn after the band so that
    // it does not cover them.
    for (const auto& value : {point.minValue, point.maxValue}) {
        if (value) {
            downs.push_back({x, renderContext.yForValue(*value)});
        }
    }
    for (const auto& value : {point.secondaryMinValue, point.secondaryMaxValue}) {
        if (value) {
            ups.push_back({x, renderContext.yForValue(*value)});
        }
    }
    QSChartDrawImagesCentered(context, look.down, downs);
    QSChartDrawImagesCentered(context, look.up, ups);
    context.restoreGState();
}

void QSBloodPressureSeries::drawPoints(TKGraphicsContext& context, const QSGraphSeriesPointArray& points,
    const QSGraphSeriesRenderContext& renderContext) const
{
    for (size_t index = 0; index < points.size(); ++index) {
        // Left for the end, so that neighbouring points cannot cover the selected one.
        if (renderContext.selectedPointIndex == index) {
            continue;
        }
        _drawPoint(context, points[index], _unselectedLook, _alphaFor(renderContext), renderContext);
    }
    // The index is checked against the current points because a selection may point past the end
    // of this array. The selected point is drawn at full alpha, whatever alpha the series has.
    if (renderContext.selectedPointIndex && *renderContext.selectedPointIndex < points.size()) {
        _drawPoint(context, points[*renderContext.selectedPointIndex], _selected ? _selectedLook : _unselectedLook, 1,
            renderContext);
    }
}
