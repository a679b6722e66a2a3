/*
 * Draws the data source's series into images away from the client queue and hands them back on it.
 * A request first runs on the client queue, where the data group is reloaded, the y range
 * adjusted, and the series, group and ranges copied. An operation then draws from those copies and
 * posts the images back. Request numbers decide which result is kept, so an older drawing can't
 * replace a newer one. The renderer is also the data group's own source and passes the group's
 * questions on to the client's data source.
 */
#include "KZChartRenderer.h"

#include "BSUUID.h"
#include "DQOperationQueue.h"
#include "DQQueue.h"
#include "TKGraphicsContext.h"

#include <cmath>

namespace {

// Turns NaN into an absent number, so that a range end is either usable or missing.
std::optional<double> numberUnlessNaN(double value)
{
    if (std::isnan(value)) {
        return std::nullopt;
    }
    return value;
}

TKEdgeInsets sumOfInsets(const TKEdgeInsets& a, const TKEdgeInsets& b)
{
    return {a.top + b.top, a.left + b.left, a.bottom + b.bottom, a.right + b.right};
}

} // namespace

std::shared_ptr<KZChartRenderer> KZChartRenderer::create(
    std::shared_ptr<DQQueue> clientQueue, std::weak_ptr<KZChartRendererDataSource> dataSource)
{
    auto renderer = std::make_shared<KZChartRenderer>(Passkey(), std::move(clientQueue), std::move(dataSource));
    // The group needs a shared pointer to the renderer, which doesn't exist yet inside the
    // constructor, so the two are joined here. From then on a reload of the group asks this
    // renderer for its sets and points.
    renderer->_dataGroup->setDataSource(std::static_pointer_cast<KZChartDataGroupDataSource>(renderer));
    return renderer;
}

KZChartRenderer::KZChartRenderer(
    Passkey, std::shared_ptr<DQQueue> clientQueue, std::weak_ptr<KZChartRendererDataSource> dataSource)
    : _renderQueue(DQQueue::createConcurrent("com.vornik.Zovida.KZChartRenderer-" + BSUUID().UUIDString()))
    , _operationQueue(DQOperationQueue::create())
    , _dataSource(std::move(dataSource))
    , _clientQueue(std::move(clientQueue))
    , _dataGroup(std::make_shared<KZChartDataGroup>())
{
}

KZChartRenderer::~KZChartRenderer() = default;

bool KZChartRenderer::dataForChartRendererIsFinishedLoading()
{
    auto source = dataSource();
    // Without a source the data counts as still loading.
    return source && source->dataForChartRendererIsFinishedLoading(*this);
}

// The queued step holds the renderer strongly, so a request that has been made still reaches the
// start of its drawing when the caller lets go of the renderer. The drawing itself holds it
// weakly.
void KZChartRenderer::renderChartWithSize(
    TKSize size, TKEdgeInsets renderInsets, double viewScale, bool shouldRenderFillSeparately, Completion completion)
{
    // Always later, also when already on the client queue, so that a request never draws from
    // the middle of its caller's work.
    _clientQueue->async([self = shared_from_this(), size, renderInsets, viewScale, shouldRenderFillSeparately,
                            completion = std::move(completion)]() mutable {
        self->_reloadData(size, renderInsets, viewScale, shouldRenderFillSeparately, std::move(completion));
    });
}

// The order matters: the y range is folded from the freshly loaded group, and the drawing step
// copies both the group and that range.
void KZChartRenderer::_reloadData(
    TKSize size, TKEdgeInsets renderInsets, double viewScale, bool shouldRenderFillSeparately, Completion completion)
{
    _dataGroup->reloadData();
    _nts_adjustMinMaxValues();
    _renderChartWithSize(size, renderInsets, viewScale, shouldRenderFillSeparately, std::move(completion));
}

void KZChartRenderer::_nts_adjustMinMaxValues()
{
    const auto groupMin = _dataGroup->minYValue();
    const auto groupMax = _dataGroup->maxYValue();
    // A group without numbers has no range, and the source isn't asked to adjust one.
    if (!groupMin || !groupMax) {
        _minYValue.reset();
        _maxYValue.reset();
        return;
    }
    // The group's own ends are the starting values, so they stand when there is no source or when
    // it leaves the outputs untouched.
    double minOut = *groupMin;
    double maxOut = *groupMax;
    int64_t precision = 0;
    if (auto source = dataSource()) {
        source->adjustChartBoundsWithMin(*groupMin, *groupMax, &minOut, &maxOut, &precision);
    }
    _minYValue = numberUnlessNaN(minOut);
    _maxYValue = numberUnlessNaN(maxOut);
    // Kept apart from the adjusted maximum: if the data tops out at 97 and the source raises the
    // bound to 100, this stays 97 while the range ends at 100.
    _maxYValueInData = numberUnlessNaN(*groupMax);
    _decimalPrecision = precision;
}

// The series are copied because preparing them stores sizes, ranges and data in them. Drawings
// under way at the same time would otherwise overwrite one another's state.
std::vector<KZChartSeriesRef> KZChartRenderer::_getChartSeries()
{
    std::vector<KZChartSeriesRef> copies;
    const uint64_t count = _getNumberOfSeries();
    copies.reserve(count);
    for (uint64_t index = 0; index < count; ++index) {
        if (auto series = _getSeriesAtIndex(index)) {
            copies.push_back(series->copyWithZone());
        }
    }
    return copies;
}

void KZChartRenderer::_renderChartWithSize(
    TKSize size, TKEdgeInsets renderInsets, double viewScale, bool shouldRenderFillSeparately, Completion completion)
{
    // Counts up by one per request, so a greater number means a later request; _handBack compares
    // them.
    const uint64_t requestNumber = ++_lastRequestNumber;
    // What the drawing needs from the renderer and its source is read from here on, before the
    // operation is queued, so that the drawing thread doesn't touch members that may change
    // meanwhile.
    auto group = _dataGroup->copyWithZone();
    const bool finishedLoading = dataForChartRendererIsFinishedLoading();
    auto series = _getChartSeries();
    const auto minX = _minXValue;
    const auto maxX = _maxXValue;
    const auto minY = _minYValue;
    const auto maxY = _maxYValue;
    const TKEdgeInsets chartInsets = _chartInsets;

    // The operation holds the renderer weakly: a renderer must never end on a drawing thread,
    // inside its own operation queue.
    _operationQueue->addOperation(
        [weakSelf = weak_from_this(), clientQueue = _clientQueue, requestNumber, group = std::move(group),
            finishedLoading, series = std::move(series), minX, maxX, minY, maxY, chartInsets, size, renderInsets,
            viewScale, shouldRenderFillSeparately, completion = std::move(completion)]() {
            TKImageRef chartImage;
            TKImageRef fillImage;
            TKImageRef secondaryFillImage;
            // An empty size or an empty group skips the drawing, and the images go back as null.
            if (size.width > 0 && size.height > 0 && !group->isEmpty()) {
                // Done once for the request, before any drawing: up to three images are made from
                // the same prepared series. The caller's insets and the chart's own add up, so 3
                // and 10 at the top keep 13 clear.
                _prepareSeriesForDrawing(
                    series, size, minX, maxX, minY, maxY, sumOfInsets(renderInsets, chartInsets), *group);
                if (!shouldRenderFillSeparately) {
                    chartImage = TKGraphicsImageWithSize(size, false, viewScale, [&](TKGraphicsContext& context) {
                        // Both fills are drawn for all series before the first line, so no series'
                        // fill covers another's line.
                        _drawSeriesFill(series, context);
                        _drawSeriesSecondaryFill(series, context);
                        _drawSeries(series, context);
                    });
                } else {
                    // The three images share one size and scale, so they line up when laid over
                    // one another.
                    chartImage = TKGraphicsImageWithSize(
                        size, false, viewScale, [&](TKGraphicsContext& context) { _drawSeries(series, context); });
                    fillImage = TKGraphicsImageWithSize(
                        size, false, viewScale, [&](TKGraphicsContext& context) { _drawSeriesFill(series, context); });
                    secondaryFillImage = TKGraphicsImageWithSize(size, false, viewScale,
                        [&](TKGraphicsContext& context) { _drawSeriesSecondaryFill(series, context); });
                }
            }
            // Where the images hold pixels (what their blends are kept to) is found here, off the
            // client queue, rather than at their first drawing.
            for (const auto* image : {&chartImage, &fillImage, &secondaryFillImage}) {
                if (*image) (void)(*image)->_contentRects();
            }
            // State 2 means that the group has an average to show, 3 that it has none.
            const int64_t dataState = group->averageYValue() ? 2 : 3;
            // The queue was captured by itself, so the result gets back to it even when the
            // renderer has ended in the meantime.
            clientQueue->async([weakSelf, requestNumber, chartImage, fillImage, secondaryFillImage, finishedLoading,
                                   dataState, completion]() {
                if (auto self = weakSelf.lock()) {
                    self->_handBack(requestNumber, chartImage, fillImage, secondaryFillImage, finishedLoading,
                        dataState, completion);
                } else if (completion) {
                    // With the renderer gone there are no shown images to answer with, so the
                    // caller gets those of its own request.
                    completion(chartImage, fillImage, secondaryFillImage, finishedLoading);
                }
            });
        });
}

void KZChartRenderer::_handBack(uint64_t requestNumber, TKImageRef chartImage, TKImageRef fillImage,
    TKImageRef secondaryFillImage, bool finishedLoadingData, int64_t dataState, const Completion& completion)
{
    // If request 2 comes back before request 1, its images are stored; request 1 then fails the
    // test, as 1 isn't greater than 2, and changes nothing.
    if (requestNumber > _shownRequestNumber) {
        _shownRequestNumber = requestNumber;
        _chartImage = std::move(chartImage);
        _chartFillImage = std::move(fillImage);
        _chartSecondaryFillImage = std::move(secondaryFillImage);
        _finishedLoadingData = finishedLoadingData;
        _dataState = dataState;
    }
    // A drawing overtaken by a newer one hands back what is shown instead of its stale images.
    if (completion) {
        // Called for overtaken requests too, so a caller waiting for an answer gets one.
        completion(_chartImage, _chartFillImage, _chartSecondaryFillImage, _finishedLoadingData);
    }
}

void KZChartRenderer::_prepareSeriesForDrawing(const std::vector<KZChartSeriesRef>& series, TKSize chartSize,
    std::optional<BSDate> minXValue, std::optional<BSDate> maxXValue, std::optional<double> minYValue,
    std::optional<double> maxYValue, TKEdgeInsets insets, const KZChartDataGroup& dataGroup)
{
    for (std::size_t index = 0; index < series.size(); ++index) {
        series[index]->prepareForRenderingWithSize(
            chartSize, minXValue, maxXValue, minYValue, maxYValue, insets, dataGroup.dataSetAtIndex(index));
    }
}

void KZChartRenderer::_drawSeries(const std::vector<KZChartSeriesRef>& series, TKGraphicsContext& context)
{
    for (const auto& each : series) {
        each->renderChartInContext(context);
    }
}

void KZChartRenderer::_drawSeriesFill(const std::vector<KZChartSeriesRef>& series, TKGraphicsContext& context)
{
    for (const auto& each : series) {
        each->renderFillInContext(context);
    }
}

void KZChartRenderer::_drawSeriesSecondaryFill(const std::vector<KZChartSeriesRef>& series, TKGraphicsContext& context)
{
    for (const auto& each : series) {
        each->renderSecondaryFillInContext(context);
    }
}

// Forgets the images and also the drawings under way. Marking the last number given out as shown
// turns those away: after request 5, a late result 5 fails 5 > 5, while request 6 gets through.
void KZChartRenderer::_clearCachedImages()
{
    _chartImage.reset();
    _chartFillImage.reset();
    _chartSecondaryFillImage.reset();
    _finishedLoadingData = false;
    _shownRequestNumber = _lastRequestNumber;
}

bool KZChartRenderer::shouldInvertAxis()
{
    if (_getNumberOfSeries() == 0) {
        return false;
    }
    // The first series decides the direction for the whole chart; with no series the axis isn't
    // inverted.
    auto first = _getSeriesAtIndex(0);
    return first && first->shouldInvertAxis();
}

std::shared_ptr<const QSDataUnit> KZChartRenderer::dataUnit()
{
    auto source = dataSource();
    return source ? source->dataUnit() : nullptr;
}

std::shared_ptr<QSUnitController> KZChartRenderer::unitController()
{
    auto source = dataSource();
    return source ? source->unitController() : nullptr;
}

uint64_t KZChartRenderer::numberOfDataSetsInGroup(const KZChartDataGroup&) { return _getNumberOfSeries(); }

uint64_t KZChartRenderer::numberOfPointsInSetAtIndex(const KZChartDataGroup&, uint64_t setIndex)
{
    return _getNumberOfDataPointsForSeriesAtIndex(setIndex);
}

// The group names the set first and the point second, while the data source takes the point first,
// so the two indexes change places in the call.
KZChartPointRef KZChartRenderer::pointForSetAtIndex(const KZChartDataGroup&, uint64_t setIndex, uint64_t pointIndex)
{
    return _getDataPointAtIndex(pointIndex, setIndex);
}

// A source that has gone counts as one without series, which leaves nothing to copy or to load.
uint64_t KZChartRenderer::_getNumberOfSeries()
{
    auto source = dataSource();
    return source ? source->numberOfSeriesInChartRenderer(*this) : 0;
}

KZChartSeriesRef KZChartRenderer::_getSeriesAtIndex(uint64_t index)
{
    auto source = dataSource();
    return source ? source->seriesAtIndex(*this, index) : nullptr;
}

uint64_t KZChartRenderer::_getNumberOfDataPointsForSeriesAtIndex(uint64_t index)
{
    auto source = dataSource();
    return source ? source->numberOfDataPointsForSeriesAtIndex(*this, index) : 0;
}

KZChartPointRef KZChartRenderer::_getDataPointAtIndex(uint64_t pointIndex, uint64_t seriesIndex)
{
    auto source = dataSource();
    return source ? source->dataPointAtIndex(*this, pointIndex, seriesIndex) : nullptr;
}
