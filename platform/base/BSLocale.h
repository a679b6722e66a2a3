#pragma once

#include <optional>
#include <string>
#include <vector>

// Posted (object: none) after the current locale changed; formatters that follow the current
// locale are dropped from the formatter cache before it goes out.
inline constexpr const char* BSCurrentLocaleDidChangeNotification = "BSCurrentLocaleDidChangeNotification";

// A locale by identifier ("en_US", "de_DE", "en_GB", "en_US_POSIX"). A small copyable value.
class BSLocale final {
public:
    // en_US_POSIX.
    BSLocale();
    // Accepts ICU and POSIX spellings ("de_DE", "de-DE", "de_DE.UTF-8", "C"); stored canonical.
    explicit BSLocale(const std::string& identifier);
    [[nodiscard]] static BSLocale localeWithLocaleIdentifier(const std::string& identifier)
    {
        return BSLocale(identifier);
    }

    // The user's locale: the override when one is set, else $LC_ALL, $LC_MESSAGES, $LANG in that
    // order (the first non-empty); "C"/"POSIX" or nothing give en_US_POSIX.
    [[nodiscard]] static BSLocale currentLocale();
    // Same as currentLocale(); objects made from it follow later changes through the cache.
    [[nodiscard]] static BSLocale autoupdatingCurrentLocale() { return currentLocale(); }
    // The fixed locale for machine-readable dates and numbers.
    [[nodiscard]] static BSLocale POSIXLocale() { return BSLocale("en_US_POSIX"); }
    // Sets (or with nullopt clears) the process-wide override of the user's locale. Drops cached
    // formatters that follow the current locale and posts BSCurrentLocaleDidChangeNotification.
    static void setCurrentLocaleOverride(const std::optional<std::string>& identifier);
    // Re-reads the environment: drops locale-following formatters and posts the notification.
    static void currentLocaleDidChange();

    [[nodiscard]] const std::string& localeIdentifier() const { return _identifier; }
    // "en", "de".
    [[nodiscard]] std::string languageCode() const;
    // "US", "DE"; empty when the identifier names no region.
    [[nodiscard]] std::string countryCode() const;
    [[nodiscard]] std::string regionCode() const { return countryCode(); }
    // "German (Germany)" in the given display locale.
    [[nodiscard]] std::string localizedStringForLocaleIdentifier(const std::string& identifier) const;

    [[nodiscard]] bool usesMetricSystem() const;
    // Whether the locale's preferred time format shows 0-23 hours (its "j" hour pattern).
    [[nodiscard]] bool uses24HourTime() const;
    // 1 = Sunday ... 7 = Saturday, as the locale's region has it.
    [[nodiscard]] int64_t firstWeekday() const;
    // Days in the first week of a year that it takes for that week to count (1 for US, 4 for DE).
    [[nodiscard]] int64_t minimumDaysInFirstWeek() const;
    // Weekday numbers (1 = Sunday) of the weekend, in week order from the first weekday.
    [[nodiscard]] std::vector<int64_t> weekendDays() const;

    [[nodiscard]] std::string decimalSeparator() const;
    [[nodiscard]] std::string groupingSeparator() const;

    // The identifier in ICU's own spelling ("de_DE", "en_US_POSIX"), for the ICU-based classes.
    [[nodiscard]] std::string ICULocaleIdentifier() const { return _identifier; }

    bool operator==(const BSLocale& other) const { return _identifier == other._identifier; }
    [[nodiscard]] std::string description() const { return _identifier; }

private:
    std::string _identifier;
};
