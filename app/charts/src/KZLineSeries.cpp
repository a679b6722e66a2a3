/*
 * Draws a data set as a line with markers and gradient fills, treating stretches with values and
 * gaps between them differently. Preparation converts the data to drawing points, splits the chart
 * into connected and gap regions by X, and drops the old marker mask; rendering relies on these
 * results, so it must come after. The line is solid in connected regions and dashed across gaps,
 * and each kind of region has its own fill gradient. Lines and fills are kept out of the marker
 * circles by the mask. The wave form decides how points are joined and which drawing route is
 * taken.
 */
#include "KZLineSeries.h"

#include "KZChartDrawing.h"
#include "KZChartSeriesPointMarker.h"
#include "TKGraphicsContext.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

bool hasValue(const KZChartPointRef& point) { return point && !point->yValue().isNull(); }

// A fraction of 0 gives from and 1 gives to; values between move along the straight line.
TKPoint lerp(TKPoint from, TKPoint to, double fraction)
{
    return {from.x + fraction * (to.x - from.x), from.y + fraction * (to.y - from.y)};
}

// A convex polygon of a few corners: a segment's outline cut at two vertical lines has at most
// six. Kept on the stack, as there is one per segment and run.
struct SmallPolygon {
    std::array<TKPoint, 8> points;
    std::size_t size = 0;
    // The capacity is not checked. Cutting a convex polygon with a line adds at most one corner,
    // so a rectangle grows from 4 to 5 to 6; more cuts or another starting shape need the array
    // size reconsidered.
    void push(TKPoint point) { points[size++] = point; }
};

// The part of a convex polygon left or right of the vertical line at x.
SmallPolygon clipToSide(const SmallPolygon& polygon, double x, bool keepRight)
{
    SmallPolygon kept;
    for (std::size_t i = 0; i < polygon.size; ++i) {
        const TKPoint a = polygon.points[i];
        const TKPoint b = polygon.points[(i + 1) % polygon.size];
        // A corner exactly on the line counts as inside for both sides, so a polygon that merely
        // touches the line can come out with one or two points. Callers must discard those.
        const bool aIn = keepRight ? a.x >= x : a.x <= x;
        const bool bIn = keepRight ? b.x >= x : b.x <= x;
        if (aIn) {
            kept.push(a);
        }
        if (aIn != bIn) {
            // The two ends lie on different sides here, so b.x - a.x cannot be zero. An edge from
            // (0, 0) to (10, 20) cut at x = 4 gives y = 0 + 4 / 10 * 20 = 8.
            kept.push(TKPointMake(x, a.y + (x - a.x) / (b.x - a.x) * (b.y - a.y)));
        }
    }
    return kept;
}

} // namespace

KZLineSeries::KZLineSeries()
    : _pointColor(TKColor::whiteColor())
{
}

void KZLineSeries::prepareForRenderingWithSize(TKSize size, std::optional<BSDate> minXValue,
    std::optional<BSDate> maxXValue, std::optional<double> minYValue, std::optional<double> maxYValue,
    TKEdgeInsets insets, KZChartDataSetRef dataSet)
{
    // The base class goes first, because the conversion to points and the regions depend on the
    // data set and size passed to it.
    KZChartSeries::prepareForRenderingWithSize(
        size, minXValue, maxXValue, minYValue, maxYValue, insets, std::move(dataSet));
    _dataPoints = _getPointsFromDataSet();
    // Every layer of a drawing asks for them.
    _connectedRegions = _findRegions(false);
    _gapRegions = _findRegions(true);
    // The mask is looked up by scale alone, so without this reset a new data set or size would be
    // drawn with the old circles.
    _pointClipMaskImage.reset();
}

// Points without a value or with a non-finite Y are skipped, so positions in the result do not
// match indexes in the data set.
std::vector<TKPoint> KZLineSeries::_getPointsFromDataSet() const
{
    std::vector<TKPoint> points;
    if (!_dataSet) {
        return points;
    }
    const uint64_t count = _dataSet->numDataPoints();
    points.reserve(count);
    for (uint64_t index = 0; index < count; ++index) {
        const auto& point = _dataSet->pointAtIndex(index);
        if (!hasValue(point)) {
            continue;
        }
        const TKPoint position = getPointFromChartPoint(*point);
        if (std::isfinite(position.y)) {
            points.push_back(position);
        }
    }
    return points;
}

void KZLineSeries::renderChartInContext(TKGraphicsContext& context)
{
    KZChartSeries::renderChartInContext(context);
    context.saveGState();
    // The mask shuts out the marker circles while the line is drawn. It must be undone before the
    // markers are painted, or they would be cut away themselves.
    _addPointClipToContext(context);
    _renderLineInContext(context);
    context.restoreGState();
    context.saveGState();
    _renderPointMarkersInContext(context);
    context.restoreGState();
}

void KZLineSeries::renderFillInContext(TKGraphicsContext& context) { _renderFillLayer(context, _fillGradient, false); }

void KZLineSeries::renderSecondaryFillInContext(TKGraphicsContext& context)
{
    _renderFillLayer(context, _secondaryFillGradient, true);
}

void KZLineSeries::_renderFillLayer(TKGraphicsContext& context, const KZGradientObjectRef& gradient, bool gaps) const
{
    // A single point spans no area.
    if (_dataPoints.size() < 2) {
        return;
    }
    context.saveGState();
    _addPointClipToContext(context);
    if (gradient && gradient->isValid()) {
        if (_waveForm == KZLineSeriesWaveFormSawTooth) {
            // Straight segments meet the runs' edges at their points, so an outline per run has
            // its sides on the edges: no clip to the runs, and a gap's fill covers only its own
            // few segments instead of the whole chart's.
            const TKBezierPath within = _fillPathWithin(_regions(gaps));
            if (!within.isEmpty()) {
                _renderFillInContext(context, *gradient, within);
            }
        } else if (_clipPathForGaps(gaps, context)) {
            _renderFillInContext(context, *gradient);
        }
    }
    context.restoreGState();
}

TKBezierPath KZLineSeries::_fillPathWithin(const std::vector<TKRect>& regions) const
{
    TKBezierPath path;
    std::vector<TKPoint> run;
    for (const TKRect& region : regions) {
        run.clear();
        for (const TKPoint& point : _dataPoints) {
            // Both edges are included, as a point on the border belongs to the connected run and
            // to the gap beside it. A gap has no points inside with neighbours missing, so its run
            // is often just its two ends, bridged by a straight edge.
            if (point.x >= TKRectGetMinX(region) && point.x <= TKRectGetMaxX(region)) {
                run.push_back(point);
            }
        }
        // A gap at the start or end of the data has a value on one side at most, which leaves too
        // few points for an area.
        if (run.size() > 1) {
            path.appendPath(_fillPathForData(run));
        }
    }
    return path;
}

bool KZLineSeries::_clipPathForGaps(bool gaps, TKGraphicsContext& context) const
{
    const std::vector<TKRect>& regions = _regions(gaps);
    if (regions.empty()) {
        return false;
    }
    _clipToRegions(regions, context);
    return true;
}

const std::vector<TKRect>& KZLineSeries::_regions(bool gaps) const { return gaps ? _gapRegions : _connectedRegions; }

std::vector<TKRect> KZLineSeries::_findRegions(bool gaps) const
{
    std::vector<TKRect> regions;
    auto addRegion = [&](const TKRect& region) { regions.push_back(region); };
    if (gaps) {
        _enumerateGapsAndConnectedRegionsWithConnectedHandler(nullptr, addRegion);
    } else {
        _enumerateGapsAndConnectedRegionsWithConnectedHandler(addRegion, nullptr);
    }
    return regions;
}

// The clip stays in force until the caller restores the graphics state. Both callers handle an
// empty list themselves before coming here.
void KZLineSeries::_clipToRegions(const std::vector<TKRect>& regions, TKGraphicsContext& context) const
{
    context.beginPath();
    for (const TKRect& region : regions) {
        context.addRect(region);
    }
    context.clip();
}

void KZLineSeries::_addPointClipToContext(TKGraphicsContext& context) const
{
    // Clipping to hundreds of circles with the even-odd rule costs the drawing layer far more
    // than masking: the same region is made once as a mask, every circle stamped with XOR so
    // that a spot inside an even number of circles stays drawable, as under the even-odd rule.
    context.clipToMask(TKRectMake(0, 0, _imageSize.width, _imageSize.height), _pointClipMask(context.scale()));
}

// Made on the first request after preparation and again when the scale changes. The image is
// stored from a const method without a lock, so one series should not be drawn from two threads at
// once.
TKImageRef KZLineSeries::_pointClipMask(double scale) const
{
    if (_pointClipMaskImage && _pointClipMaskImage->scale() == scale) {
        return _pointClipMaskImage;
    }
    _pointClipMaskImage = KZChartEvenOddMask(_imageSize, scale, _pointRadius,
        [&](TKGraphicsContext& mask, const TKImageRef& disc) { KZChartDrawImagesCentered(mask, disc, _dataPoints); });
    return _pointClipMaskImage;
}

void KZLineSeries::_renderPointMarkersInContext(TKGraphicsContext& context) const
{
    if (_pointStyle == KZChartPointMarkerStyleNone) {
        return;
    }
    const TKImageRef marker
        = KZChartSeriesPointMarker::chartPointWithColor(_pointColor, _pointRadius, _pointLineWidth, _pointStyle);
    // Every marker goes in one call; the caller's graphics state keeps the drawing's own
    // settings out of the next layer.
    KZChartDrawImagesCentered(context, marker, _dataPoints);
}

// Copies the settings one by one and leaves out data set, points, regions and mask, so the copy
// must be prepared before it is drawn. A new setting has to be added here by hand.
std::shared_ptr<KZChartSeries> KZLineSeries::copyWithZone() const
{
    auto copy = std::make_shared<KZLineSeries>();
    copy->setWaveForm(_waveForm);
    copy->setLineWidth(_lineWidth);
    copy->setLineColor(_lineColor);
    copy->setFillGradient(_fillGradient);
    copy->setSecondaryFillGradient(_secondaryFillGradient);
    copy->setPointColor(_pointColor);
    copy->setPointStyle(_pointStyle);
    copy->setPointRadius(_pointRadius);
    copy->setSineWaveSmoothingFactor(_sineWaveSmoothingFactor);
    copy->setPointLineWidth(_pointLineWidth);
    return copy;
}

void KZLineSeries::_renderFillInContext(TKGraphicsContext& context, const KZGradientObject& gradient) const
{
    _renderFillInContext(context, gradient, _fillPathForData(_dataPoints));
}

void KZLineSeries::_renderFillInContext(
    TKGraphicsContext& context, const KZGradientObject& gradient, const TKBezierPath& fillPath) const
{
    // The fill path serves as a clip and the gradient is painted over the full chart height, so a
    // colour depends on the height in the chart and not on the shape of the fill.
    context.saveGState();
    context.beginPath();
    context.addPath(fillPath);
    context.clip();
    // The gradient as an image lies pixel for pixel on the context when the chart is a whole
    // number of pixels (and is drawn opaque, as the gradient's alpha would be applied otherwise).
    const double scale = context.scale();
    // A width of 100.5 is whole at scale 2 (201 pixels) but not at scale 1, where the image would
    // have to be resampled.
    const bool wholePixels = std::floor(_imageSize.width * scale) == _imageSize.width * scale
        && std::floor(_imageSize.height * scale) == _imageSize.height * scale;
    // The size test is needed because zero also passes as a whole number of pixels.
    if (wholePixels && context._alpha() == 1 && _imageSize.width > 0 && _imageSize.height > 0) {
        context.drawImage(
            gradient.imageWithSize(_imageSize, scale), TKRectMake(0, 0, _imageSize.width, _imageSize.height));
    } else {
        context.drawLinearGradient(*gradient.newGradientRef(), TKPointMake(0, 0), TKPointMake(0, _imageSize.height), 0);
    }
    context.restoreGState();
}

void KZLineSeries::_renderLineInContext(TKGraphicsContext& context) const
{
    if (!_lineColor) {
        return;
    }
    const std::vector<TKRect>& connected = _regions(false);
    const std::vector<TKRect>& gaps = _regions(true);
    // The path may contain whole segments that only partly lie in the regions; the clip set first
    // is what keeps the dashes out of connected stretches and the solid line out of gaps.
    auto strokeWithin = [&](const std::vector<TKRect>& regions, bool dashed) {
        context.saveGState();
        if (!regions.empty()) {
            _clipToRegions(regions, context);
            context.setStrokeColor(_lineColor);
            context.setLineWidth(_lineWidth);
            if (dashed) {
                context.setLineDash(0, {3, 5});
            }
            context.beginPath();
            context.addPath(_linePathReaching(regions));
            context.strokePath();
        }
        context.restoreGState();
    };
    if (_waveForm == KZLineSeriesWaveFormSawTooth && !connected.empty()) {
        // Cairo intersects a stroke with a clip of several rectangles at a cost far above the
        // stroke's own; the outlines of the separate segments, cut to the runs, fill the same
        // pixels (to a rounding step at the cuts) in one pass.
        context.saveGState();
        context.setFillColor(_lineColor);
        context.beginPath();
        _addSegmentOutlinesWithin(connected, context);
        context.fillPath();
        context.restoreGState();
    } else {
        strokeWithin(connected, false);
    }
    strokeWithin(gaps, true);
}

void KZLineSeries::_addSegmentOutlinesWithin(const std::vector<TKRect>& regions, TKGraphicsContext& context) const
{
    // A butt-capped segment's stroke is a rectangle along it, all of them wound the same way so
    // that overlaps fill once.
    const double half = _lineWidth / 2;
    // Written as a negation so that a NaN width is turned away along with zero and negative ones.
    if (!(half > 0)) {
        return;
    }
    // Segments that bridge a gap are in this list too, as missing points were skipped. Cutting to
    // the connected regions removes them apart from slivers at the edges.
    for (std::size_t i = 0; i + 1 < _dataPoints.size(); ++i) {
        const TKPoint a = _dataPoints[i];
        const TKPoint b = _dataPoints[i + 1];
        const double length = std::hypot(b.x - a.x, b.y - a.y);
        // Two points in the same place have no direction, and the division below would be by zero.
        if (!(length > 0)) {
            continue;
        }
        // The vector (nx, ny) is perpendicular to the segment and half the line width long. From
        // (0, 0) to (30, 40) with width 2, the length is 50 and the vector (-0.8, 0.6), so the
        // first corners are (-0.8, 0.6) and (29.2, 40.6).
        const double nx = -(b.y - a.y) / length * half;
        const double ny = (b.x - a.x) / length * half;
        SmallPolygon outline;
        for (const TKPoint corner : {TKPointMake(a.x + nx, a.y + ny), TKPointMake(b.x + nx, b.y + ny),
                 TKPointMake(b.x - nx, b.y - ny), TKPointMake(a.x - nx, a.y - ny)}) {
            outline.push(corner);
        }
        // No corner lies further than half the line width from its end point, so these bounds can
        // rule a region out cheaply before any cutting.
        const double left = std::min(a.x, b.x) - half;
        const double right = std::max(a.x, b.x) + half;
        for (const TKRect& region : regions) {
            if (right < TKRectGetMinX(region) || left > TKRectGetMaxX(region)) {
                continue;
            }
            // Two cuts leave the strip between the region's edges and keep the corner order, on
            // which the common winding depends.
            const SmallPolygon piece
                = clipToSide(clipToSide(outline, TKRectGetMinX(region), true), TKRectGetMaxX(region), false);
            if (piece.size < 3) {
                continue;
            }
            context.moveToPoint(piece.points[0]);
            for (std::size_t k = 1; k < piece.size; ++k) {
                context.addLineToPoint(piece.points[k]);
            }
            context.closePath();
        }
    }
}

TKBezierPath KZLineSeries::_linePathReaching(const std::vector<TKRect>& regions) const
{
    // The other forms are one continuous sub-path whose dashes run on from segment to segment, so
    // leaving out a part would shift the pattern behind it.
    if (_waveForm != KZLineSeriesWaveFormSawTooth) {
        return _pathForData(_dataPoints);
    }
    // In the saw-tooth form every segment is a sub-path of its own (its dashes start afresh), so
    // leaving out the segments whose stroke cannot reach the clip changes no pixel. The reach
    // has a point to spare for the pixel a clip edge may cut through.
    const double reach = _lineWidth / 2 + 1;
    auto reaches = [&](TKPoint a, TKPoint b) {
        const double left = std::min(a.x, b.x) - reach;
        const double right = std::max(a.x, b.x) + reach;
        for (const TKRect& region : regions) {
            if (right >= TKRectGetMinX(region) && left <= TKRectGetMaxX(region)) {
                return true;
            }
        }
        return false;
    };
    TKBezierPath path;
    for (std::size_t i = 0; i + 1 < _dataPoints.size(); ++i) {
        if (reaches(_dataPoints[i], _dataPoints[i + 1])) {
            path.moveToPoint(_dataPoints[i]);
            path.addLineToPoint(_dataPoints[i + 1]);
        }
    }
    return path;
}

void KZLineSeries::_renderChartPoint(
    const TKImageRef& image, TKPoint position, TKGraphicsContext& context, bool shouldApplyToCurrentState) const
{
    KZChartRenderMarker(context, image, position, shouldApplyToCurrentState);
}

// The indexes count the drawn points, not those of the data set: with values 5, none, 7, index 1
// is the point for 7. Indexes past the end are dropped, so the result can be shorter than the
// request.
std::vector<TKPoint> KZLineSeries::_getPointValuesAtIndexes(const std::vector<uint64_t>& indexes) const
{
    std::vector<TKPoint> points;
    for (uint64_t index : indexes) {
        if (index < _dataPoints.size()) {
            points.push_back(_dataPoints[index]);
        }
    }
    return points;
}

void KZLineSeries::_enumerateGapsAndConnectedRegionsWithConnectedHandler(
    const RegionHandler& connectedHandler, const RegionHandler& gapHandler) const
{
    // A region runs from the X of the run's first point to that of its last, over the full chart
    // height; Y values play no part.
    auto regionOf = [&](const PointRun& run) {
        const double first = getXValueForPointFromChartPoint(*run.front());
        const double last = getXValueForPointFromChartPoint(*run.back());
        return TKRectMake(first, 0, last - first, _imageSize.height);
    };
    _enumerateGapsAndConnectedPointsWithPointHandler(
        [&](const PointRun& run) {
            // A run of one point would make a region of zero width. Such runs do occur, for
            // example when the data starts with two values in a row.
            if (connectedHandler && run.size() > 1) {
                connectedHandler(regionOf(run));
            }
        },
        [&](const PointRun& run) {
            if (gapHandler && run.size() > 1) {
                gapHandler(regionOf(run));
            }
        });
}

// Walks the data once and hands over alternating runs. For A, B, none, D, E it gives gap [A],
// connected [A, B], gap [B, none, D], connected [D, E] and gap [E]. A value with no valued
// neighbour stays inside the gap run. An empty data set produces no calls.
void KZLineSeries::_enumerateGapsAndConnectedPointsWithPointHandler(
    const RunHandler& pointHandler, const RunHandler& gapHandler) const
{
    if (!_dataSet) {
        return;
    }
    const uint64_t count = _dataSet->numDataPoints();
    bool connected = false;
    PointRun run;
    auto handOver = [&](const RunHandler& handler) {
        if (handler) {
            handler(run);
        }
    };
    for (uint64_t index = 0; index < count; ++index) {
        const KZChartPointRef& a = _dataSet->pointAtIndex(index);
        const bool nextHasValue = index + 1 < count && hasValue(_dataSet->pointAtIndex(index + 1));
        if (!connected) {
            run.push_back(a);
            // A connected stretch needs two values in a row, hence the look ahead.
            if (hasValue(a) && nextHasValue) {
                handOver(gapHandler);
                // The border point ends one run and starts the next, so neighbouring regions meet
                // without a hole between them.
                run = {a};
                connected = true;
            }
        } else if (hasValue(a)) {
            run.push_back(a);
            if (!nextHasValue) {
                handOver(pointHandler);
                run = {a};
                connected = false;
            }
        } else {
            handOver(pointHandler);
            run = {a};
            connected = false;
        }
    }
    if (!run.empty()) {
        handOver(connected ? pointHandler : gapHandler);
    }
}

TKBezierPath KZLineSeries::_pathForData(const std::vector<TKPoint>& data) const
{
    return _pathForData(data, _waveForm, false);
}

TKBezierPath KZLineSeries::_fillPathForData(const std::vector<TKPoint>& data) const
{
    return _fillPathForData(data, _waveForm);
}

TKBezierPath KZLineSeries::_fillPathForData(const std::vector<TKPoint>& data, KZLineSeriesWaveForm waveForm) const
{
    TKBezierPath path;
    if (data.empty()) {
        return path;
    }
    path = _pathForData(data, waveForm, true);
    if (path.isEmpty()) {
        // No wave form, no area to fill.
        return path;
    }
    // Drops from the last point to the bottom edge and goes back under the first. Points (10, 30)
    // and (20, 15) in a chart 100 high add (20, 100) and (10, 100) before closing.
    path.addLineToPoint(TKPointMake(data.back().x, _imageSize.height));
    path.addLineToPoint(TKPointMake(data.front().x, _imageSize.height));
    path.closePath();
    return path;
}

TKBezierPath KZLineSeries::_pathForData(
    const std::vector<TKPoint>& data, KZLineSeriesWaveForm waveForm, bool mustBeClosed) const
{
    // Only the saw-tooth form needs mustBeClosed, as the other two produce a single sub-path in
    // either case.
    switch (waveForm) {
    case KZLineSeriesWaveFormSine: return _sineWavePathForData(data);
    case KZLineSeriesWaveFormSquare: return _squarePathForData(data);
    case KZLineSeriesWaveFormSawTooth: return _sawToothPathForData(data, mustBeClosed);
    }
    return TKBezierPath();
}

TKBezierPath KZLineSeries::_sawToothPathForData(const std::vector<TKPoint>& data, bool mustBeClosed) const
{
    TKBezierPath path;
    if (data.empty()) {
        return path;
    }
    // A fill needs one unbroken outline; separate segments would leave the closing lines attached
    // to the last one alone.
    if (mustBeClosed) {
        path.moveToPoint(data.front());
        for (std::size_t i = 1; i < data.size(); ++i) {
            path.addLineToPoint(data[i]);
        }
        return path;
    }
    // One sub-path per segment, so that no join forms between neighbouring segments.
    for (std::size_t i = 0; i + 1 < data.size(); ++i) {
        path.moveToPoint(data[i]);
        path.addLineToPoint(data[i + 1]);
    }
    return path;
}

TKBezierPath KZLineSeries::_sineWavePathForData(const std::vector<TKPoint>& data) const
{
    TKBezierPath path;
    if (data.empty()) {
        return path;
    }
    const double f = _sineWaveSmoothingFactor;
    path.moveToPoint(data.front());
    if (data.size() == 1) {
        return path;
    }
    // Each inner point becomes the control point of a curve that starts and ends the fraction f of
    // the way to its neighbours. With (0, 0), (10, 10), (20, 0) and f = 0.2 the line goes to (8,
    // 8), curves to (12, 8) and ends at (20, 0), peaking at y = 9. So the curve passes inside the
    // inner points; f = 0 keeps sharp corners, and beyond 0.5 neighbouring curves would overlap.
    for (std::size_t k = 1; k + 1 < data.size(); ++k) {
        path.addLineToPoint(lerp(data[k], data[k - 1], f));
        path.addQuadCurveToPoint(lerp(data[k], data[k + 1], f), data[k]);
    }
    path.addLineToPoint(data.back());
    return path;
}

TKBezierPath KZLineSeries::_squarePathForData(const std::vector<TKPoint>& data) const
{
    TKBezierPath path;
    if (data.empty()) {
        return path;
    }
    path.moveToPoint(data.front());
    for (std::size_t k = 1; k < data.size(); ++k) {
        // The old height is held until the new X, then the line jumps: (0, 5) to (10, 20) goes
        // through (10, 5).
        path.addLineToPoint(TKPointMake(data[k].x, data[k - 1].y));
        path.addLineToPoint(data[k]);
    }
    return path;
}
