/*
 * Writes numbers that need more than a count of decimals: durations, feet and inches, times of day
 * and distances that change unit with their size. The free functions compose the text from
 * localized formats, and the formatter classes wrap them or add their own rules, returning nullopt
 * when there is no number. The distance formatter works in two steps: it first finds a unit in
 * which the number is neither too large nor too small, then formats the number with that unit's
 * precision rule.
 */
#include "KZNumberFormatters.h"

#include "BSCalendar.h"
#include "BSDate.h"
#include "BSStringWithFormat.h"
#include "KZFormatting.h"
#include "KZShellBundle.h"
#include "QSAdditions.h"
#include "QSDataUnit.h"
#include "QSDataUnitChartingRules.h"
#include "QSFormatting.h"
#include "QSUnitController.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

std::string noDecimals(double value) { return KZNumberFormatterWithNoDecimals()->stringFromNumber(value); }

} // namespace

// Rounds to whole minutes before splitting, so 3599 seconds become 60 minutes and read as 1 hour,
// not as 59 or 60 minutes.
std::string KZStringForTimePeriod(double seconds, bool shouldRoundToHours)
{
    const auto totalMinutes = static_cast<int64_t>(std::round(seconds / 60.0));
    int64_t hours = totalMinutes / 60;
    int64_t minutes = totalMinutes % 60;
    if (shouldRoundToHours) {
        // Half an hour or more counts as a full one: 90 minutes give 2 hours and 89 give 1. Below
        // 30 minutes in total both parts are 0 and the text falls to the minutes branch.
        hours += minutes >= 30 ? 1 : 0;
        minutes = 0;
    }
    // Every branch supplies seven texts in the same positions, with empty strings for what is not
    // shown, because one localized format serves all three. A change to the number or order of
    // places must be made in each branch.
    std::vector<BSFormatArgument> texts;
    if (hours >= 1 && minutes >= 1) {
        texts = {noDecimals(hours), std::string(), KZLocalizedString("HOURS_SHORT"), std::string(" "),
            noDecimals(minutes), std::string(), KZLocalizedString("MINUTES_SHORT")};
    } else if (hours >= 1) {
        texts = {noDecimals(hours), std::string(" "), KZLocalizedString("HOURS_MEDIUM"), std::string(), std::string(),
            std::string(), std::string()};
    } else {
        texts = {std::string(), std::string(), std::string(), std::string(), noDecimals(minutes), std::string(" "),
            KZLocalizedString("MINUTES_MEDIUM")};
    }
    return BSStringWithFormatArguments(KZLocalizedString("TIME_PERIOD_VALUE_FORMAT_STRING"), texts);
}

// Splits the feet into a whole part and inches, which show decimals only if they have any at two
// places: 5.5 gives 5 and 6, while 5.52 gives 5 and 6.24.
std::string KZFeetAndInchesStringForFeet(double feet)
{
    auto wholeFeet = static_cast<int32_t>(std::floor(feet));
    const double inches = (feet - std::floor(feet)) * 12.0;
    auto hundredths = static_cast<int64_t>(std::round(inches * 100.0));
    // Inches that round up to 12.00 carry into the feet. For 5.9999 the inches are 11.9988, or
    // 1200 hundredths, so the result is 6 feet 0 and not 5 feet 12.
    if (hundredths > 1199) {
        hundredths -= 1200;
        wholeFeet += 1;
    }
    const std::string inchesText = hundredths % 100 != 0
        ? KZNumberFormatterWithTwoDecimals()->stringFromNumber(static_cast<float>(inches))
        : noDecimals(static_cast<double>(hundredths / 100));
    return BSStringWithFormatArguments(
        KZLocalizedString("FEET_INCH_FORMAT %@ %@"), {noDecimals(wholeFeet), inchesText});
}

std::optional<std::string> KZTimePeriodNumberFormatter::stringFromNumber(const std::optional<double>& number,
    const std::shared_ptr<const QSDataUnit>&, const std::shared_ptr<const QSUnitController>&) const
{
    if (!number) return std::nullopt;
    return KZStringForTimePeriod(*number, _shouldRoundToHours);
}

std::optional<std::string> KZWorkoutDurationNumberFormatter::stringFromNumber(const std::optional<double>& number,
    const std::shared_ptr<const QSDataUnit>&, const std::shared_ptr<const QSUnitController>&) const
{
    if (!number) return std::nullopt;
    const double s = *number;
    const auto M = static_cast<int64_t>(std::round(s / 60.0));
    const int64_t H = M / 60;
    const int64_t m = M % 60;
    const double r = s - 3600.0 * H - 60.0 * m;
    constexpr double epsilon = 2.220446049250313e-16;
    // Zero skips this shortcut and is written with seconds. A positive duration of whole minutes
    // has no remainder and takes the plain hours-and-minutes text.
    if (!(s < epsilon) && !(r > epsilon)) {
        return KZStringForTimePeriod(s, false);
    }
    const bool hasHours = M >= 60;
    const bool hasMinutes = m >= 1;
    // Eight places in fixed order, empty where a part is absent. For 3725 seconds H is 1, m is 2
    // and r is 5, so hours, minutes and seconds are all filled, with a blank between the groups.
    std::vector<BSFormatArgument> texts = {
        hasHours ? noDecimals(H) : std::string(),
        hasHours ? KZLocalizedString("HOURS_SHORT") : std::string(),
        hasMinutes && hasHours ? std::string(" ") : std::string(),
        hasMinutes ? noDecimals(m) : std::string(),
        hasMinutes ? KZLocalizedString("MINUTES_SHORT") : std::string(),
        hasHours || hasMinutes ? std::string(" ") : std::string(),
        KZNumberFormatterWithDecimalPrecision(_allowMillisecondPrecision ? 2 : 0)->stringFromNumber(r),
        KZLocalizedString("SECONDS_SHORT"),
    };
    return BSStringWithFormatArguments(KZLocalizedString("WORKOUT_DURATION_VALUE_FORMAT_STRING"), texts);
}

// One constant instance is enough, since the unit is looked up from the arguments on each call and
// nothing is stored.
std::shared_ptr<const KZHeightNumberFormatter> KZHeightNumberFormatter::sharedInstance()
{
    static const auto instance = std::make_shared<const KZHeightNumberFormatter>();
    return instance;
}

std::optional<std::string> KZHeightNumberFormatter::stringFromNumber(const std::optional<double>& number,
    const std::shared_ptr<const QSDataUnit>& dataUnit,
    const std::shared_ptr<const QSUnitController>& unitController) const
{
    if (!number) return std::nullopt;
    std::optional<QSUnit> unit;
    if (unitController && dataUnit) {
        unit = unitController->unitForDataUnit(std::const_pointer_cast<QSDataUnit>(dataUnit));
    }
    // Only a known preferred unit of feet leads to feet and inches; a missing unit or controller
    // ends in the two-decimal number.
    if (unit && *unit == QSUnit::footUnit()) {
        return KZFeetAndInchesStringForFeet(*number);
    }
    return KZNumberFormatterWithTwoDecimals()->stringFromNumber(*number);
}

std::optional<std::string> KZTimeSinceNoonNumberFormatter::stringFromNumber(const std::optional<double>& number,
    const std::shared_ptr<const QSDataUnit>&, const std::shared_ptr<const QSUnitController>&) const
{
    if (!number) return std::nullopt;
    // The number is a count of seconds from the start of the sleep day that contains the reference
    // date. That fixed day serves only as an anchor, as the template asks for the time alone.
    const BSDate start
        = qs_startOfSleepDayForDate(BSCalendar::currentCalendar(), BSDate::dateWithTimeIntervalSinceReferenceDate(0));
    return QSLocalizedStringForDateAndTemplate(start + *number, QSDateTemplateTime);
}

// Without charting rules, or without a rule for this unit, the precision is 0, which makes 1 the
// smallest number that counts as showable.
int64_t KZNaturalScaleDistanceMeasurementFormatter::_precisionWithDataUnit(
    const std::shared_ptr<const QSDataUnit>& dataUnit, const QSUnit& unit, double number)
{
    if (!dataUnit || !dataUnit->chartingRules()) return 0;
    auto rule = dataUnit->chartingRules()->allowedDecimalPrecisionRuleForUnit(unit);
    return rule ? rule->decimalPrecisionForValue(number) : 0;
}

// Calls the handler once, before returning, with the chosen unit and the converted number. A
// number stays in its unit if it is at most 100 and not below the smallest step its precision can
// show, which is 0.01 for two decimals.
void KZNaturalScaleDistanceMeasurementFormatter::adjustedFormatInformationForUnit(const QSUnit& unit, double number,
    const std::shared_ptr<const QSDataUnit>& dataUnit, const std::function<void(const QSUnit&, double)>& handler) const
{
    auto smallest = [](int64_t precision) { return 1.0 / std::pow(10.0, static_cast<double>(precision)); };
    int64_t precision = _precisionWithDataUnit(dataUnit, unit, number);
    if (number <= 100 && !(number < smallest(precision))) {
        handler(unit, number);
        return;
    }
    std::vector<QSUnit> ladder = unit._isMetricDistance()
        ? std::vector<QSUnit>{QSUnit::meterUnitWithMetricPrefix(QSMetricPrefixKilo), QSUnit::meterUnit(),
            QSUnit::meterUnitWithMetricPrefix(QSMetricPrefixCenti)}
        : std::vector<QSUnit>{QSUnit::mileUnit(), QSUnit::unitFromString("yd"), QSUnit::footUnit(), QSUnit::inchUnit()};
    const bool goingUp = number > 100;
    if (!goingUp) {
        // The ladder always begins at the far end of the direction of travel. The loop below
        // collects units up to the current one, so the nearest neighbour lies last and is taken
        // first.
        std::reverse(ladder.begin(), ladder.end());
    }
    const QSUnit yard = QSUnit::unitFromString("yd");
    std::vector<QSUnit> collected;
    for (const auto& step : ladder) {
        if (step == unit) break;
        // Yards are a step for data unit 88 only. The test for the current unit comes before this
        // one, so a value that is already in yards still ends the collection.
        if (step == yard && !(dataUnit && dataUnit->dataUnitIdentifier() == 88)) continue;
        collected.push_back(step);
    }
    QSUnit current = unit;
    double value = number;
    while (!collected.empty()) {
        QSUnit next = collected.back();
        collected.pop_back();
        auto converted = current._valueByConvertingValue(value, next);
        if (!converted) break;
        current = next;
        value = *converted;
        precision = _precisionWithDataUnit(dataUnit, current, value);
        // Going up stops at the first unit with 100 or less: 25000 cm becomes 250 m and then 0.25
        // km. Going down stops once the number reaches the smallest step of the new unit: 0.004 km
        // at two decimals becomes 4 m. If no unit fits, the last one reached is used.
        if (goingUp ? value <= 100 : !(value < smallest(precision))) break;
    }
    handler(current, value);
}

std::optional<std::string> KZNaturalScaleDistanceMeasurementFormatter::stringFromNumber(
    const std::optional<double>& number, const std::shared_ptr<const QSDataUnit>& dataUnit,
    const std::shared_ptr<const QSUnitController>& unitController) const
{
    if (!number || !dataUnit || !unitController) return std::nullopt;
    auto unit = unitController->unitForDataUnit(std::const_pointer_cast<QSDataUnit>(dataUnit));
    if (!unit) return std::nullopt;
    std::optional<std::string> result;
    // The lambda writes to result by reference, which works because the handler runs before the
    // call returns. If the chosen unit has no foundation unit, rule or number formatter, result
    // stays empty and the caller gets nullopt.
    adjustedFormatInformationForUnit(*unit, *number, dataUnit, [&](const QSUnit& shown, double value) {
        if (!shown.foundationUnit() || !dataUnit->chartingRules()) return;
        auto rule = dataUnit->chartingRules()->allowedDecimalPrecisionRuleForUnit(shown);
        if (!rule || !rule->numberFormatter()) return;
        auto text = rule->numberFormatter()->stringFromNumber(value, dataUnit, unitController);
        if (!text) return;
        result = KZStringForValueAndUnit(*text, unitController->localizedDisplayNameForUnit(shown, value));
    });
    return result;
}
