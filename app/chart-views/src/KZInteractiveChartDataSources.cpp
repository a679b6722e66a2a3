/*
 * Chooses and sets up the data source that feeds an interactive chart, given a data unit and a
 * time scope. kz_interactiveChartsDataSourceForTimeScope tests special identifiers and object
 * types first and falls back to the chart style from the charting rules. The builders then create
 * a source on the health store and give it a block that makes a read-out formatter from a point's
 * data. That formatter travels as a std::any in the point's user info until
 * KZInteractiveChartReadOutFromUserInfo unpacks it for display. The blocks capture what they need
 * by value, because they run long after the builder has returned.
 */
#include "KZInteractiveChartDataSources.h"

#include "KZCategoryValues.h"
#include "KZControllerManager.h"
#include "KZFormatting.h"
#include "QSBloodPressureDataSource.h"
#include "QSDailySleepSeriesDataSource.h"
#include "QSDataUnitChartingRules.h"
#include "QSEnumeratedValueDataSource.h"
#include "QSHorizontalSingleLineDataSource.h"
#include "QSHorizontalTimePeriodDataSource.h"
#include "QSSampleTypeCountDataSource.h"
#include "QSTimePeriodSeriesDataSource.h"
#include "QSUnitController.h"

#include <cmath>

namespace {

// These identifiers are compared with dataUnitIdentifier() to pick out data units that need their
// own treatment. The values 13 and 72 are defined again in KZInteractiveChartViewController.cpp,
// and both places have to agree or a series would be drawn from a source of another kind.
constexpr int64_t KZBloodPressureDataUnitIdentifier = 13;
constexpr int64_t KZSleepAnalysisDataUnitIdentifier = 58;
constexpr int64_t KZWorkoutsDataUnitIdentifier = 72;
constexpr int64_t KZStandHourDataUnitIdentifier = 75;
constexpr int64_t KZSexualActivityDataUnitIdentifier = 79;
constexpr int64_t KZMenstruationDataUnitIdentifier = 80;
constexpr int64_t KZMindfulSessionDataUnitIdentifier = 90;

// Chart styles of the charting rules.
constexpr int64_t KZChartStyleMinMax = 3;
// The style numbers are the ones _generateGraphSeriesForDataUnit tests when it picks a series
// class, so a new style needs a branch there as well as a source here.
constexpr int64_t KZChartStyleBar = 4;
constexpr int64_t KZChartStyleHorizontalTimePeriod = 5;
constexpr int64_t KZChartStyleStacked = 6;
constexpr int64_t KZChartStyleHorizontalLine = 7;
constexpr int64_t KZChartStyleDailySleep = 8;

// Same value as the tolerance in KZInteractiveChartDataFormatter.cpp; here it decides whether a
// point has one value or a range.
constexpr double KZReadOutValueTolerance = 1.1920928955078125e-07;

// One list answers two questions, the dependence of the data source on the time scope and the step
// style of the axis, so adding an identifier changes both.
bool dependsOnTimeScope(int64_t identifier)
{
    return identifier == KZSleepAnalysisDataUnitIdentifier || identifier == KZWorkoutsDataUnitIdentifier
        || identifier == KZStandHourDataUnitIdentifier || identifier == KZMindfulSessionDataUnitIdentifier;
}

// The pointer is converted to the base class reference type before it is boxed. std::any_cast
// matches the exact stored type, so boxing a pointer to a derived formatter would make
// KZInteractiveChartReadOutFromUserInfo return null.
std::any readOut(std::shared_ptr<KZInteractiveChartDataFormatter> formatter)
{
    return std::any(KZInteractiveChartDataFormatterRef(std::move(formatter)));
}

// A missing quantity, a missing unit and a unit of another dimension all end in nullopt, which
// lets each caller choose its own substitute.
std::optional<double> valueInUnit(const std::optional<QSQuantity>& quantity, const std::optional<QSUnit>& unit)
{
    if (!quantity || !unit || !quantity->isCompatibleWithUnit(*unit)) {
        return std::nullopt;
    }
    return quantity->doubleValueForUnit(*unit);
}

std::optional<QSUnit> preferredUnit(
    const std::shared_ptr<const QSUnitController>& unitController, const QSDataUnitRef& dataUnit)
{
    return unitController ? unitController->unitForDataUnit(dataUnit) : std::nullopt;
}

// Shared by the stacked and the workouts sources. The block stores the category value and the
// length in seconds, so a period from 22:00 to 06:30 becomes 30600. The name of the value is
// looked up when the text is built.
QSHorizontalTimePeriodDataSource::UserInfoCreationBlock horizontalPeriodReadOut()
{
    return [](int64_t value, const BSDate& startDate, const BSDate& endDate) {
        auto formatter = std::make_shared<KZInteractiveChartEnumeratedValuePrefixedTimePeriodFormatter>();
        formatter->setValue(value);
        formatter->setTimePeriod(endDate.timeIntervalSinceDate(startDate));
        return readOut(std::move(formatter));
    };
}

} // namespace

bool kz_interactiveChartsDataSourceDependsOnTimeScope(const QSDataUnit& dataUnit)
{
    return dependsOnTimeScope(dataUnit.dataUnitIdentifier());
}

// Data units on the time scope list get step style 1 on their axis, and the others get 0.
int64_t kz_stepStyleForInteractiveChartAxis(const QSDataUnit& dataUnit)
{
    return dependsOnTimeScope(dataUnit.dataUnitIdentifier()) ? 1 : 0;
}

// The order of the tests matters. Blood pressure and the day's workouts are recognised by
// identifier before anything else; quantity types come next and do not look at the time scope at
// all. What is left is decided by chart style, and null means there is no source for the
// combination.
std::shared_ptr<QSChartDataSource> kz_interactiveChartsDataSourceForTimeScope(
    const QSDataUnitRef& dataUnit, int64_t timeScope, const std::shared_ptr<KZControllerManager>& controllerManager)
{
    if (!dataUnit || !controllerManager) {
        return nullptr;
    }
    const int64_t identifier = dataUnit->dataUnitIdentifier();
    if (identifier == KZBloodPressureDataUnitIdentifier) {
        return _kz_bloodPressureDataSourceWithControllerManager(dataUnit, controllerManager);
    }
    // Workouts get periods in the day scope only; in other scopes they pass on to the style
    // switch. _chartStyleForTimeScope in the view controller makes the same exception for the
    // drawing side, so the two must change together.
    if (timeScope == KZTimeScopeDay && identifier == KZWorkoutsDataUnitIdentifier) {
        return _kz_dataSourceForWorkoutsWithTimeScope(dataUnit, timeScope, controllerManager);
    }
    if (auto quantityType = std::dynamic_pointer_cast<const QSQuantityType>(dataUnit->objectType())) {
        return _kz_quantityTypeDataSourceForQuantityType(dataUnit, quantityType, controllerManager);
    }
    if (identifier == KZSexualActivityDataUnitIdentifier) {
        return _kz_countDataSourceWithControllerManager(dataUnit, controllerManager);
    }
    const auto sampleType = std::dynamic_pointer_cast<const QSSampleType>(dataUnit->objectType());
    // A data unit without charting rules gets style 0, which matches no case below and so yields
    // null.
    const int64_t style = dataUnit->chartingRules() ? dataUnit->chartingRules()->chartStyleForTimeScope(timeScope) : 0;
    switch (style) {
    case KZChartStyleBar:
        return _kz_timePeriodDataSourceForSampleType(dataUnit, sampleType, timeScope, controllerManager);
    // Both styles are fed from the same source, since each draws periods in rows ordered by value.
    case KZChartStyleHorizontalTimePeriod:
    case KZChartStyleStacked:
        return _kz_stackedDataSourceForCategoryType(dataUnit, sampleType, timeScope, controllerManager);
    case KZChartStyleHorizontalLine:
        return _kz_singleCenteredLineDataSourceForCategoryType(
            dataUnit, sampleType, timeScope, controllerManager, identifier);
    case KZChartStyleDailySleep:
        return _kz_dailySleepSeriesDataSourceForSampleType(dataUnit, sampleType, timeScope, controllerManager);
    default: return nullptr;
    }
}

// Builds the read-out of a blood pressure point from two separate statistics. The quantities are
// read in mmHg regardless of the user's preferred unit, and any further adjustment is left to the
// formatter.
std::function<std::any(const std::optional<QSStatistics>&, const std::optional<QSStatistics>&)>
_kz_bloodPressureUserInfoBlock()
{
    return [](const std::optional<QSStatistics>& systolic, const std::optional<QSStatistics>& diastolic) {
        const QSUnit millimetresOfMercury = QSUnit::unitFromString("mmHg");
        const auto range = [&](const std::optional<QSStatistics>& statistics) -> std::optional<QSValueRange<double>> {
            if (!statistics) {
                return std::nullopt;
            }
            // Either end may be empty if its quantity is missing. The formatter then writes its
            // no-data text for that half, and the other half is still shown.
            return QSValueRange<double>(valueInUnit(statistics->minimumQuantity(), millimetresOfMercury),
                valueInUnit(statistics->maximumQuantity(), millimetresOfMercury));
        };
        auto formatter = std::make_shared<KZInteractiveChartBloodPressureFormatter>();
        formatter->setSystolicRange(range(systolic));
        formatter->setDiastolicRange(range(diastolic));
        return readOut(std::move(formatter));
    };
}

// The block holds the unit controller and data unit by shared pointer, so they live as long as the
// source does. The preferred unit is asked for on each call, which lets new points follow a change
// of unit without rebuilding the source.
KZStatisticsUserInfoBlock _kz_minMaxUserInfoBlockWithUnitController(
    const std::shared_ptr<const QSUnitController>& unitController, const QSDataUnitRef& dataUnit)
{
    return [unitController, dataUnit](const QSStatistics& statistics) {
        const std::optional<QSUnit> unit = preferredUnit(unitController, dataUnit);
        const double minimum = valueInUnit(statistics.minimumQuantity(), unit).value_or(0);
        // A missing maximum takes over the minimum. With a minimum of 60 and no maximum the
        // difference is 0, and the point is shown as the single value 60 rather than as a range.
        const double maximum = valueInUnit(statistics.maximumQuantity(), unit).value_or(minimum);
        if (std::fabs(maximum - minimum) < KZReadOutValueTolerance) {
            auto formatter = std::make_shared<KZInteractiveChartSinglePointFormatter>();
            formatter->setValue(minimum);
            formatter->setUnit(unit);
            formatter->setPrefixedUnit(false);
            return readOut(std::move(formatter));
        }
        auto formatter = std::make_shared<KZInteractiveChartMinMaxFormatter>();
        formatter->setMinValue(minimum);
        formatter->setMaxValue(maximum);
        formatter->setUnit(unit);
        formatter->setPrefixedUnit(false);
        return readOut(std::move(formatter));
    };
}

// Serves both totals and averages. The option is compared for equality, so whatever is not exactly
// the cumulative sum reads the average; a combined set of flags would too.
KZStatisticsUserInfoBlock _kz_singlValueUserInfoBlockWithUnitController(
    const std::shared_ptr<const QSUnitController>& unitController, const QSDataUnitRef& dataUnit,
    uint64_t statisticsOption)
{
    return [unitController, dataUnit, statisticsOption](const QSStatistics& statistics) {
        const std::optional<QSUnit> unit = preferredUnit(unitController, dataUnit);
        const auto& quantity = statisticsOption == QSStatisticsOptionCumulativeSum ? statistics.sumQuantity()
                                                                                   : statistics.averageQuantity();
        auto formatter = std::make_shared<KZInteractiveChartSinglePointFormatter>();
        // A quantity that is missing or cannot be expressed in the unit is shown as 0.
        formatter->setValue(valueInUnit(quantity, unit).value_or(0));
        formatter->setUnit(unit);
        formatter->setPrefixedUnit(false);
        return readOut(std::move(formatter));
    };
}

// Sleep analysis is the one data unit whose bars carry a prefix, taken from the display name of
// value 1. Other data units show the bare duration.
std::optional<std::string> _kz_timePeriodDisplayPrefix(const QSDataUnit& dataUnit)
{
    if (dataUnit.dataUnitIdentifier() != KZSleepAnalysisDataUnitIdentifier) {
        return std::nullopt;
    }
    return kz_displayNameForEnumValue(dataUnit, 1);
}

// The source is tied to the time scope through its query predicate, so it cannot be reused for
// another scope. The prefix is worked out once here and captured, which spares the block the
// lookup for each point.
std::shared_ptr<QSChartDataSource> _kz_timePeriodDataSourceForSampleType(const QSDataUnitRef& dataUnit,
    const QSSampleTypeRef& sampleType, int64_t timeScope, const std::shared_ptr<KZControllerManager>& controllerManager)
{
    auto source = std::make_shared<QSTimePeriodSeriesDataSource>(dataUnit, controllerManager->healthStore());
    source->setSampleType(sampleType);
    source->setQueryPredicate(dataUnit->chartingPredicateForTimeScope(timeScope));
    const std::optional<std::string> prefix = _kz_timePeriodDisplayPrefix(*dataUnit);
    source->setUserInfoCreationBlock([prefix](double seconds) {
        auto formatter = std::make_shared<KZInteractiveChartStaticPrefixTimePeriodFormatter>();
        formatter->setTimePeriod(seconds);
        formatter->setTimePeriodPrefix(prefix);
        return readOut(std::move(formatter));
    });
    return source;
}

// Differs from the plain time period source in that its block receives a category value with the
// duration, so the prefix can change from point to point.
std::shared_ptr<QSChartDataSource> _kz_dailySleepSeriesDataSourceForSampleType(const QSDataUnitRef& dataUnit,
    const QSSampleTypeRef&, int64_t, const std::shared_ptr<KZControllerManager>& controllerManager)
{
    auto source = std::make_shared<QSDailySleepSeriesDataSource>(dataUnit, controllerManager->healthStore());
    // The labels are read here, on the main queue, not on the store's queue for every point.
    const auto labels = kz_enumeratedValueLabels(*dataUnit).value_or(std::map<int64_t, std::string>());
    source->setUserInfoCreationBlock([labels](int64_t categoryValue, double seconds) {
        auto formatter = std::make_shared<KZInteractiveChartStaticPrefixTimePeriodFormatter>();
        formatter->setTimePeriod(seconds);
        const auto label = labels.find(categoryValue);
        // A category without a label gets no prefix, and the read-out then consists of the
        // duration alone.
        formatter->setTimePeriodPrefix(
            label != labels.end() ? std::optional<std::string>(label->second) : std::nullopt);
        return readOut(std::move(formatter));
    });
    return source;
}

std::shared_ptr<QSChartDataSource> _kz_stackedDataSourceForCategoryType(const QSDataUnitRef& dataUnit,
    const QSSampleTypeRef& sampleType, int64_t, const std::shared_ptr<KZControllerManager>& controllerManager)
{
    auto source = std::make_shared<QSHorizontalTimePeriodDataSource>(dataUnit, controllerManager->healthStore());
    source->setSampleType(sampleType);
    // The series on the drawing side takes its row order from the same function. If the two orders
    // differed, periods would land in rows labelled with another value.
    source->setValueOrder(kz_valueOrderForStackedCharts(*dataUnit));
    source->setUserInfoCreationBlock(horizontalPeriodReadOut());
    return source;
}

// The menstruation data unit gets its own subclass of the single line source; the setup that
// follows is the same for both, which is why the variable has the base type.
std::shared_ptr<QSChartDataSource> _kz_singleCenteredLineDataSourceForCategoryType(const QSDataUnitRef& dataUnit,
    const QSSampleTypeRef& sampleType, int64_t, const std::shared_ptr<KZControllerManager>& controllerManager,
    int64_t dataUnitIdentifier)
{
    std::shared_ptr<QSHorizontalSingleLineDataSource> source;
    if (dataUnitIdentifier == KZMenstruationDataUnitIdentifier) {
        source = std::make_shared<QSHorizontalSingleLineDataSourceMenstruation>(
            dataUnit, controllerManager->healthStore());
    } else {
        source = std::make_shared<QSHorizontalSingleLineDataSource>(dataUnit, controllerManager->healthStore());
    }
    source->setSampleType(sampleType);
    // The block keeps no data unit. The formatter receives it at display time and finds the label
    // there.
    source->setUserInfoCreationBlock([](int64_t value) {
        auto formatter = std::make_shared<KZInteractiveChartCategoryValueFormatter>();
        formatter->setValue(value);
        return readOut(std::move(formatter));
    });
    return source;
}

// The sample type is fixed to workouts instead of being taken from the data unit, and no value
// order is set, in contrast to the stacked source.
std::shared_ptr<QSChartDataSource> _kz_dataSourceForWorkoutsWithTimeScope(
    const QSDataUnitRef& dataUnit, int64_t, const std::shared_ptr<KZControllerManager>& controllerManager)
{
    auto source = std::make_shared<QSHorizontalTimePeriodDataSource>(dataUnit, controllerManager->healthStore());
    source->setSampleType(QSObjectType::workoutType());
    source->setUserInfoCreationBlock(horizontalPeriodReadOut());
    return source;
}

// Each point is a number of samples, so the read-out uses a formatter without decimals and shows
// no unit name.
std::shared_ptr<QSChartDataSource> _kz_countDataSourceWithControllerManager(
    const QSDataUnitRef& dataUnit, const std::shared_ptr<KZControllerManager>& controllerManager)
{
    auto source = std::make_shared<QSSampleTypeCountDataSource>(dataUnit, controllerManager->healthStore());
    source->setUserInfoCreationBlock([](double count) {
        auto formatter = std::make_shared<KZInteractiveChartNumberFormatter>();
        formatter->setValue(count);
        formatter->setNumberFormatter(KZNumberFormatterWithNoDecimals());
        return readOut(std::move(formatter));
    });
    return source;
}

std::shared_ptr<QSChartDataSource> _kz_enumeratedValueDataSourceForSampleType(const QSDataUnitRef& dataUnit,
    const QSSampleTypeRef& sampleType, const std::shared_ptr<KZControllerManager>& controllerManager)
{
    auto source = std::make_shared<QSEnumeratedValueDataSource>(dataUnit, controllerManager->healthStore());
    source->setSampleType(sampleType);
    // The block receives positions in this order, and KZInteractiveChartEnumeratedValueFormatter
    // calls the same function to turn them back into values. Changing the order on one side alone
    // would produce the wrong labels.
    source->setEnumeratedValueOrder(kz_valueOrderForStackedCharts(*dataUnit));
    source->setUserInfoCreationBlock([](const std::vector<int64_t>& values) {
        auto formatter = std::make_shared<KZInteractiveChartEnumeratedValueFormatter>();
        formatter->setValues(values);
        return readOut(std::move(formatter));
    });
    return source;
}

std::shared_ptr<QSChartDataSource> _kz_bloodPressureDataSourceWithControllerManager(
    const QSDataUnitRef& dataUnit, const std::shared_ptr<KZControllerManager>& controllerManager)
{
    auto source = std::make_shared<QSBloodPressureDataSource>(dataUnit, controllerManager->healthStore());
    source->setUserInfoCreationBlock(_kz_bloodPressureUserInfoBlock());
    return source;
}

// The statistics options and the block are chosen together, because a block can read only what the
// query was asked to compute: the sum for cumulative types, minimum and maximum for min-max
// charts, the average for the rest.
std::shared_ptr<QSChartDataSource> _kz_quantityTypeDataSourceForQuantityType(const QSDataUnitRef& dataUnit,
    const QSQuantityTypeRef& quantityType, const std::shared_ptr<KZControllerManager>& controllerManager)
{
    const auto& unitController = controllerManager->unitController();
    uint64_t options = QSStatisticsOptionCumulativeSum;
    KZStatisticsUserInfoBlock block;
    if (quantityType->aggregationStyle() == QSQuantityAggregationStyleCumulative) {
        block
            = _kz_singlValueUserInfoBlockWithUnitController(unitController, dataUnit, QSStatisticsOptionCumulativeSum);
    } else if (dataUnit->chartingRules()
        && dataUnit->chartingRules()->chartStyleForTimeScope(KZTimeScopeWeek) == KZChartStyleMinMax) {
        options = QSStatisticsOptionDiscreteMin | QSStatisticsOptionDiscreteMax;
        block = _kz_minMaxUserInfoBlockWithUnitController(unitController, dataUnit);
    } else {
        options = QSStatisticsOptionDiscreteAverage;
        block = _kz_singlValueUserInfoBlockWithUnitController(
            unitController, dataUnit, QSStatisticsOptionDiscreteAverage);
    }
    auto source = std::make_shared<QSQuantityTypeDataSource>(
        unitController, options, dataUnit, controllerManager->healthStore());
    source->setUserInfoCreationBlock(std::move(block));
    return source;
}

// The pointer form of std::any_cast gives null for an empty or differently typed value instead of
// throwing, so points without a read-out can be passed in.
KZInteractiveChartDataFormatterRef KZInteractiveChartReadOutFromUserInfo(const std::any& userInfo)
{
    if (const auto* formatter = std::any_cast<KZInteractiveChartDataFormatterRef>(&userInfo)) {
        return *formatter;
    }
    return nullptr;
}
