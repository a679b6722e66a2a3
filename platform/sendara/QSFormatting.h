#pragma once

#include "BSDate.h"
#include "BSDateFormatter.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSDateCache;
class TKAttributedString;

// Numbered date templates (skeletons, localised for the current locale); see docs/sendara.md.
enum QSDateTemplate : int64_t {
    QSDateTemplateYear = 0, // "yyyy"       2026
    QSDateTemplateShortMonth = 1, // "MMM"        Mar
    QSDateTemplateMonth = 2, // "MMMM"       March
    QSDateTemplateMonthYear = 3, // "MMMMyyyy"   March 2026
    QSDateTemplateShortMonthYear = 4, // "MMMyyyy"    Mar 2026
    QSDateTemplateShortWeekday = 5, // "EEE"        Tue
    QSDateTemplateMediumDate = 6, // "yMMMd"      Mar 10, 2026
    QSDateTemplateFullDate = 7, // "yMMMMEEEEd" Tuesday, March 10, 2026
    QSDateTemplateWeekday = 8, // "EEEE"       Tuesday
    QSDateTemplateMonthDay = 9, // "MMMd"       Mar 10
    QSDateTemplateNumericDate = 10, // "yMd"        3/10/2026
    QSDateTemplateDay = 11, // "d"          10
    QSDateTemplateTime = 12, // "jmm"        9:41 PM / 21:41
    QSDateTemplateHour = 13, // "j"          9 PM / 21
    QSDateTemplateMonthDayTime = 14, // "MMMdjmm"    Mar 10, 9:41 PM
    QSDateTemplateMediumDateTime = 15, // "yMMMdjmm"   Mar 10, 2026, 9:41 PM
};
inline constexpr int64_t QSDateTemplateCount = 16;

// Numbered number templates.
enum QSNumberTemplate : int64_t {
    QSNumberTemplateDecimal = 0, // 1,234.5 (up to two decimals)
    QSNumberTemplateCount = 1, // 1,234
    QSNumberTemplatePercent = 2, // 0.25 -> 25%
};

// The shared formatter of a template in the current locale (rebuilt after a locale change);
// nullptr for an unknown template.
[[nodiscard]] std::shared_ptr<const BSDateFormatter> QSDateFormatterFromTemplate(int64_t dateTemplate);
[[nodiscard]] std::string QSLocalizedStringForDateAndTemplate(const BSDate& date, int64_t dateTemplate);
// With a grammatical context (2: standalone, for a date shown on its own).
[[nodiscard]] std::string QSLocalizedStringForDateAndTemplateWithFormattingContext(
    const BSDate& date, int64_t dateTemplate, int64_t formattingContext);
[[nodiscard]] std::string QSLocalizedStringForNumberWithTemplate(double number, int64_t numberTemplate);

// "Just now", "Today, 9:41 AM", "Yesterday, 9:41 AM", a weekday within the week, else a date;
// "No Data" without a date. Days are those of the date cache's calendar.
[[nodiscard]] std::string QSLastUpdatedText(
    const std::optional<BSDate>& date, const std::shared_ptr<const QSDateCache>& dateCache);

// The text between systolic and diastolic values ("120/80").
[[nodiscard]] std::string QSUIBloodPressureSystolicDiastolicSeparatorString();
// The localised name of a workout activity type.
[[nodiscard]] std::string QSUILocalizedWorkoutTypeName(uint64_t activityType);
// The localised text of a wheelchair-use code (0 not set, 1 no, 2 yes).
[[nodiscard]] std::string QSWheelchairUseDisplayName(int64_t wheelchairUse);

// Joins parts in reading order: left to right, or reversed for a right-to-left locale.
[[nodiscard]] TKAttributedString QSUIJoinAttributedStringsForLocale(const std::vector<TKAttributedString>& parts);
// Fills the "%@" (or "%1$@", "%2$@", ...) placeholders of a format with the parts, keeping
// their attributes; the format's own text is plain.
[[nodiscard]] TKAttributedString QSUIJoinAttributedStringsWithFormat(
    const std::string& format, const std::vector<TKAttributedString>& parts);
