/*
 * Puts a chart renderer's images on screen as views, with a strip of date labels beneath them. The
 * base class owns the label views and the axis descriptor. It learns about a particular chart
 * through three virtual methods: the area the chart occupies, and the first and last date of its
 * renderer. The two final classes override these and keep the image views and divider lines. Most
 * of their setters only store a value, so a caller sets the renderer and the sizes first and then
 * calls reloadData, which brings the images in.
 */
#pragma once

#include "BSDate.h"
#include "BSNotificationCenter.h"
#include "KZAxisDescriptor.h"
#include "TKGeometry.h"
#include "TKImage.h"
#include "TKView.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// Forward declarations are enough here because the header only holds shared pointers and
// references to these types. Code that calls their methods, or converts an image view to a TKView,
// has to include their own headers.
class KZActivitySummaryChartRenderer;
class KZChartBackgroundView;
class KZChartRenderer;
class TKImageView;
class TKLabel;

// One x-axis label layout: the factor applied to every label font and one frame per label.
struct _KZChartAxisLabelLayoutContext {
    // The default of 1 leaves the fonts as they are; 0.8 would turn a 15-point font into a
    // 12-point one. A single ratio for the whole axis keeps the labels the same size as each
    // other.
    double fontRatio = 1;
    std::vector<TKRect> targetFrames;
};

// The base of the dashboard charts: the x-axis labels of a descriptor in a strip at the bottom,
// in equal columns, every font shrunk alike when a label does not fit its column.
class KZChartWithXAxis : public TKView {
public:
    explicit KZChartWithXAxis(const TKRect& frame = TKRectZero);

    // This is a reference to the member, so it shows the new descriptor after setXAxisDescriptor.
    // Copy the pointer to hold on to the old one.
    [[nodiscard]] const std::shared_ptr<KZAxisDescriptor>& xAxisDescriptor() const { return _xAxisDescriptor; }
    // A new descriptor takes over the bounds of the one it replaces.
    void setXAxisDescriptor(std::shared_ptr<KZAxisDescriptor> descriptor);
    [[nodiscard]] double xAxisGutterHeight() const { return _xAxisGutterHeight; }
    // Only the number is stored: the cached bounds stay as they are and no layout is requested.
    // Follow it with setNeedsLayoutAxis when labels already on screen have to move.
    void setXAxisGutterHeight(double height) { _xAxisGutterHeight = height; }

    virtual void refreshChart();
    void layoutXAxisLabels();
    // Forgets the bounds of the last axis layout without laying anything out itself. It is for
    // changes that leave the view's size alone, which a comparison of bounds cannot notice.
    void setNeedsLayoutAxis() { _boundsCacheForAxisLayout = TKRectZero; }

    [[nodiscard]] _KZChartAxisLabelLayoutContext _xAxisLabelLayoutContextWithLabelObjects(
        const KZAxisLabelArray& labels, double centerY);
    [[nodiscard]] double _relativePositionForXPlaneValue(const BSDate& date) const;
    [[nodiscard]] double _absolutePositionForXPlaneValue(const BSDate& date) const;
    // The padding is tied to the gutter height: with the default gutter both are 33, and setting
    // the gutter to 40 makes the padding 40 too.
    [[nodiscard]] double _xAxisLabelPadding() const { return _xAxisGutterHeight; }
    [[nodiscard]] double _xAxisColumnWidth();
    // The label views on screen, in axis order.
    [[nodiscard]] const std::vector<std::shared_ptr<TKLabel>>& xAxisLabelViews() const { return _xAxisLabels; }

    // The base answers with the whole view, label strip included. A chart that draws in a smaller
    // area overrides this.
    [[nodiscard]] virtual TKRect chartBounds() const { return bounds(); }
    // An empty optional lets a chart without a date range say so instead of inventing a date.
    // Callers have to test both ends before working out a position from them.
    [[nodiscard]] virtual std::optional<BSDate> rendererMinXValue() const;
    [[nodiscard]] virtual std::optional<BSDate> rendererMaxXValue() const;

private:
    void _layoutXAxisLabelsIfNeeded();

    std::vector<std::shared_ptr<TKLabel>> _xAxisLabels;
    // Starts as the zero rectangle, so the first layout of a view with a real size counts as a
    // change.
    TKRect _boundsCacheForAxisLayout = TKRectZero;
    std::shared_ptr<KZAxisDescriptor> _xAxisDescriptor;
    double _xAxisGutterHeight = 33;
};

// The chart of the data-type chart cell: a renderer's three images over a background, between
// two divider lines. Make it with `create` (it observes locale changes through its owner).
class KZChart final : public KZChartWithXAxis {
public:
    explicit KZChart(const TKRect& frame = TKRectZero);
    // The locale observer needs the shared pointer that owns the chart, and that does not exist
    // yet while a constructor runs. This is why the work is split between the constructor and this
    // function.
    [[nodiscard]] static std::shared_ptr<KZChart> create(const TKRect& frame = TKRectZero);
    ~KZChart() override;

    void layoutSubviews() override;
    // Shows the renderer's current images, then draws again.
    void reloadData(bool animated);
    void refreshChart() override;

    [[nodiscard]] bool shouldAnimateAxisChanges() const { return _shouldAnimateAxisChanges; }
    void setShouldAnimateAxisChanges(bool animate) { _shouldAnimateAxisChanges = animate; }
    [[nodiscard]] const std::shared_ptr<KZChartRenderer>& chartRenderer() const { return _chartRenderer; }
    // Swapping the renderer leaves the old images on screen; they are replaced when reloadData is
    // called.
    void setChartRenderer(std::shared_ptr<KZChartRenderer> renderer) { _chartRenderer = std::move(renderer); }
    // 1 makes animated image changes cross-fade.
    [[nodiscard]] int64_t animationStyle() const { return _animationStyle; }
    void setAnimationStyle(int64_t style) { _animationStyle = style; }
    [[nodiscard]] double animationDuration() const { return _animationDuration; }
    void setAnimationDuration(double duration) { _animationDuration = duration; }
    [[nodiscard]] const std::shared_ptr<KZChartBackgroundView>& chartBackgroundView() const
    {
        return _chartBackgroundView;
    }
    void setChartBackgroundView(std::shared_ptr<KZChartBackgroundView> view);
    [[nodiscard]] double dividerInset() const { return _dividerInset; }
    void setDividerInset(double inset) { _dividerInset = inset; }
    // Each of the three image layers has its own filter, so the line and the two fills can blend
    // differently with the background behind them.
    void setChartCompositingFilter(const std::string& filter);
    void setChartFillCompositingFilter(const std::string& filter);
    void setChartSecondaryFillCompositingFilter(const std::string& filter);

    [[nodiscard]] TKRect chartBounds() const override;
    [[nodiscard]] std::optional<BSDate> rendererMinXValue() const override;
    [[nodiscard]] std::optional<BSDate> rendererMaxXValue() const override;

    // The parts, for tests and the cell.
    [[nodiscard]] const std::shared_ptr<TKImageView>& chartCanvas() const { return _chartCanvas; }
    [[nodiscard]] const std::shared_ptr<TKImageView>& chartFillView() const { return _chartFillView; }
    [[nodiscard]] const std::shared_ptr<TKImageView>& chartSecondaryFillView() const { return _chartSecondaryFillView; }
    [[nodiscard]] const std::shared_ptr<TKView>& topDividerView() const { return _topDividerView; }
    [[nodiscard]] const std::shared_ptr<TKView>& bottomDividerView() const { return _bottomDividerView; }

    void _significantTimeChangeOccurred();

private:
    [[nodiscard]] TKRect _chartRect() const;
    void _layoutChartCanvas();
    void _renderGraph(bool animated);
    // The loading flag travels with the images because a null image alone cannot tell data that is
    // still loading from a result that is empty.
    void _updateChartCanvasWithChartImage(const TKImageRef& chartImage, const TKImageRef& chartFillImage,
        const TKImageRef& chartSecondaryFillImage, bool finishedLoadingData, bool animated);
    // Takes the member by reference so that a transition can put a different image view in its
    // place. After an animated change, a copy of the pointer taken earlier from chartCanvas or a
    // fill accessor may therefore refer to a view that is no longer the current one.
    void _transitionFromImageView(std::shared_ptr<TKImageView>& imageView, const TKImageRef& image);
    void _updateDataWithRenderer(const std::shared_ptr<KZChartRenderer>& renderer, bool animated);

    std::shared_ptr<TKImageView> _chartCanvas;
    std::shared_ptr<TKImageView> _chartFillView;
    std::shared_ptr<TKImageView> _chartSecondaryFillView;
    std::shared_ptr<TKView> _topDividerView;
    std::shared_ptr<TKView> _bottomDividerView;
    bool _shouldAnimateAxisChanges = true;
    std::shared_ptr<KZChartRenderer> _chartRenderer;
    // 0 means no cross-fade, so passing animated as true to reloadData is not enough by itself;
    // the style has to be set to 1 as well.
    int64_t _animationStyle = 0;
    double _animationDuration = 0.5;
    std::shared_ptr<KZChartBackgroundView> _chartBackgroundView;
    double _dividerInset = 10;
    BSNotificationObserverToken _localeObserver{};
};

// Declared early because the delegate's method takes a reference to the chart, while the chart in
// turn stores a pointer to the delegate.
class KZActivitySummaryChart;

// Receives the chart as an argument, so one object can serve several charts and tell them apart.
class KZActivitySummaryChartDelegate {
public:
    virtual ~KZActivitySummaryChartDelegate() = default;
    // `visible`: the chart has finished loading and has nothing to show.
    virtual void activitySummaryChartDidToggleNoDataVisibility(KZActivitySummaryChart& chart, bool visible) = 0;
};

// The chart of the activity-ring cell: the activity renderer's image in three rows (move,
// exercise, stand) between divider lines.
class KZActivitySummaryChart final : public KZChartWithXAxis {
public:
    explicit KZActivitySummaryChart(const TKRect& frame = TKRectZero);
    [[nodiscard]] static std::shared_ptr<KZActivitySummaryChart> create(const TKRect& frame = TKRectZero);

    void setupDividers();
    void layoutSubviews() override;
    void refreshChart() override;
    void reloadData(bool animated);

    [[nodiscard]] double dividerInset() const { return _dividerInset; }
    void setDividerInset(double inset) { _dividerInset = inset; }
    [[nodiscard]] const std::shared_ptr<KZActivitySummaryChartRenderer>& chartRenderer() const
    {
        return _chartRenderer;
    }
    void setChartRenderer(std::shared_ptr<KZActivitySummaryChartRenderer> renderer)
    {
        _chartRenderer = std::move(renderer);
    }
    [[nodiscard]] double animationDuration() const { return _animationDuration; }
    void setAnimationDuration(double duration) { _animationDuration = duration; }
    [[nodiscard]] double segmentTopPadding() const { return _segmentTopPadding; }
    // The top padding and the bottom inset are plain stored numbers, both 0 at first. Set them
    // before the chart is laid out, since changing them requests no new layout.
    void setSegmentTopPadding(double padding) { _segmentTopPadding = padding; }
    [[nodiscard]] double segmentBottomInset() const { return _segmentBottomInset; }
    void setSegmentBottomInset(double inset) { _segmentBottomInset = inset; }
    // Gives null once the delegate has been destroyed, so test the result before calling through
    // it.
    [[nodiscard]] std::shared_ptr<KZActivitySummaryChartDelegate> delegate() const { return _delegate.lock(); }
    void setDelegate(const std::shared_ptr<KZActivitySummaryChartDelegate>& delegate) { _delegate = delegate; }

    [[nodiscard]] TKRect chartBounds() const override;
    [[nodiscard]] TKRect chartCanvasBounds() const;
    [[nodiscard]] std::optional<BSDate> rendererMinXValue() const override;
    [[nodiscard]] std::optional<BSDate> rendererMaxXValue() const override;

    [[nodiscard]] const std::shared_ptr<TKImageView>& chartCanvas() const { return _chartCanvas; }
    [[nodiscard]] const std::shared_ptr<TKView>& exerciseDividerView() const { return _exerciseDividerView; }
    [[nodiscard]] const std::shared_ptr<TKView>& standDividerView() const { return _standDividerView; }

private:
    void _updateChartCanvasWithChartImage(const TKImageRef& image, bool animated);
    void _layoutChartCanvas();
    // The chart has no view of its own for the empty state. The delegate is told about it and
    // decides what to show.
    void _toggleNoDataLabelVisibility(bool visible);
    void _transitionFromImageView(std::shared_ptr<TKImageView>& imageView, const TKImageRef& image);

    std::shared_ptr<TKImageView> _chartCanvas;
    std::shared_ptr<TKView> _topDividerView;
    std::shared_ptr<TKView> _bottomDividerView;
    std::shared_ptr<TKView> _exerciseDividerView;
    std::shared_ptr<TKView> _standDividerView;
    double _dividerInset = 10;
    std::shared_ptr<KZActivitySummaryChartRenderer> _chartRenderer;
    double _animationDuration = 0.5;
    double _segmentTopPadding = 0;
    double _segmentBottomInset = 0;
    // Weak, so that a delegate which owns the chart does not form a cycle that keeps both alive.
    // Setting a delegate does not extend its life.
    std::weak_ptr<KZActivitySummaryChartDelegate> _delegate;
};
