/*
 * Represents a locale by its identifier and answers questions about it by asking ICU. The
 * identifier is canonicalized once, on construction, and ICU objects are then built anew for the
 * queries that need them. The current locale is a process-wide override if one is set, otherwise
 * it comes from the environment at each call. When ICU fails, the queries on symbols, hours and
 * weeks return fixed fallbacks instead of an error.
 */
#include "BSLocale.h"

#include "BSICUSupport.h"
#include "BSNoDestructor.h"

#include <unicode/dcfmtsym.h>
#include <unicode/dtptngen.h>
#include <unicode/ulocdata.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

// "de_DE.UTF-8@euro" -> "de_DE"; "de-DE" -> "de_DE"; "C"/"POSIX"/"" -> en_US_POSIX.
std::string canonicalIdentifier(std::string identifier)
{
    // Cuts the codeset but keeps a modifier: "de_DE.UTF-8@euro" becomes "de_DE@euro" for ICU. It
    // must come before the next test, so that "C.UTF-8" is recognized as "C".
    if (const auto dot = identifier.find('.'); dot != std::string::npos) {
        const auto at = identifier.find('@', dot);
        identifier.erase(dot, at == std::string::npos ? std::string::npos : at - dot);
    }
    if (identifier.empty() || identifier == "C" || identifier == "POSIX") {
        return "en_US_POSIX";
    }
    char canonical[ULOC_FULLNAME_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uloc_canonicalize(identifier.c_str(), canonical, sizeof canonical, &status);
    // If ICU fails or the result fills the buffer, the identifier is kept without
    // canonicalization.
    if (U_FAILURE(status) || length <= 0 || length >= static_cast<int32_t>(sizeof canonical)) {
        return identifier;
    }
    std::string result(canonical, static_cast<size_t>(length));
    return result;
}

struct LocaleState {
    std::mutex mutex;
    // Empty means that the environment decides.
    std::optional<std::string> override;
};

LocaleState& localeState()
{
    static BSNoDestructor<LocaleState> state;
    return *state;
}

std::string environmentIdentifier()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        // The first variable that is set and not empty wins. With LC_ALL="" and LANG="de_DE.UTF-8"
        // the result is the LANG value; with none set, the empty result later becomes en_US_POSIX.
        if (const char* value = std::getenv(name); value && *value) {
            return value;
        }
    }
    return {};
}

std::string symbol(const BSLocale& locale, icu::DecimalFormatSymbols::ENumberFormatSymbol which)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::DecimalFormatSymbols symbols(BSICULocale(locale), status);
    return U_FAILURE(status) ? std::string() : BSStdString(symbols.getSymbol(which));
}

std::unique_ptr<icu::Calendar> localeCalendar(const BSLocale& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    // createInstance takes ownership of the zone, hence the clone. GMT will do, because only week
    // rules are read from this calendar. Null on failure, which callers must check.
    std::unique_ptr<icu::Calendar> calendar(
        icu::Calendar::createInstance(icu::TimeZone::getGMT()->clone(), BSICULocale(locale), status));
    return U_FAILURE(status) ? nullptr : std::move(calendar);
}

} // namespace

BSLocale::BSLocale()
    : _identifier("en_US_POSIX")
{
}

BSLocale::BSLocale(const std::string& identifier)
    : _identifier(canonicalIdentifier(identifier))
{
}

BSLocale BSLocale::currentLocale()
{
    {
        auto& state = localeState();
        std::lock_guard lock(state.mutex);
        if (state.override) {
            return BSLocale(*state.override);
        }
    }
    return BSLocale(environmentIdentifier());
}

void BSLocale::setCurrentLocaleOverride(const std::optional<std::string>& identifier)
{
    {
        auto& state = localeState();
        std::lock_guard lock(state.mutex);
        state.override = identifier;
    }
    // Called after the lock is released, because whoever reacts to the change may call
    // currentLocale, which takes the same mutex. The override must already be set, or formatters
    // would be remade with the old locale.
    BSPostCurrentLocaleDidChange();
}

void BSLocale::currentLocaleDidChange() { BSPostCurrentLocaleDidChange(); }

std::string BSLocale::languageCode() const { return BSICULocale(*this).getLanguage(); }

std::string BSLocale::countryCode() const { return BSICULocale(*this).getCountry(); }

std::string BSLocale::localizedStringForLocaleIdentifier(const std::string& identifier) const
{
    icu::UnicodeString name;
    BSICULocale(BSLocale(identifier)).getDisplayName(BSICULocale(*this), name);
    return BSStdString(name);
}

// Anything but the US system counts as metric, and so does a failed lookup.
bool BSLocale::usesMetricSystem() const
{
    UErrorCode status = U_ZERO_ERROR;
    const UMeasurementSystem system = ulocdata_getMeasurementSystem(_identifier.c_str(), &status);
    // The UK system is metric apart from road distances and drinks.
    return U_FAILURE(status) || system != UMS_US;
}

bool BSLocale::uses24HourTime() const
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(BSICULocale(*this), status));
    if (U_FAILURE(status)) {
        return false;
    }
    // "j" asks ICU for the locale's preferred hour format, so the hour letter in the answer tells
    // the clock: H or k for 24 hours, h or K for 12.
    const icu::UnicodeString pattern = generator->getBestPattern(BSICUString("j"), status);
    if (U_FAILURE(status)) {
        return false;
    }
    bool inQuote = false;
    for (int32_t i = 0; i < pattern.length(); ++i) {
        const char16_t c = pattern.charAt(i);
        if (c == u'\'') {
            // Quoted text is literal and must not count, as the h in "HH 'h'". A doubled quote
            // flips the flag twice and so changes nothing.
            inQuote = !inQuote;
        } else if (!inQuote && (c == u'H' || c == u'k')) {
            return true;
        } else if (!inQuote && (c == u'h' || c == u'K')) {
            return false;
        }
    }
    return false;
}

int64_t BSLocale::firstWeekday() const
{
    const auto calendar = localeCalendar(*this);
    // Days are numbered from 1 for Sunday to 7 for Saturday, so the fallback is Sunday.
    return calendar ? static_cast<int64_t>(calendar->getFirstDayOfWeek()) : 1;
}

int64_t BSLocale::minimumDaysInFirstWeek() const
{
    const auto calendar = localeCalendar(*this);
    return calendar ? static_cast<int64_t>(calendar->getMinimalDaysInFirstWeek()) : 1;
}

std::vector<int64_t> BSLocale::weekendDays() const
{
    std::vector<int64_t> days;
    const auto calendar = localeCalendar(*this);
    if (!calendar) {
        return {7, 1};
    }
    const int first = calendar->getFirstDayOfWeek();
    for (int offset = 0; offset < 7; ++offset) {
        // Lists days in the locale's week order, wrapping after 7. With Monday (2) first, offset 5
        // gives 7 and offset 6 gives (2 - 1 + 6) % 7 + 1 = 1, so a Saturday and Sunday weekend is
        // {7, 1}; with Sunday first it is {1, 7}.
        const int day = (first - 1 + offset) % 7 + 1;
        UErrorCode status = U_ZERO_ERROR;
        const UCalendarWeekdayType type = calendar->getDayOfWeekType(static_cast<UCalendarDaysOfWeek>(day), status);
        // Days that ICU marks as only partly weekend are included too.
        if (U_SUCCESS(status) && type != UCAL_WEEKDAY) {
            days.push_back(day);
        }
    }
    return days;
}

std::string BSLocale::decimalSeparator() const
{
    return symbol(*this, icu::DecimalFormatSymbols::kDecimalSeparatorSymbol);
}

std::string BSLocale::groupingSeparator() const
{
    return symbol(*this, icu::DecimalFormatSymbols::kGroupingSeparatorSymbol);
}
