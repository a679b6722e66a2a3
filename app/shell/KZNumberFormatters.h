#pragma once

#include "QSNumberFormatter.h"
#include "QSUnit.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QSDataUnit;
class QSUnitController;

// Hours and minutes ("1hr 29min", "2 hr", "0 min"); with hour rounding, whole hours.
[[nodiscard]] std::string KZStringForTimePeriod(double seconds, bool shouldRoundToHours);
// Feet and inches of a height in feet; inches that round to 12 make one more foot.
[[nodiscard]] std::string KZFeetAndInchesStringForFeet(double feet);

class KZTimePeriodNumberFormatter final : public QSNumberFormatter {
public:
    [[nodiscard]] bool returnsUnitWithValueForDisplay() const override { return false; }
    [[nodiscard]] std::optional<std::string> stringFromNumber(const std::optional<double>& number,
        const std::shared_ptr<const QSDataUnit>& dataUnit,
        const std::shared_ptr<const QSUnitController>& unitController) const override;
    [[nodiscard]] bool shouldRoundToHours() const { return _shouldRoundToHours; }
    void setShouldRoundToHours(bool round) { _shouldRoundToHours = round; }

private:
    bool _shouldRoundToHours = false;
};

class KZWorkoutDurationNumberFormatter final : public QSNumberFormatter {
public:
    [[nodiscard]] bool returnsUnitWithValueForDisplay() const override { return false; }
    [[nodiscard]] std::optional<std::string> stringFromNumber(const std::optional<double>& number,
        const std::shared_ptr<const QSDataUnit>& dataUnit,
        const std::shared_ptr<const QSUnitController>& unitController) const override;
    [[nodiscard]] bool allowMillisecondPrecision() const { return _allowMillisecondPrecision; }
    void setAllowMillisecondPrecision(bool allow) { _allowMillisecondPrecision = allow; }

private:
    bool _allowMillisecondPrecision = false;
};

class KZHeightNumberFormatter final : public QSNumberFormatter {
public:
    [[nodiscard]] static std::shared_ptr<const KZHeightNumberFormatter> sharedInstance();
    [[nodiscard]] bool returnsUnitWithValueForDisplay() const override { return false; }
    // Feet and inches when the preferred height unit is the foot, else two decimals.
    [[nodiscard]] std::optional<std::string> stringFromNumber(const std::optional<double>& number,
        const std::shared_ptr<const QSDataUnit>& dataUnit,
        const std::shared_ptr<const QSUnitController>& unitController) const override;
};

// Seconds since the start of a sleep day (noon), written as a time of day.
class KZTimeSinceNoonNumberFormatter final : public QSNumberFormatter {
public:
    [[nodiscard]] bool returnsUnitWithValueForDisplay() const override { return false; }
    [[nodiscard]] std::optional<std::string> stringFromNumber(const std::optional<double>& number,
        const std::shared_ptr<const QSDataUnit>& dataUnit,
        const std::shared_ptr<const QSUnitController>& unitController) const override;
};

// Distances moved to a larger or smaller unit when the number grows past 100 or falls below
// the smallest number the data unit shows (metres to kilometres, miles to feet ...).
class KZNaturalScaleDistanceMeasurementFormatter final : public QSNumberFormatter {
public:
    [[nodiscard]] bool returnsUnitWithValueForDisplay() const override { return true; }
    // Calls the handler once, before returning, with the unit and value to show.
    void adjustedFormatInformationForUnit(const QSUnit& unit, double number,
        const std::shared_ptr<const QSDataUnit>& dataUnit,
        const std::function<void(const QSUnit& unit, double value)>& handler) const;
    [[nodiscard]] std::optional<std::string> stringFromNumber(const std::optional<double>& number,
        const std::shared_ptr<const QSDataUnit>& dataUnit,
        const std::shared_ptr<const QSUnitController>& unitController) const override;

private:
    [[nodiscard]] static int64_t _precisionWithDataUnit(
        const std::shared_ptr<const QSDataUnit>& dataUnit, const QSUnit& unit, double number);
};
