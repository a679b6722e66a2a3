/*
 * Answers person searches from remembered matches, each with a limited lifetime. addMatches stamps
 * matches and puts them in memory, copyMatches fills the memory from the preferences on its first
 * call and returns the entries still valid, and save writes the valid ones back. scheduleSave uses
 * an atomic counter to fold a burst of requests into one save on the main queue; the counter must
 * return to zero before another can be scheduled.
 */
#include "VornikIDFindPersonCache.h"

#include "BSDate.h"
#include "BSNoDestructor.h"
#include "BSPreferences.h"
#include "DQQueue.h"
#include "VornikIDAuthenticationDBPrivate.h"
#include "VornikIDRecordKeys.h"
#include "VornikIDValueHelpers.h"

#include <string>

using namespace VornikIDDBDetail;

namespace {

constexpr double kSaveDelay = 30.0;

// Both ends count: with a start of 100 and an interval of 60, an entry is valid from 100 to 160.
// One stamped in the future, as after the clock was set back, is invalid, and so is one without a
// date.
bool isValidNow(const BSValue& entry, const BSDate& now)
{
    if (!entry.isDictionary()) {
        return false;
    }
    const BSValue& validDate = entry.get(kVornikIDFindPersonValidDateKey);
    if (!validDate.isDate()) {
        return false;
    }
    const double interval
        = getDoubleValue(entry, kVornikIDFindPersonValidIntervalKey, kVornikIDFindPersonDefaultValidInterval);
    const BSDate start = validDate.requireDate();
    return start <= now && now <= start + interval;
}

std::string entryKey(const std::string& matched, const std::string& value) { return matched + "-" + value; }

} // namespace

VornikIDFindPersonCache& VornikIDFindPersonCache::shared()
{
    static BSNoDestructor<VornikIDFindPersonCache> cache;
    return *cache;
}

void VornikIDFindPersonCache::_loadIfNeeded()
{
    if (_loaded) {
        return;
    }
    // Set before the read, so a missing or malformed store is not read again. The caller must
    // already hold _mutex, which cannot be locked twice by one thread.
    _loaded = true;
    const BSValue stored
        = BSPreferencesCopyValue(kVornikIDDBFindPersonCacheKey, kVornikIDAuthenticationCacheDomain, kStoreScope);
    if (const BSValue::Dictionary* entries = stored.dictionaryPointer()) {
        for (const auto& [key, entry] : *entries) {
            if (entry.isDictionary()) {
                _entries.set(key, entry);
            }
        }
    }
}

std::optional<BSValue> VornikIDFindPersonCache::copyMatches(const std::optional<BSValue>& criteria)
{
    std::lock_guard lock(_mutex);
    _loadIfNeeded();
    if (!criteria || !criteria->isDictionary()) {
        return std::nullopt;
    }
    const BSDate now = BSDate::now();
    BSValue found = BSValue::array();
    for (const auto& [criterion, values] : criteria->requireDictionary()) {
        if (!values.isArray()) {
            continue;
        }
        for (const BSValue& value : values.requireArray()) {
            if (!value.isString()) {
                continue;
            }
            // The criterion must be the same text as the match's "matched" value, since addMatches
            // builds its key from that.
            const BSValue& entry = _entries.get(entryKey(criterion, value.requireString()));
            if (isValidNow(entry, now)) {
                found.append(entry);
            }
        }
    }
    return found.size() ? std::optional<BSValue>(found) : std::nullopt;
}

void VornikIDFindPersonCache::addMatches(const std::optional<BSValue>& matches)
{
    if (!matches || !matches->isArray()) {
        return;
    }
    std::lock_guard lock(_mutex);
    const BSDate now = BSDate::now();
    for (const BSValue& match : matches->requireArray()) {
        const BSValue& matched = match.get(kVornikIDFindPersonMatchedKey);
        const BSValue& value = match.get(kVornikIDFindPersonValueKey);
        if (!match.isDictionary() || !matched.isString() || !value.isString()) {
            continue;
        }
        // A valid date the match already carries is replaced, so its lifetime counts from now. A
        // later match with the same key takes the place of the earlier one.
        BSValue entry = match;
        entry.set(kVornikIDFindPersonValidDateKey, now);
        _entries.set(entryKey(matched.requireString(), value.requireString()), std::move(entry));
    }
}

void VornikIDFindPersonCache::scheduleSave(bool immediately)
{
    if (_saveCounter.fetch_add(1) != 0) {
        return;
    }
    if (immediately) {
        DQQueue::main()->async([] { shared().save(); });
    } else {
        DQQueue::main()->after(kSaveDelay, [] { shared().save(); });
    }
}

void VornikIDFindPersonCache::save()
{
    {
        std::lock_guard lock(_mutex);
        const BSDate now = BSDate::now();
        BSValue::Dictionary& entries = dictionaryOf(_entries);
        for (const std::string& key : entries.keys()) {
            if (!isValidNow(entries.get(key), now)) {
                entries.remove(key);
            }
        }
        BSPreferencesSetValue(kVornikIDDBFindPersonCacheKey, _entries, kVornikIDAuthenticationCacheDomain, kStoreScope);
        BSPreferencesSynchronize(kVornikIDAuthenticationCacheDomain, kStoreScope);
    }
    // Requests made while the save ran are folded into it.
    int32_t pending = _saveCounter.load();
    // With 3 requests counted, the exchange turns 3 into 0. If a fourth arrives in between, the
    // exchange fails, reloads pending as 4 and tries again.
    while (pending > 0 && !_saveCounter.compare_exchange_weak(pending, 0)) { }
}

void VornikIDFindPersonCache::resetForTesting()
{
    std::lock_guard lock(_mutex);
    _entries = BSValue::dictionary();
    _loaded = false;
    _saveCounter = 0;
}
