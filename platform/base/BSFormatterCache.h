#pragma once

#include "BSDateFormatter.h"
#include "BSLocale.h"
#include "BSNoDestructor.h"
#include "BSNumberFormatter.h"
#include "BSTimeZone.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

// Formatters are costly to make and cheap to use, so shared ones are made once per format,
// locale and zone and handed out read-only. A request without a locale (or zone) follows the
// current locale (default zone): such entries are dropped when the locale (zone) changes and
// made again on the next request. Entries for an explicit locale and zone stay.
class BSFormatterCache final {
public:
    [[nodiscard]] static BSFormatterCache& sharedCache();

    // A fixed ICU pattern.
    [[nodiscard]] std::shared_ptr<const BSDateFormatter> dateFormatterWithFormat(const std::string& format,
        const std::optional<BSLocale>& locale = std::nullopt, const std::optional<BSTimeZone>& zone = std::nullopt);
    // A template (skeleton) localised for the locale.
    [[nodiscard]] std::shared_ptr<const BSDateFormatter> dateFormatterWithTemplate(const std::string& dateTemplate,
        const std::optional<BSLocale>& locale = std::nullopt, const std::optional<BSTimeZone>& zone = std::nullopt);
    [[nodiscard]] std::shared_ptr<const BSDateFormatter> dateFormatterWithStyles(BSDateFormatterStyle dateStyle,
        BSDateFormatterStyle timeStyle, bool relative = false, const std::optional<BSLocale>& locale = std::nullopt,
        const std::optional<BSTimeZone>& zone = std::nullopt);
    // Decimal style with exactly that many fraction digits (max = min when max is omitted).
    [[nodiscard]] std::shared_ptr<const BSNumberFormatter> numberFormatterWithFractionDigits(int64_t minimum,
        std::optional<int64_t> maximum = std::nullopt, const std::optional<BSLocale>& locale = std::nullopt);

    // The general form for a component's own shared objects: `key` names the object fully apart
    // from locale and zone; `make` gets the locale and zone to use.
    template <typename T>
    [[nodiscard]] std::shared_ptr<const T> objectForKey(const std::string& key, const std::optional<BSLocale>& locale,
        const std::optional<BSTimeZone>& zone,
        const std::function<std::shared_ptr<T>(const BSLocale&, const BSTimeZone&)>& make)
    {
        return std::static_pointer_cast<const T>(_objectForKey(key, locale, zone,
            [&make](const BSLocale& l, const BSTimeZone& z) { return std::shared_ptr<const void>(make(l, z)); }));
    }

    // Drops the entries that follow the current locale / default time zone.
    void purgeLocaleDependent();
    void purgeTimeZoneDependent();
    void removeAllObjects();
    [[nodiscard]] std::size_t count() const;

private:
    friend class BSNoDestructor<BSFormatterCache>; // the shared instance
    BSFormatterCache() = default;
    using Maker = std::function<std::shared_ptr<const void>(const BSLocale&, const BSTimeZone&)>;
    std::shared_ptr<const void> _objectForKey(const std::string& key, const std::optional<BSLocale>& locale,
        const std::optional<BSTimeZone>& zone, const Maker& make);

    struct Entry {
        std::shared_ptr<const void> object;
        bool followsLocale = false;
        bool followsTimeZone = false;
    };
    mutable std::mutex _mutex;
    std::unordered_map<std::string, Entry> _entries;
    // Bumped by each purge, so an object made from the old locale or zone while a purge ran is
    // handed out once but not kept.
    uint64_t _localeGeneration = 0;
    uint64_t _timeZoneGeneration = 0;
};
