/*
 * Hosts a graph view locked to one date zoom, with a date label slider laid over its bottom edge.
 * The graph view is created in the constructor, the slider once the view loads, and the first
 * layout picks the initial visible dates. The controller is the graph view's delegate: it uses
 * visible range changes to update the slider and passes selection, zoom and series requests on to
 * a proxy, if there is one.
 */
#include "KZGraphViewController.h"

#include "QSAxisStyle.h"
#include "QSDateAxis.h"
#include "QSGraphSeriesDataBlockPath.h"
#include "QSGraphViewSelectionStyle.h"
#include "QSGraphZoomLevelConfiguration.h"
#include "QSStrokeStyle.h"
#include "QSUIFunctions.h"
#include "QSUIInteractiveChartDateLabelSlider.h"

namespace {
// Top and bottom outline; feathering on every edge.
constexpr uint64_t KZGraphOutlineTopAndBottom = 5;
constexpr uint64_t KZGraphFeatheringAllEdges = 15;
} // namespace

KZGraphViewController::KZGraphViewController(int64_t dateZoom, std::optional<BSDate> centerDate)
    : _centerDate(centerDate)
{
    _createGraphViewWithDateZoom(dateZoom);
}

KZGraphViewController::~KZGraphViewController()
{
    if (_graphView) {
        // The graph view holds a plain pointer to this controller and is shared, so it may outlive
        // it. Clearing the pointer prevents callbacks into a destroyed object.
        _graphView->setUnownedDelegate(nullptr);
    }
}

int64_t KZGraphViewController::_sliderGranularityForDateZoom(int64_t dateZoom)
{
    switch (dateZoom) {
    case 0: return 1;
    case 1:
    case 2: return 2;
    default: return 3;
    }
}

TKFontRef KZGraphViewController::_xAxisLabelFont() { return TKFont::systemFontOfSize(10); }

std::shared_ptr<QSAxisStyle> KZGraphViewController::_dateAxisStyle()
{
    auto style = std::make_shared<QSAxisStyle>();
    style->setAxisLineStyle(QSStrokeStyle::strokeStyleWithColor(TKColor::grayColor(), 1));
    style->setLabelStyle(QSAxisLabelStyle::labelStyleWithColor(TKColor::grayColor(), _xAxisLabelFont(), 1, 3));
    style->setTickPositions(0);
    style->setAxisLabelPosition(1);
    style->setShowGridLines(true);
    style->setLocation(2);
    style->setFillOuterPadding(15);
    style->setGridLineStyle(
        QSStrokeStyle::strokeStyleWithColor(TKColor::grayColor()->colorWithAlphaComponent(0.5), QSUIOnePixel()));
    return style;
}

void KZGraphViewController::_createGraphViewWithDateZoom(int64_t dateZoom)
{
    _graphView = std::make_shared<QSGraphView>(TKRectZero);
    // Reserves 30 points below the plot, the strip in which the date label slider is placed.
    _graphView->setAxisInset(TKEdgeInsets{0, 0, 30, 0});
    _graphView->setOutlineColor(TKColor::grayColor());
    _graphView->setOutlineOptions(KZGraphOutlineTopAndBottom);
    _graphView->setFeatheringOptions(KZGraphFeatheringAllEdges);

    auto selectionStyle = std::make_shared<QSGraphViewSelectionStyle>();
    selectionStyle->setSelectedPointLineStrokeStyle(QSStrokeStyle::strokeStyleWithColor(QSHealthKeyColor(), 1));
    selectionStyle->setTouchPointLineStrokeStyle(
        QSStrokeStyle::strokeStyleWithColor(QSHealthKeyColor()->colorWithAlphaComponent(0.5), QSUIOnePixel()));
    selectionStyle->setUnselectedSeriesAlpha(0.2);
    _graphView->setSelectionStyle(selectionStyle);

    auto xAxis = std::make_shared<QSDateAxis>();
    xAxis->setPreferredStyle(_dateAxisStyle());
    // The page keeps its scope: a person cannot zoom out of it.
    _graphView->setMinimumDateZoom(dateZoom);
    _graphView->setMaximumDateZoom(dateZoom);
    _graphView->setXAxisDateZoom(dateZoom);
    _graphView->setXAxis(xAxis);
    // Set last, so that the setup calls above cannot call back into a controller still under
    // construction.
    _graphView->setUnownedDelegate(this);
}

void KZGraphViewController::_createDateLabelSlider()
{
    _dateLabelSlider = std::make_shared<QSUIInteractiveChartDateLabelSlider>();
    _dateLabelSlider->setLabelFont(TKFont::systemFontOfSize(12));
    _dateLabelSlider->setLabelColor(TKColor::grayColor());
    // Reads the zoom from the graph view, which must therefore exist first.
    _dateLabelSlider->setGranularity(_sliderGranularityForDateZoom(_graphView->xAxisDateZoom()));
    _dateLabelSlider->setDateRangeInsets(TKEdgeInsets{0, 0, 0, 0});
    view()->addSubview(_dateLabelSlider);
}

void KZGraphViewController::viewDidLoad()
{
    QSViewController::viewDidLoad();
    view()->setClipsToBounds(true);
    view()->setBackgroundColor(TKColor::whiteColor());
    view()->addSubview(_graphView);
    // Added after the graph view so that the slider lies on top of it, since the graph fills the
    // whole view.
    _createDateLabelSlider();
}

void KZGraphViewController::viewWillLayoutSubviews()
{
    QSViewController::viewWillLayoutSubviews();
    const TKRect bounds = view()->bounds();
    _graphView->setFrame(bounds);
    // The slider sits inside the 30-point strip below the plot. In a view 300 points high the
    // strip runs from 270 to 300 and the slider from 285 to 295.
    _dateLabelSlider->setFrame(TKRect{0, bounds.size.height - 15, bounds.size.width, 10});
    _dateLabelSlider->setDateRangeInsets(TKEdgeInsets{0, 4, 0, 0});
}

void KZGraphViewController::viewDidLayoutSubviews()
{
    QSViewController::viewDidLayoutSubviews();
    // Waits until layout is done, when the graph view has received its frame.
    _updateVisibleDateRangeInGraphViewIfNecessary();
}

void KZGraphViewController::_updateVisibleDateRangeInGraphViewIfNecessary()
{
    // The initial range is applied once; later layouts, after a rotation for example, must not
    // undo the person's scrolling.
    if (_hasSetVisibleDateRange) {
        return;
    }
    _hasSetVisibleDateRange = true;
    // Minimum and maximum zoom were set to the same value at construction, so the minimum gives
    // the page's own span.
    const double span
        = QSGraphZoomLevelConfiguration::configurationForZoomLevel(_graphView->minimumDateZoom()).canonicalSize();
    const QSValueRange<BSDate>& axisRange = _graphView->axisRange();
    // Without both ends of the axis there is nothing to clamp against, so the graph view's range
    // is left alone.
    if (!axisRange.minValue() || !axisRange.maxValue()) {
        return;
    }
    const BSDate minDate = *axisRange.minValue();
    const BSDate maxDate = *axisRange.maxValue();
    BSDate start = maxDate - span;
    BSDate end = maxDate;
    // With a span of 10 on an axis from 0 to 100, no centre date gives 90 to 100 and a centre of
    // 50 gives 45 to 55. A centre of 98 would end at 103 and is moved back to 90 to 100; a centre
    // of 2 would start at -3 and becomes 0 to 10. The upper end is tested first, so on an axis
    // shorter than the span the latest date wins and the range starts before the axis does.
    if (_centerDate) {
        start = *_centerDate - span / 2;
        end = *_centerDate + span / 2;
        if (end > maxDate) {
            start = maxDate - span;
            end = maxDate;
        } else if (start < minDate) {
            start = minDate;
            end = minDate + span;
        }
    }
    _graphView->setVisibleDateRange(QSValueRange<BSDate>(start, end));
}

void KZGraphViewController::graphViewDidBeginSelection(QSGraphView& graphView)
{
    // The proxy is looked up on every callback, and without one the event is dropped.
    if (auto proxy = graphViewDelegateProxy()) {
        proxy->graphViewDidBeginSelection(graphView);
    }
}

void KZGraphViewController::didUpdateSelectedPoint(
    QSGraphView& graphView, const QSGraphViewPointSelectionContextRef& context)
{
    if (auto proxy = graphViewDelegateProxy()) {
        proxy->didUpdateSelectedPoint(graphView, context);
    }
}

void KZGraphViewController::graphViewDidEndSelection(QSGraphView& graphView)
{
    if (auto proxy = graphViewDelegateProxy()) {
        proxy->graphViewDidEndSelection(graphView);
    }
}

void KZGraphViewController::didUpdateFromDateZoom(QSGraphView& graphView, int64_t fromZoom, int64_t toZoom)
{
    if (auto proxy = graphViewDelegateProxy()) {
        proxy->didUpdateFromDateZoom(graphView, fromZoom, toZoom);
    }
}

std::vector<QSGraphSeriesRef> KZGraphViewController::graphSeriesForZoom(QSGraphView& graphView, int64_t zoom)
{
    if (auto proxy = graphViewDelegateProxy()) {
        return proxy->graphSeriesForZoom(graphView, zoom);
    }
    // With no proxy to supply series, the graph view gets an empty list.
    return {};
}

void KZGraphViewController::didUpdateVisibleDateRange(QSGraphView& graphView, const QSValueRange<BSDate>& range)
{
    // The graph view can report a range before the view has loaded, when the slider does not exist
    // yet. Unlike the other callbacks, this one is handled here and not forwarded.
    if (_dateLabelSlider) {
        _dateLabelSlider->setDateRange(range);
        _dateLabelSlider->setGranularity(_sliderGranularityForDateZoom(graphView.xAxisDateZoom()));
    }
}
