#pragma once

#include "BSError.h"
#include "KchError.h"
#include "KchTypes.h"

#include <functional>
#include <string>
#include <vector>

// The keychain: items (keys, certificates, generic passwords) kept in an SQLite file private to
// the user, every secret (password data, private keys) sealed with AES-256-GCM under a device
// key kept in its own private file. A process sees only the access groups it is configured
// with; items are read only in the lock state their accessibility class allows.

// Where the keychain lives and which access groups this process may use. Without a call the
// folder is $ZOVIDA_KEYCHAIN_DIR, else $XDG_DATA_HOME/zovida/keychain (~/.local/share/...),
// and the groups come from $ZOVIDA_KEYCHAIN_ACCESS_GROUPS (separated by ':'), else the one
// group "zovida.default". Items added without a group go into the first group.
struct KchConfiguration {
    std::string directory;
    std::vector<std::string> accessGroups;
};
void KchConfigure(const KchConfiguration& configuration);
[[nodiscard]] KchConfiguration KchCurrentConfiguration();

struct KchLockState {
    bool unlocked = true;
    bool unlockedSinceBoot = true;
};
// Tells the keychain the device's lock state; by default the device counts as unlocked.
void KchSetLockStateProvider(std::function<KchLockState()> provider);

// Each call answers whether it succeeded; on failure `error` (when given) is an error of
// KchStatusCodeErrorDomain whose code is the status (errKchItemNotFound, errKchDuplicateItem...).
[[nodiscard]] bool KchItemCopyMatching(const KchDictionary& query, KchValue* result, BSErrorRef* error = nullptr);
[[nodiscard]] bool KchItemAdd(const KchDictionary& attributes, KchValue* result, BSErrorRef* error = nullptr);
[[nodiscard]] bool KchItemUpdate(
    const KchDictionary& query, const KchDictionary& attributesToUpdate, BSErrorRef* error = nullptr);
[[nodiscard]] bool KchItemDelete(const KchDictionary& query, BSErrorRef* error = nullptr);

// Text for a status, for log lines ("item not found").
[[nodiscard]] std::string KchCopyErrorMessageString(KchStatus status);
