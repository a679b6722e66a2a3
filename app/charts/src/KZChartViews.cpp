/*
 * Shows a renderer's images in a chart with divider lines and a row of x axis labels. Layout
 * places the canvas, and a changed canvas frame asks the renderer for a new drawing, whose
 * completion puts the images in place or fades them in. Completions hold the chart and renderer
 * weakly and use the images if that renderer is still the chart's own. The label row is laid out
 * by the common base class, which reuses its label views and skips passes in which the bounds
 * haven't changed.
 */
#include "KZChartViews.h"

#include "BSLocale.h"
#include "DQQueue.h"
#include "KZActivitySummaryChartRenderer.h"
#include "KZChartBackgroundView.h"
#include "KZChartDataGroup.h"
#include "KZChartRenderer.h"
#include "QSUIFunctions.h"
#include "QSValueRange.h"
#include "TKAttributedString.h"
#include "TKColor.h"
#include "TKImageView.h"
#include "TKLabel.h"
#include "TKLayer.h"
#include "TKScreen.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kAxisLabelAnimationDuration = 0.25;

TKSize measuredSize(const std::string& text, const TKFontRef& font)
{
    return TKStringSizeWithAttributes(text, TKTextAttributes(font));
}

TKRect rectCenteredOn(TKSize size, TKPoint center)
{
    return TKRectMake(center.x - size.width / 2, center.y - size.height / 2, size.width, size.height);
}

std::shared_ptr<TKView> dividerWithColor(TKColorRef color)
{
    auto divider = std::make_shared<TKView>();
    divider->setBackgroundColor(std::move(color));
    divider->layer().setCompositingFilter(TKCompositingFilterOverlay);
    return divider;
}

std::shared_ptr<TKImageView> chartImageView(TKViewContentMode mode)
{
    auto view = std::make_shared<TKImageView>();
    view->setContentMode(mode);
    return view;
}

// A new image view over the old one fades in while the old one fades out and then leaves; the
// new one takes the old one's place at once, so later changes go to it.
void crossFade(TKView& chart, std::shared_ptr<TKImageView>& imageView, const TKImageRef& image, double duration)
{
    // The animation blocks share ownership of the old view, so it lasts until its fade has ended
    // although imageView already points to the new one.
    auto old = imageView;
    auto fresh = chartImageView(TKViewContentModeTop);
    // The new view takes over the frame and the blend. Layout compares the canvas frame with the
    // wanted one, so a view left at another frame would set off one more drawing.
    fresh->setFrame(old->frame());
    fresh->layer().setCompositingFilter(old->layer().compositingFilter());
    fresh->setImage(image);
    // An empty view would still cost its blend over the whole chart.
    fresh->setHidden(!image);
    fresh->setAlpha(0);
    chart.addSubview(fresh);
    imageView = fresh;
    TKView::animateWithDuration(
        duration,
        [old, fresh] {
            old->setAlpha(0);
            fresh->setAlpha(1);
        },
        [old](bool) { old->removeFromSuperview(); });
}

} // namespace

// MARK: - Axis

KZChartWithXAxis::KZChartWithXAxis(const TKRect& frame)
    : TKView(frame)
{
}

void KZChartWithXAxis::setXAxisDescriptor(std::shared_ptr<KZAxisDescriptor> descriptor)
{
    if (descriptor == _xAxisDescriptor) {
        return;
    }
    // The new descriptor takes over the range of the old one, so swapping descriptors keeps the
    // dates shown. With none before it, it keeps its own range.
    if (descriptor && _xAxisDescriptor) {
        descriptor->setMinValue(_xAxisDescriptor->minValue());
        descriptor->setMaxValue(_xAxisDescriptor->maxValue());
    }
    _xAxisDescriptor = std::move(descriptor);
    refreshChart();
}

void KZChartWithXAxis::refreshChart() { setNeedsLayoutAxis(); }

void KZChartWithXAxis::layoutXAxisLabels() { _layoutXAxisLabelsIfNeeded(); }

// The range that labels are placed by. The charts below answer with their renderer's range instead
// of the descriptor's.
std::optional<BSDate> KZChartWithXAxis::rendererMinXValue() const
{
    return _xAxisDescriptor ? _xAxisDescriptor->minValue() : std::nullopt;
}

std::optional<BSDate> KZChartWithXAxis::rendererMaxXValue() const
{
    return _xAxisDescriptor ? _xAxisDescriptor->maxValue() : std::nullopt;
}

double KZChartWithXAxis::_xAxisColumnWidth()
{
    const auto count = _xAxisDescriptor ? _xAxisDescriptor->numLabels() : 0;
    // Four labels on a width of 320 get 80 each. Without labels the whole width is one column,
    // which avoids a division by zero.
    return count > 0 ? chartBounds().size.width / static_cast<double>(count) : chartBounds().size.width;
}

double KZChartWithXAxis::_relativePositionForXPlaneValue(const BSDate& date) const
{
    const auto min = rendererMinXValue();
    const auto max = rendererMaxXValue();
    // A missing end or a range of no width has no scale to place a date on, so it goes to the
    // middle.
    if (!min || !max || *min == *max) {
        return 0.5;
    }
    return (date.timeIntervalSinceReferenceDate() - min->timeIntervalSinceReferenceDate())
        / (max->timeIntervalSinceReferenceDate() - min->timeIntervalSinceReferenceDate());
}

double KZChartWithXAxis::_absolutePositionForXPlaneValue(const BSDate& date) const
{
    const auto area = chartBounds();
    // In an area that starts at 16 and is 200 wide, a relative position of 0.25 gives 16 + 50 =
    // 66. Rounding to the screen's scale keeps the text off fractions of a pixel.
    return QSUIRoundToScreenScale(TKRectGetMinX(area) + area.size.width * _relativePositionForXPlaneValue(date));
}

// Works out a target frame for each label, in label order, and one font ratio for them all, so the
// row keeps a uniform text size. Frames are a column wide whatever the text measures; the label
// that overflows most decides the ratio.
_KZChartAxisLabelLayoutContext KZChartWithXAxis::_xAxisLabelLayoutContextWithLabelObjects(
    const KZAxisLabelArray& labels, double centerY)
{
    _KZChartAxisLabelLayoutContext context;
    const double columnWidth = _xAxisColumnWidth();
    const KZAxisLabel* widest = nullptr;
    // Starting just above zero keeps rounding noise in the measured widths from counting as
    // overflow and shrinking text that fits.
    double widestOverflow = std::numeric_limits<float>::epsilon();
    for (const auto& label : labels) {
        const auto size = measuredSize(label.text, label.labelFont);
        const double x = _absolutePositionForXPlaneValue(label.location);
        context.targetFrames.push_back(
            QSUIRectIntegralToScreenScale(rectCenteredOn({columnWidth, size.height}, {x, centerY})));
        const double overflow = size.width - columnWidth;
        if (overflow > widestOverflow) {
            widestOverflow = overflow;
            widest = &label;
        }
    }
    if (widest && widest->labelFont) {
        // When even the smallest ratio is too wide the labels stay at that ratio: shrinking
        // further would only make them vanish.
        for (double ratio = 0.9; ratio > 0.1; ratio -= 0.1) {
            // Stored before measuring, so the last ratio tried remains when none fits. If a text
            // 100 wide shrinks in proportion to its font, a column of 85 refuses 0.9, which gives
            // 90, and accepts 0.8, which gives 80.
            context.fontRatio = ratio;
            const auto font = widest->labelFont->fontWithSize(widest->labelFont->pointSize() * ratio);
            if (measuredSize(widest->text, font).width <= columnWidth) {
                break;
            }
        }
    }
    return context;
}

// Matches the label views on screen to the descriptor's labels: missing views are added, surplus
// ones fade out, and the rest move to their new places. It works on a copy of the view list and
// stores it at the end.
void KZChartWithXAxis::_layoutXAxisLabelsIfNeeded()
{
    const auto b = bounds();
    // Labels laid out for these bounds are in place already. Without this test each layout pass
    // would start their animations again.
    if (TKRectIsEmpty(b) || b == _boundsCacheForAxisLayout) {
        return;
    }
    auto views = _xAxisLabels;
    const auto labels
        = _xAxisDescriptor ? _xAxisDescriptor->axisLabels().value_or(KZAxisLabelArray{}) : KZAxisLabelArray{};
    if (labels.empty()) {
        for (const auto& view : views) {
            view->removeFromSuperview();
        }
        _xAxisLabels.clear();
        return; // the bounds stay unrecorded, so the next pass tries again
    }

    _boundsCacheForAxisLayout = b;
    // With no labels on screen yet, the first ones take their places at once instead of sliding in
    // from the edges.
    const double duration = _xAxisLabels.empty() ? 0 : kAxisLabelAnimationDuration;
    // The middle of the gutter at the bottom: with a lower edge at 200 and a gutter of 20, the
    // labels centre on 190.
    const double centerY = QSUIRoundToScreenScale(TKRectGetMaxY(b) - _xAxisGutterHeight / 2);

    // New labels come in from the right and the left edge in turn; surplus ones leave the same way.
    bool atEnd = true;
    // Going from two views to five labels adds one at the right, one at the left and one at the
    // right, so the two old views end up second and third. The list stays in order from left to
    // right.
    while (views.size() < labels.size()) {
        auto view = std::make_shared<TKLabel>();
        view->setAlpha(0);
        view->setTextAlignment(TKTextAlignmentCenter);
        addSubview(view);
        const auto size = view->bounds().size;
        if (atEnd) {
            view->setFrame(rectCenteredOn(size, {TKRectGetMaxX(b), centerY}));
            views.push_back(view);
        } else {
            view->setFrame(rectCenteredOn(size, {0, centerY}));
            views.insert(views.begin(), view);
        }
        atEnd = !atEnd;
    }
    // At most one of the two loops runs, so taking away starts at the right as well: five views
    // for three labels lose the last and then the first.
    while (views.size() > labels.size()) {
        std::shared_ptr<TKLabel> view;
        if (atEnd) {
            view = views.back();
            views.pop_back();
        } else {
            view = views.front();
            views.erase(views.begin());
        }
        atEnd = !atEnd;
        // The view has left the list, so this animation is what still sees to its removal from the
        // chart.
        TKView::animateWithDuration(
            duration, [view] { view->setAlpha(0); }, [view](bool) { view->removeFromSuperview(); });
    }

    const auto context = _xAxisLabelLayoutContextWithLabelObjects(labels, centerY);
    auto remaining = views;
    // Labels and views are both taken from the end, which pairs the last label with the rightmost
    // view. The loops above have made the counts equal, so there is a view left for each label.
    for (std::size_t i = labels.size(); i-- > 0;) {
        const auto& label = labels[i];
        const auto& target = context.targetFrames[i];
        auto view = remaining.back();
        remaining.pop_back();
        auto font = label.labelFont;
        // The label's own font is used as it is unless the row has to shrink.
        if (font && !QSUIEqualCGFloats(context.fontRatio, 1)) {
            font = font->fontWithSize(context.fontRatio * font->pointSize());
        }
        view->setFont(font);
        view->setText(label.text);
        view->setTextColor(label.labelColor);
        view->layer().setCompositingFilter(label.compositingFilter);
        // The view takes its new size and height at once but keeps its horizontal centre, so the
        // animation below is a sideways slide and a fade, without the text changing size on the
        // way.
        view->setFrame(rectCenteredOn(target.size, {view->center().x, centerY}));
        TKView::animateWithDuration(duration, [view, target] {
            view->setFrame(target);
            view->setAlpha(1);
        });
    }
    // The next pass starts from this list and relies on its order from left to right.
    _xAxisLabels = std::move(views);
}

// MARK: - Data-type chart

KZChart::KZChart(const TKRect& frame)
    : KZChartWithXAxis(frame)
    , _chartCanvas(chartImageView(TKViewContentModeLeft))
    , _chartFillView(chartImageView(TKViewContentModeLeft))
    , _chartSecondaryFillView(chartImageView(TKViewContentModeLeft))
    , _topDividerView(dividerWithColor(TKColor::whiteColor()))
    , _bottomDividerView(dividerWithColor(TKColor::whiteColor()))
{
    setOpaque(true);
    layer().setAllowsGroupOpacity(false);
}

// Charts are to be made here, not through the constructor alone: the subviews and the locale
// observer are added once the chart is owned by a shared pointer, which the observer needs.
std::shared_ptr<KZChart> KZChart::create(const TKRect& frame)
{
    auto chart = std::make_shared<KZChart>(frame);
    // Added from back to front: the dividers, the secondary fill, the fill and then the lines.
    for (const auto& view : std::vector<std::shared_ptr<TKView>>{chart->_topDividerView, chart->_bottomDividerView,
             chart->_chartSecondaryFillView, chart->_chartFillView, chart->_chartCanvas}) {
        chart->addSubview(view);
    }
    // A strong hold in the block would keep the chart alive for as long as the observer is
    // registered, and it is the chart's destructor that removes the observer.
    std::weak_ptr<KZChart> weakChart = chart;
    chart->_localeObserver = BSNotificationCenter::defaultCenter().addWeakObserver(
        chart, BSCurrentLocaleDidChangeNotification, nullptr, nullptr, [weakChart](const BSNotification&) {
            if (auto strong = weakChart.lock()) {
                strong->_significantTimeChangeOccurred();
            }
        });
    return chart;
}

KZChart::~KZChart()
{
    // A chart built without create has no observer to remove.
    if (_localeObserver) {
        BSNotificationCenter::defaultCenter().removeObserver(_localeObserver);
    }
}

void KZChart::_significantTimeChangeOccurred()
{
    // The descriptor's cache is dropped before the refresh, so that the labels are built anew for
    // the changed locale.
    if (xAxisDescriptor()) {
        xAxisDescriptor()->invalidateCache();
    }
    refreshChart();
}

// Marks the axis and asks for a layout pass, which does the work later. The images are drawn again
// if that pass finds a changed canvas frame; new data needs reloadData.
void KZChart::refreshChart()
{
    KZChartWithXAxis::refreshChart();
    setNeedsLayout();
}

TKRect KZChart::_chartRect() const
{
    const auto b = bounds();
    // Reaches 3 points past the plot above and below, and _renderGraph passes the same 3 to the
    // renderer as insets. With a height of 200 and a gutter of 20 the canvas runs from -3 to 183
    // and the plot still covers 0 to 180, which leaves room for strokes at its edges.
    return TKRectMake(TKRectGetMinX(b), TKRectGetMinY(b) - 3, b.size.width, b.size.height - xAxisGutterHeight() + 6);
}

void KZChart::layoutSubviews()
{
    KZChartWithXAxis::layoutSubviews();
    const auto b = bounds();
    const double onePixel = QSUIOnePixel();
    const double width = b.size.width - 2 * _dividerInset;
    _topDividerView->setFrame(TKRectMake(_dividerInset, 0, width, onePixel));
    // The lower divider lies directly above the label gutter, and the background ends where that
    // divider begins.
    const double bottomY = b.size.height - onePixel - xAxisGutterHeight();
    _bottomDividerView->setFrame(TKRectMake(_dividerInset, bottomY, width, onePixel));
    if (_chartBackgroundView) {
        _chartBackgroundView->setFrame(TKRectMake(_dividerInset, 0, width, bottomY));
    }
    _layoutChartCanvas();
    layoutXAxisLabels();
}

void KZChart::_layoutChartCanvas()
{
    const auto rect = _chartRect();
    // Drawing is costly, so a layout pass that leaves the canvas where it is ends here. The canvas
    // frame stands for all three image views, which are moved together.
    if (rect == _chartCanvas->frame()) {
        return;
    }
    for (const auto& view : {_chartCanvas, _chartFillView, _chartSecondaryFillView}) {
        view->setFrame(rect);
    }
    _renderGraph(false);
}

void KZChart::reloadData(bool animated)
{
    // What the renderer already holds is shown first, without animation, so the chart isn't blank
    // or out of date while the new drawing is made. The animation is kept for that drawing.
    if (_chartRenderer) {
        _updateChartCanvasWithChartImage(_chartRenderer->chartImage(), _chartRenderer->chartFillImage(),
            _chartRenderer->chartSecondaryFillImage(), _chartRenderer->finishedLoadingData(), false);
    }
    _renderGraph(animated);
}

void KZChart::_renderGraph(bool animated)
{
    const auto renderer = _chartRenderer;
    if (!renderer) {
        return;
    }
    // Weak holds let the chart and its renderer go away while a drawing is under way; the
    // completion then finds nothing to update.
    std::weak_ptr<KZChart> weakChart = std::static_pointer_cast<KZChart>(shared_from_this());
    std::weak_ptr<KZChartRenderer> weakRenderer = renderer;
    // The fills are asked for as separate images because each goes to an image view with a
    // compositing filter of its own.
    renderer->renderChartWithSize(_chartRect().size, TKEdgeInsetsMake(3, 0, 3, 0), TKScreen::mainScreen()->scale(),
        true,
        [weakChart, weakRenderer, animated](
            TKImageRef chartImage, TKImageRef fillImage, TKImageRef secondaryFillImage, bool finished) {
            // The completion comes on the renderer's client queue, which need not be the main one,
            // while views are changed on the main queue. The renderer may be replaced during this
            // hop, so the test is made after it.
            DQQueue::main()->async([weakChart, weakRenderer, animated, chartImage, fillImage, secondaryFillImage,
                                       finished] {
                const auto chart = weakChart.lock();
                const auto drawn = weakRenderer.lock();
                // A drawing of a renderer the chart no longer shows changes nothing.
                if (!chart || !drawn || drawn != chart->_chartRenderer) {
                    return;
                }
                chart->_updateChartCanvasWithChartImage(chartImage, fillImage, secondaryFillImage, finished, animated);
            });
        });
}

void KZChart::_updateChartCanvasWithChartImage(const TKImageRef& chartImage, const TKImageRef& chartFillImage,
    const TKImageRef& chartSecondaryFillImage, bool, bool animated)
{
    // Fading needs both a request to animate and animation style 1; otherwise the images are
    // swapped in place.
    if (animated && _animationStyle == 1) {
        // Each new view is added on top of the others, so going from back to front keeps the lines
        // above the fills.
        _transitionFromImageView(_chartSecondaryFillView, chartSecondaryFillImage);
        _transitionFromImageView(_chartFillView, chartFillImage);
        _transitionFromImageView(_chartCanvas, chartImage);
    } else {
        // An empty view would still cost its blend over the whole chart.
        for (auto [view, image] : {std::pair{&_chartSecondaryFillView, &chartSecondaryFillImage},
                 std::pair{&_chartFillView, &chartFillImage}, std::pair{&_chartCanvas, &chartImage}}) {
            (*view)->setImage(*image);
            (*view)->setHidden(!*image);
        }
    }
    _updateDataWithRenderer(_chartRenderer, animated);
}

void KZChart::_transitionFromImageView(std::shared_ptr<TKImageView>& imageView, const TKImageRef& image)
{
    crossFade(*this, imageView, image, _animationDuration);
}

// Brings the background's axis, range and no-data label in line with the renderer. It runs after
// the images are set, on the animated path as on the plain one.
void KZChart::_updateDataWithRenderer(const std::shared_ptr<KZChartRenderer>& renderer, bool animated)
{
    const auto background = _chartBackgroundView;
    if (!renderer || !background) {
        return;
    }
    const double inset = _dividerInset;
    const auto update = [renderer, background, inset] {
        background->setInverted(renderer->shouldInvertAxis());
        auto insets = renderer->chartInsets();
        // The background's frame already starts at the divider inset, so that much is taken off
        // the sides: a renderer inset of 20 with a divider inset of 16 leaves 4.
        insets.left -= inset;
        insets.right -= inset;
        background->setChartInsets(insets);
        const auto average = renderer->dataGroup() ? renderer->dataGroup()->averageYValue() : std::nullopt;
        background->setMinValue(renderer->minYValue(), renderer->maxYValue(), average, renderer->maxYValueInData(),
            renderer->decimalPrecision(), renderer->dataUnit(), renderer->unitController());
        // The label needs all three images to be missing and the loading to be finished, so it
        // doesn't appear while data is still on its way.
        background->setShowNoDataLabel(!renderer->chartImage() && !renderer->chartFillImage()
            && !renderer->chartSecondaryFillImage() && renderer->finishedLoadingData());
        // Laid out inside the block so that the moves this causes are part of the animation; left
        // to the next layout pass, they would jump.
        background->layoutIfNeeded();
    };
    if (animated) {
        TKView::animateWithDuration(kAxisLabelAnimationDuration, 0, TKViewAnimationOptionCurveEaseOut, update);
    } else {
        update();
    }
}

void KZChart::setChartBackgroundView(std::shared_ptr<KZChartBackgroundView> view)
{
    // Setting the same view again would take it out and put it back for nothing.
    if (view == _chartBackgroundView) {
        return;
    }
    if (_chartBackgroundView) {
        _chartBackgroundView->removeFromSuperview();
    }
    _chartBackgroundView = std::move(view);
    if (_chartBackgroundView) {
        // Index 0 puts the background behind the dividers and the images. The refresh below leads
        // to the layout pass that gives it its frame.
        insertSubviewAtIndex(_chartBackgroundView, 0);
    }
    refreshChart();
}

void KZChart::setChartCompositingFilter(const std::string& filter)
{
    _chartCanvas->layer().setCompositingFilter(filter);
}

void KZChart::setChartFillCompositingFilter(const std::string& filter)
{
    _chartFillView->layer().setCompositingFilter(filter);
}

void KZChart::setChartSecondaryFillCompositingFilter(const std::string& filter)
{
    _chartSecondaryFillView->layer().setCompositingFilter(filter);
}

TKRect KZChart::chartBounds() const
{
    // The axis takes its horizontal extent from here, so the labels keep to the same side insets
    // as the drawing.
    return TKEdgeInsetsInsetRect(bounds(), _chartRenderer ? _chartRenderer->chartInsets() : TKEdgeInsetsZero);
}

std::optional<BSDate> KZChart::rendererMinXValue() const
{
    // Taken from the renderer so that labels and drawing share one scale. Without a renderer there
    // is no range, and dates go to the middle.
    return _chartRenderer ? _chartRenderer->minXValue() : std::nullopt;
}

std::optional<BSDate> KZChart::rendererMaxXValue() const
{
    return _chartRenderer ? _chartRenderer->maxXValue() : std::nullopt;
}

// MARK: - Activity chart

KZActivitySummaryChart::KZActivitySummaryChart(const TKRect& frame)
    : KZChartWithXAxis(frame)
{
}

std::shared_ptr<KZActivitySummaryChart> KZActivitySummaryChart::create(const TKRect& frame)
{
    auto chart = std::make_shared<KZActivitySummaryChart>(frame);
    // The dividers go in before the canvas, so the drawing lies over them.
    chart->setupDividers();
    chart->_chartCanvas = chartImageView(TKViewContentModeLeft);
    chart->addSubview(chart->_chartCanvas);
    return chart;
}

void KZActivitySummaryChart::setupDividers()
{
    for (auto* divider : {&_topDividerView, &_bottomDividerView, &_exerciseDividerView, &_standDividerView}) {
        *divider = dividerWithColor(TKColor::systemGrayColor());
        addSubview(*divider);
    }
}

TKRect KZActivitySummaryChart::chartCanvasBounds() const
{
    auto b = bounds();
    b.size.height -= xAxisGutterHeight();
    return b;
}

void KZActivitySummaryChart::layoutSubviews()
{
    KZChartWithXAxis::layoutSubviews();
    const auto b = bounds();
    const double onePixel = QSUIOnePixel();
    const double width = b.size.width - 2 * _dividerInset;
    // Three rows of equal height: a canvas 150 high puts the inner dividers at 50 and 100.
    const double rowHeight = QSUIRoundToScreenScale(chartCanvasBounds().size.height / 3);
    _topDividerView->setFrame(TKRectMake(_dividerInset, 0, width, onePixel));
    _exerciseDividerView->setFrame(TKRectMake(_dividerInset, rowHeight, width, onePixel));
    _standDividerView->setFrame(TKRectMake(_dividerInset, 2 * rowHeight, width, onePixel));
    _bottomDividerView->setFrame(
        TKRectMake(_dividerInset, b.size.height - onePixel - xAxisGutterHeight(), width, onePixel));
    _layoutChartCanvas();
    layoutXAxisLabels();
}

void KZActivitySummaryChart::refreshChart()
{
    KZChartWithXAxis::refreshChart();
    setNeedsLayout();
}

void KZActivitySummaryChart::_layoutChartCanvas()
{
    const auto rect = chartCanvasBounds();
    // The same guard as in KZChart: an unchanged canvas needs no new drawing. The first pass with
    // a real size gets past it and so starts the first drawing.
    if (rect == _chartCanvas->frame()) {
        return;
    }
    _chartCanvas->setFrame(rect);
    reloadData(false);
}

void KZActivitySummaryChart::reloadData(bool animated)
{
    const auto renderer = _chartRenderer;
    if (!renderer) {
        return;
    }
    // The renderer's last image fills the canvas until the new drawing arrives; if there is none,
    // the canvas is emptied.
    _chartCanvas->setImage(renderer->cachedImage());
    std::weak_ptr<KZActivitySummaryChart> weakChart
        = std::static_pointer_cast<KZActivitySummaryChart>(shared_from_this());
    std::weak_ptr<KZActivitySummaryChartRenderer> weakRenderer = renderer;
    renderer->renderChartWithSize(chartCanvasBounds().size, _segmentTopPadding, _segmentBottomInset,
        TKScreen::mainScreen()->scale(), [weakChart, weakRenderer, animated](TKImageRef image, bool finished) {
            const auto chart = weakChart.lock();
            if (!chart) {
                return;
            }
            const auto drawn = weakRenderer.lock();
            // The image is used if the chart still has this renderer and its data has finished
            // loading. Until then the canvas keeps what it shows.
            if (drawn && drawn == chart->_chartRenderer && finished) {
                chart->_updateChartCanvasWithChartImage(image, animated);
            }
            // The no-data answer holds whichever renderer drew.
            chart->_toggleNoDataLabelVisibility(finished && !image);
        });
}

// Asking for animation is enough for a fade here; unlike KZChart there is no animation style to
// agree.
void KZActivitySummaryChart::_updateChartCanvasWithChartImage(const TKImageRef& image, bool animated)
{
    if (animated) {
        _transitionFromImageView(_chartCanvas, image);
    } else {
        _chartCanvas->setImage(image);
    }
}

void KZActivitySummaryChart::_transitionFromImageView(std::shared_ptr<TKImageView>& imageView, const TKImageRef& image)
{
    crossFade(*this, imageView, image, _animationDuration);
}

void KZActivitySummaryChart::_toggleNoDataLabelVisibility(bool visible)
{
    // The delegate is told after each drawing that finds the chart alive, also when the answer is
    // the same as before, so it has to cope with repeats.
    if (const auto delegate = _delegate.lock()) {
        delegate->activitySummaryChartDidToggleNoDataVisibility(*this, visible);
    }
    // The two inner dividers separate rows that have nothing in them without data; the outer ones
    // stay to frame the empty chart.
    _exerciseDividerView->setHidden(visible);
    _standDividerView->setHidden(visible);
}

TKRect KZActivitySummaryChart::chartBounds() const
{
    // As in KZChart, the labels follow the renderer's side insets, and without a renderer the full
    // bounds count.
    return TKEdgeInsetsInsetRect(bounds(), _chartRenderer ? _chartRenderer->chartInsets() : TKEdgeInsetsZero);
}

std::optional<BSDate> KZActivitySummaryChart::rendererMinXValue() const
{
    return _chartRenderer ? _chartRenderer->minXValue() : std::nullopt;
}

std::optional<BSDate> KZActivitySummaryChart::rendererMaxXValue() const
{
    return _chartRenderer ? _chartRenderer->maxXValue() : std::nullopt;
}
