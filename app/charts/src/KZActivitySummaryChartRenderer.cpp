/*
 * Draws three stacked rows of gradient bars (active energy, exercise, stand hours) into one image.
 * A render call reads the data source, loads one data group per row through the callbacks at the
 * end, and queues an operation that draws from copies of the groups. The image then goes to the
 * client queue, where request numbers decide whether it replaces the cached one.
 */
#include "KZActivitySummaryChartRenderer.h"

#include "DQOperationQueue.h"
#include "DQQueue.h"
#include "KZBarSeries.h"
#include "KZChartFillStyle.h"
#include "QSMetricColors.h"
#include "TKGradient.h"
#include "TKGraphicsContext.h"
#include "TKScreen.h"

namespace {
// The framework's gradient fill: the light colour at the top, the dark one at the bottom.
class QSGradientFillStyle final : public KZChartFillStyle {
public:
    QSGradientFillStyle(TKColorRef firstColor, TKColorRef secondColor)
        : _gradient(TKGradient::gradientWithColors({std::move(firstColor), std::move(secondColor)}))
    {
    }
    // The gradient spans exactly the requested height, so the two end colours are reached at any
    // bar height. It runs straight down, which makes all columns alike and lets a narrow image do.
    [[nodiscard]] TKImageRef fillImageWithHeight(double height) const override
    {
        constexpr double width = 8;
        return TKGraphicsImageWithSize(
            TKSizeMake(width, height), false, TKScreen::mainScreen()->scale(), [&](TKGraphicsContext& context) {
                context.drawLinearGradient(*_gradient, TKPointMake(0, 0), TKPointMake(0, height));
            });
    }

private:
    std::shared_ptr<TKGradient> _gradient;
};

// What one row takes into the drawing operation, so that the operation need not read the
// renderer's members.
struct KZActivityRow {
    KZChartDataGroupRef group;
    QSMetricColorsRef colors;
};
} // namespace

// The renderer has to be owned by a shared_ptr, because shared_from_this() and weak_from_this()
// are used below.
std::shared_ptr<KZActivitySummaryChartRenderer> KZActivitySummaryChartRenderer::create(
    std::shared_ptr<DQQueue> clientQueue, std::weak_ptr<KZActivitySummaryChartRendererDataSource> dataSource)
{
    return std::make_shared<KZActivitySummaryChartRenderer>(Passkey(), std::move(clientQueue), std::move(dataSource));
}

KZActivitySummaryChartRenderer::KZActivitySummaryChartRenderer(
    Passkey, std::shared_ptr<DQQueue> clientQueue, std::weak_ptr<KZActivitySummaryChartRendererDataSource> dataSource)
    : _operationQueue(DQOperationQueue::create())
    , _dataSource(std::move(dataSource))
    , _clientQueue(std::move(clientQueue))
{
}

KZActivitySummaryChartRenderer::~KZActivitySummaryChartRenderer() = default;

KZChartDataGroupRef KZActivitySummaryChartRenderer::_newGroup()
{
    auto group = std::make_shared<KZChartDataGroup>();
    group->setDataSource(std::static_pointer_cast<KZChartDataGroupDataSource>(shared_from_this()));
    return group;
}

void KZActivitySummaryChartRenderer::renderChartWithSize(
    TKSize size, double segmentTopPadding, double segmentBottomInset, double viewScale, Completion completion)
{
    auto source = dataSource();
    // Without a data source the list is empty, which leads into the early return below, so
    // `source` can be used unchecked after it.
    _activitySummaryChartPoints = source ? source->activitySummaryChartPointsForRenderer(*this)
                                         : std::vector<std::shared_ptr<KZActivitySummaryChartPointSet>>();
    const bool loading = source && source->activitySummaryDataSourceIsLoadingForRenderer(*this);
    // Completion gets no image here, and its second argument is false only while the source is
    // loading, which tells "not yet" from "nothing to draw". No request number is taken and the
    // cached image stays, so a drawing already under way can still be kept.
    if (size.width <= 0 || size.height <= 0 || _activitySummaryChartPoints.empty() || loading) {
        _clientQueue->async([completion = std::move(completion), loading] {
            if (completion) completion(nullptr, !loading);
        });
        return;
    }
    const double rowHeight = TKRoundToScale(size.height / 3, TKScreen::mainScreen()->scale());
    _activeEnergyDataGroup = _newGroup();
    _exerciseDataGroup = _newGroup();
    _standHourDataGroup = _newGroup();
    // Reloaded once all three are in place: the callbacks tell the rows apart by their group.
    for (const auto& group : {_activeEnergyDataGroup, _exerciseDataGroup, _standHourDataGroup}) group->reloadData();
    _maxMoveValue = _activeEnergyDataGroup->maxYValue();
    _maxExerciseValue = _exerciseDataGroup->maxYValue();
    _maxStandValue = _standHourDataGroup->maxYValue();
    // Left empty, in line with the missing lower bound the bars are prepared with below.
    _minMoveValue.reset();
    _minExerciseValue.reset();
    _minStandValue.reset();
    _dataGroupLoaded = true;

    // Numbered in the order of the calls, not of the finished drawings, so that _handBack can tell
    // which image is newer.
    const uint64_t requestNumber = ++_lastRequestNumber;
    // Copied after loading, so the operation shares no group object with the members, which the
    // next render call replaces.
    std::vector<KZActivityRow> rows{{_activeEnergyDataGroup->copyWithZone(), QSMetricColors::energyColors()},
        {_exerciseDataGroup->copyWithZone(), QSMetricColors::briskColors()},
        {_standHourDataGroup->copyWithZone(), QSMetricColors::sedentaryColors()}};
    const int64_t timeScope = source->activitySummaryTimeScopeForRenderer(*this);
    // The operation holds the renderer weakly, so that it never ends on a drawing thread.
    _operationQueue->addOperation(
        [weakSelf = weak_from_this(), clientQueue = _clientQueue, requestNumber, rows = std::move(rows),
            minX = _minXValue, maxX = _maxXValue, timeScope, size, segmentTopPadding, segmentBottomInset, viewScale,
            insets = _chartInsets, rowHeight, completion = std::move(completion)] {
            std::vector<std::shared_ptr<KZBarSeries>> ordered;
            for (size_t r = 0; r < rows.size(); ++r) {
                const auto& row = rows[r];
                auto fill = std::make_shared<QSGradientFillStyle>(
                    row.colors->gradientLightColor(), row.colors->gradientDarkColor());
                auto makeSeries = [&](double alpha, uint64_t setIndex) {
                    auto series = std::make_shared<KZBarSeries>();
                    series->setFillStyle(fill);
                    series->setFillAlpha(alpha);
                    series->setBarWidth(5);
                    // Each series is prepared in a box one row high, and this moves it to its own
                    // row: with an inset of 4 and rows of 30, the three adjustments are 4, -26 and
                    // -56.
                    series->setBaselineAdjustment(segmentBottomInset - static_cast<double>(r) * rowHeight);
                    // Goal and value bars of a row get the same upper bound, so their heights
                    // compare, while each row has a scale of its own.
                    series->prepareForRenderingWithSize(TKSizeMake(size.width, rowHeight), minX, maxX, std::nullopt,
                        row.group->maxYValue(), TKEdgeInsetsMake(segmentTopPadding, insets.left, 0, insets.right),
                        row.group->dataSetAtIndex(setIndex));
                    return series;
                };
                // The goals go in first at reduced alpha, so the value bars are painted over them.
                // Time scope 0 leaves the goals out and gives three series instead of six.
                if (timeScope != 0) ordered.push_back(makeSeries(0.4, 1));
                ordered.push_back(makeSeries(1, 0));
            }
            TKImageRef image = TKGraphicsImageWithSize(size, false, viewScale, [&](TKGraphicsContext& context) {
                for (const auto& series : ordered) series->renderFillInContext(context);
            });
            clientQueue->async([weakSelf, requestNumber, image, completion] {
                // If the renderer is gone by now, the caller still gets the image, but nothing is
                // cached.
                if (auto self = weakSelf.lock()) {
                    self->_handBack(requestNumber, image, completion);
                } else if (completion) {
                    completion(image, true);
                }
            });
        });
}

// If request 2 finishes before request 1, image 2 is cached and the shown number becomes 2.
// Request 1 then fails the comparison, and its completion receives image 2.
void KZActivitySummaryChartRenderer::_handBack(uint64_t requestNumber, TKImageRef image, const Completion& completion)
{
    if (requestNumber > _shownRequestNumber) {
        _shownRequestNumber = requestNumber;
        _cachedImage = std::move(image);
    }
    // A drawing overtaken by a newer one hands back what is shown instead of its stale image.
    if (completion) completion(_cachedImage, true);
}

// An image set from outside counts as newer than every request numbered so far. After three
// requests, drawing 3 arriving late no longer replaces it, but drawing 4 will.
void KZActivitySummaryChartRenderer::setCachedImage(TKImageRef image)
{
    _cachedImage = std::move(image);
    _shownRequestNumber = _lastRequestNumber;
}

// Set 0 holds the measured values and set 1 the goals.
uint64_t KZActivitySummaryChartRenderer::numberOfDataSetsInGroup(const KZChartDataGroup&) { return 2; }

uint64_t KZActivitySummaryChartRenderer::numberOfPointsInSetAtIndex(const KZChartDataGroup&, uint64_t)
{
    return _activitySummaryChartPoints.size();
}

// Rows are told apart by the group's address, and a group that is neither of the first two is
// answered as stand hours. A copied group would match neither, so groups are loaded before they
// are copied. An index past the end or an empty entry gives a null point.
KZChartPointRef KZActivitySummaryChartRenderer::pointForSetAtIndex(
    const KZChartDataGroup& group, uint64_t setIndex, uint64_t pointIndex)
{
    if (pointIndex >= _activitySummaryChartPoints.size() || !_activitySummaryChartPoints[pointIndex]) return nullptr;
    const auto& set = *_activitySummaryChartPoints[pointIndex];
    const bool goal = setIndex == 1;
    if (&group == _activeEnergyDataGroup.get())
        return goal ? set.activeEnergyGoalChartPoint() : set.activeEnergyBurnedChartPoint();
    if (&group == _exerciseDataGroup.get())
        return goal ? set.exerciseTimeGoalChartPoint() : set.exerciseTimeChartPoint();
    return goal ? set.standHoursGoalChartPoint() : set.standHoursChartPoint();
}
