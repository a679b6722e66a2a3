#pragma once

#include "BSDateComponents.h"
#include "BSValue.h"
#include "QSNumberFormatter.h"
#include "QSUnit.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Time scopes index every per-scope table of a data unit: 0 year, 1 month, 2 week, 3 day, 4 hour.
inline constexpr int64_t QSDataUnitTimeScopeCount = 5;
template <class T> using QSPerTimeScope = std::array<T, QSDataUnitTimeScopeCount>;

// How many decimals the values of one unit are written with. The precision may fall as values
// grow: each step says "from this magnitude on, this many decimals".
class QSDecimalPrecisionRule final {
public:
    struct Step {
        double fromMagnitude = 0;
        int64_t decimalPrecision = 0;
    };

    explicit QSDecimalPrecisionRule(int64_t maximumDecimalPrecision, std::vector<Step> steps = {});
    [[nodiscard]] static std::shared_ptr<const QSDecimalPrecisionRule> ruleWithDecimalPrecision(
        int64_t decimalPrecision);

    [[nodiscard]] int64_t maximumDecimalPrecision() const { return _maximumDecimalPrecision; }
    [[nodiscard]] const std::vector<Step>& steps() const { return _steps; }
    [[nodiscard]] int64_t decimalPrecisionForValue(double value) const;
    // A formatter that writes every value with decimalPrecisionForValue decimals.
    [[nodiscard]] std::shared_ptr<const QSNumberFormatter> numberFormatter() const { return _numberFormatter; }

private:
    int64_t _maximumDecimalPrecision;
    std::vector<Step> _steps;
    std::shared_ptr<const QSNumberFormatter> _numberFormatter;
};

// How a chart's value axis is divided. Linear rules pick "nice" steps (1, 2, 2.5, 5 times a
// power of ten); duration rules pick steps of seconds, minutes or hours.
class QSAxisScalingRule final {
public:
    enum Kind : int64_t { KindLinear = 0, KindDuration = 1 };
    explicit QSAxisScalingRule(Kind kind)
        : _kind(kind)
    {
    }

    [[nodiscard]] Kind kind() const { return _kind; }
    [[nodiscard]] const std::optional<QSUnit>& unit() const { return _unit; }
    void setUnit(const QSUnit& unit) { _unit = unit; }
    // The step between axis labels for the range, at most `maximumLabelCount` labels.
    [[nodiscard]] double stepForRange(double minValue, double maxValue, int64_t maximumLabelCount) const;

private:
    Kind _kind;
    std::optional<QSUnit> _unit;
};

// How a data unit is charted at each time scope.
class QSDataUnitChartingRules final {
public:
    struct Definition {
        QSPerTimeScope<int64_t> chartStyles{};
        QSPerTimeScope<BSDateComponents> intervalComponents{};
        QSPerTimeScope<double> pointRadii{};
        QSPerTimeScope<double> pointLineWidths{};
        bool startsDayAtNoon = false;
        bool hidesAverageLine = false;
        bool connectsSamplesWithLines = true;
        QSAxisScalingRule::Kind axisScaling = QSAxisScalingRule::KindLinear;
        // Portrait bounds: include zero in the range; the smallest span shown.
        bool boundsIncludeZero = false;
        double minimumBoundsSpan = 0;
        std::shared_ptr<const QSDecimalPrecisionRule> defaultDecimalPrecisionRule;
        std::map<std::string, std::shared_ptr<const QSDecimalPrecisionRule>> decimalPrecisionRulesByUnit;
    };

    explicit QSDataUnitChartingRules(Definition definition);

    // 0 (no chart) outside the five scopes.
    [[nodiscard]] int64_t chartStyleForTimeScope(int64_t timeScope) const;
    [[nodiscard]] BSDateComponents intervalComponentsForTimeScope(int64_t timeScope) const;
    [[nodiscard]] double chartPointRadiusForTimeScope(int64_t timeScope) const;
    [[nodiscard]] double chartPointLineWidthForTimeScope(int64_t timeScope) const;
    [[nodiscard]] bool shouldStartDayAtNoon() const { return _definition.startsDayAtNoon; }
    [[nodiscard]] bool shouldHideAverageLine() const { return _definition.hidesAverageLine; }
    [[nodiscard]] bool shouldConnectSamplesWithLines() const { return _definition.connectsSamplesWithLines; }
    // A new rule each time, so a caller may give it a unit.
    [[nodiscard]] std::shared_ptr<QSAxisScalingRule> axisScalingRule() const;
    [[nodiscard]] std::shared_ptr<const QSDecimalPrecisionRule> allowedDecimalPrecisionRuleForUnit(
        const QSUnit& unit) const;
    // Chooses the bounds of a portrait chart on the labelled scale: widened to whole steps of
    // the axis, never an empty span, and the decimals the bound labels need. The outs may be null.
    void adjustedBoundsForPortraitChartWithMin(double minValue, double maxValue, double* minOut, double* maxOut,
        int64_t* decimalPrecision, const QSUnit& unit, int64_t timeScope) const;

    [[nodiscard]] const Definition& definition() const { return _definition; }

private:
    Definition _definition;
};
