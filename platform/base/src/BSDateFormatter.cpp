/*
 * Formats and parses dates through ICU, with the pattern taken from an explicit format, a pair of
 * styles or a localized template, whichever was set last. The ICU objects are made by build() when
 * first needed and kept until invalidate() drops them. stringFromDate() tries words such as today
 * first and falls back to the pattern, while dateFromString() uses the pattern alone. One mutex
 * per formatter guards the settings and the ICU objects, so const methods can build under it.
 */
#include "BSDateFormatter.h"

#include "BSICUSupport.h"
#include "BSLockedProperty.h"

#include <unicode/datefmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/dtptngen.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/udisplaycontext.h>

#include <mutex>

struct BSDateFormatter::Impl {
    // Picks which settings build() reads. The strings of the other sources stay stored but have no
    // effect until their setter runs again.
    enum class Source { Format, Styles, Template };

    mutable std::mutex mutex;
    Source source = Source::Styles;
    std::string format;
    std::string dateTemplate;
    BSDateFormatterStyle dateStyle = BSDateFormatterNoStyle;
    BSDateFormatterStyle timeStyle = BSDateFormatterNoStyle;
    bool relative = false;
    bool lenient = false;
    BSFormattingContext context = BSFormattingContextUnknown;
    BSLocale locale = BSLocale::currentLocale();
    BSTimeZone zone = BSTimeZone::defaultTimeZone();
    std::optional<BSCalendar> calendar;
    // Built on first use after a change.
    std::unique_ptr<icu::DateFormat> formatter;
    std::string resolvedPattern;
    // Relative formatting: the words for near days and the time alone. Days are counted against
    // BSDate::now(), so tests that set the platform clock see "Today" move with it.
    std::unique_ptr<icu::RelativeDateTimeFormatter> relativeWords;
    std::unique_ptr<icu::DateFormat> timeOnly;

    // Needed after a change, since build() returns an existing formatter as is. All three go
    // together because relativeWords and timeOnly are made only in the same pass as formatter.
    void invalidate()
    {
        formatter.reset();
        relativeWords.reset();
        timeOnly.reset();
    }
    icu::DateFormat* build();
    std::optional<std::string> relativeText(const BSDate& date);
};

namespace {

icu::Locale gregorianLocale(const BSLocale& locale)
{
    // Forces the Gregorian calendar, because a locale such as th_TH would otherwise bring its own
    // year count. The first keyword follows @ and later ones follow a semicolon: en_US becomes
    // en_US@calendar=gregorian, and de_DE@collation=phonebook gets ;calendar=gregorian at its end.
    std::string name = locale.ICULocaleIdentifier();
    name += name.find('@') == std::string::npos ? "@calendar=gregorian" : ";calendar=gregorian";
    return icu::Locale::createFromName(name.c_str());
}

icu::DateFormat::EStyle icuStyle(BSDateFormatterStyle style)
{
    switch (style) {
    case BSDateFormatterShortStyle: return icu::DateFormat::kShort;
    case BSDateFormatterMediumStyle: return icu::DateFormat::kMedium;
    case BSDateFormatterLongStyle: return icu::DateFormat::kLong;
    case BSDateFormatterFullStyle: return icu::DateFormat::kFull;
    default: return icu::DateFormat::kNone;
    }
}

UDisplayContext icuContext(BSFormattingContext context)
{
    switch (context) {
    case BSFormattingContextStandalone: return UDISPCTX_CAPITALIZATION_FOR_STANDALONE;
    case BSFormattingContextListItem: return UDISPCTX_CAPITALIZATION_FOR_UI_LIST_OR_MENU;
    case BSFormattingContextBeginningOfSentence: return UDISPCTX_CAPITALIZATION_FOR_BEGINNING_OF_SENTENCE;
    case BSFormattingContextMiddleOfSentence: return UDISPCTX_CAPITALIZATION_FOR_MIDDLE_OF_SENTENCE;
    default: return UDISPCTX_CAPITALIZATION_NONE;
    }
}

std::string patternOf(const icu::DateFormat& format)
{
    const auto* simple = dynamic_cast<const icu::SimpleDateFormat*>(&format);
    if (!simple) {
        return {};
    }
    icu::UnicodeString pattern;
    simple->toPattern(pattern);
    return BSStdString(pattern);
}

std::string trimmed(const std::string& text)
{
    // Only these four ASCII characters count as blank. With two spaces before "5 May" and a
    // newline after it, first is 2 and last is 6, so five characters remain.
    const auto first = text.find_first_not_of(" \t\n\r");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\n\r");
    return text.substr(first, last - first + 1);
}

// The getter is a member pointer so that months and weekdays can share this code. If ICU cannot
// load the symbols the list is empty, so callers must check the size before indexing.
std::vector<std::string> symbolsOf(const BSLocale& locale,
    const icu::UnicodeString* (icu::DateFormatSymbols::*getter)(
        int32_t&, icu::DateFormatSymbols::DtContextType, icu::DateFormatSymbols::DtWidthType) const,
    icu::DateFormatSymbols::DtContextType context, icu::DateFormatSymbols::DtWidthType width, bool weekdays)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::DateFormatSymbols symbols(gregorianLocale(locale), status);
    if (U_FAILURE(status)) {
        return {};
    }
    int32_t count = 0;
    const icu::UnicodeString* names = (symbols.*getter)(count, context, width);
    std::vector<std::string> result;
    // ICU's weekday arrays start with an empty slot so that index 1 is Sunday.
    for (int32_t i = weekdays ? 1 : 0; i < count; ++i) {
        result.push_back(BSStdString(names[i]));
    }
    return result;
}

} // namespace

// The caller must hold the mutex. The result stays owned by formatter and is valid only until the
// next invalidate(), so it must not be used after the lock is released.
icu::DateFormat* BSDateFormatter::Impl::build()
{
    if (formatter) {
        return formatter.get();
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale icuLocale = gregorianLocale(locale);
    std::unique_ptr<icu::DateFormat> made;
    resolvedPattern.clear();
    if (source == Source::Styles) {
        // Two absent styles are kept from ICU and get an empty pattern, so stringFromDate() writes
        // nothing and dateFormat() is empty.
        if (dateStyle == BSDateFormatterNoStyle && timeStyle == BSDateFormatterNoStyle) {
            made = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(), icuLocale, status);
        } else {
            std::unique_ptr<icu::DateFormat> plain(
                icu::DateFormat::createDateTimeInstance(icuStyle(dateStyle), icuStyle(timeStyle), icuLocale));
            if (plain) {
                // Kept even when relative words are on, so dateFormat() reports the plain pattern
                // that far-off dates and parsing use.
                resolvedPattern = patternOf(*plain);
            }
            made = std::move(plain);
            if (relative && dateStyle != BSDateFormatterNoStyle) {
                // With no context set, the day word is capitalized as at the start of a sentence,
                // giving Today rather than today in English; an explicit context is followed as it
                // stands.
                const UDisplayContext capitalization = context == BSFormattingContextUnknown
                    ? UDISPCTX_CAPITALIZATION_FOR_BEGINNING_OF_SENTENCE
                    : icuContext(context);
                UErrorCode wordsStatus = U_ZERO_ERROR;
                relativeWords = std::make_unique<icu::RelativeDateTimeFormatter>(
                    icuLocale, nullptr, UDAT_STYLE_LONG, capitalization, wordsStatus);
                if (U_FAILURE(wordsStatus)) {
                    relativeWords.reset();
                }
                if (timeStyle != BSDateFormatterNoStyle) {
                    timeOnly.reset(icu::DateFormat::createTimeInstance(icuStyle(timeStyle), icuLocale));
                }
            }
        }
    } else {
        // This static call takes the locale as an argument and leaves the mutex alone; calling
        // dateFormat() here would deadlock.
        std::string pattern = source == Source::Format ? format : dateFormatFromTemplate(dateTemplate, locale);
        resolvedPattern = pattern;
        made = std::make_unique<icu::SimpleDateFormat>(BSICUString(pattern), icuLocale, status);
    }
    if (U_FAILURE(status) || !made) {
        // A pattern ICU rejects writes nothing rather than failing every caller.
        status = U_ZERO_ERROR;
        made = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(), icuLocale, status);
    }
    if (calendar) {
        // adoptCalendar takes ownership, hence release(). The calendar must go in before the zone
        // and the lenient flag, because ICU applies both to the calendar the formatter holds, and
        // a later swap would lose them.
        made->adoptCalendar(BSICUCalendarCopy(*calendar).release());
    }
    made->setTimeZone(BSICUTimeZone(zone));
    made->setLenient(lenient);
    status = U_ZERO_ERROR;
    made->setContext(icuContext(context), status);
    if (timeOnly) {
        if (calendar) {
            timeOnly->adoptCalendar(BSICUCalendarCopy(*calendar).release());
        }
        timeOnly->setTimeZone(BSICUTimeZone(zone));
    }
    formatter = std::move(made);
    return formatter.get();
}

std::optional<std::string> BSDateFormatter::Impl::relativeText(const BSDate& date)
{
    if (!relativeWords) {
        return std::nullopt;
    }
    // Days are counted between starts of day in the formatter's zone, not in blocks of 24 hours:
    // at 00:10, a date of 23:50 the evening before gives -1 and reads as yesterday, though only 20
    // minutes have passed.
    BSCalendar days = calendar.value_or(BSCalendar());
    days.setTimeZone(zone);
    const BSDate today = days.startOfDayForDate(BSDate::now());
    const int64_t offset = days.components(BSCalendarUnitDay, today, days.startOfDayForDate(date)).day();
    UDateDirection direction;
    switch (offset) {
    case -1: direction = UDAT_DIRECTION_LAST; break;
    case 0: direction = UDAT_DIRECTION_THIS; break;
    case 1: direction = UDAT_DIRECTION_NEXT; break;
    default: return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString day;
    relativeWords->format(direction, UDAT_ABSOLUTE_DAY, day, status);
    if (U_FAILURE(status) || day.isEmpty()) {
        return std::nullopt;
    }
    // timeOnly is absent when the time style is none, so the day word stands alone. Otherwise the
    // locale decides how word and time are joined.
    if (!timeOnly) {
        return BSStdString(day);
    }
    icu::UnicodeString time;
    timeOnly->format(BSUDate(date), time);
    icu::UnicodeString combined;
    relativeWords->combineDateAndTime(day, time, combined, status);
    return U_FAILURE(status) ? std::nullopt : std::optional<std::string>(BSStdString(combined));
}

BSDateFormatter::BSDateFormatter()
    : _impl(std::make_unique<Impl>())
{
}

BSDateFormatter::~BSDateFormatter() = default;

std::string BSDateFormatter::dateFormat() const
{
    std::lock_guard lock(_impl->mutex);
    // An explicit format is returned exactly as set. For styles and templates the pattern exists
    // only after build(), which is why this getter may create the formatter.
    if (_impl->source == Impl::Source::Format) {
        return _impl->format;
    }
    _impl->build();
    return _impl->resolvedPattern;
}

void BSDateFormatter::setDateFormat(const std::string& format)
{
    std::lock_guard lock(_impl->mutex);
    _impl->source = Impl::Source::Format;
    _impl->format = format;
    // Clears the styles so their getters do not report a style that is not in use, and so a later
    // setDateStyle() starts with no time part.
    _impl->dateStyle = BSDateFormatterNoStyle;
    _impl->timeStyle = BSDateFormatterNoStyle;
    _impl->invalidate();
}

void BSDateFormatter::setLocalizedDateFormatFromTemplate(const std::string& dateTemplate)
{
    std::lock_guard lock(_impl->mutex);
    _impl->source = Impl::Source::Template;
    _impl->dateTemplate = dateTemplate;
    _impl->dateStyle = BSDateFormatterNoStyle;
    _impl->timeStyle = BSDateFormatterNoStyle;
    _impl->invalidate();
}

std::string BSDateFormatter::dateFormatFromTemplate(const std::string& dateTemplate, const BSLocale& locale)
{
    if (dateTemplate.empty()) {
        return {};
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(gregorianLocale(locale), status));
    if (U_FAILURE(status)) {
        return dateTemplate;
    }
    // The template names fields, not their order: MMMd becomes "MMM d" for en_US and "d. MMM" for
    // de_DE. When ICU fails, the template itself serves as the pattern.
    const icu::UnicodeString pattern = generator->getBestPattern(BSICUString(dateTemplate), status);
    return U_FAILURE(status) ? dateTemplate : BSStdString(pattern);
}

BSDateFormatterStyle BSDateFormatter::dateStyle() const { return BSLockedGet(*_impl, &Impl::dateStyle); }

void BSDateFormatter::setDateStyle(BSDateFormatterStyle style)
{
    std::lock_guard lock(_impl->mutex);
    _impl->source = Impl::Source::Styles;
    _impl->dateStyle = style;
    _impl->invalidate();
}

BSDateFormatterStyle BSDateFormatter::timeStyle() const { return BSLockedGet(*_impl, &Impl::timeStyle); }

void BSDateFormatter::setTimeStyle(BSDateFormatterStyle style)
{
    std::lock_guard lock(_impl->mutex);
    _impl->source = Impl::Source::Styles;
    _impl->timeStyle = style;
    _impl->invalidate();
}

bool BSDateFormatter::doesRelativeDateFormatting() const { return BSLockedGet(*_impl, &Impl::relative); }

void BSDateFormatter::setDoesRelativeDateFormatting(bool relative) { BSLockedSet(*_impl, &Impl::relative, relative); }

BSLocale BSDateFormatter::locale() const { return BSLockedGet(*_impl, &Impl::locale); }

void BSDateFormatter::setLocale(const BSLocale& locale) { BSLockedSet(*_impl, &Impl::locale, locale); }

BSTimeZone BSDateFormatter::timeZone() const { return BSLockedGet(*_impl, &Impl::zone); }

void BSDateFormatter::setTimeZone(const BSTimeZone& zone)
{
    std::lock_guard lock(_impl->mutex);
    _impl->zone = zone;
    // A stored calendar carries its own zone, so it is updated too and the two stay equal.
    if (_impl->calendar) {
        _impl->calendar->setTimeZone(zone);
    }
    _impl->invalidate();
}

BSCalendar BSDateFormatter::calendar() const
{
    std::lock_guard lock(_impl->mutex);
    return BSFormatterCalendar(_impl->calendar, _impl->locale, _impl->zone);
}

void BSDateFormatter::setCalendar(const BSCalendar& calendar)
{
    std::lock_guard lock(_impl->mutex);
    _impl->calendar = calendar;
    // The calendar's zone replaces the formatter's, so of setCalendar() and setTimeZone() the
    // later call decides the zone.
    _impl->zone = calendar.timeZone();
    _impl->invalidate();
}

BSFormattingContext BSDateFormatter::formattingContext() const { return BSLockedGet(*_impl, &Impl::context); }

void BSDateFormatter::setFormattingContext(BSFormattingContext context)
{
    BSLockedSet(*_impl, &Impl::context, context);
}

bool BSDateFormatter::isLenient() const { return BSLockedGet(*_impl, &Impl::lenient); }

void BSDateFormatter::setLenient(bool lenient) { BSLockedSet(*_impl, &Impl::lenient, lenient); }

std::string BSDateFormatter::stringFromDate(const BSDate& date) const
{
    std::lock_guard lock(_impl->mutex);
    // build() must run before relativeText(), which relies on relativeWords and timeOnly being
    // ready. The lock stays held until the text is made, since a setter on another thread would
    // free the format in use.
    icu::DateFormat* format = _impl->build();
    if (auto relative = _impl->relativeText(date)) {
        return *relative;
    }
    icu::UnicodeString text;
    format->format(BSUDate(date), text);
    return BSStdString(text);
}

std::optional<BSDate> BSDateFormatter::dateFromString(const std::string& text) const
{
    const icu::UnicodeString input = BSICUString(trimmed(text));
    if (input.isEmpty()) {
        return std::nullopt;
    }
    std::lock_guard lock(_impl->mutex);
    icu::ParsePosition position(0);
    const UDate parsed = _impl->build()->parse(input, position);
    // The whole text must be consumed, so a valid date followed by extra characters is refused.
    // Both numbers count UTF-16 units. An empty pattern consumes nothing and so refuses any input.
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) {
        return std::nullopt;
    }
    return BSDateFromUDate(parsed);
}

std::string BSDateFormatter::localizedStringFromDate(
    const BSDate& date, BSDateFormatterStyle dateStyle, BSDateFormatterStyle timeStyle)
{
    // Each call builds a new formatter with the current locale and default zone, so a caller with
    // many dates does better to keep one formatter.
    BSDateFormatter formatter;
    formatter.setDateStyle(dateStyle);
    formatter.setTimeStyle(timeStyle);
    return formatter.stringFromDate(date);
}

// FORMAT names are for use inside a date and STANDALONE names for use alone; they differ in
// languages such as Russian. locale() returns by value, so the ICU lookup runs without holding the
// lock. With weekdays true, the result has Sunday at index 0.
#define BS_SYMBOLS(name, getter, context, width, weekdays)                                                             \
    std::vector<std::string> BSDateFormatter::name() const                                                             \
    {                                                                                                                  \
        return symbolsOf(locale(), &icu::DateFormatSymbols::getter, icu::DateFormatSymbols::context,                   \
            icu::DateFormatSymbols::width, weekdays);                                                                  \
    }

BS_SYMBOLS(monthSymbols, getMonths, FORMAT, WIDE, false)
BS_SYMBOLS(shortMonthSymbols, getMonths, FORMAT, ABBREVIATED, false)
BS_SYMBOLS(veryShortMonthSymbols, getMonths, FORMAT, NARROW, false)
BS_SYMBOLS(standaloneMonthSymbols, getMonths, STANDALONE, WIDE, false)
BS_SYMBOLS(shortStandaloneMonthSymbols, getMonths, STANDALONE, ABBREVIATED, false)
BS_SYMBOLS(veryShortStandaloneMonthSymbols, getMonths, STANDALONE, NARROW, false)
BS_SYMBOLS(weekdaySymbols, getWeekdays, FORMAT, WIDE, true)
BS_SYMBOLS(shortWeekdaySymbols, getWeekdays, FORMAT, ABBREVIATED, true)
BS_SYMBOLS(veryShortWeekdaySymbols, getWeekdays, FORMAT, NARROW, true)
BS_SYMBOLS(standaloneWeekdaySymbols, getWeekdays, STANDALONE, WIDE, true)
BS_SYMBOLS(shortStandaloneWeekdaySymbols, getWeekdays, STANDALONE, ABBREVIATED, true)
BS_SYMBOLS(veryShortStandaloneWeekdaySymbols, getWeekdays, STANDALONE, NARROW, true)

#undef BS_SYMBOLS

std::string BSDateFormatter::AMSymbol() const
{
    UErrorCode status = U_ZERO_ERROR;
    icu::DateFormatSymbols symbols(gregorianLocale(locale()), status);
    int32_t count = 0;
    const icu::UnicodeString* markers = symbols.getAmPmStrings(count);
    // ICU lists the morning marker first and the afternoon one second; the English text stands in
    // when the symbols cannot be loaded.
    return U_SUCCESS(status) && count > 0 ? BSStdString(markers[0]) : "AM";
}

std::string BSDateFormatter::PMSymbol() const
{
    UErrorCode status = U_ZERO_ERROR;
    icu::DateFormatSymbols symbols(gregorianLocale(locale()), status);
    int32_t count = 0;
    const icu::UnicodeString* markers = symbols.getAmPmStrings(count);
    return U_SUCCESS(status) && count > 1 ? BSStdString(markers[1]) : "PM";
}
