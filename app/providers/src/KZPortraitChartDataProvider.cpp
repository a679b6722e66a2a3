/*
 * Supplies the common part of the portrait charts: fetch operations for health queries, cached
 * points, series and secondary value, and the answers a chart renderer asks for. A new value or
 * unit preference rebuilds the points at once and drops the secondary value, which is derived from
 * them and built on its next read. Series are built on first use from the data unit's charting
 * rules and then kept. The arrays of points and the series are matched by index.
 */
#include "KZPortraitChartDataProvider.h"

#include "BSStringWithFormat.h"
#include "KZBarSeries.h"
#include "KZCategoryValues.h"
#include "KZCenteredHorizontalLineSeries.h"
#include "KZControllerManager.h"
#include "KZDailySleepSeries.h"
#include "KZFormatting.h"
#include "KZGenericDataProviderSecondaryValue.h"
#include "KZGradientObject.h"
#include "KZLineSeries.h"
#include "KZMinMaxSeries.h"
#include "KZShellBundle.h"
#include "KZStackedDotSeries.h"
#include "KZStackedHorizontalLineSeries.h"
#include "QSAdditions.h"
#include "QSDataUnitChartingRules.h"
#include "QSFetchOperation.h"
#include "QSFormatting.h"
#include "QSUnitController.h"
#include "TKColor.h"
#include "TKFont.h"
#include "_KZPortraitChartDataProviderMinMaxSecondaryValue.h"

namespace {
TKColorRef halfWhite() { return TKColor::colorWithWhite(1, 0.5); }
} // namespace

// Creates the operation before its queries, because their handlers must report back to it. The
// makeQueries function is called once, during this call, and isn't stored, so callers may capture
// a raw this in it.
std::shared_ptr<QSFetchOperation> KZHealthQueryFetchOperation(
    const std::shared_ptr<KZControllerManager>& controllerManager, QSFetchOperation::Completion completion,
    const std::function<std::vector<std::shared_ptr<QSQuery>>(const KZFetchResultReport&)>& makeQueries)
{
    auto operation
        = std::make_shared<QSHealthQueryFetchOperation>(controllerManager->healthStore(), std::move(completion));
    // The operation holds the queries and they hold the report function, so a strong pointer here
    // would form a cycle that keeps them all alive. A report that arrives after the operation is
    // gone is dropped.
    std::weak_ptr<QSHealthQueryFetchOperation> weakOperation = operation;
    operation->setQueries(makeQueries([weakOperation](const std::any& result, const BSErrorRef& error) {
        if (auto strong = weakOperation.lock()) strong->completedWithResults(result, error);
    }));
    return operation;
}

const std::vector<KZChartSeriesRef>& KZPortraitChartDataProvider::chartSeries()
{
    // The optional separates not built from built but empty, so a style without series isn't
    // generated again on each call.
    if (!_chartSeries) _chartSeries = generateChartSeries();
    return *_chartSeries;
}

void KZPortraitChartDataProvider::didUpdateValue() { _regenerateChartPoints(); }

// The points are rebuilt before the base class runs, so that whatever it triggers finds them in
// the new unit.
void KZPortraitChartDataProvider::unitPreferencesDidUpdate()
{
    _regenerateChartPoints();
    KZPortraitDataProvider::unitPreferencesDidUpdate();
}

// Each change of points must go through here: the secondary value is computed from them and would
// otherwise keep showing the old range or average.
void KZPortraitChartDataProvider::_regenerateChartPoints()
{
    _chartPoints = generateChartPoints();
    _secondaryValue = nullptr;
}

// Null stands for not built. When the type calls for no secondary value, the generator returns
// null and is simply asked again on the next read.
KZDataProviderValueRef KZPortraitChartDataProvider::secondaryValue()
{
    if (!_secondaryValue) _secondaryValue = generateSecondaryValue();
    return _secondaryValue;
}

KZDataProviderValueRef KZPortraitChartDataProvider::generateSecondaryValue()
{
    switch (_secondaryValueType) {
    case KZSecondaryValueTypeMinMax: return _minMaxSecondaryValue();
    case KZSecondaryValueTypeAverage: return _averageSecondaryValue();
    default: return nullptr;
    }
}

// Missing points give a value with a default range instead of null, so the caller still has an
// object to format.
KZDataProviderValueRef KZPortraitChartDataProvider::_minMaxSecondaryValue() const
{
    auto value = std::make_shared<_KZPortraitChartDataProviderMinMaxSecondaryValue>();
    value->setMinMaxValueRange(_overallMinMaxRange().value_or(QSValueRange<double>()));
    return value;
}

KZDataProviderValueRef KZPortraitChartDataProvider::_averageSecondaryValue()
{
    auto value = std::make_shared<KZGenericDataProviderSecondaryValue>(generateAverageValue());
    value->setFormatString(averageSecondaryValueFormatString());
    return value;
}

// Merges the ranges of all arrays, so arrays spanning 110 to 130 and 70 to 85 give 70 to 130. It
// starts from the first array, which is why an empty list has to return early.
std::optional<QSValueRange<double>> KZPortraitChartDataProvider::_overallMinMaxRange() const
{
    if (!_chartPoints || _chartPoints->empty()) return std::nullopt;
    QSValueRange<double> range = minMaxRangeForChartPoints(_chartPoints->front());
    for (size_t i = 1; i < _chartPoints->size(); ++i) {
        range = range.unionRange(minMaxRangeForChartPoints((*_chartPoints)[i]));
    }
    return range;
}

// Null points are skipped and both bounds start absent, so an array without usable points gives a
// range without bounds instead of one that contains zero. Points spanning 60 to 80 and 55 to 70
// give 55 to 80.
QSValueRange<double> KZPortraitChartDataProvider::minMaxRangeForChartPoints(const KZChartPointArray& points)
{
    std::optional<double> minimum;
    std::optional<double> maximum;
    for (const auto& point : points) {
        if (!point) continue;
        minimum = QSUIObjectMin(minimum, point->minYValue());
        maximum = QSUIObjectMax(maximum, point->maxYValue());
    }
    return QSValueRange<double>(minimum, maximum);
}

// Averages over the points of all arrays together, not over the arrays' averages: 60 and 80 in one
// array and 100 in another give 240 / 3 = 80, not 85.
std::optional<double> KZPortraitChartDataProvider::generateAverageValue()
{
    if (!_chartPoints) return std::nullopt;
    double sum = 0;
    int64_t count = 0;
    for (const auto& points : *_chartPoints) {
        for (const auto& point : points) {
            if (!point) continue;
            // A point without a value counts as zero, as a number read from nothing would.
            sum += point->averageYValue().value_or(0);
            ++count;
        }
    }
    // Arrays that hold no points give no average, which also avoids dividing zero by zero.
    if (count == 0) return std::nullopt;
    return sum / static_cast<double>(count);
}

bool KZPortraitChartDataProvider::dataForChartRendererIsFinishedLoading(const KZChartRenderer&)
{
    return hasLoadedData();
}

uint64_t KZPortraitChartDataProvider::numberOfSeriesInChartRenderer(const KZChartRenderer&)
{
    // A style without series never reports more arrays than there are series to draw them.
    const uint64_t arrays = _chartPoints ? _chartPoints->size() : 0;
    // Two arrays with a single series report 1, so the renderer isn't led to ask for a series that
    // seriesAtIndex would answer with null.
    return std::min<uint64_t>(arrays, chartSeries().size());
}

KZChartSeriesRef KZPortraitChartDataProvider::seriesAtIndex(const KZChartRenderer&, uint64_t index)
{
    const auto& series = chartSeries();
    return index < series.size() ? series[index] : nullptr;
}

uint64_t KZPortraitChartDataProvider::numberOfDataPointsForSeriesAtIndex(const KZChartRenderer&, uint64_t index)
{
    if (!_chartPoints || index >= _chartPoints->size()) return 0;
    return (*_chartPoints)[index].size();
}

// The point index comes before the series index, the reverse of how the arrays are nested. Either
// one out of range gives null.
KZChartPointRef KZPortraitChartDataProvider::dataPointAtIndex(
    const KZChartRenderer&, uint64_t pointIndex, uint64_t seriesIndex)
{
    if (!_chartPoints || seriesIndex >= _chartPoints->size()) return nullptr;
    const auto& points = (*_chartPoints)[seriesIndex];
    return pointIndex < points.size() ? points[pointIndex] : nullptr;
}

// The charting rules work in the scale of the axis labels, so the bounds are multiplied on the way
// in and divided on the way out. With a scale of 100, bounds 0.92 and 0.99 go in as 92 and 99; if
// the rules widen them to 90 and 100, the caller gets 0.9 and 1. An early return leaves the
// outputs untouched, so the caller must set them beforehand.
void KZPortraitChartDataProvider::adjustChartBoundsWithMin(
    double min, double max, double* minOut, double* maxOut, int64_t* decimalPrecision)
{
    auto controller = unitController();
    const auto& unit = KZPortraitDataProvider::dataUnit();
    if (!controller || !unit || !unit->chartingRules()) return;
    const auto preferred = controller->unitForDataUnit(unit);
    if (!preferred) return;
    double scale = controller->scaleFactorForYAxisLabeling(unit);
    // A zero scale would wipe out both bounds and then divide by zero, so it is treated as no
    // scaling.
    if (scale == 0) scale = 1;
    // Preset to the scaled inputs, so rules that leave a bound alone hand back the caller's own
    // value.
    double lower = min * scale;
    double upper = max * scale;
    unit->chartingRules()->adjustedBoundsForPortraitChartWithMin(
        min * scale, max * scale, &lower, &upper, decimalPrecision, *preferred, _timeScope);
    if (minOut) *minOut = lower / scale;
    if (maxOut) *maxOut = upper / scale;
}

std::shared_ptr<QSUnitController> KZPortraitChartDataProvider::unitController()
{
    auto manager = controllerManager();
    return manager ? manager->unitController() : nullptr;
}

// Picks the series by the charting style of the current time scope. The check for unit and rules
// belongs here because the generators below dereference both without testing. An empty list makes
// numberOfSeriesInChartRenderer report 0, so nothing is drawn.
std::vector<KZChartSeriesRef> KZPortraitChartDataProvider::generateChartSeries()
{
    const auto& unit = KZPortraitDataProvider::dataUnit();
    if (!unit || !unit->chartingRules()) return {};
    switch (unit->chartingRules()->chartStyleForTimeScope(_timeScope)) {
    case KZChartStyleLine: return {_generateLineSeriesWithLine(true)};
    case KZChartStyleScatter: return {_generateLineSeriesWithLine(false)};
    case KZChartStyleMinMax: return {_generateMinMaxSeries()};
    case KZChartStyleBar: return {_generateBarSeries()};
    case KZChartStyleHorizontalTimePeriod:
    case KZChartStyleHorizontalLine: return {_generateCenteredHorizontalLineSeries()};
    case KZChartStyleStacked: return {_generateStackedSeries()};
    case KZChartStyleDailySleep: return {_generateDailySleepSeries()};
    default: return {};
    }
}

// Serves both the line and the scatter style. Without a line the line colour and the main fill are
// left unset, while point size, marker and the secondary gradient are the same for both.
std::shared_ptr<KZLineSeries> KZPortraitChartDataProvider::_generateLineSeriesWithLine(bool withLine) const
{
    const auto& rules = KZPortraitDataProvider::dataUnit()->chartingRules();
    auto series = std::make_shared<KZLineSeries>();
    series->setLineWidth(1);
    series->setWaveForm(KZLineSeriesWaveFormSawTooth);
    series->setSecondaryFillGradient(
        KZGradientObject::gradientWithTopColor(TKColor::blackColor(), TKColor::colorWithWhite(0, 0)));
    series->setPointRadius(rules->chartPointRadiusForTimeScope(_timeScope));
    series->setPointLineWidth(rules->chartPointLineWidthForTimeScope(_timeScope));
    series->setPointStyle(_pointMarkerStyle());
    if (withLine) {
        series->setLineColor(TKColor::whiteColor());
        series->setFillGradient(
            KZGradientObject::gradientWithTopColor(TKColor::colorWithWhite(1, 0.8), TKColor::colorWithWhite(1, 0)));
    }
    return series;
}

KZChartSeriesRef KZPortraitChartDataProvider::_generateMinMaxSeries() const
{
    const auto& rules = KZPortraitDataProvider::dataUnit()->chartingRules();
    auto series = std::make_shared<KZMinMaxSeries>();
    series->setMinPointStyle(_pointMarkerStyle());
    series->setMaxPointStyle(_pointMarkerStyle());
    series->setPointRadius(rules->chartPointRadiusForTimeScope(_timeScope));
    series->setPointLineWidth(rules->chartPointLineWidthForTimeScope(_timeScope));
    series->setFillColor(halfWhite());
    return series;
}

KZChartSeriesRef KZPortraitChartDataProvider::_generateBarSeries() const
{
    auto series = std::make_shared<KZBarSeries>();
    series->setBarWidth(5);
    series->setLineCapStyle(TKLineCapRound);
    series->setFillColor(halfWhite());
    series->setBottomPadding(8);
    return series;
}

KZChartSeriesRef KZPortraitChartDataProvider::_generateCenteredHorizontalLineSeries() const
{
    auto series = std::make_shared<KZCenteredHorizontalLineSeries>();
    series->setFillColor(halfWhite());
    series->setAccentColor(TKColor::whiteColor());
    series->setLineWidth(5);
    return series;
}

// The value order and the labels both come from the data unit, so they describe the same
// enumerated values. A unit without labels gets an empty map.
KZChartSeriesRef KZPortraitChartDataProvider::_generateStackedSeries() const
{
    const auto& unit = *KZPortraitDataProvider::dataUnit();
    auto series = std::make_shared<KZStackedHorizontalLineSeries>();
    series->setFillColor(halfWhite());
    series->setLineWidth(5);
    series->setLabelFont(TKFont::systemFontOfSize(10));
    series->setLabelColor(TKColor::whiteColor());
    series->setEnumeratedValueOrder(kz_valueOrderForStackedCharts(unit));
    series->setValueLabels(kz_enumeratedValueLabels(unit).value_or(std::map<int64_t, std::string>()));
    return series;
}

KZChartSeriesRef KZPortraitChartDataProvider::_generateDailySleepSeries() const
{
    auto series = std::make_shared<KZDailySleepSeries>();
    series->setBarWidth(5);
    series->setLineCapStyle(TKLineCapRound);
    series->setFillColor(halfWhite());
    return series;
}

KZChartSeriesRef KZPortraitChartDataProvider::_generateStackedDotSeries() const
{
    const auto& unit = *KZPortraitDataProvider::dataUnit();
    const auto& rules = unit.chartingRules();
    auto series = std::make_shared<KZStackedDotSeries>();
    series->setLabelFont(TKFont::systemFontOfSize(10));
    series->setLabelColor(TKColor::whiteColor());
    series->setPointColor(TKColor::whiteColor());
    series->setPointRadius(rules->chartPointRadiusForTimeScope(_timeScope));
    series->setPointLineWidth(rules->chartPointLineWidthForTimeScope(_timeScope));
    series->setPointStyle(_pointMarkerStyle());
    series->setEnumeratedValueOrder(kz_valueOrderForStackedCharts(unit));
    series->setValueLabels(kz_enumeratedValueLabels(unit).value_or(std::map<int64_t, std::string>()));
    return series;
}

// Shows both bounds even when they are equal, unlike the blood pressure text, which shrinks them
// to one number. The fonts are not used.
TKAttributedString _KZPortraitChartDataProviderMinMaxSecondaryValue::attributedStringWithDataUnit(
    const QSDataUnitRef& dataUnit, const std::shared_ptr<const QSUnitController>& unitController, const TKFontRef&,
    const TKFontRef&) const
{
    // Two cases fall back to the no data text: the bound is absent, or it can't be formatted.
    auto text = [&](const std::optional<double>& value) {
        return value ? KZStringForValue(*value, dataUnit, unitController, false, nullptr).value_or(KZNoDataString())
                     : KZNoDataString();
    };
    // The text is looked up first and filled in afterwards, so each translation has to keep the %@
    // placeholder for the number to appear.
    return QSUIJoinAttributedStringsForLocale({
        KZAttributedStringForString(
            BSStringWithFormat(KZLocalizedString("MIN_LONG %@"), text(_minMaxValueRange.minValue()))),
        qs_attributedStringForSpacing(6),
        KZAttributedStringForString(
            BSStringWithFormat(KZLocalizedString("MAX_LONG %@"), text(_minMaxValueRange.maxValue()))),
    });
}
