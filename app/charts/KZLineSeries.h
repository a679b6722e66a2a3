#pragma once

#include "KZChartSeries.h"
#include "KZGradientObject.h"
#include "TKBezierPath.h"
#include "TKColor.h"
#include "TKImage.h"

#include <cstdint>
#include <functional>
#include <vector>

enum KZLineSeriesWaveForm : int32_t {
    KZLineSeriesWaveFormSine = 0,
    KZLineSeriesWaveFormSawTooth = 1,
    KZLineSeriesWaveFormSquare = 2,
};

// Line and scatter charts: a line through the valued points (solid where neighbours both have a
// value, dashed across gaps), a gradient fill under the connected stretches, a second one under
// the gaps, and a marker on every point, with line and fills cut away around each marker.
class KZLineSeries : public KZChartSeries {
public:
    // A run of consecutive data-set points, valued or not.
    using PointRun = std::vector<KZChartPointRef>;
    using RunHandler = std::function<void(const PointRun& run)>;
    using RegionHandler = std::function<void(const TKRect& region)>;

    KZLineSeries();

    void prepareForRenderingWithSize(TKSize size, std::optional<BSDate> minXValue, std::optional<BSDate> maxXValue,
        std::optional<double> minYValue, std::optional<double> maxYValue, TKEdgeInsets insets,
        KZChartDataSetRef dataSet) override;
    void renderChartInContext(TKGraphicsContext& context) override;
    void renderFillInContext(TKGraphicsContext& context) override;
    void renderSecondaryFillInContext(TKGraphicsContext& context) override;
    // Clips to the regions of the gap runs (YES) or of the connected runs (NO); answers whether
    // there was any region to clip to.
    bool _clipPathForGaps(bool gaps, TKGraphicsContext& context) const;
    // Everything but the circles around the positions stays drawable.
    void _addPointClipToContext(TKGraphicsContext& context) const;
    void _renderPointMarkersInContext(TKGraphicsContext& context) const;
    [[nodiscard]] std::shared_ptr<KZChartSeries> copyWithZone() const override;

    [[nodiscard]] std::vector<TKPoint> _getPointsFromDataSet() const;
    void _renderFillInContext(TKGraphicsContext& context, const KZGradientObject& gradient) const;
    void _renderLineInContext(TKGraphicsContext& context) const;
    void _renderChartPoint(
        const TKImageRef& image, TKPoint position, TKGraphicsContext& context, bool shouldApplyToCurrentState) const;
    [[nodiscard]] std::vector<TKPoint> _getPointValuesAtIndexes(const std::vector<uint64_t>& indexes) const;
    void _enumerateGapsAndConnectedRegionsWithConnectedHandler(
        const RegionHandler& connectedHandler, const RegionHandler& gapHandler) const;
    void _enumerateGapsAndConnectedPointsWithPointHandler(
        const RunHandler& pointHandler, const RunHandler& gapHandler) const;
    [[nodiscard]] TKBezierPath _pathForData(const std::vector<TKPoint>& data) const;
    [[nodiscard]] TKBezierPath _fillPathForData(const std::vector<TKPoint>& data) const;
    [[nodiscard]] TKBezierPath _fillPathForData(const std::vector<TKPoint>& data, KZLineSeriesWaveForm waveForm) const;
    [[nodiscard]] TKBezierPath _pathForData(
        const std::vector<TKPoint>& data, KZLineSeriesWaveForm waveForm, bool mustBeClosed) const;
    [[nodiscard]] TKBezierPath _sawToothPathForData(const std::vector<TKPoint>& data, bool mustBeClosed) const;
    [[nodiscard]] TKBezierPath _sineWavePathForData(const std::vector<TKPoint>& data) const;
    [[nodiscard]] TKBezierPath _squarePathForData(const std::vector<TKPoint>& data) const;

    [[nodiscard]] const std::vector<TKPoint>& dataPoints() const { return _dataPoints; }
    [[nodiscard]] KZLineSeriesWaveForm waveForm() const { return _waveForm; }
    void setWaveForm(KZLineSeriesWaveForm waveForm) { _waveForm = waveForm; }
    [[nodiscard]] double lineWidth() const { return _lineWidth; }
    void setLineWidth(double lineWidth) { _lineWidth = lineWidth; }
    [[nodiscard]] const TKColorRef& lineColor() const { return _lineColor; }
    void setLineColor(TKColorRef lineColor) { _lineColor = std::move(lineColor); }
    [[nodiscard]] const KZGradientObjectRef& fillGradient() const { return _fillGradient; }
    void setFillGradient(KZGradientObjectRef gradient) { _fillGradient = std::move(gradient); }
    [[nodiscard]] const KZGradientObjectRef& secondaryFillGradient() const { return _secondaryFillGradient; }
    void setSecondaryFillGradient(KZGradientObjectRef gradient) { _secondaryFillGradient = std::move(gradient); }
    [[nodiscard]] const TKColorRef& pointColor() const { return _pointColor; }
    void setPointColor(TKColorRef pointColor) { _pointColor = std::move(pointColor); }
    [[nodiscard]] KZChartPointMarkerStyle pointStyle() const { return _pointStyle; }
    void setPointStyle(KZChartPointMarkerStyle pointStyle) { _pointStyle = pointStyle; }
    [[nodiscard]] double pointRadius() const { return _pointRadius; }
    void setPointRadius(double pointRadius) { _pointRadius = pointRadius; }
    [[nodiscard]] double pointLineWidth() const { return _pointLineWidth; }
    void setPointLineWidth(double pointLineWidth) { _pointLineWidth = pointLineWidth; }
    [[nodiscard]] double sineWaveSmoothingFactor() const { return _sineWaveSmoothingFactor; }
    void setSineWaveSmoothingFactor(double factor) { _sineWaveSmoothingFactor = factor; }

private:
    void _renderFillLayer(TKGraphicsContext& context, const KZGradientObjectRef& gradient, bool gaps) const;
    [[nodiscard]] TKImageRef _pointClipMask(double scale) const;
    void _renderFillInContext(
        TKGraphicsContext& context, const KZGradientObject& gradient, const TKBezierPath& fillPath) const;
    [[nodiscard]] TKBezierPath _fillPathWithin(const std::vector<TKRect>& regions) const;
    void _addSegmentOutlinesWithin(const std::vector<TKRect>& regions, TKGraphicsContext& context) const;
    // The runs between gaps (or the gaps), as found by the preparation.
    [[nodiscard]] const std::vector<TKRect>& _regions(bool gaps) const;
    [[nodiscard]] std::vector<TKRect> _findRegions(bool gaps) const;
    void _clipToRegions(const std::vector<TKRect>& regions, TKGraphicsContext& context) const;
    [[nodiscard]] TKBezierPath _linePathReaching(const std::vector<TKRect>& regions) const;

    std::vector<TKPoint> _dataPoints;
    std::vector<TKRect> _connectedRegions;
    std::vector<TKRect> _gapRegions;
    KZLineSeriesWaveForm _waveForm = KZLineSeriesWaveFormSawTooth;
    double _lineWidth = 2;
    TKColorRef _lineColor;
    KZGradientObjectRef _fillGradient;
    KZGradientObjectRef _secondaryFillGradient;
    TKColorRef _pointColor;
    KZChartPointMarkerStyle _pointStyle = KZChartPointMarkerStyleRing;
    double _pointRadius = 5;
    double _pointLineWidth = 1;
    double _sineWaveSmoothingFactor = 0.5;
    // The point clip as a mask, made once per preparation and scale: the layers of one drawing
    // share it.
    mutable TKImageRef _pointClipMaskImage;
};
