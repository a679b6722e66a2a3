#pragma once

// Small additions to platform types, as free functions with the receiver first.

#include "BSCalendar.h"
#include "BSDate.h"
#include "BSDateComponents.h"
#include "TKAttributedString.h"
#include "TKFont.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Attributed strings.
// An empty run that only takes `width` points (a kerned space).
[[nodiscard]] TKAttributedString qs_attributedStringForSpacing(double width);
// The string with the image in front, the image's baseline moved by `baselineAdjustment` and
// `spacing` points between image and text.
[[nodiscard]] TKAttributedString qs_attributedStringPrefixedWithImage(
    const TKAttributedString& string, const TKImageRef& image, double baselineAdjustment, double spacing);
[[nodiscard]] TKAttributedString qs_attributedStringPrefixedWithImage(const TKAttributedString& string,
    const TKImageRef& image, double baselineAdjustment, double spacing, const TKTextAttributes& attributes);
[[nodiscard]] TKAttributedString qs_attributedStringPrefixedWithImage(
    const std::string& string, const TKImageRef& image, double baselineAdjustment, const TKTextAttributes& attributes);

// Fonts.
[[nodiscard]] TKFontRef qs_preferredFontIgnoringAccessibilitySizeForTextStyle(const TKFontTextStyle& style);
[[nodiscard]] TKFontRef qs_staticPreferredFontForTextStyle(const TKFontTextStyle& style);

// Dates and calendars. The day helpers that the health store shares (one day, sleep days,
// tomorrow, month starts, midpoints, activity-summary days) are the store's own
// (_QSQueryUtilities.h), declared here again for the framework's callers.
[[nodiscard]] BSDateComponents qs_oneDay();
[[nodiscard]] BSDate qs_dateWithTruncatedSecond(const BSDate& date);
// The start of the sleep day (noon to noon) holding the date: noon of the same day from noon
// on, else noon of the day before.
[[nodiscard]] BSDate qs_startOfSleepDayForDate(const BSCalendar& calendar, const BSDate& date);
[[nodiscard]] BSDate qs_startOfMonthForDate(const BSCalendar& calendar, const BSDate& date);
[[nodiscard]] BSDate qs_startOfTomorrowForDate(const BSCalendar& calendar, const BSDate& date);
[[nodiscard]] BSDate qs_yesterdayAtNoonForDate(const BSCalendar& calendar, const BSDate& date);
// The latest start of a week (weeks beginning on `firstWeekday`, 1 = Sunday) not after the date.
[[nodiscard]] BSDate qs_startOfWeekWithFirstWeekday(
    const BSCalendar& calendar, int64_t firstWeekday, const BSDate& beforeDate);
[[nodiscard]] std::vector<int64_t> qs_weekendDays(const BSCalendar& calendar);
// Year, month and day of a date of birth in the calendar (for the store's characteristic).
[[nodiscard]] BSDateComponents qs_dateOfBirthDateComponentsWithDate(const BSCalendar& calendar, const BSDate& date);
// The earliest date of birth that the pickers offer (150 years back).
[[nodiscard]] BSDate qs_minimumDateForBirthDateWithCalendar(const BSCalendar& calendar);

// Locales.
[[nodiscard]] bool qs_isLeftToRight();

// Days in the current calendar. A noon-based day is named by the day on which it ends: the
// noon day of D runs from noon of the day before D to noon of D.
[[nodiscard]] BSDate QSStartOfDayForDate(const BSDate& date, bool noon);
// One calendar day after the start.
[[nodiscard]] BSDate QSEndOfDayWithStart(const BSDate& start);
// The start of the night that a sleep sample starting at `date` belongs to (the noon before it).
[[nodiscard]] BSDate QSSleepStartDateForDate(const BSDate& date);
[[nodiscard]] BSDate QSDateMidpoint(const BSDate& start, const BSDate& end);
// The birthday proposed when none is known (January 1 of the year 30 years ago, Gregorian).
[[nodiscard]] BSDate QSUIDefaultGregorianBirthday();
// Samples closer than this (seconds) are drawn as one run.
inline constexpr double QSMaximumGapForConsecutiveSections = 60.0;

// Every instant that shows the components (two in a repeated hour, the next valid time in a
// skipped one).
[[nodiscard]] std::vector<BSDate> qs_disambiguatedDSTDatesForComponents(
    const BSCalendar& calendar, const BSDateComponents& components);
// Era, year, month and day of the date, as activity summaries are keyed.
[[nodiscard]] BSDateComponents qs_activitySummaryDateComponentsFromDate(const BSCalendar& calendar, const BSDate& date);
// The text when it has characters, else nothing.
[[nodiscard]] std::optional<std::string> qs_copyNonEmptyString(const std::optional<std::string>& text);
// The mean of the values the block gives; nothing for an empty list.
template <class Container, class Evaluate>
[[nodiscard]] std::optional<double> qs_averageUsingEvaluationBlock(const Container& values, Evaluate&& evaluate)
{
    double sum = 0;
    size_t count = 0;
    for (const auto& value : values) {
        sum += static_cast<double>(evaluate(value));
        ++count;
    }
    return count == 0 ? std::nullopt : std::optional<double>(sum / static_cast<double>(count));
}
// Fonts of value cells: the title (subheadline, semibold) and unit (headline) fonts scaled.
[[nodiscard]] TKFontRef qs_titleLabelFontScaledBy(double scale);
[[nodiscard]] TKFontRef qs_unitLabelFontScaledBy(double scale);

// The variant of a text key for this device's class (a phone): the key with "_PHONE".
[[nodiscard]] std::string qs_deviceClassLocalizedStringForKey(const std::string& key);
// The text in upper case by the rules of the current locale.
[[nodiscard]] std::string qs_localizedUppercaseString(const std::string& text);
