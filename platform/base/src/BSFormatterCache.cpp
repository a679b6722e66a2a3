/*
 * Hands out shared, const formatters keyed by settings, locale and time zone, so that equal
 * requests reuse one object. The typed methods supply a key and a lambda that configures a new
 * formatter; _objectForKey looks the key up, runs the lambda on a miss and stores the result.
 * Entries that follow the current locale or default zone are marked, and the purge methods drop
 * them and raise a generation counter, so that a formatter still being made is not stored with
 * outdated settings. One mutex guards the map and both counters.
 */
#include "BSFormatterCache.h"

#include "BSNoDestructor.h"

BSFormatterCache& BSFormatterCache::sharedCache()
{
    static BSNoDestructor<BSFormatterCache> cache; // never destroyed: used from static teardown too
    return *cache;
}

std::shared_ptr<const void> BSFormatterCache::_objectForKey(const std::string& key,
    const std::optional<BSLocale>& locale, const std::optional<BSTimeZone>& zone, const Maker& make)
{
    // An absent locale or zone is keyed by a marker, not by its present value, so such an entry is
    // right only until the next purge. An explicit zone adds its GMT offset, so one name with two
    // offsets gives two entries.
    const std::string fullKey = key + "\x1f" + (locale ? locale->localeIdentifier() : std::string("~current")) + "\x1f"
        + (zone ? zone->name() + "#" + std::to_string(zone->secondsFromGMTForDate(BSDate())) : std::string("~default"));
    uint64_t localeGeneration = 0;
    uint64_t timeZoneGeneration = 0;
    {
        std::lock_guard lock(_mutex);
        if (const auto found = _entries.find(fullKey); found != _entries.end()) {
            return found->second.object;
        }
        localeGeneration = _localeGeneration;
        timeZoneGeneration = _timeZoneGeneration;
    }
    // Made outside the lock: making a formatter can take a while and may ask the cache itself.
    auto object = make(locale.value_or(BSLocale::currentLocale()), zone.value_or(BSTimeZone::defaultTimeZone()));
    std::lock_guard lock(_mutex);
    // A purge may have run while the lock was free. If the lookup saw locale generation 3 and it
    // is now 4, a request without a locale may hold the old one: the caller still gets the object,
    // but it is not stored. A request naming its locale is unaffected by that counter.
    const bool stale
        = (!locale && localeGeneration != _localeGeneration) || (!zone && timeZoneGeneration != _timeZoneGeneration);
    if (stale) {
        return object;
    }
    // If another thread stored this key first, its object is returned and the one made here is
    // dropped, so both callers share one.
    const auto [position, inserted] = _entries.try_emplace(fullKey, Entry{object, !locale, !zone});
    return position->second.object;
}

std::shared_ptr<const BSDateFormatter> BSFormatterCache::dateFormatterWithFormat(
    const std::string& format, const std::optional<BSLocale>& locale, const std::optional<BSTimeZone>& zone)
{
    // Objects are stored without their type, so the prefix must keep kinds apart. It also
    // separates a format from a template with the same text.
    return objectForKey<BSDateFormatter>(
        "format:" + format, locale, zone, [&format](const BSLocale& l, const BSTimeZone& z) {
            auto formatter = std::make_shared<BSDateFormatter>();
            formatter->setLocale(l);
            formatter->setTimeZone(z);
            formatter->setDateFormat(format);
            return formatter;
        });
}

std::shared_ptr<const BSDateFormatter> BSFormatterCache::dateFormatterWithTemplate(
    const std::string& dateTemplate, const std::optional<BSLocale>& locale, const std::optional<BSTimeZone>& zone)
{
    return objectForKey<BSDateFormatter>(
        "template:" + dateTemplate, locale, zone, [&dateTemplate](const BSLocale& l, const BSTimeZone& z) {
            auto formatter = std::make_shared<BSDateFormatter>();
            formatter->setLocale(l);
            formatter->setTimeZone(z);
            formatter->setLocalizedDateFormatFromTemplate(dateTemplate);
            return formatter;
        });
}

std::shared_ptr<const BSDateFormatter> BSFormatterCache::dateFormatterWithStyles(BSDateFormatterStyle dateStyle,
    BSDateFormatterStyle timeStyle, bool relative, const std::optional<BSLocale>& locale,
    const std::optional<BSTimeZone>& zone)
{
    const std::string key
        = "styles:" + std::to_string(dateStyle) + "," + std::to_string(timeStyle) + (relative ? ",r" : "");
    return objectForKey<BSDateFormatter>(
        key, locale, zone, [dateStyle, timeStyle, relative](const BSLocale& l, const BSTimeZone& z) {
            auto formatter = std::make_shared<BSDateFormatter>();
            formatter->setLocale(l);
            formatter->setTimeZone(z);
            formatter->setDateStyle(dateStyle);
            formatter->setTimeStyle(timeStyle);
            formatter->setDoesRelativeDateFormatting(relative);
            return formatter;
        });
}

std::shared_ptr<const BSNumberFormatter> BSFormatterCache::numberFormatterWithFractionDigits(
    int64_t minimum, std::optional<int64_t> maximum, const std::optional<BSLocale>& locale)
{
    // Without a maximum the digit count is fixed: a minimum of 2 alone gives "number:2,2".
    const int64_t upper = maximum.value_or(minimum);
    const std::string key = "number:" + std::to_string(minimum) + "," + std::to_string(upper);
    // Numbers do not depend on the zone; a fixed zone keeps one entry per locale.
    return objectForKey<BSNumberFormatter>(
        key, locale, BSTimeZone::GMT(), [minimum, upper](const BSLocale& l, const BSTimeZone&) {
            auto formatter = std::make_shared<BSNumberFormatter>();
            formatter->setLocale(l);
            formatter->setNumberStyle(BSNumberFormatterDecimalStyle);
            formatter->setMinimumFractionDigits(minimum);
            formatter->setMaximumFractionDigits(upper);
            return formatter;
        });
}

void BSFormatterCache::purgeLocaleDependent()
{
    std::lock_guard lock(_mutex);
    // Raised under the same lock as the erase, so a concurrent request sees both changes or
    // neither.
    ++_localeGeneration;
    std::erase_if(_entries, [](const auto& entry) { return entry.second.followsLocale; });
}

void BSFormatterCache::purgeTimeZoneDependent()
{
    std::lock_guard lock(_mutex);
    ++_timeZoneGeneration;
    std::erase_if(_entries, [](const auto& entry) { return entry.second.followsTimeZone; });
}

void BSFormatterCache::removeAllObjects()
{
    std::lock_guard lock(_mutex);
    // The generations stay as they are, so a formatter being made during this call can still be
    // stored afterwards.
    _entries.clear();
}

std::size_t BSFormatterCache::count() const
{
    std::lock_guard lock(_mutex);
    return _entries.size();
}
