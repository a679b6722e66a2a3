#pragma once

#include "BSCalendar.h"
#include "BSDate.h"
#include "BSLocale.h"
#include "BSTimeZone.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

enum BSDateFormatterStyle : uint64_t {
    BSDateFormatterNoStyle = 0,
    BSDateFormatterShortStyle = 1,
    BSDateFormatterMediumStyle = 2,
    BSDateFormatterLongStyle = 3,
    BSDateFormatterFullStyle = 4,
};

// Grammatical position of the text (sentence start capitalises "Today", month names, ...).
enum BSFormattingContext : int64_t {
    BSFormattingContextUnknown = 0,
    BSFormattingContextDynamic = 1,
    BSFormattingContextStandalone = 2,
    BSFormattingContextListItem = 3,
    BSFormattingContextBeginningOfSentence = 4,
    BSFormattingContextMiddleOfSentence = 5,
};

// Writes and reads dates on ICU. A formatter is set up first (a fixed format, styles or a
// template, plus locale and time zone), then used; formatting and parsing may run on several
// threads at once. Shared formatters come from BSFormatterCache and are used read-only.
class BSDateFormatter final {
public:
    // Current locale, default time zone, no styles, empty format (writes "").
    BSDateFormatter();
    ~BSDateFormatter();
    BSDateFormatter(const BSDateFormatter&) = delete;
    BSDateFormatter& operator=(const BSDateFormatter&) = delete;

    // A fixed ICU pattern ("yyyy-MM-dd'T'HH:mm:ss"); replaces any styles. For machine-readable
    // text set the POSIX locale as well (usePOSIXLocale) so digits and names never vary.
    [[nodiscard]] std::string dateFormat() const;
    void setDateFormat(const std::string& format);
    // A template (an ICU skeleton: "yMMMd", "jm", "MMMMEEEEd") localised for the formatter's
    // locale: fields, order and punctuation as that locale writes them. Sets dateFormat.
    void setLocalizedDateFormatFromTemplate(const std::string& dateTemplate);
    // The locale's pattern for a template; "" when the template is empty.
    [[nodiscard]] static std::string dateFormatFromTemplate(const std::string& dateTemplate, const BSLocale& locale);
    // Whether the locale writes times with 0-23 hours.
    [[nodiscard]] static bool localeUses24HourTime(const BSLocale& locale) { return locale.uses24HourTime(); }

    [[nodiscard]] BSDateFormatterStyle dateStyle() const;
    void setDateStyle(BSDateFormatterStyle style);
    [[nodiscard]] BSDateFormatterStyle timeStyle() const;
    void setTimeStyle(BSDateFormatterStyle style);
    // With a date style: "Today", "Yesterday", "Tomorrow" (and the like) for near days.
    [[nodiscard]] bool doesRelativeDateFormatting() const;
    void setDoesRelativeDateFormatting(bool relative);

    [[nodiscard]] BSLocale locale() const;
    // Rebuilds the pattern of styles or a template for the new locale.
    void setLocale(const BSLocale& locale);
    // en_US_POSIX, the fixed locale for formats that programs read.
    void usePOSIXLocale() { setLocale(BSLocale::POSIXLocale()); }
    [[nodiscard]] BSTimeZone timeZone() const;
    void setTimeZone(const BSTimeZone& zone);
    [[nodiscard]] BSCalendar calendar() const;
    void setCalendar(const BSCalendar& calendar);
    [[nodiscard]] BSFormattingContext formattingContext() const;
    void setFormattingContext(BSFormattingContext context);
    // Lenient parsing accepts fields out of range and loose separators; off by default.
    [[nodiscard]] bool isLenient() const;
    void setLenient(bool lenient);

    [[nodiscard]] std::string stringFromDate(const BSDate& date) const;
    // nullopt unless the whole text (leading and trailing spaces aside) parses.
    [[nodiscard]] std::optional<BSDate> dateFromString(const std::string& text) const;

    // A one-off text with styles in the current locale and default zone.
    [[nodiscard]] static std::string localizedStringFromDate(
        const BSDate& date, BSDateFormatterStyle dateStyle, BSDateFormatterStyle timeStyle);

    // Names of the locale (index 0 is January / Sunday).
    [[nodiscard]] std::vector<std::string> monthSymbols() const;
    [[nodiscard]] std::vector<std::string> shortMonthSymbols() const;
    [[nodiscard]] std::vector<std::string> veryShortMonthSymbols() const;
    [[nodiscard]] std::vector<std::string> standaloneMonthSymbols() const;
    [[nodiscard]] std::vector<std::string> shortStandaloneMonthSymbols() const;
    [[nodiscard]] std::vector<std::string> veryShortStandaloneMonthSymbols() const;
    [[nodiscard]] std::vector<std::string> weekdaySymbols() const;
    [[nodiscard]] std::vector<std::string> shortWeekdaySymbols() const;
    [[nodiscard]] std::vector<std::string> veryShortWeekdaySymbols() const;
    [[nodiscard]] std::vector<std::string> standaloneWeekdaySymbols() const;
    [[nodiscard]] std::vector<std::string> shortStandaloneWeekdaySymbols() const;
    [[nodiscard]] std::vector<std::string> veryShortStandaloneWeekdaySymbols() const;
    [[nodiscard]] std::string AMSymbol() const;
    [[nodiscard]] std::string PMSymbol() const;

    struct Impl;

private:
    std::unique_ptr<Impl> _impl;
};
