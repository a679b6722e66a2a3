#pragma once

#include "BSDate.h"
#include "QSPredicate.h"
#include "QSQuantity.h"
#include "QSUnit.h"
#include "QSValueRange.h"
#include "TKAttributedString.h"
#include "TKGeometry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class BSDateFormatter;
class QSDataUnitController;
class QSDateCache;
class QSDecimalPrecisionNumberFormatter;
class QSNumberFormatter;
class QSUnitController;
class TKView;

// How a value is written: 0 everywhere but 1 in lists and sample details.
enum KZValueFormattingContext : int64_t {
    KZValueFormattingContextDefault = 0,
    KZValueFormattingContextList = 1,
};

enum KZTimeScope : int64_t {
    KZTimeScopeYear = 0,
    KZTimeScopeMonth = 1,
    KZTimeScopeWeek = 2,
    KZTimeScopeDay = 3,
    KZTimeScopeHour = 4,
};

// Time scope: title, start and end of the current period (nullopt for the hour and unknown scopes).
[[nodiscard]] std::optional<std::string> KZStringForTimeScope(int64_t timeScope);
[[nodiscard]] std::optional<BSDate> KZStartDateForTimeScope(const QSDateCache& dateCache, int64_t timeScope, bool noon);
[[nodiscard]] std::optional<BSDate> KZEndDateForTimeScope(const QSDateCache& dateCache, int64_t timeScope, bool noon);
// Only the day scope passes the noon flag on.
[[nodiscard]] QSValueRange<BSDate> KZDateRangeForTimeScope(
    const QSDateCache& dateCache, int64_t timeScope, bool dayStartsAtNoon);

// Dates and times.
[[nodiscard]] std::string KZLocalizedTimeFormat();
[[nodiscard]] std::shared_ptr<const BSDateFormatter> KZHourAxisDateFormatter();
// Month, day and time within a year of now (and for future dates); medium date and short time before.
[[nodiscard]] std::string KZStringForSampleDate(const BSDate& date);
[[nodiscard]] std::shared_ptr<const BSDateFormatter> KZMonthDayTimeDateFormatter();
[[nodiscard]] std::shared_ptr<const BSDateFormatter> KZMediumDateShortTimeDateFormatter();
[[nodiscard]] std::shared_ptr<const BSDateFormatter> KZMediumDateDateFormatter();
[[nodiscard]] std::shared_ptr<const BSDateFormatter> KZTimeDateFormatter();
[[nodiscard]] std::shared_ptr<const BSDateFormatter> KZHourWithPeriodDateFormatter();
[[nodiscard]] std::shared_ptr<const BSDateFormatter> KZTwentyFourHourDateFormatter();
[[nodiscard]] std::shared_ptr<const BSDateFormatter> KZShortDateDateFormatter();
// The month-day-time and time formatters are made again after a locale change.
void KZRegisterForLocaleChanges();
void KZLocaleDidChangeCallback();

// Numbers.
[[nodiscard]] std::shared_ptr<const QSDecimalPrecisionNumberFormatter> KZNumberFormatterWithDecimalPrecision(
    uint64_t decimals);
[[nodiscard]] std::shared_ptr<const QSDecimalPrecisionNumberFormatter> KZNumberFormatterWithNoDecimals();
[[nodiscard]] std::shared_ptr<const QSDecimalPrecisionNumberFormatter> KZNumberFormatterWithTwoDecimals();
[[nodiscard]] std::shared_ptr<const QSDecimalPrecisionNumberFormatter> KZNumberFormatterWithFourDecimals();
[[nodiscard]] std::string KZNoDataString();

// Values. A value beyond the display range is written as "> max" / "< min" when clamping.
[[nodiscard]] std::optional<std::string> KZStringForValueWithFormatter(double value,
    const std::shared_ptr<const class QSDataUnit>& dataUnit,
    const std::shared_ptr<const QSUnitController>& unitController, bool clampToDisplayRange,
    const QSNumberFormatter& numberFormatter);
// Without a formatter, the data unit's own formatter for its preferred unit.
[[nodiscard]] std::optional<std::string> KZStringForValue(double value,
    const std::shared_ptr<const class QSDataUnit>& dataUnit,
    const std::shared_ptr<const QSUnitController>& unitController, bool clampToDisplayRange,
    const QSNumberFormatter* numberFormatter);
[[nodiscard]] std::optional<std::string> KZStringForValueWithFormattingContext(double value,
    const std::shared_ptr<const class QSDataUnit>& dataUnit,
    const std::shared_ptr<const QSUnitController>& unitController, bool clampToDisplayRange,
    const QSNumberFormatter* numberFormatter, KZValueFormattingContext formattingContext);
// Whether the data unit's formatter writes the unit itself (so no unit name is added).
[[nodiscard]] bool KZFormatterIncludesUnit(const std::shared_ptr<const class QSDataUnit>& dataUnit,
    KZValueFormattingContext formattingContext, const std::shared_ptr<const QSUnitController>& unitController);
[[nodiscard]] TKAttributedString KZAttributedStringForString(const std::string& string);
[[nodiscard]] std::string KZStringForValueAndUnit(const std::string& valueText, const std::string& unitText);
[[nodiscard]] std::string KZStringForValueAndGoal(const std::optional<QSQuantity>& value,
    const std::optional<QSQuantity>& goal, const QSUnit& unit, const std::string& label);
[[nodiscard]] std::string KZStringForMoveValueAndGoal(const std::optional<QSQuantity>& value,
    const std::optional<QSQuantity>& goal, const QSDataUnitController& dataUnitController,
    const QSUnitController& unitController);
[[nodiscard]] std::string KZStringForExerciseValueAndGoal(
    const std::optional<QSQuantity>& value, const std::optional<QSQuantity>& goal);
[[nodiscard]] std::string KZStringForStandValueAndGoal(
    const std::optional<QSQuantity>& value, const std::optional<QSQuantity>& goal);

// Other.
[[nodiscard]] QSPredicateRef KZCombinedPredicate(const QSPredicateRef& first, const QSPredicateRef& second);
[[nodiscard]] TKRect KZRectFlooredToViewScale(const TKView& view, TKFloat x, TKFloat y, TKFloat width, TKFloat height);
[[nodiscard]] bool KZShouldUseDemoData();
[[nodiscard]] std::string KZDemoDataString();
