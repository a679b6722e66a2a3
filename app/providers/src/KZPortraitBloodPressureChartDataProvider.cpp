/*
 * Charts blood pressure from two statistics queries, one systolic and one diastolic, that each
 * deliver the minimum and maximum per interval. Both halves are joined on the main queue into one
 * Statistics value, which becomes two arrays of points, and those in turn give the two ranges of
 * the secondary text. Systolic first and diastolic second is the order shared by points, series,
 * ranges and text, so it has to change everywhere or nowhere.
 */
#include "KZPortraitBloodPressureChartDataProvider.h"

#include "DQQueue.h"
#include "KZChartPointDictionary.h"
#include "KZChartSeriesPointMarker.h"
#include "KZControllerManager.h"
#include "KZFormatting.h"
#include "KZMinMaxSeries.h"
#include "KZPortraitStatisticsChartDataProvider.h"
#include "KZShellBundle.h"
#include "QSAdditions.h"
#include "QSDataUnitChartingRules.h"
#include "QSDateCache.h"
#include "QSFormatting.h"
#include "QSStatisticsCollectionQuery.h"
#include "QSUnitController.h"
#include "TKColor.h"
#include "TKView.h"
#include "_KZPortraitBloodPressureDataProviderSecondaryValue.h"
#include "_QSQueryUtilities.h"
#include "_QSTaskCompletionCounter.h"

namespace {
// The two halves of one fetch, joined on the main queue.
struct KZBloodPressureFetchState {
    std::optional<QSStatisticsCollection> systolic;
    std::optional<QSStatisticsCollection> diastolic;
    // Once set, it makes the joined result a failure even if the other half arrived.
    BSErrorRef error;
};
} // namespace

// Statistics is stored in the std::any by its exact type, and generateChartPoints casts back to
// that same type. Reporting a different type here would leave the chart without points.
std::shared_ptr<QSFetchOperation> KZPortraitBloodPressureChartDataProvider::fetchOperationWithCompletion(
    FetchCompletion completion)
{
    return KZHealthQueryFetchOperation(
        controllerManager(), std::move(completion), [this](const KZFetchResultReport& report) {
            return _queriesWithCompletion(
                [report](const std::optional<Statistics>& statistics, const BSErrorRef& error) {
                    report(statistics ? std::any(*statistics) : std::any(), error);
                });
        });
}

// Builds both queries over the same predicate and interval, so their results cover the same period
// in equal steps. The completion runs once, after both have reported.
std::vector<std::shared_ptr<QSQuery>> KZPortraitBloodPressureChartDataProvider::_queriesWithCompletion(
    std::function<void(const std::optional<Statistics>& statistics, const BSErrorRef& error)> completion)
{
    auto manager = controllerManager();
    const auto& rules = KZPortraitDataProvider::dataUnit()->chartingRules();
    const auto period = KZDateRangeForTimeScope(*manager->dateCache(), timeScope(), rules->shouldStartDayAtNoon());
    // Without two bounds there is nothing to query. The completion is called right away with empty
    // Statistics, so the outcome is a loaded chart without points and not an error.
    if (!period.minValue() || !period.maxValue()) {
        completion(Statistics{}, nullptr);
        return {};
    }
    auto predicate = QSQuery::predicateForSamplesWithStartDate(period.minValue(), period.maxValue(), 0);
    const BSDateComponents interval = rules->intervalComponentsForTimeScope(timeScope());
    auto state = std::make_shared<KZBloodPressureFetchState>();
    // The target of 2 has to equal the number of queries returned below. With a higher number the
    // completion would not run, and with a lower one it would run before both halves were stored.
    auto counter = _QSTaskCompletionCounter::counterWithTargetCount(
        2, DQQueue::main(), [state, completion = std::move(completion)] {
            if (state->error) {
                completion(std::nullopt, state->error);
                return;
            }
            // A half that reported neither a collection nor an error stays an empty list, and the
            // other half is still shown.
            Statistics statistics;
            if (state->systolic) statistics.systolic = state->systolic->statistics();
            if (state->diastolic) statistics.diastolic = state->diastolic->statistics();
            completion(statistics, nullptr);
        });
    // The lambda borrows the locals by reference, as it is only used within this function, but the
    // results handler outlives the call and therefore copies the shared state and counter.
    auto makeQuery = [&](const char* identifier, bool systolic) {
        auto query = std::make_shared<QSStatisticsCollectionQuery>(QSObjectType::quantityTypeForIdentifier(identifier),
            predicate, QSStatisticsOptionDiscreteMin | QSStatisticsOptionDiscreteMax, *period.minValue(), interval);
        query->setInitialResultsHandler(
            [state, counter, systolic](const std::shared_ptr<QSStatisticsCollectionQuery>&,
                const std::optional<QSStatisticsCollection>& collection, const BSErrorRef& error) {
                // Both handlers write through the main queue, so the shared state needs no lock.
                // The task is completed only after the half is stored, otherwise the joining block
                // could miss it.
                DQQueue::main()->async([state, counter, systolic, collection, error] {
                    (systolic ? state->systolic : state->diastolic) = collection;
                    // The first error reported wins.
                    if (error && !state->error) state->error = error;
                    counter->completeTask();
                });
            });
        return std::shared_ptr<QSQuery>(query);
    };
    return {makeQuery(QSQuantityTypeIdentifierBloodPressureSystolic, true),
        makeQuery(QSQuantityTypeIdentifierBloodPressureDiastolic, false)};
}

// Gives nullopt while no Statistics value is held, and otherwise exactly two arrays, either of
// which may be empty. generateSecondaryValue relies on this when it takes front as systolic and
// back as diastolic.
std::optional<KZChartPointArrays> KZPortraitBloodPressureChartDataProvider::generateChartPoints()
{
    const auto* statistics = std::any_cast<Statistics>(&value());
    if (!statistics) return std::nullopt;
    return KZChartPointArrays{_chartPointsFromStatisticsCollection(statistics->systolic),
        _chartPointsFromStatisticsCollection(statistics->diastolic)};
}

KZChartPointArray KZPortraitBloodPressureChartDataProvider::_chartPointsFromStatisticsCollection(
    const std::vector<QSStatistics>& statistics) const
{
    KZChartPointArray points;
    points.reserve(statistics.size());
    for (const auto& object : statistics)
        points.push_back(_chartPointForStatistics(object, KZPortraitDataProvider::dataUnit()));
    return points;
}

// A point is returned even if neither bound can be converted or the manager is gone; its
// dictionary then has no keys. Readings from 110 to 130 give min 110 and max 130 in the preferred
// unit, placed at the middle of the interval.
KZChartPointRef KZPortraitBloodPressureChartDataProvider::_chartPointForStatistics(
    const QSStatistics& statistics, const QSDataUnitRef& dataUnit) const
{
    auto manager = controllerManager();
    BSValueDictionary y;
    if (manager) {
        const auto& unitController = *manager->unitController();
        if (auto minimum = KZChartValueForQuantity(statistics.minimumQuantity(), dataUnit, unitController))
            y.set("min", BSValue(*minimum));
        if (auto maximum = KZChartValueForQuantity(statistics.maximumQuantity(), dataUnit, unitController))
            y.set("max", BSValue(*maximum));
    }
    return KZChartPointDictionary::chartPointWithXValue(
        QSDateMidpoint(statistics.startDate(), statistics.endDate()), std::move(y));
}

// Returns an object even without points, leaving its ranges as constructed, so the caller gets
// something to format in both cases.
KZDataProviderValueRef KZPortraitBloodPressureChartDataProvider::generateSecondaryValue()
{
    auto value = std::make_shared<_KZPortraitBloodPressureDataProviderSecondaryValue>();
    const auto& points = chartPoints();
    if (points && !points->empty()) {
        value->setSystolicRange(minMaxRangeForChartPoints(points->front()));
        value->setDiastolicRange(minMaxRangeForChartPoints(points->back()));
    }
    return value;
}

// The order matches the arrays of generateChartPoints. The chevrons are the ones the secondary
// text puts before each range, so the text also serves as the key to the chart.
std::vector<KZChartSeriesRef> KZPortraitBloodPressureChartDataProvider::generateChartSeries()
{
    return {_generateMinMaxSeriesWithPointStyle(KZChartPointMarkerStyleDownwardChevron),
        _generateMinMaxSeriesWithPointStyle(KZChartPointMarkerStyleUpwardChevron)};
}

// Both ends of a bar get the same marker because the shape tells systolic from diastolic, not
// minimum from maximum.
KZChartSeriesRef KZPortraitBloodPressureChartDataProvider::_generateMinMaxSeriesWithPointStyle(
    KZChartPointMarkerStyle style) const
{
    const auto& rules = KZPortraitDataProvider::dataUnit()->chartingRules();
    auto series = std::make_shared<KZMinMaxSeries>();
    series->setMinPointStyle(style);
    series->setMaxPointStyle(style);
    series->setPointRadius(rules->chartPointRadiusForTimeScope(timeScope()));
    series->setPointLineWidth(rules->chartPointLineWidthForTimeScope(timeScope()));
    series->setFillColor(TKColor::colorWithWhite(1, 0.5));
    return series;
}

// Joins the systolic range, the separator, the diastolic range and the unit name. Without a unit
// controller the name is empty, and the spacing before it remains. The two fonts are not used.
TKAttributedString _KZPortraitBloodPressureDataProviderSecondaryValue::attributedStringWithDataUnit(
    const QSDataUnitRef& dataUnit, const std::shared_ptr<const QSUnitController>& unitController, const TKFontRef&,
    const TKFontRef&) const
{
    const std::string unitName
        = unitController ? unitController->localizedDisplayNameForDataUnit(dataUnit) : std::string();
    return QSUIJoinAttributedStringsForLocale({
        _attributedStringWithPointStyle(
            KZChartPointMarkerStyleDownwardChevron, _systolicRange, dataUnit, unitController),
        qs_attributedStringForSpacing(3),
        KZAttributedStringForString(QSUIBloodPressureSystolicDiastolicSeparatorString()),
        qs_attributedStringForSpacing(3),
        _attributedStringWithPointStyle(
            KZChartPointMarkerStyleUpwardChevron, _diastolicRange, dataUnit, unitController),
        qs_attributedStringForSpacing(3),
        KZAttributedStringForString(unitName),
    });
}

TKAttributedString _KZPortraitBloodPressureDataProviderSecondaryValue::_attributedStringWithPointStyle(
    KZChartPointMarkerStyle style, const QSValueRange<double>& range, const QSDataUnitRef& dataUnit,
    const std::shared_ptr<const QSUnitController>& unitController)
{
    auto marker = KZChartSeriesPointMarker::chartPointWithColor(TKColor::whiteColor(), 3, 1.5, style);
    return qs_attributedStringPrefixedWithImage(
        _minMaxSecondaryTextValueRange(range, dataUnit, unitController), marker, 0, 2.5);
}

TKAttributedString _KZPortraitBloodPressureDataProviderSecondaryValue::_minMaxSecondaryTextValueRange(
    const QSValueRange<double>& range, const QSDataUnitRef& dataUnit,
    const std::shared_ptr<const QSUnitController>& unitController)
{
    // An absent bound and a value that can't be formatted both end up as the no data text.
    auto text = [&](const std::optional<double>& value) {
        return value ? KZStringForValue(*value, dataUnit, unitController, false, nullptr).value_or(KZNoDataString())
                     : KZNoDataString();
    };
    const std::string minimum = text(range.minValue());
    // Equal bounds shrink to one number, so 120 and 120 show a single 120. Two absent bounds also
    // compare equal and show the no data text once. The raw values are compared, so bounds that
    // merely format alike still appear as a range.
    if (range.minValue() == range.maxValue()) return KZAttributedStringForString(minimum);
    const std::string maximum = text(range.maxValue());
    const bool rightToLeft = TKView::userInterfaceLayoutDirection() == TKUserInterfaceLayoutDirectionRightToLeft;
    return QSUIJoinAttributedStringsForLocale({
        KZAttributedStringForString(rightToLeft ? maximum : minimum),
        KZAttributedStringForString(KZLocalizedString("RANGE_SEPARATOR")),
        KZAttributedStringForString(rightToLeft ? minimum : maximum),
    });
}
