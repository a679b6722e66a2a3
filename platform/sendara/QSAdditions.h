#pragma once

// Small additions to platform types, as free functions with the receiver first.

#include "BSCalendar.h"
#include "BSDate.h"
#include "BSDateComponents.h"
#include "TKAttributedString.h"
#include "TKFont.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Attributed strings.
// An empty run that only takes `width` points (a kerned space).
[[nodiscard]] TKAttributedString qs_attributedStringForSpacing(double width);
// The string with the image in front, the image's baseline moved by `baselineAdjustment` and
// `spacing` points between image and text.
[[nodiscard]] TKAttributedString qs_attributedStringPrefixedWithImage(const TKAttributedString& string, const TKImageRef& image,
    double baselineAdjustment, double spacing);
[[nodiscard]] TKAttributedString qs_attributedStringPrefixedWithImage(const TKAttributedString& string, const TKImageRef& image,
    double baselineAdjustment, double spacing, const TKTextAttributes& attributes);
[[nodiscard]] TKAttributedString qs_attributedStringPrefixedWithImage(const std::string& string, const TKImageRef& image,
    double baselineAdjustment, const TKTextAttributes& attributes);

// Fonts.
[[nodiscard]] TKFontRef qs_preferredFontIgnoringAccessibilitySizeForTextStyle(const TKFontTextStyle& style);
[[nodiscard]] TKFontRef qs_staticPreferredFontForTextStyle(const TKFontTextStyle& style);

// Dates and calendars.
[[nodiscard]] BSDateComponents qs_oneDay();
[[nodiscard]] BSDate qs_dateWithTruncatedSecond(const BSDate& date);
// The start of the sleep day (noon to noon) holding the date: noon of the same day from noon
// on, else noon of the day before.
[[nodiscard]] BSDate qs_startOfSleepDayForDate(const BSCalendar& calendar, const BSDate& date);
[[nodiscard]] BSDate qs_startOfMonthForDate(const BSCalendar& calendar, const BSDate& date);
[[nodiscard]] BSDate qs_startOfTomorrowForDate(const BSCalendar& calendar, const BSDate& date);
[[nodiscard]] BSDate qs_yesterdayAtNoonForDate(const BSCalendar& calendar, const BSDate& date);
// The latest start of a week (weeks beginning on `firstWeekday`, 1 = Sunday) not after the date.
[[nodiscard]] BSDate qs_startOfWeekWithFirstWeekday(const BSCalendar& calendar, int64_t firstWeekday, const BSDate& beforeDate);
[[nodiscard]] std::vector<int64_t> qs_weekendDays(const BSCalendar& calendar);
// Year, month and day of a date of birth in the calendar (for the store's characteristic).
[[nodiscard]] BSDateComponents qs_dateOfBirthDateComponentsWithDate(const BSCalendar& calendar, const BSDate& date);
// The earliest date of birth that the pickers offer (150 years back).
[[nodiscard]] BSDate qs_minimumDateForBirthDateWithCalendar(const BSCalendar& calendar);

// Locales.
[[nodiscard]] bool qs_isLeftToRight();
