#pragma once

#include "QSDataUnit.h"
#include "QSNumberFormatter.h"
#include "QSUnit.h"
#include "QSValueRange.h"
#include "TKAttributedString.h"
#include "TKFont.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KZTimePeriodDataUnitValueFormatter;
class QSUnitController;

// The read-out of one point of the interactive chart: the chart caches' data sources attach
// one to every point they build, and the chart writes the selected point with it (values in the
// major font, units and labels in the minor one, in the reading order of the current locale).
class KZInteractiveChartDataFormatter {
public:
    KZInteractiveChartDataFormatter() = default;
    virtual ~KZInteractiveChartDataFormatter() = default;
    KZInteractiveChartDataFormatter(const KZInteractiveChartDataFormatter&) = delete;
    KZInteractiveChartDataFormatter& operator=(const KZInteractiveChartDataFormatter&) = delete;

    // Every subclass writes its own text; the base throws std::logic_error.
    [[nodiscard]] virtual TKAttributedString formattedStringWithMajorFont(const TKFontRef& majorFont,
        const TKFontRef& minorFont, const std::shared_ptr<const QSUnitController>& unitController,
        const QSDataUnitRef& dataUnit) const;
};

using KZInteractiveChartDataFormatterRef = std::shared_ptr<const KZInteractiveChartDataFormatter>;

// One value ("72 BPM"); the unit name agrees in number with the value.
class KZInteractiveChartSinglePointFormatter final : public KZInteractiveChartDataFormatter {
public:
    [[nodiscard]] double value() const { return _value; }
    void setValue(double value) { _value = value; }
    [[nodiscard]] const std::optional<QSUnit>& unit() const { return _unit; }
    void setUnit(std::optional<QSUnit> unit) { _unit = std::move(unit); }
    [[nodiscard]] bool prefixedUnit() const { return _prefixedUnit; }
    void setPrefixedUnit(bool prefixed) { _prefixedUnit = prefixed; }

    [[nodiscard]] TKAttributedString formattedStringWithMajorFont(const TKFontRef& majorFont,
        const TKFontRef& minorFont, const std::shared_ptr<const QSUnitController>& unitController,
        const QSDataUnitRef& dataUnit) const override;

private:
    double _value = 0;
    std::optional<QSUnit> _unit;
    bool _prefixedUnit = false;
};

// "min: 58 max: 112 BPM"; the unit name in its plural form.
class KZInteractiveChartMinMaxFormatter final : public KZInteractiveChartDataFormatter {
public:
    [[nodiscard]] double minValue() const { return _minValue; }
    void setMinValue(double value) { _minValue = value; }
    [[nodiscard]] double maxValue() const { return _maxValue; }
    void setMaxValue(double value) { _maxValue = value; }
    [[nodiscard]] const std::optional<QSUnit>& unit() const { return _unit; }
    void setUnit(std::optional<QSUnit> unit) { _unit = std::move(unit); }
    [[nodiscard]] bool prefixedUnit() const { return _prefixedUnit; }
    void setPrefixedUnit(bool prefixed) { _prefixedUnit = prefixed; }

    [[nodiscard]] TKAttributedString formattedStringWithMajorFont(const TKFontRef& majorFont,
        const TKFontRef& minorFont, const std::shared_ptr<const QSUnitController>& unitController,
        const QSDataUnitRef& dataUnit) const override;

private:
    double _minValue = 0;
    double _maxValue = 0;
    std::optional<QSUnit> _unit;
    bool _prefixedUnit = false;
};

// Systolic range behind a down arrow, diastolic range behind an up arrow, then the unit. A
// missing range reads as the no-data text.
class KZInteractiveChartBloodPressureFormatter final : public KZInteractiveChartDataFormatter {
public:
    [[nodiscard]] const std::optional<QSValueRange<double>>& systolicRange() const { return _systolicRange; }
    void setSystolicRange(std::optional<QSValueRange<double>> range) { _systolicRange = std::move(range); }
    [[nodiscard]] const std::optional<QSValueRange<double>>& diastolicRange() const { return _diastolicRange; }
    void setDiastolicRange(std::optional<QSValueRange<double>> range) { _diastolicRange = std::move(range); }

    [[nodiscard]] TKAttributedString formattedStringWithMajorFont(const TKFontRef& majorFont,
        const TKFontRef& minorFont, const std::shared_ptr<const QSUnitController>& unitController,
        const QSDataUnitRef& dataUnit) const override;

    [[nodiscard]] static std::string _stringFromRange(const std::optional<QSValueRange<double>>& range,
        const std::shared_ptr<const QSNumberFormatter>& numberFormatter, const QSDataUnitRef& dataUnit,
        const std::shared_ptr<const QSUnitController>& unitController);

private:
    std::optional<QSValueRange<double>> _systolicRange;
    std::optional<QSValueRange<double>> _diastolicRange;
};

// A duration in hours and minutes, after an optional prefix ("Asleep: 7 hr 12 min").
class KZInteractiveChartTimePeriodFormatter : public KZInteractiveChartDataFormatter {
public:
    KZInteractiveChartTimePeriodFormatter();
    ~KZInteractiveChartTimePeriodFormatter() override;

    [[nodiscard]] double timePeriod() const { return _timePeriod; }
    void setTimePeriod(double seconds) { _timePeriod = seconds; }

    [[nodiscard]] TKAttributedString formattedStringWithMajorFont(const TKFontRef& majorFont,
        const TKFontRef& minorFont, const std::shared_ptr<const QSUnitController>& unitController,
        const QSDataUnitRef& dataUnit) const override;

    // The text in front of the duration; none here.
    [[nodiscard]] virtual std::optional<std::string> _prefixStringWithDataUnit(const QSDataUnit& dataUnit) const;

private:
    double _timePeriod = 0;
    // Made on first use for the data unit's preferred unit, then kept.
    mutable std::shared_ptr<KZTimePeriodDataUnitValueFormatter> _timePeriodFormatter;
};

// Prefixed by the label of an enumerated value (a sleep state, a workout's activity type).
class KZInteractiveChartEnumeratedValuePrefixedTimePeriodFormatter final
    : public KZInteractiveChartTimePeriodFormatter {
public:
    [[nodiscard]] int64_t value() const { return _value; }
    void setValue(int64_t value) { _value = value; }

    [[nodiscard]] std::optional<std::string> _prefixStringWithDataUnit(const QSDataUnit& dataUnit) const override;

private:
    int64_t _value = 0;
};

// Prefixed by a fixed text.
class KZInteractiveChartStaticPrefixTimePeriodFormatter final : public KZInteractiveChartTimePeriodFormatter {
public:
    [[nodiscard]] const std::optional<std::string>& timePeriodPrefix() const { return _timePeriodPrefix; }
    void setTimePeriodPrefix(std::optional<std::string> prefix) { _timePeriodPrefix = std::move(prefix); }

    [[nodiscard]] std::optional<std::string> _prefixStringWithDataUnit(const QSDataUnit& dataUnit) const override;

private:
    std::optional<std::string> _timePeriodPrefix;
};

// The label of a category value; the data unit's name when it has no labels at all, and the
// value itself when the labels have none for it.
class KZInteractiveChartCategoryValueFormatter final : public KZInteractiveChartDataFormatter {
public:
    [[nodiscard]] int64_t value() const { return _value; }
    void setValue(int64_t value) { _value = value; }

    [[nodiscard]] TKAttributedString formattedStringWithMajorFont(const TKFontRef& majorFont,
        const TKFontRef& minorFont, const std::shared_ptr<const QSUnitController>& unitController,
        const QSDataUnitRef& dataUnit) const override;

private:
    int64_t _value = 0;
};

// A number written by the given formatter (sample counts).
class KZInteractiveChartNumberFormatter final : public KZInteractiveChartDataFormatter {
public:
    [[nodiscard]] const std::optional<double>& value() const { return _value; }
    void setValue(std::optional<double> value) { _value = value; }
    [[nodiscard]] const std::shared_ptr<const QSNumberFormatter>& numberFormatter() const { return _numberFormatter; }
    void setNumberFormatter(std::shared_ptr<const QSNumberFormatter> formatter)
    {
        _numberFormatter = std::move(formatter);
    }

    [[nodiscard]] TKAttributedString formattedStringWithMajorFont(const TKFontRef& majorFont,
        const TKFontRef& minorFont, const std::shared_ptr<const QSUnitController>& unitController,
        const QSDataUnitRef& dataUnit) const override;

private:
    std::optional<double> _value;
    std::shared_ptr<const QSNumberFormatter> _numberFormatter;
};

// The labels of several category values, separated by commas. `values` are positions in the
// data unit's stacked-chart order.
class KZInteractiveChartEnumeratedValueFormatter final : public KZInteractiveChartDataFormatter {
public:
    [[nodiscard]] const std::vector<int64_t>& values() const { return _values; }
    void setValues(std::vector<int64_t> values) { _values = std::move(values); }

    [[nodiscard]] TKAttributedString formattedStringWithMajorFont(const TKFontRef& majorFont,
        const TKFontRef& minorFont, const std::shared_ptr<const QSUnitController>& unitController,
        const QSDataUnitRef& dataUnit) const override;

private:
    std::vector<int64_t> _values;
};

// A number formatter writing category values by their labels (nullopt for a value without one).
class KZEnumeratedDataUnitNumberFormatter final : public QSNumberFormatter {
public:
    explicit KZEnumeratedDataUnitNumberFormatter(const QSDataUnit& dataUnit);

    [[nodiscard]] const std::map<int64_t, std::string>& valueLabels() const { return _valueLabels; }
    [[nodiscard]] bool returnsUnitWithValueForDisplay() const override { return false; }
    [[nodiscard]] std::optional<std::string> stringFromNumber(const std::optional<double>& number,
        const std::shared_ptr<const QSDataUnit>& dataUnit,
        const std::shared_ptr<const QSUnitController>& unitController) const override;

private:
    std::map<int64_t, std::string> _valueLabels;
};
