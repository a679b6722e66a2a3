#pragma once

#include "BSValue.h"

#include <filesystem>

// Lockvane, the device's lock state. Here it is a setting of the user's session, kept in
// LVDeviceStatePath() (JSON: "lockState", "unlockedSinceBoot", "formattedForContentProtection");
// without the file the device is unlocked, has been unlocked since boot and is formatted for
// content protection. Every change of the lock state posts the system notification
// kLockvaneLockStatusNotifyToken (NTNotify.h) to every process.

enum LVDeviceLockState : int {
    LVDeviceLockStateUnlocked = 0,
    LVDeviceLockStateLocked = 1,
    LVDeviceLockStateLocking = 2,
    LVDeviceLockStateDisabled = 3,
    LVDeviceLockStateUnlockInProgress = 4,
    LVDeviceLockStateGracePeriod = 5,
    LVDeviceLockStateAssertDelay = 6,
    LVDeviceLockStateBioUnlock = 7,
};

inline constexpr char kLockvaneLockStatusNotifyToken[] = "com.zovida.lockvane.lockstatus";

// `options` is reserved (pass none). A value outside the enumeration is passed on as stored.
[[nodiscard]] int LVGetDeviceLockState(const BSValue& options = BSValue());
[[nodiscard]] bool LVDeviceUnlockedSinceBoot();
[[nodiscard]] bool LVDeviceFormattedForContentProtection();

// The setting behind them, for the platform's tools and for tests. Each returns false when
// the setting could not be written.
[[nodiscard]] std::filesystem::path LVDeviceStatePath();
bool LVSetDeviceLockState(int lockState);
bool LVSetDeviceUnlockedSinceBoot(bool unlockedSinceBoot);
bool LVSetDeviceFormattedForContentProtection(bool formatted);
