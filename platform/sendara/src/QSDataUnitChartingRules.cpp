/*
 * Answers a chart's questions about one data unit from a Definition: style, point sizes and
 * interval for a time scope, decimals for a value, and axis bounds with their step. Scope lookups
 * check their index and fall back to a default. Axis work goes through niceStep or durationStep,
 * so stepForRange and adjustedBoundsForPortraitChartWithMin choose steps by the same rules. A
 * precision rule and its formatter refer to each other: the rule owns the formatter, which asks
 * the rule for the decimals of the number it is given.
 */
#include "QSDataUnitChartingRules.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A formatter whose decimals follow the rule for each value.
class QSDecimalPrecisionRuleNumberFormatter final : public QSNumberFormatter {
public:
    explicit QSDecimalPrecisionRuleNumberFormatter(const QSDecimalPrecisionRule* rule)
        : _rule(rule)
    {
    }
    [[nodiscard]] bool returnsUnitWithValueForDisplay() const override { return false; }
    [[nodiscard]] std::optional<std::string> stringFromNumber(const std::optional<double>& number,
        const std::shared_ptr<const QSDataUnit>& dataUnit,
        const std::shared_ptr<const QSUnitController>& unitController) const override
    {
        if (!number) {
            return std::nullopt;
        }
        // The cast to unsigned is sound because the rule clamps both its maximum and its step
        // precisions to zero or more.
        const int64_t decimals = _rule->decimalPrecisionForValue(*number);
        return QSNumberFormatterWithDecimalPrecision(static_cast<uint64_t>(decimals))
            ->stringFromNumber(number, dataUnit, unitController);
    }

private:
    // A shared pointer here would form a cycle and neither object would be freed. In return, the
    // formatter may be used only while its rule is alive.
    const QSDecimalPrecisionRule* _rule; // the rule owns the formatter
};

// 1, 2, 2.5 or 5 times a power of ten, at least `rough`.
double niceStep(double rough)
{
    // Zero, negative, NaN and infinite input give 1, so callers can divide by the result.
    if (!(rough > 0) || !std::isfinite(rough)) {
        return 1;
    }
    // For a rough step of 23 the magnitude is 10; the candidates 10 and 20 are too small, so 25 is
    // returned.
    const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double factor : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        // The small tolerance keeps a value that rounding pushed just above 5 at 5 instead of
        // jumping to 10.
        if (factor * magnitude >= rough * (1 - 1e-9)) {
            return factor * magnitude;
        }
    }
    return 10 * magnitude;
}

// Works in seconds and picks the first listed step that is large enough: 4000 gives 7200. Beyond a
// day it rounds up to whole days, so 100000 gives 172800.
double durationStep(double rough)
{
    static constexpr double steps[]
        = {1, 5, 10, 15, 30, 60, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400};
    for (const double step : steps) {
        if (step >= rough) {
            return step;
        }
    }
    return std::ceil(rough / 86400) * 86400;
}

// Decimals needed to write multiples of the step exactly (at most 4).
int64_t decimalsForStep(double step)
{
    for (int64_t decimals = 0; decimals < 4; ++decimals) {
        const double scaled = step * std::pow(10.0, static_cast<double>(decimals));
        // A step of 2.5 fails with no decimals but scales to 25 with one, so the answer is 1; 0.25
        // needs 2. The tolerance absorbs binary rounding in the product.
        if (std::fabs(scaled - std::round(scaled)) < 1e-6 * std::max(1.0, scaled)) {
            return decimals;
        }
    }
    return 4;
}

} // namespace

QSDecimalPrecisionRule::QSDecimalPrecisionRule(int64_t maximumDecimalPrecision, std::vector<Step> steps)
    : _maximumDecimalPrecision(std::max<int64_t>(0, maximumDecimalPrecision))
    , _steps(std::move(steps))
{
    // decimalPrecisionForValue lets the last matching step win, which is the largest threshold
    // only if the steps are in ascending order.
    std::sort(
        _steps.begin(), _steps.end(), [](const Step& a, const Step& b) { return a.fromMagnitude < b.fromMagnitude; });
    _numberFormatter = std::make_shared<QSDecimalPrecisionRuleNumberFormatter>(this);
}

std::shared_ptr<const QSDecimalPrecisionRule> QSDecimalPrecisionRule::ruleWithDecimalPrecision(int64_t decimalPrecision)
{
    return std::make_shared<QSDecimalPrecisionRule>(decimalPrecision);
}

int64_t QSDecimalPrecisionRule::decimalPrecisionForValue(double value) const
{
    // With a maximum of 2 and steps of 1 decimal from 10 and 0 from 100, the value 5 gets 2
    // decimals, -42 gets 1 and 250 gets 0. A step can lower the maximum but not exceed it.
    int64_t precision = _maximumDecimalPrecision;
    const double magnitude = std::fabs(value);
    for (const Step& step : _steps) {
        if (magnitude >= step.fromMagnitude) {
            precision = std::min(_maximumDecimalPrecision, std::max<int64_t>(0, step.decimalPrecision));
        }
    }
    return precision;
}

double QSAxisScalingRule::stepForRange(double minValue, double maxValue, int64_t maximumLabelCount) const
{
    const double span = std::fabs(maxValue - minValue);
    // A count of n labels leaves n - 1 gaps: 0 to 100 with 5 labels gives 25. Counts below 2 are
    // treated as one gap, which avoids dividing by zero.
    const double rough = span / static_cast<double>(std::max<int64_t>(1, maximumLabelCount - 1));
    return _kind == KindDuration ? durationStep(rough) : niceStep(rough);
}

QSDataUnitChartingRules::QSDataUnitChartingRules(Definition definition)
    : _definition(std::move(definition))
{
    // Units without a rule of their own fall back to this one, so it must not stay null.
    if (!_definition.defaultDecimalPrecisionRule) {
        _definition.defaultDecimalPrecisionRule = QSDecimalPrecisionRule::ruleWithDecimalPrecision(0);
    }
}

int64_t QSDataUnitChartingRules::chartStyleForTimeScope(int64_t timeScope) const
{
    if (timeScope < 0 || timeScope >= QSDataUnitTimeScopeCount) {
        return 0;
    }
    return _definition.chartStyles[static_cast<size_t>(timeScope)];
}

BSDateComponents QSDataUnitChartingRules::intervalComponentsForTimeScope(int64_t timeScope) const
{
    if (timeScope < 0 || timeScope >= QSDataUnitTimeScopeCount) {
        BSDateComponents oneDay;
        oneDay.setDay(1);
        return oneDay;
    }
    return _definition.intervalComponents[static_cast<size_t>(timeScope)];
}

double QSDataUnitChartingRules::chartPointRadiusForTimeScope(int64_t timeScope) const
{
    return (timeScope < 0 || timeScope >= QSDataUnitTimeScopeCount)
        ? 0
        : _definition.pointRadii[static_cast<size_t>(timeScope)];
}

double QSDataUnitChartingRules::chartPointLineWidthForTimeScope(int64_t timeScope) const
{
    return (timeScope < 0 || timeScope >= QSDataUnitTimeScopeCount)
        ? 0
        : _definition.pointLineWidths[static_cast<size_t>(timeScope)];
}

std::shared_ptr<QSAxisScalingRule> QSDataUnitChartingRules::axisScalingRule() const
{
    return std::make_shared<QSAxisScalingRule>(_definition.axisScaling);
}

std::shared_ptr<const QSDecimalPrecisionRule> QSDataUnitChartingRules::allowedDecimalPrecisionRuleForUnit(
    const QSUnit& unit) const
{
    // The key is the unit's string, so units that print alike share a rule.
    const auto found = _definition.decimalPrecisionRulesByUnit.find(unit.unitString());
    return found != _definition.decimalPrecisionRulesByUnit.end() ? found->second
                                                                  : _definition.defaultDecimalPrecisionRule;
}

// Widens the data range to multiples of a readable step. For 62 to 97 with no zero or minimum span
// required, a quarter of the span is 8.75, the step becomes 10 and the bounds 60 to 100.
void QSDataUnitChartingRules::adjustedBoundsForPortraitChartWithMin(double minValue, double maxValue, double* minOut,
    double* maxOut, int64_t* decimalPrecision, const QSUnit&, int64_t) const
{
    // Non-finite bounds go back as they came, in the same order, since no step can be derived from
    // them.
    if (!std::isfinite(minValue) || !std::isfinite(maxValue)) {
        if (minOut) {
            *minOut = minValue;
        }
        if (maxOut) {
            *maxOut = maxValue;
        }
        if (decimalPrecision) {
            *decimalPrecision = 0;
        }
        return;
    }
    if (minValue > maxValue) {
        std::swap(minValue, maxValue);
    }
    // Must be read after the swap and before padding, because it records whether the data itself
    // stays at or above zero.
    const bool nonNegative = minValue >= 0;
    double low = minValue;
    double high = maxValue;
    if (_definition.boundsIncludeZero) {
        low = std::min(low, 0.0);
        high = std::max(high, 0.0);
    }
    double span = high - low;
    const double minimumSpan = std::max(_definition.minimumBoundsSpan, 0.0);
    // The shortfall is split evenly: 70 to 72 with a minimum span of 10 becomes 66 to 76.
    if (span < minimumSpan) {
        const double extra = (minimumSpan - span) / 2;
        low -= extra;
        high += extra;
        span = minimumSpan;
    }
    // The value 50 becomes 45 to 55, while 0 becomes -1 to 1 and is then cut to 0 to 1 below.
    if (span <= 0) {
        // A single value: give it room on both sides.
        const double room = high == 0 ? 1 : std::fabs(high) * 0.1;
        low -= room;
        high += room;
    }
    // The lower end is cut, not shifted, so the range can end up shorter than the minimum span.
    if (nonNegative && low < 0) {
        low = 0; // values that cannot be negative get no negative axis
    }
    const double step = _definition.axisScaling == QSAxisScalingRule::KindDuration ? durationStep((high - low) / 4)
                                                                                   : niceStep((high - low) / 4);
    // Both ends round outward. The 1e-9 nudge stops a bound already on a multiple from gaining an
    // extra step through rounding error.
    low = std::floor(low / step + 1e-9) * step;
    high = std::ceil(high / step - 1e-9) * step;
    if (high <= low) {
        high = low + step;
    }
    if (minOut) {
        *minOut = low;
    }
    if (maxOut) {
        *maxOut = high;
    }
    if (decimalPrecision) {
        *decimalPrecision = _definition.axisScaling == QSAxisScalingRule::KindDuration ? 0 : decimalsForStep(step);
    }
}
