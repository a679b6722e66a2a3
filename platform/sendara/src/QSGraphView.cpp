/*
 * Draws time-based series in a view that can be scrolled, zoomed and touched to select a point.
 * The delegate supplies the series for the current zoom, and they are requested again only when
 * marked stale and next needed. The visible start and span decide which blocks are read from the
 * data sources, and changes to them go through one method that informs the delegate, refits the
 * value ranges and asks for a redraw. Drawing requests missing blocks, and their arrival triggers
 * another fit and redraw. Selection, drawing and axes share one mapping from dates and values to
 * points.
 */
#include "QSGraphView.h"

#include "BSClock.h"
#include "QSDataUnitChartingRules.h"
#include "QSGraphZoomLevelConfiguration.h"
#include "QSSendaraLog.h"
#include "TKAttributedString.h"
#include "TKDisplayLink.h"
#include "TKGestureRecognizer.h"
#include "TKGradient.h"
#include "TKScreen.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace {

constexpr double kAnimationDuration = 0.25;
// Width of the fade at the left and right edges; the top and bottom edges use half of it.
constexpr double kFeatherSize = 6;
// Height of an indicator triangle and half the width of its base.
constexpr double kIndicatorSize = 5;
// How far a selection reaches from a point's mark, in points.
constexpr double kSelectionReach = 44;

// Quadratic easing whose two halves meet at 0.5: an input of 0.25 gives 0.125 and 0.75 gives
// 0.875.
double easeInOut(double t) { return t < 0.5 ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2) / 2; }

TKSize textSize(const std::string& text, const TKFontRef& font)
{
    return TKStringSizeWithAttributes(text, TKTextAttributes(font));
}

} // namespace

QSGraphView::QSGraphView(const TKRect& frame)
    : TKView(frame)
{
    setBackgroundColor(TKColor::whiteColor());
    setClipsToBounds(true);
}

void QSGraphView::_addSelectionRecognizerIfNeeded()
{
    // Added once the view is in a hierarchy: a recognizer holds its view weakly, which needs
    // the view's shared owner.
    if (_selectionRecognizerAdded) {
        return;
    }
    _selectionRecognizerAdded = true;
    // The callback captures the raw view pointer, so it also carries this weak token and does
    // nothing once the view's token is gone. The data source and display link callbacks use the
    // same guard.
    const std::weak_ptr<bool> alive = _alive;
    addGestureRecognizer(TKLongPressGestureRecognizer([this, alive](TKGestureRecognizer& recognizer) {
        if (alive.expired()) {
            return;
        }
        const TKPoint location = recognizer.locationInView(this);
        switch (recognizer.state()) {
        case TKGestureRecognizerStateBegan: _beginSelectionAtPoint(location); break;
        case TKGestureRecognizerStateChanged: _updateSelectionAtPoint(location); break;
        case TKGestureRecognizerStateEnded:
        case TKGestureRecognizerStateCancelled:
        case TKGestureRecognizerStateFailed: _endSelection(); break;
        default: break;
        }
    }));
}

// Either this or the window callback may be the first sign of a hierarchy, so both try to add the
// recognizer and the flag lets only one succeed.
void QSGraphView::didMoveToSuperview()
{
    TKView::didMoveToSuperview();
    _addSelectionRecognizerIfNeeded();
}

void QSGraphView::didMoveToWindow()
{
    TKView::didMoveToWindow();
    _addSelectionRecognizerIfNeeded();
}

QSGraphView::~QSGraphView()
{
    // Stops the link from calling on behalf of a view that is going away.
    if (_animationLink) {
        _animationLink->invalidate();
    }
}

// MARK: - Properties

void QSGraphView::setXAxis(std::shared_ptr<QSDateAxis> axis)
{
    // A null axis is replaced by a default one.
    _xAxis = axis ? std::move(axis) : std::make_shared<QSDateAxis>();
    setNeedsDisplay();
}

// Switches the zoom while keeping the same date in the centre. Going from a week to a day, a
// middle at day 3.5 gives a new start at day 3.0, unless the axis range forces it elsewhere. An
// unchanged zoom returns early, without a delegate call or a reload.
void QSGraphView::setXAxisDateZoom(int64_t zoom)
{
    zoom = std::clamp(zoom, _minimumZoom, _maximumZoom);
    if (zoom == _zoom) {
        return;
    }
    const int64_t from = _zoom;
    // Keep the middle of what is shown in the middle.
    std::optional<BSDate> middle;
    // Must run before the zoom and the span are changed, because it needs the old span.
    if (_visibleStart) {
        middle = *_visibleStart + _span() / 2;
    }
    _zoom = zoom;
    // Drops a span set through the visible range, so that the new level's canonical size applies.
    _visibleSpan.reset();
    if (middle) {
        const auto range = _clampedRange(*middle - _span() / 2, _span());
        _visibleStart = range.minValue();
    }
    // The current series were supplied for the old zoom; the delegate is asked for new ones when
    // they are next needed.
    _needsReloadSeries = true;
    if (auto delegate = _delegate.lock()) {
        delegate->didUpdateFromDateZoom(*this, from, zoom);
    }
    _visibleRangeDidChange();
}

void QSGraphView::setMinimumDateZoom(int64_t zoom)
{
    _minimumZoom = std::clamp<int64_t>(zoom, QSGraphZoomLevelYear, QSGraphZoomLevelHour);
    // Raising the minimum above the maximum takes the maximum along, and the setter below does the
    // reverse. The zoom setter's clamp relies on the two limits staying in order.
    _maximumZoom = std::max(_maximumZoom, _minimumZoom);
    // Passing the current zoom looks idle, but it is clamped to the new limits there and changes
    // only if it fell outside them.
    setXAxisDateZoom(_zoom);
}

void QSGraphView::setMaximumDateZoom(int64_t zoom)
{
    _maximumZoom = std::clamp<int64_t>(zoom, QSGraphZoomLevelYear, QSGraphZoomLevelHour);
    _minimumZoom = std::min(_minimumZoom, _maximumZoom);
    setXAxisDateZoom(std::clamp(_zoom, _minimumZoom, _maximumZoom));
}

void QSGraphView::setAxisRange(const QSValueRange<BSDate>& range)
{
    _axisRange = range;
    // Without a visible start there is nothing to move yet; the first layout picks one from this
    // range.
    if (_visibleStart) {
        _visibleStart = _clampedRange(*_visibleStart, _span()).minValue();
        _visibleRangeDidChange();
    }
    setNeedsDisplay();
}

// The length shown, in seconds: the one set with an explicit visible range, or else the canonical
// size of the zoom level.
double QSGraphView::_span() const
{
    return _visibleSpan.value_or(QSGraphZoomLevelConfiguration::configurationForZoomLevel(_zoom).canonicalSize());
}

// Fits a range into the axis range, either end of which may be open. With an axis of days 0 to 30,
// a start at 28 and a span of 7 days, the end would be 35, so the start moves back to 23. The
// steps must keep this order: the span is shortened first, then the end is honoured, and the start
// last. Callers that take only the start go on using their own span.
QSValueRange<BSDate> QSGraphView::_clampedRange(BSDate start, double span) const
{
    const auto& low = _axisRange.minValue();
    const auto& high = _axisRange.maxValue();
    if (low && high && *high - *low < span) {
        span = std::max(0.0, *high - *low);
    }
    if (high && start + span > *high) {
        start = *high - span;
    }
    if (low && start < *low) {
        start = *low;
    }
    return {start, start + span};
}

// Empty until a visible start has been chosen.
QSValueRange<BSDate> QSGraphView::visibleDateRange() const
{
    if (!_visibleStart) {
        return {};
    }
    return {*_visibleStart, *_visibleStart + _span()};
}

void QSGraphView::setVisibleDateRange(const QSValueRange<BSDate>& range)
{
    // Ranges that are open, empty or reversed are ignored, so the stored range stays as it was.
    if (!range.minValue() || !range.maxValue() || !(*range.maxValue() > *range.minValue())) {
        return;
    }
    const double span = *range.maxValue() - *range.minValue();
    const auto clamped = _clampedRange(*range.minValue(), span);
    // The span is taken from the clamped range, so asking for more than the axis holds stores the
    // shorter length. It stays in force until the zoom changes.
    _visibleSpan = *clamped.maxValue() - *clamped.minValue();
    _visibleStart = clamped.minValue();
    _visibleRangeDidChange();
}

void QSGraphView::setAxisInset(const TKEdgeInsets& inset)
{
    _axisInset = inset;
    setNeedsDisplay();
}

void QSGraphView::setOutlineColor(TKColorRef color)
{
    _outlineColor = std::move(color);
    setNeedsDisplay();
}

void QSGraphView::setOutlineOptions(uint64_t options)
{
    _outlineOptions = options;
    setNeedsDisplay();
}

void QSGraphView::setFeatheringOptions(uint64_t options)
{
    _featheringOptions = options;
    setNeedsDisplay();
}

void QSGraphView::setTopMarginColor(TKColorRef color)
{
    _topMarginColor = std::move(color);
    setNeedsDisplay();
}

// The area for the data, inside the insets and below the top margin. Insets larger than the view
// give a zero size instead of a negative one, which scrolling and drawing test for before they use
// it.
TKRect QSGraphView::_plotRect() const
{
    const TKRect b = bounds();
    const double top = b.origin.y + _axisInset.top + _topMarginHeight();
    const double left = b.origin.x + _axisInset.left;
    const double width = std::max(0.0, b.size.width - _axisInset.left - _axisInset.right);
    const double height = std::max(0.0, b.size.height - _axisInset.top - _axisInset.bottom - _topMarginHeight());
    return TKRectMake(left, top, width, height);
}

// MARK: - Series

void QSGraphView::setNeedsReloadSeries()
{
    // Only sets a flag, so several calls in a row cost a single request to the delegate.
    _needsReloadSeries = true;
    setNeedsDisplay();
}

void QSGraphView::removeSeries()
{
    _series.clear();
    _yAnimations.clear();
    _selection.reset();
    // Cleared so that the next draw does not ask the delegate for series again and undo the
    // removal.
    _needsReloadSeries = false;
    setNeedsDisplay();
}

const std::vector<QSGraphSeriesRef>& QSGraphView::graphSeries()
{
    _reloadSeriesIfNeeded();
    return _series;
}

void QSGraphView::_reloadSeriesIfNeeded()
{
    if (!_needsReloadSeries) {
        return;
    }
    // Cleared before the delegate is called, so a delegate that reads the series from inside its
    // callback gets the current list instead of starting another reload.
    _needsReloadSeries = false;
    auto delegate = _delegate.lock();
    _series = delegate ? delegate->graphSeriesForZoom(*this, _zoom) : std::vector<QSGraphSeriesRef>{};
    // The loops over the series dereference each entry without a check.
    std::erase(_series, nullptr);
    _yAnimations.clear();
    const std::weak_ptr<bool> alive = _alive;
    for (const auto& series : _series) {
        if (const auto& source = series->dataSource()) {
            source->setDataDidChangeHandler([this, alive] {
                if (!alive.expired()) {
                    _seriesDataDidChange();
                }
            });
        }
    }
    // Each graph view fits the series to its own data: a series shared with the page of another
    // scope comes with that page's range.
    _provisionallyScaled.clear();
    for (const auto& series : _series) {
        series->_setYRange(std::nullopt, std::nullopt);
    }
    // The ranges were just reset, so each series counts as unscaled and gets its fitted range at
    // once, without animation.
    _autoScaleSeries(false, true);
}

// Tells whether a fit can be final. A block with null points is still missing, while one with an
// empty list is loaded and has no data. The query passes false for fetching, so asking does not
// start a load. A series without a source, or a view without a visible range, has nothing to wait
// for.
bool QSGraphView::_visibleBlocksLoaded(const QSGraphSeries& series) const
{
    if (!series.dataSource() || !_visibleStart) {
        return true;
    }
    const auto blocks = series.dataSource()->blocksForDateRange(*_visibleStart, *_visibleStart + _span(), _zoom, false);
    return std::all_of(
        blocks.begin(), blocks.end(), [](const QSGraphSeriesDataBlock& block) { return block.points != nullptr; });
}

void QSGraphView::_seriesDataDidChange()
{
    // A series that had nothing to scale to gets its range from the first data; one whose axis
    // follows the data always does.
    _autoScaleSeries(true, true);
    setNeedsDisplay();
}

void QSGraphView::_visibleRangeDidChange()
{
    // The delegate hears of the new range before the value axes are refitted to it.
    if (auto delegate = _delegate.lock(); delegate && _visibleStart) {
        delegate->didUpdateVisibleDateRange(*this, visibleDateRange());
    }
    _autoScaleSeries(true, true);
    setNeedsDisplay();
}

// Collects the points that overlap the visible range plus a quarter of the span on either side;
// for a week that is 1.75 days each way, 10.5 days in all. Only drawing passes true for fetching,
// while fitting and selection work with what is already loaded.
QSGraphView::SeriesFrame QSGraphView::_frameForSeries(const QSGraphSeries& series, bool fetchMissing) const
{
    SeriesFrame frame;
    if (!series.dataSource() || !_visibleStart) {
        return frame;
    }
    const BSDate start = *_visibleStart;
    const double span = _span();
    // A little beyond either edge, so that lines run off screen and the next blocks are near.
    const double margin = span * 0.25;
    const auto blocks
        = series.dataSource()->blocksForDateRange(start - margin, start + span + margin, _zoom, fetchMissing);
    const BSDate from = start - margin;
    const BSDate to = start + span + margin;
    for (const auto& block : blocks) {
        if (!block.points) {
            continue;
        }
        for (size_t index = 0; index < block.points->size(); ++index) {
            const auto& point = (*block.points)[index];
            // Tests the whole period of a point, so one that starts before the range but reaches
            // into it is kept.
            if (point.endDate < from || point.startDate > to) {
                continue;
            }
            frame.points.push_back(point);
            // Runs parallel to the points: the same index gives the block and the position inside
            // it. That pair identifies a point even when a later frame holds it at another index.
            frame.origins.push_back({block.blockIndex, static_cast<int64_t>(index)});
        }
    }
    return frame;
}

// Computes the value range for what is on screen, or nothing when the series is horizontal or has
// no visible points; the caller then leaves the old range alone.
std::optional<std::pair<double, double>> QSGraphView::_fittedRangeForSeries(const QSGraphSeries& series) const
{
    if (series.isHorizontal() || !_visibleStart) {
        return std::nullopt;
    }
    const SeriesFrame frame = _frameForSeries(series, false);
    const BSDate start = *_visibleStart;
    const BSDate end = start + _span();
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    for (const auto& point : frame.points) {
        // The frame includes the margins, but points there must not stretch the scale: with 60 and
        // 80 on screen and 120 in the margin, the fit is made for 60 to 80.
        if (point.xValue < start || point.xValue > end) {
            continue;
        }
        low = std::min(low, point.lowestValue());
        high = std::max(high, point.highestValue());
    }
    if (!std::isfinite(low) || !std::isfinite(high)) {
        return std::nullopt;
    }
    double fittedMin = 0;
    double fittedMax = 1;
    // Stands in when the series has no axis of its own, so that it can still be scaled.
    static const QSNumericAxis defaultAxis;
    const QSNumericAxis& axis = series.yAxis() ? *series.yAxis() : defaultAxis;
    axis.fitRange(low, high, series.includesZeroInYRange(), series.axisScalingRule().get(), &fittedMin, &fittedMax);
    return std::make_pair(fittedMin, fittedMax);
}

void QSGraphView::forceYAxisAutoScaleAnimated(bool animated)
{
    _reloadSeriesIfNeeded();
    // Passing false for the filter refits every series that has visible data, not just those
    // lacking a range.
    _autoScaleSeries(animated, false);
}

// Refits the series and either applies the new ranges at once or animates towards them. With
// onlyUnscaled set, a series that already has a final range is skipped unless its axis follows the
// data. Series without a range, or with a provisional one, are set directly even in an animated
// call, as there is no settled range to start from.
void QSGraphView::_autoScaleSeries(bool animated, bool onlyUnscaled)
{
    bool started = false;
    for (const auto& series : _series) {
        // A range fitted while some of the visible data was still coming is fitted again as it comes.
        const auto provisional = std::find(_provisionallyScaled.begin(), _provisionallyScaled.end(), series.get());
        // Worked out before the provisional list is edited below, because erasing or adding an
        // entry can invalidate the iterator.
        const bool unscaled
            = !series->_minYValue() || !series->_maxYValue() || provisional != _provisionallyScaled.end();
        if (onlyUnscaled && !unscaled && !(series->yAxis() && series->yAxis()->automaticallyFitData())) {
            continue;
        }
        const auto fitted = _fittedRangeForSeries(*series);
        if (!fitted) {
            continue;
        }
        const bool complete = _visibleBlocksLoaded(*series);
        // The entry goes once all visible blocks are in, and this fit is then final. While blocks
        // are missing, the series stays listed and is refitted on the next change.
        if (complete && provisional != _provisionallyScaled.end()) {
            _provisionallyScaled.erase(provisional);
        } else if (!complete && provisional == _provisionallyScaled.end()) {
            _provisionallyScaled.push_back(series.get());
        }
        // A new fit replaces a running animation of the same series. The new one starts from the
        // range reached so far, so the scale does not jump back.
        std::erase_if(_yAnimations, [&](const YAnimation& animation) { return animation.series == series; });
        if (!animated || unscaled) {
            series->_setYRange(fitted->first, fitted->second);
            continue;
        }
        if (*series->_minYValue() == fitted->first && *series->_maxYValue() == fitted->second) {
            continue;
        }
        _yAnimations.push_back({series, *series->_minYValue(), *series->_maxYValue(), fitted->first, fitted->second});
        started = true;
    }
    if (started) {
        _animationStart = BSClock::monotonic();
        // The link is created on first use and afterwards only paused and resumed.
        if (!_animationLink) {
            const std::weak_ptr<bool> alive = _alive;
            _animationLink = TKDisplayLink::displayLinkWithTarget([this, alive](TKDisplayLink&) {
                if (!alive.expired()) {
                    _animationStep();
                }
            });
            _animationLink->addToRunLoop();
        }
        _animationLink->setPaused(false);
    }
    setNeedsDisplay();
}

// Halfway through the duration the eased value is 0.5, so a minimum going from 0 to 10 stands at
// 5. The clamp makes a late frame land on the end of the animation instead of beyond it.
void QSGraphView::_animationStep()
{
    const double t = std::clamp((BSClock::monotonic() - _animationStart) / kAnimationDuration, 0.0, 1.0);
    const double e = easeInOut(t);
    for (const auto& animation : _yAnimations) {
        animation.series->_setYRange(animation.fromMin + (animation.toMin - animation.fromMin) * e,
            animation.fromMax + (animation.toMax - animation.fromMax) * e);
    }
    if (t >= 1) {
        _yAnimations.clear();
        if (_animationLink) {
            // Paused when idle, so the view is not redrawn on each frame for nothing.
            _animationLink->setPaused(true);
        }
    }
    setNeedsDisplay();
}

// MARK: - Scrolling

bool QSGraphView::_handleScroll(TKPoint, TKFloat dx, TKFloat)
{
    // During a selection the scroll is reported as handled but moves nothing, so the dates stay
    // put while the finger slides along the points.
    if (_selection || dx == 0 || !_visibleStart) {
        return _selection != nullptr;
    }
    const TKRect plot = _plotRect();
    if (!(plot.size.width > 0)) {
        return false;
    }
    // For a week on a plot 350 points wide this is 604800 / 350 = 1728 seconds per point, so a
    // drag of 50 points moves the dates by 86400 seconds, or one day.
    const double secondsPerPoint = _span() / plot.size.width;
    // The content follows the finger: a drag to the right shows earlier dates.
    _visibleStart = _clampedRange(*_visibleStart - dx * secondsPerPoint, _span()).minValue();
    _visibleRangeDidChange();
    return true;
}

bool QSGraphView::testScrollPerformanceWithTestName(
    const std::string& testName, int64_t iterations, double delta, const BSValue&)
{
    layoutIfNeeded();
    const TKSize size = bounds().size;
    if (!(size.width > 0) || !(size.height > 0) || iterations <= 0) {
        return false;
    }
    // A negative distance moves towards later dates first.
    double direction = -1;
    double total = 0;
    for (int64_t i = 0; i < iterations; ++i) {
        const auto before = visibleDateRange();
        // The measured time covers the scroll, creating the bitmap context and rendering the view
        // into it. The log gets the mean per iteration. The view stays where the last step left
        // it.
        const auto started = std::chrono::steady_clock::now();
        _handleScroll({}, static_cast<TKFloat>(direction * delta), 0);
        if (visibleDateRange() == before) {
            // At an end of the axis range: turn round.
            direction = -direction;
            _handleScroll({}, static_cast<TKFloat>(direction * delta), 0);
        }
        TKGraphicsContext context(size, true, TKScreen::mainScreen()->scale());
        context.translateCTM(-frame().origin.x, -frame().origin.y);
        renderInContext(context);
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    }
    QSSendaraLog().log("%{public}@: %{public}lld frames, %{public}.3f ms per frame", testName,
        static_cast<long long>(iterations), total / static_cast<double>(iterations));
    return true;
}

// MARK: - Selection

QSGraphSeriesRenderContext QSGraphView::_renderContextForSeries(const QSGraphSeries& series) const
{
    QSGraphSeriesRenderContext renderContext;
    renderContext.plotRect = _plotRect();
    renderContext.startDate = _visibleStart.value_or(BSDate());
    renderContext.endDate = renderContext.startDate + _span();
    // A series that has not been scaled yet is mapped to 0 to 1.
    renderContext.minYValue = series._minYValue().value_or(0);
    renderContext.maxYValue = series._maxYValue().value_or(1);
    // A flat or reversed range is widened to a height of 1, so the mapping has a positive extent
    // to work with.
    if (!(renderContext.maxYValue > renderContext.minYValue)) {
        renderContext.maxYValue = renderContext.minYValue + 1;
    }
    renderContext.zoom = _zoom;
    renderContext.unselectedAlpha = _selectionStyle ? _selectionStyle->unselectedSeriesAlpha() : 0.2;
    if (_selection) {
        // Compared by identity: the selected series is the very object held by the selection.
        renderContext.selectionState = _selection->selectedSeries().get() == &series
            ? QSGraphSeriesRenderContext::SelectionStateSelected
            : QSGraphSeriesRenderContext::SelectionStateUnselected;
    }
    return renderContext;
}

// Finds the loaded point nearest to the touch across all series, or returns null if none is within
// reach. For a touch at x 100, a mark at x 104 that is 40 points off vertically scores 4 + 10 =
// 14, and one at x 110 on the same height scores 10 and wins. On a tie the point found first
// stays.
QSGraphViewPointSelectionContextRef QSGraphView::_selectionAtPoint(TKPoint location) const
{
    QSGraphViewPointSelectionContextRef best;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const auto& series : _series) {
        const SeriesFrame frame = _frameForSeries(*series, false);
        const auto renderContext = _renderContextForSeries(*series);
        for (size_t index = 0; index < frame.points.size(); ++index) {
            const auto& point = frame.points[index];
            const TKPoint mark = series->positionOfPoint(point, renderContext);
            double dx = std::fabs(mark.x - location.x);
            if (point.reportsDateRange) {
                // A period is hit anywhere along it.
                const double x1 = renderContext.xForDate(point.startDate);
                const double x2 = renderContext.xForDate(point.endDate);
                dx = location.x < x1 ? x1 - location.x : (location.x > x2 ? location.x - x2 : 0);
            }
            // Mostly by x (the finger slides along the dates); y only tells series apart.
            const double distance = dx + 0.25 * std::fabs(mark.y - location.y);
            // The reach limits only the horizontal distance, so a point far above or below the
            // finger can still be selected.
            if (dx > kSelectionReach || distance >= bestDistance) {
                continue;
            }
            bestDistance = distance;
            auto context = std::make_shared<QSGraphViewPointSelectionContext>();
            context->setSelectedSeries(series);
            context->setSelectedPointXValue(mark.x);
            context->setUserInfo(point.userInfo);
            context->setSelectedPathIndex(frame.origins[index].indexInBlock);
            context->_setBlockIndex(frame.origins[index].blockIndex);
            // A point that does not stand for a period reports a range of zero length at its
            // start.
            context->setSelectedPointDateRange(point.reportsDateRange
                    ? QSValueRange<BSDate>(point.startDate, point.endDate)
                    : QSValueRange<BSDate>(point.startDate, point.startDate));
            // No null check is needed: a frame holds points only when the series has a data
            // source.
            context->setPointIntervalComponents(series->dataSource()->pointIntervalComponentsForZoom(_zoom));
            best = std::move(context);
        }
    }
    return best;
}

void QSGraphView::_beginSelectionAtPoint(TKPoint point)
{
    // The series may be stale if nothing was drawn since they were marked, and the search below
    // reads the list directly.
    _reloadSeriesIfNeeded();
    if (auto delegate = _delegate.lock()) {
        delegate->graphViewDidBeginSelection(*this);
    }
    _updateSelectionAtPoint(point);
}

void QSGraphView::_updateSelectionAtPoint(TKPoint point)
{
    _touchX = point.x;
    auto selection = _selectionAtPoint(point);
    // When the finger moves out of reach of all points, the last selection is kept, while the
    // touch position goes on following the finger.
    if (selection) {
        _selection = selection;
    } else if (!_selection) {
        // Nothing under the finger yet: an empty context, so the delegate hides its read-out.
        _selection = std::make_shared<QSGraphViewPointSelectionContext>();
    }
    if (auto delegate = _delegate.lock()) {
        delegate->didUpdateSelectedPoint(*this, _selection);
    }
    setNeedsDisplay();
}

void QSGraphView::_endSelection()
{
    // Cleared before the delegate is told, so a delegate that reads the view finds it without a
    // selection.
    _selection.reset();
    _touchX.reset();
    if (auto delegate = _delegate.lock()) {
        delegate->graphViewDidEndSelection(*this);
    }
    setNeedsDisplay();
}

// MARK: - Drawing

void QSGraphView::layoutSubviews()
{
    TKView::layoutSubviews();
    // Needs an end of the axis range. Without one the start stays unset, and a later layout can
    // still choose it.
    if (!_visibleStart && _axisRange.maxValue()) {
        // First layout without a visible range: the latest screen.
        _visibleStart = _clampedRange(*_axisRange.maxValue() - _span(), _span()).minValue();
        _visibleRangeDidChange();
    }
}

void QSGraphView::drawRect(const TKRect& rect)
{
    // Layers go from back to front: margin, date axis, series, edge fades, value axes, outline and
    // selection lines. The fades therefore cover the ends of the series but not the value labels.
    TKView::drawRect(rect);
    auto* context = TKGraphicsGetCurrentContext();
    if (!context) {
        return;
    }
    _reloadSeriesIfNeeded();
    const TKRect b = bounds();
    const TKRect plot = _plotRect();
    context->saveGState();
    if (_topMarginColor) {
        context->setFillColor(_topMarginColor);
        context->fillRect(TKRectMake(b.origin.x, b.origin.y, b.size.width, plot.origin.y - b.origin.y));
    }
    if (!_visibleStart || !(plot.size.width > 0) || !(plot.size.height > 0)) {
        // An early return has to restore the state saved above, or the context would be left with
        // an unmatched save.
        context->restoreGState();
        return;
    }
    _drawDateAxis(*context, plot);

    // Series: the selected one last, over the faded others.
    std::vector<QSGraphSeriesRef> order = _series;
    if (_selection && _selection->selectedSeries()) {
        // Moves the selected series to the end of the copy while the others keep their order. The
        // member list is untouched, since the value axes below depend on its order.
        std::stable_partition(
            order.begin(), order.end(), [&](const QSGraphSeriesRef& s) { return s != _selection->selectedSeries(); });
    }
    for (const auto& series : order) {
        // This is the call that requests missing blocks. When they arrive, the change handler fits
        // the series again and schedules another draw.
        const SeriesFrame frame = _frameForSeries(*series, true);
        auto renderContext = _renderContextForSeries(*series);
        if (_selection && _selection->selectedSeries() == series && _selection->selectedPathIndex()) {
            for (size_t index = 0; index < frame.origins.size(); ++index) {
                // Translates the stored block and position into an index in this frame, because
                // the points' indexes depend on which blocks and dates were collected.
                if (frame.origins[index].blockIndex == _selection->_blockIndex()
                    && frame.origins[index].indexInBlock == *_selection->selectedPathIndex()) {
                    renderContext.selectedPointIndex = index;
                }
            }
        }
        context->saveGState();
        // Clipped to the plot at the sides and bottom but open up to the top of the view, because
        // the upper off-screen indicators are drawn above the plot.
        context->clipToRect(TKRectMake(plot.origin.x, b.origin.y, plot.size.width, TKRectGetMaxY(plot) - b.origin.y));
        series->drawPoints(*context, frame.points, renderContext);
        if (!series->isHorizontal()) {
            _drawOffScreenIndicators(*context, *series, frame, renderContext);
        }
        context->restoreGState();
    }
    _drawFeathering(*context, plot);

    // Value axes of the first two series that use one: left in the preferred style, right in the
    // secondary style.
    int drawnAxes = 0;
    for (const auto& series : _series) {
        // Horizontal series and those without an axis take no side. A series whose axis lacks a
        // style still uses up its side, so the next one does not move into its place.
        if (series->isHorizontal() || !series->yAxis() || drawnAxes >= 2) {
            continue;
        }
        const auto& style = drawnAxes == 0 ? series->yAxis()->preferredStyle() : series->yAxis()->secondaryStyle();
        if (style) {
            _drawValueAxis(*context, *series, *style, plot);
        }
        ++drawnAxes;
    }

    if (_outlineColor) {
        context->setFillColor(_outlineColor);
        // One device pixel: a third of a point at scale 3. The bottom and right lines are shifted
        // inwards by this much to stay within the plot.
        const double line = 1 / std::max(1.0, context->scale());
        if (_outlineOptions & QSGraphViewEdgeTop) {
            context->fillRect(TKRectMake(b.origin.x, plot.origin.y, b.size.width, line));
        }
        if (_outlineOptions & QSGraphViewEdgeBottom) {
            context->fillRect(TKRectMake(b.origin.x, TKRectGetMaxY(plot) - line, b.size.width, line));
        }
        if (_outlineOptions & QSGraphViewEdgeLeft) {
            context->fillRect(TKRectMake(plot.origin.x, plot.origin.y, line, plot.size.height));
        }
        if (_outlineOptions & QSGraphViewEdgeRight) {
            context->fillRect(TKRectMake(TKRectGetMaxX(plot) - line, plot.origin.y, line, plot.size.height));
        }
    }

    if (_selection && _selectionStyle) {
        auto vertical = [&](double x, const QSStrokeStyleRef& style) {
            if (!style) {
                return;
            }
            context->saveGState();
            style->applyToContext(*context);
            context->beginPath();
            context->moveToPoint({x, plot.origin.y});
            context->addLineToPoint({x, TKRectGetMaxY(plot)});
            context->strokePath();
            context->restoreGState();
        };
        // Two separate lines: one follows the finger and the other stands on the selected mark.
        // The second is absent while no point has been hit.
        if (_touchX) {
            vertical(*_touchX, _selectionStyle->touchPointLineStrokeStyle());
        }
        if (_selection->selectedPointXValue()) {
            vertical(*_selection->selectedPointXValue(), _selectionStyle->selectedPointLineStrokeStyle());
        }
    }
    context->restoreGState();
}

// Draws grid lines, the axis line and the labels, each only if the style provides for it. The
// visible start must be set, which drawRect checks before calling.
void QSGraphView::_drawDateAxis(TKGraphicsContext& context, const TKRect& plot) const
{
    const auto& style = _xAxis ? _xAxis->preferredStyle() : nullptr;
    if (!style) {
        return;
    }
    const BSDate start = *_visibleStart;
    const BSDate end = start + _span();
    QSGraphSeriesRenderContext mapping;
    mapping.plotRect = plot;
    mapping.startDate = start;
    mapping.endDate = end;
    const bool top = style->location() == QSAxisLocationTop;
    const double axisY = top ? plot.origin.y : TKRectGetMaxY(plot);
    // Ticks are requested from a fifth of the span before the visible start, so that the label of
    // a tick just off the left edge can still show the part that reaches into the plot.
    const auto ticks = _xAxis->ticksForDateRange(start - _span() * 0.2, end, _zoom);
    if (style->showGridLines() && style->gridLineStyle()) {
        context.saveGState();
        style->gridLineStyle()->applyToContext(context);
        context.beginPath();
        for (const auto& tick : ticks) {
            // Rounded to whole device pixels to keep thin lines sharp: 10.4 at scale 2 becomes 21
            // / 2 = 10.5.
            const double x = std::round(mapping.xForDate(tick.date) * context.scale()) / context.scale();
            if (x < plot.origin.x || x > TKRectGetMaxX(plot)) {
                continue;
            }
            context.moveToPoint({x, plot.origin.y});
            context.addLineToPoint({x, TKRectGetMaxY(plot)});
        }
        context.strokePath();
        context.restoreGState();
    }
    if (style->axisLineStyle()) {
        context.saveGState();
        style->axisLineStyle()->applyToContext(context);
        context.beginPath();
        context.moveToPoint({bounds().origin.x, axisY});
        context.addLineToPoint({TKRectGetMaxX(bounds()), axisY});
        context.strokePath();
        context.restoreGState();
    }
    const auto& labelStyle = style->labelStyle();
    if (!labelStyle) {
        return;
    }
    const double offset = style->axisLabelPosition() == QSAxisLabelPositionOffsetFromTick ? 3 : 0;
    context.saveGState();
    // Labels are cut at the sides of the plot but may use the full height of the view, since they
    // usually sit above or below the plot.
    context.clipToRect(TKRectMake(plot.origin.x, bounds().origin.y, plot.size.width, bounds().size.height));
    for (const auto& tick : ticks) {
        const TKSize size = textSize(tick.label, labelStyle->font());
        double x = mapping.xForDate(tick.date);
        switch (labelStyle->horizontalAlignment()) {
        case QSAxisLabelAlignmentBefore: x -= size.width + offset; break;
        case QSAxisLabelAlignmentCenter: x -= size.width / 2; break;
        default: x += offset; break;
        }
        double y = axisY;
        switch (labelStyle->verticalAlignment()) {
        case QSAxisLabelAlignmentBefore: y -= size.height + 2; break;
        case QSAxisLabelAlignmentCenter: y -= size.height / 2; break;
        case QSAxisLabelAlignmentAwayFromAxis: y = top ? axisY - size.height - 2 : axisY + 2; break;
        default: y += 2; break;
        }
        // Skips labels that lie wholly outside the plot; those partly inside are left to the clip.
        if (x + size.width < plot.origin.x || x > TKRectGetMaxX(plot)) {
            continue;
        }
        context.drawText(tick.label, {x, y}, labelStyle->font(), labelStyle->textColor());
    }
    context.restoreGState();
}

// Draws the value axis of one series on the side its style names: the background band, the axis
// line, then a tick and a label per value. All labels share one column as wide as the widest text,
// so the texts are measured before anything is drawn.
void QSGraphView::_drawValueAxis(
    TKGraphicsContext& context, const QSGraphSeries& series, const QSAxisStyle& style, const TKRect& plot) const
{
    if (!series._minYValue() || !series._maxYValue()) {
        return;
    }
    const auto renderContext = _renderContextForSeries(series);
    const auto& axis = *series.yAxis();
    const auto values
        = axis.labelValuesForRange(renderContext.minYValue, renderContext.maxYValue, series.axisScalingRule().get());
    if (values.size() >= 2) {
        // The axis learns the label spacing, 50 for the values 0, 50 and 100, before it is asked
        // for the texts below.
        axis._setCurrentStep(values[1] - values[0]);
    }
    std::vector<std::string> texts;
    double widest = 0;
    const auto& labelStyle = style.labelStyle();
    const TKFontRef font = labelStyle ? labelStyle->font() : TKFont::systemFontOfSize(12);
    for (const double value : values) {
        texts.push_back(axis.stringFromNumber(value));
        widest = std::max(widest, textSize(texts.back(), font).width);
    }
    const bool right = style.location() == QSAxisLocationRight;
    const TKRect b = bounds();
    // With paddings of 4 and 6 and a widest label of 30, the band is 40 wide. It is placed at the
    // edge of the view, while the axis line runs along the edge of the plot.
    const double bandWidth = style.fillOuterPadding() + widest + style.fillInnerPadding();
    const TKRect band = right ? TKRectMake(TKRectGetMaxX(b) - bandWidth, plot.origin.y, bandWidth, plot.size.height)
                              : TKRectMake(b.origin.x, plot.origin.y, bandWidth, plot.size.height);
    if (style.fillStyle()) {
        style.fillStyle()->fillRect(context, band);
    }
    const double axisX = right ? TKRectGetMaxX(plot) : plot.origin.x;
    if (style.axisLineStyle()) {
        context.saveGState();
        style.axisLineStyle()->applyToContext(context);
        context.beginPath();
        context.moveToPoint({axisX, plot.origin.y});
        context.addLineToPoint({axisX, TKRectGetMaxY(plot)});
        context.strokePath();
        context.restoreGState();
    }
    const double labelCenterX = right ? TKRectGetMaxX(b) - style.fillOuterPadding() - widest / 2
                                      : b.origin.x + style.fillOuterPadding() + widest / 2;
    for (size_t i = 0; i < values.size(); ++i) {
        const double y = renderContext.yForValue(values[i]);
        if (style.tickPositions() != QSAxisTickPositionsNone && style.axisLineStyle()) {
            const double length = style.tickLength();
            // Points into the plot on either side, so the cases below need no knowledge of left
            // and right. For a left axis at 40 and length 4, an inside tick runs from 40 to 44, an
            // outside one from 40 to 36 and a crossing one from 36 to 44.
            const double inward = right ? -length : length;
            double from = axisX;
            double to = axisX + inward;
            if (style.tickPositions() == QSAxisTickPositionsOutside) {
                to = axisX - inward;
            } else if (style.tickPositions() == QSAxisTickPositionsCrossing) {
                from = axisX - inward;
            }
            context.saveGState();
            style.axisLineStyle()->applyToContext(context);
            // Ticks are half as thick as the axis line but at least 1 wide. This has to follow the
            // line style, which is applied to the context first.
            context.setLineWidth(std::max(1.0, style.axisLineStyle()->lineWidth() / 2));
            context.beginPath();
            context.moveToPoint({from, y});
            context.addLineToPoint({to, y});
            context.strokePath();
            context.restoreGState();
        }
        const TKSize size = textSize(texts[i], font);
        double x = labelCenterX - size.width / 2;
        // "Before" puts the text flush with the right edge of the column and "after" with the left
        // edge; otherwise it is centred.
        if (labelStyle && labelStyle->horizontalAlignment() == QSAxisLabelAlignmentBefore) {
            x = labelCenterX + widest / 2 - size.width;
        } else if (labelStyle && labelStyle->horizontalAlignment() == QSAxisLabelAlignmentAfter) {
            x = labelCenterX - widest / 2;
        }
        double top = y - size.height / 2;
        if (labelStyle && labelStyle->verticalAlignment() == QSAxisLabelAlignmentBefore) {
            top = y - size.height;
        } else if (labelStyle && labelStyle->verticalAlignment() == QSAxisLabelAlignmentAfter) {
            top = y;
        }
        // Labels stay inside the plot's height.
        top = std::clamp(top, plot.origin.y, TKRectGetMaxY(plot) - size.height);
        context.drawText(texts[i], {x, top}, font, labelStyle ? labelStyle->textColor() : TKColor::grayColor());
    }
}

// Marks visible dates whose values lie above or below the value range with small triangles,
// collected into one path and filled together.
void QSGraphView::_drawOffScreenIndicators(TKGraphicsContext& context, const QSGraphSeries& series,
    const SeriesFrame& frame, const QSGraphSeriesRenderContext& renderContext) const
{
    if (!series.offScreenIndicatorColor() || !series._minYValue()) {
        return;
    }
    const TKRect plot = renderContext.plotRect;
    context.saveGState();
    context.setFillColor(series.offScreenIndicatorColor());
    context.beginPath();
    // Far to the left of any plot position, so the first point out of range gets its triangle.
    double lastAbove = -1e9;
    double lastBelow = -1e9;
    for (const auto& point : frame.points) {
        const double x = renderContext.xForDate(point.xValue);
        if (x < plot.origin.x || x > TKRectGetMaxX(plot)) {
            continue;
        }
        // A small triangle at the edge the data lie beyond, pointing at them.
        if (point.highestValue() > renderContext.maxYValue && x - lastAbove > 2 * kIndicatorSize) {
            // This triangle sits wholly above the plot, from 3 to 8 points over its top edge. The
            // lower one is drawn inside the plot, with its tip 3 points above the bottom edge.
            const double y = plot.origin.y - 3;
            context.moveToPoint({x - kIndicatorSize, y});
            context.addLineToPoint({x + kIndicatorSize, y});
            context.addLineToPoint({x, y - kIndicatorSize});
            context.closePath();
            lastAbove = x;
        }
        if (point.lowestValue() < renderContext.minYValue && x - lastBelow > 2 * kIndicatorSize) {
            const double y = TKRectGetMaxY(plot) - 3;
            context.moveToPoint({x - kIndicatorSize, y - kIndicatorSize});
            context.addLineToPoint({x + kIndicatorSize, y - kIndicatorSize});
            context.addLineToPoint({x, y});
            context.closePath();
            lastBelow = x;
        }
    }
    if (!context.isPathEmpty()) {
        context.fillPath();
    }
    context.restoreGState();
}

void QSGraphView::_drawFeathering(TKGraphicsContext& context, const TKRect& plot) const
{
    const TKColorRef background = backgroundColor() ? backgroundColor() : TKColor::whiteColor();
    // Fades from the background colour to the same colour at zero alpha, so only the opacity
    // changes and the data seem to dissolve into the background.
    const TKGradient gradient({background, background->colorWithAlphaComponent(0)});
    // Each fade starts opaque at the plot's edge and runs inwards, clipped to its own strip.
    auto feather = [&](TKPoint start, TKPoint end, const TKRect& rect) {
        context.saveGState();
        context.clipToRect(rect);
        context.drawLinearGradient(gradient, start, end);
        context.restoreGState();
    };
    const double minX = plot.origin.x, maxX = TKRectGetMaxX(plot), minY = plot.origin.y, maxY = TKRectGetMaxY(plot);
    if (_featheringOptions & QSGraphViewEdgeLeft) {
        feather({minX, minY}, {minX + kFeatherSize, minY}, TKRectMake(minX, minY, kFeatherSize, plot.size.height));
    }
    if (_featheringOptions & QSGraphViewEdgeRight) {
        feather({maxX, minY}, {maxX - kFeatherSize, minY},
            TKRectMake(maxX - kFeatherSize, minY, kFeatherSize, plot.size.height));
    }
    if (_featheringOptions & QSGraphViewEdgeTop) {
        feather(
            {minX, minY}, {minX, minY + kFeatherSize / 2}, TKRectMake(minX, minY, plot.size.width, kFeatherSize / 2));
    }
    if (_featheringOptions & QSGraphViewEdgeBottom) {
        feather({minX, maxY}, {minX, maxY - kFeatherSize / 2},
            TKRectMake(minX, maxY - kFeatherSize / 2, plot.size.width, kFeatherSize / 2));
    }
}
