#pragma once

#include "BSDate.h"
#include "BSValue.h"
#include "QSDateAxis.h"
#include "QSGraphEnumerations.h"
#include "QSGraphSeries.h"
#include "QSGraphViewDelegate.h"
#include "QSGraphViewPointSelectionContext.h"
#include "QSGraphViewSelectionStyle.h"
#include "QSValueRange.h"
#include "TKDelegateReference.h"
#include "TKView.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class TKDisplayLink;

// The interactive graph: series over a date axis at one zoom level, scrolled sideways over the
// axis range, each series on its own value axis scaled by its axis-scaling rule. Holding a
// finger on it selects the nearest point and tells the delegate. Main queue only.
//
// Layout from the top: the top margin (in `topMarginColor`, where marks of data above the
// visible values show), the plot, the axis inset at the bottom (date labels). Value axes lie
// over the plot's left (preferred style) and right (secondary style) edges.
class QSGraphView : public TKView {
public:
    explicit QSGraphView(const TKRect& frame = TKRectZero);
    ~QSGraphView() override;

    [[nodiscard]] std::shared_ptr<QSGraphViewDelegate> delegate() const { return _delegate.lock(); }
    void setDelegate(const std::shared_ptr<QSGraphViewDelegate>& delegate) { _delegate.set(delegate); }
    void setUnownedDelegate(QSGraphViewDelegate* delegate) { _delegate.setUnowned(delegate); }

    [[nodiscard]] const std::shared_ptr<QSDateAxis>& xAxis() const { return _xAxis; }
    void setXAxis(std::shared_ptr<QSDateAxis> axis);

    // Zoom levels (QSGraphZoomLevel); the zoom stays within the minimum and maximum.
    [[nodiscard]] int64_t xAxisDateZoom() const { return _zoom; }
    void setXAxisDateZoom(int64_t zoom);
    [[nodiscard]] int64_t minimumDateZoom() const { return _minimumZoom; }
    void setMinimumDateZoom(int64_t zoom);
    [[nodiscard]] int64_t maximumDateZoom() const { return _maximumZoom; }
    void setMaximumDateZoom(int64_t zoom);

    // The dates the graph may scroll over (an end may be open).
    [[nodiscard]] const QSValueRange<BSDate>& axisRange() const { return _axisRange; }
    void setAxisRange(const QSValueRange<BSDate>& range);
    // What is shown; empty until set (or until the first layout, which shows the latest
    // screen of the axis range). Clamped to the axis range.
    [[nodiscard]] QSValueRange<BSDate> visibleDateRange() const;
    void setVisibleDateRange(const QSValueRange<BSDate>& range);

    [[nodiscard]] const TKEdgeInsets& axisInset() const { return _axisInset; }
    void setAxisInset(const TKEdgeInsets& inset);
    [[nodiscard]] const TKColorRef& outlineColor() const { return _outlineColor; }
    void setOutlineColor(TKColorRef color);
    // QSGraphViewEdgeOptions.
    [[nodiscard]] uint64_t outlineOptions() const { return _outlineOptions; }
    void setOutlineOptions(uint64_t options);
    [[nodiscard]] uint64_t featheringOptions() const { return _featheringOptions; }
    void setFeatheringOptions(uint64_t options);
    [[nodiscard]] const TKColorRef& topMarginColor() const { return _topMarginColor; }
    void setTopMarginColor(TKColorRef color);
    [[nodiscard]] const std::shared_ptr<QSGraphViewSelectionStyle>& selectionStyle() const { return _selectionStyle; }
    void setSelectionStyle(std::shared_ptr<QSGraphViewSelectionStyle> style) { _selectionStyle = std::move(style); }

    // Series.
    void setNeedsReloadSeries();
    void removeSeries();
    [[nodiscard]] const std::vector<QSGraphSeriesRef>& graphSeries();
    // Fits every series' value axis to what is visible now.
    void forceYAxisAutoScaleAnimated(bool animated);

    // Scrolls by `delta` points per frame for `iterations` frames (back and forth at the ends of
    // the axis range), drawing each frame, and logs the time per frame under the test's name.
    bool testScrollPerformanceWithTestName(
        const std::string& testName, int64_t iterations, double delta, const BSValue& options);

    // Selection (a held finger: begin, moves, end), in the view's coordinates.
    void _beginSelectionAtPoint(TKPoint point);
    void _updateSelectionAtPoint(TKPoint point);
    void _endSelection();
    [[nodiscard]] const QSGraphViewPointSelectionContextRef& _selectionContext() const { return _selection; }

    // Geometry.
    [[nodiscard]] TKRect _plotRect() const;
    [[nodiscard]] static constexpr double _topMarginHeight() { return 16; }

    void layoutSubviews() override;
    void drawRect(const TKRect& rect) override;
    [[nodiscard]] bool _drawsContent() const override { return true; }
    bool _handleScroll(TKPoint start, TKFloat dx, TKFloat dy) override;
    void didMoveToSuperview() override;
    void didMoveToWindow() override;

private:
    void _addSelectionRecognizerIfNeeded();
    struct VisiblePoint {
        int64_t blockIndex = 0;
        int64_t indexInBlock = 0;
    };
    struct SeriesFrame {
        QSGraphSeriesPointArray points;
        std::vector<VisiblePoint> origins;
    };

    void _reloadSeriesIfNeeded();
    void _seriesDataDidChange();
    void _visibleRangeDidChange();
    [[nodiscard]] double _span() const;
    [[nodiscard]] QSValueRange<BSDate> _clampedRange(BSDate start, double span) const;
    [[nodiscard]] SeriesFrame _frameForSeries(const QSGraphSeries& series, bool fetchMissing) const;
    [[nodiscard]] std::optional<std::pair<double, double>> _fittedRangeForSeries(const QSGraphSeries& series) const;
    void _autoScaleSeries(bool animated, bool onlyUnscaled);
    // Whether every block of the visible dates has come from the series' data source.
    [[nodiscard]] bool _visibleBlocksLoaded(const QSGraphSeries& series) const;
    void _animationStep();
    [[nodiscard]] QSGraphSeriesRenderContext _renderContextForSeries(const QSGraphSeries& series) const;
    [[nodiscard]] QSGraphViewPointSelectionContextRef _selectionAtPoint(TKPoint point) const;
    void _drawDateAxis(TKGraphicsContext& context, const TKRect& plot) const;
    void _drawValueAxis(
        TKGraphicsContext& context, const QSGraphSeries& series, const QSAxisStyle& style, const TKRect& plot) const;
    void _drawOffScreenIndicators(TKGraphicsContext& context, const QSGraphSeries& series, const SeriesFrame& frame,
        const QSGraphSeriesRenderContext& renderContext) const;
    void _drawFeathering(TKGraphicsContext& context, const TKRect& plot) const;

    TKDelegateReference<QSGraphViewDelegate> _delegate;
    std::shared_ptr<QSDateAxis> _xAxis = std::make_shared<QSDateAxis>();
    int64_t _zoom = QSGraphZoomLevelWeek;
    int64_t _minimumZoom = QSGraphZoomLevelYear;
    int64_t _maximumZoom = QSGraphZoomLevelHour;
    QSValueRange<BSDate> _axisRange;
    std::optional<BSDate> _visibleStart;
    std::optional<double> _visibleSpan;
    TKEdgeInsets _axisInset{};
    TKColorRef _outlineColor = TKColor::grayColor();
    uint64_t _outlineOptions = QSGraphViewEdgeNone;
    uint64_t _featheringOptions = QSGraphViewEdgeNone;
    TKColorRef _topMarginColor = TKColor::whiteColor();
    std::shared_ptr<QSGraphViewSelectionStyle> _selectionStyle = std::make_shared<QSGraphViewSelectionStyle>();

    bool _selectionRecognizerAdded = false;
    bool _needsReloadSeries = true;
    std::vector<QSGraphSeriesRef> _series;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);

    // Value-axis animation: from the ranges at its start to the fitted ones.
    struct YAnimation {
        QSGraphSeriesRef series;
        double fromMin, fromMax, toMin, toMax;
    };
    std::vector<YAnimation> _yAnimations;
    // The series whose range was fitted before all of their visible data came (not owned).
    std::vector<const QSGraphSeries*> _provisionallyScaled;
    double _animationStart = 0;
    std::shared_ptr<TKDisplayLink> _animationLink;

    QSGraphViewPointSelectionContextRef _selection;
    std::optional<double> _touchX;
};
