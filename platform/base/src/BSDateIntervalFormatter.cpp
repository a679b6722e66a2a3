/*
 * Formats a pair of dates as one range through ICU, which writes parts that both ends share only
 * once where the locale's rules allow it. The fields come from a template or, without one, from
 * the two styles, and build() turns them into an ICU formatter on first use. That formatter is
 * kept until invalidate() drops it, and one mutex guards it together with the settings.
 */
#include "BSDateIntervalFormatter.h"

#include "BSICUSupport.h"
#include "BSLockedProperty.h"

#include <unicode/dtintrv.h>
#include <unicode/dtitvfmt.h>

#include <mutex>

struct BSDateIntervalFormatter::Impl {
    mutable std::mutex mutex;
    BSDateFormatterStyle dateStyle = BSDateFormatterMediumStyle;
    BSDateFormatterStyle timeStyle = BSDateFormatterShortStyle;
    std::string dateTemplate;
    BSLocale locale = BSLocale::currentLocale();
    BSTimeZone zone = BSTimeZone::defaultTimeZone();
    std::optional<BSCalendar> calendar;
    std::unique_ptr<icu::DateIntervalFormat> formatter;

    // build() hands back a formatter that exists, so a change takes effect only once this has
    // dropped it.
    void invalidate() { formatter.reset(); }
    icu::DateIntervalFormat* build();
};

namespace {

// Skeletons that give each style's fields; the locale then picks order and punctuation.
std::string skeletonForStyles(BSDateFormatterStyle dateStyle, BSDateFormatterStyle timeStyle)
{
    // Date letters come before time letters: medium date with short time gives yMMMdjm. The letter
    // j stands for the hour in the locale's preferred form, so one skeleton serves both 12-hour
    // and 24-hour locales.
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

icu::DateIntervalFormat* BSDateIntervalFormatter::Impl::build()
{
    if (formatter) {
        return formatter.get();
    }
    // A template that is not empty overrides both styles; setting it back to empty brings the
    // styles into use again.
    const std::string skeleton = dateTemplate.empty() ? skeletonForStyles(dateStyle, timeStyle) : dateTemplate;
    // With no template and both styles none there is nothing to show, and stringFromDate() turns
    // the null into an empty string.
    if (skeleton.empty()) {
        return nullptr;
    }
    std::string localeName = locale.ICULocaleIdentifier();
    // Same rule as in BSDateFormatter: the Gregorian calendar is forced, with @ before a first
    // keyword and a semicolon before a further one.
    localeName += localeName.find('@') == std::string::npos ? "@calendar=gregorian" : ";calendar=gregorian";
    UErrorCode status = U_ZERO_ERROR;
    formatter.reset(icu::DateIntervalFormat::createInstance(
        BSICUString(skeleton), icu::Locale::createFromName(localeName.c_str()), status));
    if (U_FAILURE(status)) {
        // A failed formatter must not stay cached, or the next call would use it; instead each
        // later call tries again.
        formatter.reset();
        return nullptr;
    }
    formatter->setTimeZone(BSICUTimeZone(zone));
    return formatter.get();
}

BSDateIntervalFormatter::BSDateIntervalFormatter()
    : _impl(std::make_unique<Impl>())
{
}

BSDateIntervalFormatter::~BSDateIntervalFormatter() = default;

BSDateFormatterStyle BSDateIntervalFormatter::dateStyle() const { return BSLockedGet(*_impl, &Impl::dateStyle); }

void BSDateIntervalFormatter::setDateStyle(BSDateFormatterStyle style) { BSLockedSet(*_impl, &Impl::dateStyle, style); }

BSDateFormatterStyle BSDateIntervalFormatter::timeStyle() const { return BSLockedGet(*_impl, &Impl::timeStyle); }

void BSDateIntervalFormatter::setTimeStyle(BSDateFormatterStyle style) { BSLockedSet(*_impl, &Impl::timeStyle, style); }

std::string BSDateIntervalFormatter::dateTemplate() const { return BSLockedGet(*_impl, &Impl::dateTemplate); }

void BSDateIntervalFormatter::setDateTemplate(const std::string& dateTemplate)
{
    BSLockedSet(*_impl, &Impl::dateTemplate, dateTemplate);
}

BSLocale BSDateIntervalFormatter::locale() const { return BSLockedGet(*_impl, &Impl::locale); }

void BSDateIntervalFormatter::setLocale(const BSLocale& locale) { BSLockedSet(*_impl, &Impl::locale, locale); }

BSTimeZone BSDateIntervalFormatter::timeZone() const { return BSLockedGet(*_impl, &Impl::zone); }

void BSDateIntervalFormatter::setTimeZone(const BSTimeZone& zone) { BSLockedSet(*_impl, &Impl::zone, zone); }

BSCalendar BSDateIntervalFormatter::calendar() const
{
    std::lock_guard lock(_impl->mutex);
    return BSFormatterCalendar(_impl->calendar, _impl->locale, _impl->zone);
}

void BSDateIntervalFormatter::setCalendar(const BSCalendar& calendar)
{
    std::lock_guard lock(_impl->mutex);
    _impl->calendar = calendar;
    // Takes over the calendar's zone, because build() reads the zone from this field.
    _impl->zone = calendar.timeZone();
    _impl->invalidate();
}

std::string BSDateIntervalFormatter::stringFromDate(const BSDate& from, const BSDate& to) const
{
    // The lock covers both building and formatting, so setCalendar() on another thread cannot free
    // the formatter between the two.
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
    return U_FAILURE(status) ? std::string() : BSStdString(text);
}
