#pragma once

// Glue shared by the ICU-based classes of this folder; not part of the public interface.

#include "BSCalendar.h"
#include "BSClock.h"
#include "BSLocale.h"
#include "BSTimeZone.h"

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>
#include <optional>
#include <string>

struct BSTimeZone::Data {
    std::unique_ptr<icu::TimeZone> zone;
    std::string name;
};

inline icu::UnicodeString BSICUString(const std::string& text)
{
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

inline std::string BSStdString(const icu::UnicodeString& text)
{
    std::string result;
    text.toUTF8String(result);
    return result;
}

inline icu::Locale BSICULocale(const BSLocale& locale)
{
    return icu::Locale::createFromName(locale.ICULocaleIdentifier().c_str());
}

// The zone of a BSTimeZone (owned by the value; clone before handing it to ICU objects that adopt).
inline const icu::TimeZone& BSICUTimeZone(const BSTimeZone& zone) { return *zone.data()->zone; }

// ICU milliseconds since 1970 <-> BSDate.
inline UDate BSUDate(const BSDate& date)
{
    return (date.timeIntervalSinceReferenceDate() + BSTimeIntervalSince1970OfReferenceDate) * 1000.0;
}

inline BSDate BSDateFromUDate(UDate millis) { return BSDate(millis / 1000.0 - BSTimeIntervalSince1970OfReferenceDate); }

// A fresh ICU calendar with the calendar's zone, first weekday and minimal days (caller owns).
std::unique_ptr<icu::Calendar> BSICUCalendarCopy(const BSCalendar& calendar);

// The calendar a formatter works in: the one it was given, else Gregorian in its locale and zone.
inline BSCalendar BSFormatterCalendar(
    const std::optional<BSCalendar>& given, const BSLocale& locale, const BSTimeZone& zone)
{
    if (given) {
        return *given;
    }
    BSCalendar calendar;
    calendar.setLocale(locale);
    calendar.setTimeZone(zone);
    return calendar;
}

// Tells the rest of the process that the current locale / default time zone changed: drops
// the formatters that follow it and posts the notification.
void BSPostCurrentLocaleDidChange();
void BSPostSystemTimeZoneDidChange();

#include "BSNumberFormatter.h"

#include <unicode/numberformatter.h>

// The number formatter's settings (digits, grouping, rounding; no locale) as an ICU formatter (for formatters that
// write numbers with something around them, such as units).
struct BSNumberFormatterAccess {
    static icu::number::UnlocalizedNumberFormatter icuSettings(const BSNumberFormatter& formatter);
};
inline icu::number::UnlocalizedNumberFormatter BSICUNumberFormatterSettings(const BSNumberFormatter& formatter)
{
    return BSNumberFormatterAccess::icuSettings(formatter);
}
