/*
 * Wraps ICU time zones as values that share read-only data, and finds them by name, by offset or
 * by abbreviation. The system zone is read from the environment and from files under /etc, then
 * cached in one mutex-guarded state until resetSystemTimeZone reads it again. An explicit default
 * zone in the same state takes precedence over it. Changes are posted after the mutex is released.
 * Questions about a date go to ICU, whose milliseconds are turned into seconds here.
 */
#include "BSTimeZone.h"

#include "BSICUSupport.h"
#include "BSNoDestructor.h"

#include <unicode/basictz.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>
#include <unicode/strenum.h>
#include <unicode/tzrule.h>
#include <unicode/tztrans.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string_view>

namespace {

// Takes ownership of the zone. The name is the ID that ICU reports, read before the zone is moved
// away, and the result is const because copies of a BSTimeZone share it.
std::shared_ptr<const BSTimeZone::Data> makeData(std::unique_ptr<icu::TimeZone> zone)
{
    auto data = std::make_shared<BSTimeZone::Data>();
    icu::UnicodeString id;
    zone->getID(id);
    data->name = BSStdString(id);
    data->zone = std::move(zone);
    return data;
}

std::shared_ptr<const BSTimeZone::Data> gmtData()
{
    // Queue work that outlives main (a store query making a calendar) still reaches it.
    static const BSNoDestructor<std::shared_ptr<const BSTimeZone::Data>> data(
        makeData(std::unique_ptr<icu::TimeZone>(icu::TimeZone::getGMT()->clone())));
    return *data;
}

// An IANA name from a zoneinfo path: ".../zoneinfo/Europe/Berlin" gives "Europe/Berlin".
std::string zoneNameFromPath(const std::string& path)
{
    // The last marker counts, so a directory further up that is also called zoneinfo does no harm.
    // Without a marker the name is empty, which timeZoneWithName rejects.
    constexpr std::string_view marker = "zoneinfo/";
    const auto position = path.rfind(marker);
    if (position == std::string::npos) {
        return {};
    }
    std::string name = path.substr(position + marker.size());
    // posix/ and right/ trees hold the same zones.
    for (const char* prefix : {"posix/", "right/"}) {
        if (name.rfind(prefix, 0) == 0) {
            name = name.substr(std::char_traits<char>::length(prefix));
        }
    }
    return name;
}

// Tries TZ, then the target of /etc/localtime, then the first line of /etc/timezone. A source that
// is absent or names no zone known to ICU gives way to the next.
std::optional<BSTimeZone> readSystemZone()
{
    if (const char* tz = std::getenv("TZ"); tz && *tz) {
        std::string name = tz;
        // A colon may precede the name in TZ: ":Europe/Berlin" means "Europe/Berlin".
        if (name.front() == ':') {
            name.erase(0, 1);
        }
        if (name.front() == '/') {
            name = zoneNameFromPath(name);
        }
        if (auto zone = BSTimeZone::timeZoneWithName(name)) {
            return zone;
        }
    }
    std::error_code error;
    // The zone's name is in the link's target, not in the file's contents. If the path is a
    // regular file, the call reports an error instead of throwing and the next source is tried.
    const auto target = std::filesystem::read_symlink("/etc/localtime", error);
    if (!error) {
        if (auto zone = BSTimeZone::timeZoneWithName(zoneNameFromPath(target.string()))) {
            return zone;
        }
    }
    std::ifstream file("/etc/timezone");
    std::string name;
    if (file && std::getline(file, name)) {
        if (auto zone = BSTimeZone::timeZoneWithName(name)) {
            return zone;
        }
    }
    return std::nullopt;
}

// The mutex guards both zones. An empty system means not read yet; an empty defaultZone means that
// the default follows the system zone.
struct ZoneState {
    std::mutex mutex;
    std::optional<BSTimeZone> system;
    std::optional<BSTimeZone> defaultZone;
};

ZoneState& zoneState()
{
    static BSNoDestructor<ZoneState> state;
    return *state;
}

} // namespace

BSTimeZone::BSTimeZone()
    : _data(gmtData())
{
}

BSTimeZone BSTimeZone::GMT() { return BSTimeZone(); }

std::optional<BSTimeZone> BSTimeZone::timeZoneWithName(const std::string& name)
{
    if (name.empty()) {
        return std::nullopt;
    }
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(BSICUString(name)));
    // ICU answers unknown names with the "Etc/Unknown" zone.
    if (!zone || *zone == icu::TimeZone::getUnknown()) {
        return std::nullopt;
    }
    return BSTimeZone(makeData(std::move(zone)));
}

std::optional<BSTimeZone> BSTimeZone::timeZoneForSecondsFromGMT(int64_t seconds)
{
    // Offsets beyond 18 hours, 64800 seconds, are refused. That bound also keeps the milliseconds
    // below, at most 64800000, within int32_t.
    if (std::llabs(seconds) > 18 * 3600) {
        return std::nullopt;
    }
    if (seconds == 0) {
        return GMT();
    }
    const int64_t magnitude = std::llabs(seconds);
    char name[32];
    // 19800 seconds gives "GMT+0530": 19800 / 3600 is 5, and the remaining 1800 / 60 is 30. Odd
    // seconds are missing from the name but stay in the zone's offset.
    std::snprintf(name, sizeof name, "GMT%c%02lld%02lld", seconds < 0 ? '-' : '+',
        static_cast<long long>(magnitude / 3600), static_cast<long long>(magnitude % 3600 / 60));
    auto zone = std::make_unique<icu::SimpleTimeZone>(static_cast<int32_t>(seconds * 1000), BSICUString(name));
    return BSTimeZone(makeData(std::move(zone)));
}

// Matches exactly, case included. The result is a regional zone with its daylight saving rules,
// not a fixed offset: "EST" gives America/New_York, which is 4 hours behind GMT in July and not 5.
std::optional<BSTimeZone> BSTimeZone::timeZoneWithAbbreviation(const std::string& abbreviation)
{
    static const std::pair<const char*, const char*> table[] = {
        {"UTC", "UTC"},
        {"GMT", "GMT"},
        {"BST", "Europe/London"},
        {"CET", "Europe/Paris"},
        {"CEST", "Europe/Paris"},
        {"EET", "Europe/Athens"},
        {"EEST", "Europe/Athens"},
        {"WET", "Europe/Lisbon"},
        {"WEST", "Europe/Lisbon"},
        {"MSK", "Europe/Moscow"},
        {"EST", "America/New_York"},
        {"EDT", "America/New_York"},
        {"CST", "America/Chicago"},
        {"CDT", "America/Chicago"},
        {"MST", "America/Denver"},
        {"MDT", "America/Denver"},
        {"PST", "America/Los_Angeles"},
        {"PDT", "America/Los_Angeles"},
        {"AKST", "America/Juneau"},
        {"AKDT", "America/Juneau"},
        {"HST", "Pacific/Honolulu"},
        {"JST", "Asia/Tokyo"},
        {"IST", "Asia/Kolkata"},
        {"AEST", "Australia/Sydney"},
        {"AEDT", "Australia/Sydney"},
    };
    for (const auto& [abbr, zoneName] : table) {
        if (abbreviation == abbr) {
            return timeZoneWithName(zoneName);
        }
    }
    return std::nullopt;
}

BSTimeZone BSTimeZone::systemTimeZone()
{
    auto& state = zoneState();
    std::lock_guard lock(state.mutex);
    if (!state.system) {
        // Runs with the mutex held, so readSystemZone must not ask for the system or default zone:
        // the mutex is not recursive. GMT is cached too when no source gives a zone.
        state.system = readSystemZone().value_or(GMT());
    }
    return *state.system;
}

void BSTimeZone::resetSystemTimeZone()
{
    auto& state = zoneState();
    bool changed = false;
    {
        std::lock_guard lock(state.mutex);
        auto fresh = readSystemZone().value_or(GMT());
        // With nothing cached yet, the first reading counts as a change.
        changed = !state.system || !(*state.system == fresh);
        state.system = std::move(fresh);
        // While an explicit default zone is set, defaultTimeZone answers the same as before, so
        // nothing is posted.
        changed = changed && !state.defaultZone;
    }
    // Posted outside the lock, so that a receiver that reads a zone during the post does not
    // deadlock.
    if (changed) {
        BSPostSystemTimeZoneDidChange();
    }
}

// The inner block releases the mutex before systemTimeZone locks it again; one lock over both
// would deadlock.
BSTimeZone BSTimeZone::defaultTimeZone()
{
    {
        auto& state = zoneState();
        std::lock_guard lock(state.mutex);
        if (state.defaultZone) {
            return *state.defaultZone;
        }
    }
    return systemTimeZone();
}

// Passing nullopt removes the override, so the default follows the system zone again. The change
// is posted even if the new zone equals the old one.
void BSTimeZone::setDefaultTimeZone(const std::optional<BSTimeZone>& zone)
{
    {
        auto& state = zoneState();
        std::lock_guard lock(state.mutex);
        state.defaultZone = zone;
    }
    BSPostSystemTimeZoneDidChange();
}

std::vector<std::string> BSTimeZone::knownTimeZoneNames()
{
    std::vector<std::string> names;
    UErrorCode status = U_ZERO_ERROR;
    // The two null arguments mean no filter by region or by raw offset. An error yields the names
    // gathered so far, possibly none.
    std::unique_ptr<icu::StringEnumeration> ids(
        icu::TimeZone::createTimeZoneIDEnumeration(UCAL_ZONE_TYPE_CANONICAL_LOCATION, nullptr, nullptr, status));
    if (U_FAILURE(status) || !ids) {
        return names;
    }
    while (const icu::UnicodeString* id = ids->snext(status)) {
        if (U_FAILURE(status)) {
            break;
        }
        names.push_back(BSStdString(*id));
    }
    return names;
}

const std::string& BSTimeZone::name() const { return _data->name; }

int64_t BSTimeZone::secondsFromGMTForDate(const BSDate& date) const
{
    int32_t raw = 0;
    int32_t dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    // The false says that the date is in GMT rather than local time, so no hour is ambiguous
    // around a clock change. The offset is the sum of the standard and daylight parts.
    _data->zone->getOffset(BSUDate(date), false, raw, dst, status);
    if (U_FAILURE(status)) {
        return 0;
    }
    return (static_cast<int64_t>(raw) + dst) / 1000;
}

std::string BSTimeZone::abbreviationForDate(const BSDate& date) const
{
    const bool dst = isDaylightSavingTimeForDate(date);
    // The zone's name at the date, so a zone whose rules changed gets the abbreviation of its time.
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString text;
    icu::SimpleDateFormat format(BSICUString("z"), icu::Locale::getUS(), status);
    if (U_SUCCESS(status)) {
        // Hands ICU a reference, which it copies; the shared zone stays owned by _data.
        format.setTimeZone(*_data->zone);
        format.format(BSUDate(date), text);
    }
    // The fallback asks the zone itself for its short name, which needs the daylight flag worked
    // out above.
    if (U_FAILURE(status) || text.isEmpty()) {
        _data->zone->getDisplayName(dst, icu::TimeZone::SHORT, icu::Locale::getUS(), text);
    }
    return BSStdString(text);
}

std::string BSTimeZone::localizedName(bool daylightSavingTime, const BSLocale& locale) const
{
    icu::UnicodeString text;
    _data->zone->getDisplayName(daylightSavingTime, icu::TimeZone::LONG, BSICULocale(locale), text);
    return BSStdString(text);
}

bool BSTimeZone::isDaylightSavingTimeForDate(const BSDate& date) const
{
    return daylightSavingTimeOffsetForDate(date) != 0.0;
}

BSTimeInterval BSTimeZone::daylightSavingTimeOffsetForDate(const BSDate& date) const
{
    int32_t raw = 0;
    int32_t dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    _data->zone->getOffset(BSUDate(date), false, raw, dst, status);
    return U_FAILURE(status) ? 0.0 : dst / 1000.0;
}

std::optional<BSDate> BSTimeZone::nextDaylightSavingTimeTransitionAfterDate(const BSDate& date) const
{
    // Only ICU's BasicTimeZone can list transitions. The false below leaves out a transition at
    // exactly the given date, so feeding each result back in moves forward. A zone without later
    // transitions gives nullopt.
    const auto* basic = dynamic_cast<const icu::BasicTimeZone*>(_data->zone.get());
    if (!basic) {
        return std::nullopt;
    }
    icu::TimeZoneTransition transition;
    if (!basic->getNextTransition(BSUDate(date), false, transition)) {
        return std::nullopt;
    }
    return BSDateFromUDate(transition.getTime());
}

bool BSTimeZone::isEqualToTimeZone(const BSTimeZone& other) const
{
    // Shared data settles the common case quickly. Otherwise name and rules must both match, so
    // two names for the same rules are different zones.
    return _data == other._data || (_data->name == other._data->name && *_data->zone == *other._data->zone);
}

std::string BSTimeZone::description() const
{
    // One reading of the clock serves all parts, so abbreviation, offset and daylight mark agree
    // even next to a transition.
    const BSDate now = BSDate::now();
    return name() + " (" + abbreviationForDate(now) + ") offset " + std::to_string(secondsFromGMTForDate(now))
        + (isDaylightSavingTimeForDate(now) ? " (Daylight)" : "");
}
