/*
 * Keeps three device settings, the lock state among them, as keys of one JSON file in the runtime
 * directory. Nothing is cached: each getter reads the file again, and each setter reads the whole
 * dictionary, changes one key and replaces the file. Setting the lock state also posts a
 * notification once the file is written, so an observer that reads on being notified finds the new
 * state.
 */
#include "LVLockState.h"

#include "NTNotify.h"
#include "SVRuntimeDirectory.h"

#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr char kLockStateKey[] = "lockState";
constexpr char kUnlockedSinceBootKey[] = "unlockedSinceBoot";
constexpr char kFormattedKey[] = "formattedForContentProtection";

BSValue readState()
{
    std::ifstream input(LVDeviceStatePath(), std::ios::binary);
    if (!input) {
        return BSValue::dictionary();
    }
    std::ostringstream text;
    text << input.rdbuf();
    auto value = BSValue::fromJSON(text.str());
    // A missing or malformed file counts as an empty dictionary, so the getters answer their
    // defaults: unlocked, unlocked since boot, formatted.
    return value && value->isDictionary() ? *value : BSValue::dictionary();
}

// Written to a temporary file and renamed, so a reader never sees half a setting.
bool writeState(const BSValue& state)
{
    const auto json = state.toJSON();
    if (!json) {
        return false;
    }
    const fs::path path = LVDeviceStatePath();
    // Beside the target, so the rename stays within one file system; the process id keeps two
    // processes off one temporary file.
    const fs::path temporary = path.string() + ".tmp-" + std::to_string(::getpid());
    {
        std::ofstream output(temporary, std::ios::binary | std::ios::trunc);
        output << *json;
        // Flushing brings out write errors, such as a full disk, before the check.
        output.flush();
        if (!output) {
            std::error_code error;
            fs::remove(temporary, error);
            return false;
        }
    }
    std::error_code error;
    fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, error);
    fs::rename(temporary, path, error);
    if (error) {
        fs::remove(temporary, error);
        return false;
    }
    return true;
}

bool setKey(const char* key, BSValue value)
{
    BSValue state = readState();
    state.set(key, std::move(value));
    return writeState(state);
}

} // namespace

fs::path LVDeviceStatePath() { return SVRuntimeDirectory() / "lockvane.json"; }

int LVGetDeviceLockState(const BSValue&)
{
    return static_cast<int>(readState()[kLockStateKey].int64Value(LVDeviceLockStateUnlocked));
}

bool LVDeviceUnlockedSinceBoot() { return readState()[kUnlockedSinceBootKey].boolValue(true); }

bool LVDeviceFormattedForContentProtection() { return readState()[kFormattedKey].boolValue(true); }

bool LVSetDeviceLockState(int lockState)
{
    if (!setKey(kLockStateKey, static_cast<int64_t>(lockState))) {
        return false;
    }
    // Unlocking is what "unlocked since boot" records.
    if (lockState == LVDeviceLockStateUnlocked && !LVDeviceUnlockedSinceBoot()) {
        (void)setKey(kUnlockedSinceBootKey, true);
    }
    (void)NTNotifyPost(kLockvaneLockStatusNotifyToken);
    // The state is saved by now, so a failed post does not count as failure.
    return true;
}

bool LVSetDeviceUnlockedSinceBoot(bool unlockedSinceBoot) { return setKey(kUnlockedSinceBootKey, unlockedSinceBoot); }

bool LVSetDeviceFormattedForContentProtection(bool formatted) { return setKey(kFormattedKey, formatted); }
