/*
 * Turns a pair of dates into one localized range string through ICU's DateIntervalFormat. Setters
 * store settings and discard the cached ICU formatter; the next stringFromDate builds it again
 * from the settings then in force, so several setters in a row cost one build. One mutex per
 * object guards the settings and the cached formatter alike.
 */
#include "BSDateIntervalFormatter.h"

#include "src/BSICUSupport.h"

#include <unicode/dtitvfmt.h>
#include <unicode/dtintrv.h>

#include <mutex>

struct BSDateIntervalFormatter::Impl {
    mutable std::mutex mutex;
    BSDateFormatterStyle dateStyle = BSDateFormatterMediumStyle;
    BSDateFormatterStyle timeStyle = BSDateFormatterShortStyle;
    // Empty means the skeleton comes from the two styles.
    std::string dateTemplate;
    // Taken once at construction: a later change of the current locale does not reach this object.
    BSLocale locale = BSLocale::currentLocale();
    BSTimeZone zone = BSTimeZone::defaultTimeZone();
    // Stays empty until setCalendar; calendar() then makes one up from locale and zone.
    std::optional<BSCalendar> calendar;
    // Null until the first successful build and after every settings change.
    std::unique_ptr<icu::DateIntervalFormat> formatter;

    icu::DateIntervalFormat* build();
};

namespace {

// Skeletons that give each style's fields; the locale then picks order and punctuation.
std::string skeletonForStyles(BSDateFormatterStyle dateStyle, BSDateFormatterStyle timeStyle)
{
    // Date fields come first, then time: medium date with short time gives "yMMMd" + "jm" =
    // "yMMMdjm". In ICU skeletons "j" asks for the locale's preferred hour cycle, so one skeleton
    // serves 12- and 24-hour locales. A style without a case adds nothing, so the result can be
    // empty.
    std::string skeleton;
    switch (dateStyle) {
    case BSDateFormatterShortStyle: skeleton += "yMd"; break;
    case BSDateFormatterMediumStyle: skeleton += "yMMMd"; break;
    case BSDateFormatterLongStyle: skeleton += "yMMMMd"; break;
    case BSDateFormatterFullStyle: skeleton += "yMMMMEEEEd"; break;
    default: break;
    }
    switch (timeStyle) {
    case BSDateFormatterShortStyle: skeleton += "jm"; break;
    case BSDateFormatterMediumStyle: skeleton += "jms"; break;
    case BSDateFormatterLongStyle: skeleton += "jmsz"; break;
    case BSDateFormatterFullStyle: skeleton += "jmszzzz"; break;
    default: break;
    }
    return skeleton;
}

} // namespace

// The caller must hold the mutex. The returned pointer stays owned by Impl and dies with the next
// setter's reset, so it must not be used after unlocking.
icu::DateIntervalFormat* BSDateIntervalFormatter::Impl::build()
{
    if (formatter) {
        return formatter.get();
    }
    const std::string skeleton = dateTemplate.empty() ? skeletonForStyles(dateStyle, timeStyle) : dateTemplate;
    if (skeleton.empty()) {
        return nullptr;
    }
    std::string localeName = locale.ICULocaleIdentifier();
    // ICU keywords start after "@" and are separated by ";": "de_DE" becomes
    // "de_DE@calendar=gregorian", while an identifier that already has an "@" gets
    // ";calendar=gregorian".
    localeName += localeName.find('@') == std::string::npos ? "@calendar=gregorian" : ";calendar=gregorian";
    UErrorCode status = U_ZERO_ERROR;
    formatter.reset(icu::DateIntervalFormat::createInstance(BSICUString(skeleton),
        icu::Locale::createFromName(localeName.c_str()), status));
    if (U_FAILURE(status)) {
        // Leaves nothing cached, so the check at the top cannot return a failed formatter and the
        // next call tries again.
        formatter.reset();
        return nullptr;
    }
    formatter->setTimeZone(BSICUTimeZone(zone));
    return formatter.get();
}

BSDateIntervalFormatter::BSDateIntervalFormatter() : _impl(std::make_unique<Impl>()) {}

// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares that type.
BSDateIntervalFormatter::~BSDateIntervalFormatter() = default;

BSDateFormatterStyle BSDateIntervalFormatter::dateStyle() const
{
    std::lock_guard lock(_impl->mutex);
    return _impl->dateStyle;
}

void BSDateIntervalFormatter::setDateStyle(BSDateFormatterStyle style)
{
    std::lock_guard lock(_impl->mutex);
    _impl->dateStyle = style;
    _impl->formatter.reset();
}

BSDateFormatterStyle BSDateIntervalFormatter::timeStyle() const
{
    std::lock_guard lock(_impl->mutex);
    return _impl->timeStyle;
}

void BSDateIntervalFormatter::setTimeStyle(BSDateFormatterStyle style)
{
    std::lock_guard lock(_impl->mutex);
    _impl->timeStyle = style;
    _impl->formatter.reset();
}

std::string BSDateIntervalFormatter::dateTemplate() const
{
    std::lock_guard lock(_impl->mutex);
    return _impl->dateTemplate;
}

void BSDateIntervalFormatter::setDateTemplate(const std::string& dateTemplate)
{
    std::lock_guard lock(_impl->mutex);
    _impl->dateTemplate = dateTemplate;
    _impl->formatter.reset();
}

BSLocale BSDateIntervalFormatter::locale() const
{
    std::lock_guard lock(_impl->mutex);
    return _impl->locale;
}

void BSDateIntervalFormatter::setLocale(const BSLocale& locale)
{
    std::lock_guard lock(_impl->mutex);
    _impl->locale = locale;
    _impl->formatter.reset();
}

BSTimeZone BSDateIntervalFormatter::timeZone() const
{
    std::lock_guard lock(_impl->mutex);
    return _impl->zone;
}

void BSDateIntervalFormatter::setTimeZone(const BSTimeZone& zone)
{
    std::lock_guard lock(_impl->mutex);
    _impl->zone = zone;
    _impl->formatter.reset();
}

BSCalendar BSDateIntervalFormatter::calendar() const
{
    std::lock_guard lock(_impl->mutex);
    if (_impl->calendar) {
        return *_impl->calendar;
    }
    // Made afresh on each call and not stored, so it reflects later setLocale and setTimeZone
    // calls.
    BSCalendar calendar;
    calendar.setLocale(_impl->locale);
    calendar.setTimeZone(_impl->zone);
    return calendar;
}

void BSDateIntervalFormatter::setCalendar(const BSCalendar& calendar)
{
    std::lock_guard lock(_impl->mutex);
    _impl->calendar = calendar;
    // Output uses this zone, so whichever of setCalendar and setTimeZone ran last decides it.
    _impl->zone = calendar.timeZone();
    _impl->formatter.reset();
}

std::string BSDateIntervalFormatter::stringFromDate(const BSDate& from, const BSDate& to) const
{
    // Held until the text is finished, since a setter on another thread would otherwise delete the
    // formatter in use.
    std::lock_guard lock(_impl->mutex);
    icu::DateIntervalFormat* formatter = _impl->build();
    if (!formatter) {
        return {};
    }
    icu::DateInterval interval(BSUDate(from), BSUDate(to));
    icu::UnicodeString text;
    icu::FieldPosition position(icu::FieldPosition::DONT_CARE);
    UErrorCode status = U_ZERO_ERROR;
    formatter->format(&interval, text, position, status);
    // A formatting failure gives the same empty string as having no formatter.
    return U_FAILURE(status) ? std::string() : BSStdString(text);
}
