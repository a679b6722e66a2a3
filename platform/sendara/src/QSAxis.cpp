/*
 * Turns value and date ranges into axis limits, label positions and label texts. The numeric axis
 * gets its step from a scaling rule, either the caller's or one chosen by step style, and uses it
 * both to widen a data range to whole steps and to place labels. The date axis takes unit and step
 * from the zoom level configuration, aligns the first tick to them and walks forward to the end
 * date.
 */
#include "BSCalendar.h"
#include "QSDataUnitChartingRules.h"
#include "QSDateAxis.h"
#include "QSFormatting.h"
#include "QSGraphZoomLevelConfiguration.h"
#include "QSNumberFormatter.h"
#include "QSNumericAxis.h"

#include <algorithm>
#include <cmath>

std::shared_ptr<QSNumericAxis> QSNumericAxis::copyWithZone() const
{
    return std::shared_ptr<QSNumericAxis>(new QSNumericAxis(*this));
}

std::string QSNumericAxis::stringFromNumber(double value) const
{
    if (_stepStyle == QSNumericAxisStepStyleDuration) {
        // Seconds as hours and minutes: "7 h 30 min", "45 min", "0".
        const auto total = static_cast<int64_t>(std::llround(std::fabs(value) / 60));
        const int64_t hours = total / 60;
        const int64_t minutes = total % 60;
        const auto number = [](int64_t n) {
            return QSNumberFormatterWithDecimalPrecision(0)->stringFromNumber(static_cast<double>(n));
        };
        std::string text = value < 0 ? "-" : "";
        if (hours > 0) {
            text += number(hours) + " h";
        }
        if (minutes > 0 || hours == 0) {
            text += (hours > 0 ? " " : "") + number(minutes) + (total == 0 ? "" : " min");
        }
        return text;
    }
    int64_t decimals = 0;
    // Counts the decimals the step needs by multiplying by ten until it is whole: 0.25 becomes
    // 2.5, then 25, so two decimals. At most four are used, and a step of 0 gives none.
    for (double step = std::fabs(_currentStep); decimals < 4 && step > 0 && std::fabs(step - std::round(step)) > 1e-9;
         step *= 10) {
        ++decimals;
    }
    return QSNumberFormatterWithDecimalPrecision(static_cast<uint64_t>(decimals))->stringFromNumber(value);
}

double QSNumericAxis::stepForRange(double minValue, double maxValue, const QSAxisScalingRule* rule) const
{
    // At least two labels are asked for, however small the configured maximum is.
    const int64_t labels = std::max<int64_t>(2, _maximumLabelCount);
    if (rule) {
        return rule->stepForRange(minValue, maxValue, labels);
    }
    const QSAxisScalingRule byStyle(
        _stepStyle == QSNumericAxisStepStyleDuration ? QSAxisScalingRule::KindDuration : QSAxisScalingRule::KindLinear);
    return byStyle.stepForRange(minValue, maxValue, labels);
}

void QSNumericAxis::fitRange(double dataMin, double dataMax, bool includeZero, const QSAxisScalingRule* rule,
    double* minOut, double* maxOut) const
{
    double low = std::min(dataMin, dataMax);
    double high = std::max(dataMin, dataMax);
    if (includeZero) {
        low = std::min(low, 0.0);
        high = std::max(high, 0.0);
    }
    // Written as a negation so that NaN limits land here too. A single value of 50 gets room 5 and
    // becomes 45 to 55; a value of 0 becomes 0 to 1, since its lower end stops at zero.
    if (!(high > low)) {
        // A single value: room of a tenth of it either side (one either side for 0).
        const double room = low == 0 ? 1 : std::fabs(low) * 0.1;
        high = low + room;
        low = (includeZero || low - room < 0) && low >= 0 ? std::max(0.0, low - room) : low - room;
    }
    double step = stepForRange(low, high, rule);
    if (!(step > 0) || !std::isfinite(step)) {
        step = 1;
    }
    // Limits move outwards to whole steps: 3 to 47 with step 10 becomes 0 to 50. The 1e-9 absorbs
    // division error: 0.3 / 0.1 comes out just under 3 and would otherwise fall a whole step
    // lower.
    const double fittedLow = std::floor(low / step + 1e-9) * step;
    const double fittedHigh = std::ceil(high / step - 1e-9) * step;
    if (minOut) {
        *minOut = fittedLow;
    }
    if (maxOut) {
        *maxOut = fittedHigh > fittedLow ? fittedHigh : fittedLow + step;
    }
}

std::vector<double> QSNumericAxis::labelValuesForRange(
    double minValue, double maxValue, const QSAxisScalingRule* rule) const
{
    std::vector<double> values;
    if (!(maxValue > minValue)) {
        return values;
    }
    const double step = stepForRange(minValue, maxValue, rule);
    if (!(step > 0) || !std::isfinite(step)) {
        return values;
    }
    // Labels start at the first whole step inside the range, so 3 to 47 with step 10 gives 10, 20,
    // 30, 40. The tolerance keeps a label that lies on the upper limit despite accumulated error,
    // and the count of 64 bounds the loop.
    for (double value = std::ceil(minValue / step - 1e-9) * step; value <= maxValue + step * 1e-9 && values.size() < 64;
         value += step) {
        // Adding steps up from a negative start can leave a tiny remainder where zero is meant, so
        // such values are set to exactly 0.
        values.push_back(std::fabs(value) < step * 1e-9 ? 0 : value);
    }
    return values;
}

// Gives no ticks unless the end lies after the start. Because the first tick is aligned downwards,
// it can lie before startDate, and callers must allow for that.
std::vector<QSDateAxis::Tick> QSDateAxis::ticksForDateRange(
    const BSDate& startDate, const BSDate& endDate, int64_t zoom) const
{
    std::vector<Tick> ticks;
    if (!(endDate > startDate)) {
        return ticks;
    }
    const auto& configuration = QSGraphZoomLevelConfiguration::configurationForZoomLevel(zoom);
    const BSCalendar calendar = BSCalendar::currentCalendar();
    const BSCalendarUnit unit = configuration.gridUnit();
    const int64_t step = configuration.gridStep();
    // Align to a whole step of the unit within its larger unit (every third hour of the day,
    // every tenth minute of the hour), or to the start of a week for weekly steps.
    BSDate first = startDate;
    int64_t templateNumber = 11;
    switch (unit) {
    case BSCalendarUnitMonth:
        first = calendar.startOfMonthForDate(startDate);
        templateNumber = 1;
        break;
    case BSCalendarUnitDay:
        first = step == 7 ? calendar.startOfWeekForDate(startDate) : calendar.startOfDayForDate(startDate);
        templateNumber = step == 7 ? 9 : 5;
        break;
    case BSCalendarUnitHour: {
        const BSDate day = calendar.startOfDayForDate(startDate);
        const int64_t hour = calendar.component(BSCalendarUnitHour, startDate);
        // With step 3, 14:20 gives 14 - 14 % 3 = 12, so the first tick is at 12:00.
        first = calendar.dateBySettingHour(hour - hour % step, 0, 0, day).value_or(day);
        templateNumber = 13;
        break;
    }
    default: {
        const int64_t minute = calendar.component(BSCalendarUnitMinute, startDate);
        // With step 10, minute 47 becomes 40. The seconds are cleared separately afterwards, as
        // setting the minute alone need not clear them.
        first = calendar.dateBySettingUnit(BSCalendarUnitMinute, minute - minute % step, startDate).value_or(startDate);
        first = calendar.dateBySettingUnit(BSCalendarUnitSecond, 0, first).value_or(first);
        templateNumber = 12;
        break;
    }
    }
    for (int64_t k = 0; k < 400; ++k) {
        // Each tick is counted from the first one and not from the one before, so an adjustment
        // the calendar makes to one date does not carry into the next. The loop bound caps the
        // list at 400 ticks.
        const auto date = calendar.dateByAddingUnit(unit, k * step, first);
        if (!date || *date > endDate) {
            break;
        }
        std::string label = QSLocalizedStringForDateAndTemplate(*date, templateNumber);
        if (unit == BSCalendarUnitDay && step == 1) {
            label += " " + QSLocalizedStringForDateAndTemplate(*date, 11);
        }
        ticks.push_back({*date, std::move(label)});
    }
    return ticks;
}
