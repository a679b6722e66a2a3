#pragma once

#include "BSDate.h"
#include "BSLocale.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// Posted (object: none) when the system or default time zone changes; calendars and cached
// formatters that follow the system zone are rebuilt on their next use.
inline constexpr const char* BSSystemTimeZoneDidChangeNotification = "BSSystemTimeZoneDidChangeNotification";

// A time zone: an IANA zone ("Europe/Berlin") with its daylight-saving rules, or a fixed offset
// from GMT. A small copyable value; copies share the immutable zone data.
class BSTimeZone final {
public:
    // GMT.
    BSTimeZone();

    // A zone by IANA name (also "UTC", "GMT", "GMT+02:00"); nullopt for a name ICU does not know.
    [[nodiscard]] static std::optional<BSTimeZone> timeZoneWithName(const std::string& name);
    // A fixed offset, e.g. 3600 gives "GMT+0100". Offsets beyond ±18 hours give nullopt.
    [[nodiscard]] static std::optional<BSTimeZone> timeZoneForSecondsFromGMT(int64_t seconds);
    // An abbreviation such as "UTC", "GMT", "CET", "EST" or "PDT"; nullopt when unknown.
    [[nodiscard]] static std::optional<BSTimeZone> timeZoneWithAbbreviation(const std::string& abbreviation);
    [[nodiscard]] static BSTimeZone GMT();

    // The machine's zone: $TZ when set (an IANA name, optionally with a leading ':'), else the
    // zone /etc/localtime links to, else /etc/timezone, else GMT. Read once and kept until
    // resetSystemTimeZone().
    [[nodiscard]] static BSTimeZone systemTimeZone();
    // Reads the system zone again; posts BSSystemTimeZoneDidChangeNotification when it changed.
    static void resetSystemTimeZone();
    // The zone "current" calendars and formatters use: the system zone unless one was set.
    [[nodiscard]] static BSTimeZone defaultTimeZone();
    // nullopt goes back to following the system zone. Posts the change notification.
    static void setDefaultTimeZone(const std::optional<BSTimeZone>& zone);
    // Same as defaultTimeZone(); kept for callers that ask for the "local" zone.
    [[nodiscard]] static BSTimeZone localTimeZone() { return defaultTimeZone(); }

    [[nodiscard]] static std::vector<std::string> knownTimeZoneNames();

    // "Europe/Berlin", "GMT", "GMT+0100".
    [[nodiscard]] const std::string& name() const;
    [[nodiscard]] int64_t secondsFromGMT() const { return secondsFromGMTForDate(BSDate::now()); }
    [[nodiscard]] int64_t secondsFromGMTForDate(const BSDate& date) const;
    // Short name in effect at the date ("CET", "CEST", "EST", "GMT+1"), from ICU's en_US names.
    [[nodiscard]] std::string abbreviationForDate(const BSDate& date) const;
    [[nodiscard]] std::string abbreviation() const { return abbreviationForDate(BSDate::now()); }
    [[nodiscard]] bool isDaylightSavingTimeForDate(const BSDate& date) const;
    // The zone's long name in the locale ("Central European Summer Time"), its daylight-saving
    // or its standard name.
    [[nodiscard]] std::string localizedName(bool daylightSavingTime, const BSLocale& locale) const;
    [[nodiscard]] bool isDaylightSavingTime() const { return isDaylightSavingTimeForDate(BSDate::now()); }
    [[nodiscard]] BSTimeInterval daylightSavingTimeOffsetForDate(const BSDate& date) const;
    // The first offset change strictly after the date; nullopt for a zone without any.
    [[nodiscard]] std::optional<BSDate> nextDaylightSavingTimeTransitionAfterDate(const BSDate& date) const;

    // Same rules and same name.
    [[nodiscard]] bool isEqualToTimeZone(const BSTimeZone& other) const;
    bool operator==(const BSTimeZone& other) const { return isEqualToTimeZone(other); }
    [[nodiscard]] std::string description() const;

    // The zone data behind the value, for the platform's own ICU-based classes.
    struct Data;
    [[nodiscard]] const std::shared_ptr<const Data>& data() const { return _data; }

private:
    explicit BSTimeZone(std::shared_ptr<const Data> data)
        : _data(std::move(data))
    {
    }
    std::shared_ptr<const Data> _data;
};
