#pragma once

#include "BSValue.h"

#include <mutex>
#include <optional>
#include <string>

// Facts about the device and installation that change what the application shows. They come
// from the platform settings file of the health profile, "PlatformBehavior.json" (a JSON
// object with the keys below, each a boolean; a missing or unreadable file means the
// defaults), and tests may override any of them.
//
//   "shouldShowPallow"        the first-run flow is due (default true)
//   "skipPallow", "forcePallow"  developer switches of internal installs (default false)
//   "hasTelephonyCapability"  the device can place calls (default true)
//   "isVornikInternalInstall" an internal build of the platform (default false)
//   "hasPairedWatch"          a watch is paired (default false)
//   "isRunningStoreDemoMode"  the device is a store demonstration unit (default false)
//   "isLaunchSnapshotMode"    the app is started only to draw its launch snapshot (default false)
inline constexpr char _QSBehaviorFileName[] = "PlatformBehavior.json";

class _QSBehavior final {
public:
    // The behaviour of the current health profile, read once per process (until reset).
    [[nodiscard]] static _QSBehavior& sharedBehavior();

    [[nodiscard]] bool shouldShowPallow() const;
    [[nodiscard]] bool hasTelephonyCapability() const { return _flag("hasTelephonyCapability", true); }
    [[nodiscard]] bool isVornikInternalInstall() const { return _flag("isVornikInternalInstall", false); }
    [[nodiscard]] bool hasPairedWatch() const { return _flag("hasPairedWatch", false); }
    [[nodiscard]] bool isRunningStoreDemoMode() const { return _flag("isRunningStoreDemoMode", false); }
    [[nodiscard]] bool isLaunchSnapshotMode() const { return _flag("isLaunchSnapshotMode", false); }
    // Clear the developer switches (internal installs), in memory and in the file.
    void disableSkipPallow() { _clearSwitch("skipPallow"); }
    void disableForcePallow() { _clearSwitch("forcePallow"); }

    // Tests: a value for a key that wins over the file (nullopt removes the override); reset
    // forgets overrides and the file read.
    void _setOverride(const std::string& key, std::optional<bool> value);
    void _reset();

private:
    [[nodiscard]] bool _flag(const char* key, bool defaultValue) const;
    void _clearSwitch(const char* key);
    void _loadIfNeeded() const;

    mutable std::mutex _mutex;
    mutable std::optional<BSValue> _settings; // the file's object, once read
    BSValue _overrides = BSValue::dictionary();
};
