/*
 * Answers platform and first-run questions for the shell. The three queries look at an override
 * first and ask the shared behavior object only when none is set. The overrides share one mutex,
 * held just long enough to read or write them. Finishing the flow is recorded in memory for this
 * run and, unless an override is set, in a profile file for the next.
 */
#include "KZShellPlatform.h"

#include "BSFileManager.h"
#include "BSValue.h"
#include "JMHealthProfile.h"
#include "_QSBehavior.h"
#include "_QSSampleTypeURL.h"
#include "_QSUserActivity.h"

#include <filesystem>
#include <mutex>

namespace KZShellPlatform {

const std::string& HealthAppScheme = _QSHealthAppURLScheme;
const std::string& HealthAppActivityType = _QSHealthAppActivityType;
const std::string& SampleTypeActivityKey = _QSSampleTypeActivityKey;

namespace {

struct Overrides {
    std::mutex mutex;
    std::optional<bool> pallow;
    std::optional<bool> telephony;
    std::optional<bool> internal;
    bool pallowCompleted = false;
};

// Created on first use, which C++ makes thread-safe, so the mutex exists before anyone can lock
// it.
Overrides& overrides()
{
    static Overrides o;
    return o;
}

} // namespace

bool shouldShowPallow()
{
    {
        std::lock_guard lock(overrides().mutex);
        // Completion is tested first, so it wins even over an override of true.
        if (overrides().pallowCompleted) return false;
        if (overrides().pallow) return *overrides().pallow;
    }
    return _QSBehavior::sharedBehavior().shouldShowPallow();
}

bool hasTelephonyCapability()
{
    {
        std::lock_guard lock(overrides().mutex);
        // The test is for a set override, not a true one: an override of false is returned, not
        // skipped.
        if (overrides().telephony) return *overrides().telephony;
    }
    return _QSBehavior::sharedBehavior().hasTelephonyCapability();
}

bool isVornikInternalInstall()
{
    {
        std::lock_guard lock(overrides().mutex);
        if (overrides().internal) return *overrides().internal;
    }
    return _QSBehavior::sharedBehavior().isVornikInternalInstall();
}

void disableSkipPallow() { _QSBehavior::sharedBehavior().disableSkipPallow(); }

void disableForcePallow() { _QSBehavior::sharedBehavior().disableForcePallow(); }

void setPallowCompleted()
{
    // Decided under the lock but acted on after it, so file access does not hold up the queries.
    bool persist = false;
    {
        std::lock_guard lock(overrides().mutex);
        overrides().pallowCompleted = true;
        persist = !overrides().pallow; // tests that set the flag keep the profile as it is
    }
    if (!persist) return;
    // The profile remembers that the flow is done, so that the next launch goes to the tabs.
    const std::filesystem::path file = std::filesystem::path(JMHealthProfileDirectoryPath()) / _QSBehaviorFileName;
    // Starting from the file's own contents keeps its other settings. A missing file, bad JSON or
    // a non-dictionary leaves this empty, and then just the one key is written.
    BSValue settings = BSValue::dictionary();
    if (auto text = BSFileManager::defaultManager().stringContentsAtPath(file)) {
        if (auto parsed = BSValue::fromJSON(*text); parsed && parsed->isDictionary()) {
            settings = *parsed;
        }
    }
    settings.set("shouldShowPallow", BSValue(false));
    if (auto json = settings.toJSON(BSJSONPrettyPrinted)) {
        // Best effort: if the file cannot be written, the next launch shows the flow again.
        (void)BSFileManager::defaultManager().writeAtomically(file, *json, 0600);
    }
}

void _setShouldShowPallow(std::optional<bool> value)
{
    std::lock_guard lock(overrides().mutex);
    overrides().pallow = value;
    // Setting or clearing the override also undoes an earlier completion; otherwise the completed
    // flag would go on hiding the new value.
    overrides().pallowCompleted = false;
}

void _setHasTelephonyCapability(std::optional<bool> value)
{
    std::lock_guard lock(overrides().mutex);
    overrides().telephony = value;
}

void _setIsVornikInternalInstall(std::optional<bool> value)
{
    std::lock_guard lock(overrides().mutex);
    overrides().internal = value;
}

} // namespace KZShellPlatform
