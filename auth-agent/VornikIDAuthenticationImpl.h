#pragma once

#include "BSDate.h"
#include "BSError.h"
#include "BSValue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// Account operations: adding, account information, finding, forgetting, certificates,
// password checks, breadcrumbs, account status, tokens, the push agent, device support.
// Each returns whether it succeeded and writes its error only when it failed.
//
// Operations whose server and keychain parts are not in this build fail with
// kYBIdentityVornikIDUnknownError and the failure reason "not available in this build".

[[nodiscard]] bool isVornikIDAuthenticationSupported();
[[nodiscard]] bool VornikIDDeviceUnlockedSinceBoot();

[[nodiscard]] bool __VornikIDDoAddVornikID(const std::optional<std::string>& accountName,
    const std::optional<std::string>& password, const std::optional<BSValue>& options, std::optional<BSValue>* encDsId,
    std::optional<BSValue>* accountRecord, BSErrorRef* error);
[[nodiscard]] bool VornikIDDoGetMyInfo(const std::optional<std::string>& accountName,
    const std::optional<BSValue>& options, std::optional<BSValue>* info, BSErrorRef* error);
[[nodiscard]] bool VornikIDDoFind(const std::optional<std::string>& accountName,
    const std::optional<std::string>& password, const std::optional<BSValue>& criteria,
    const std::optional<BSValue>& options, std::optional<BSValue>* matches, BSErrorRef* error);
[[nodiscard]] bool copyVornikIDs(std::optional<BSValue>* names, BSErrorRef* error);
[[nodiscard]] bool __VornikIDForgetVornikID(
    const std::optional<std::string>& accountName, const std::optional<BSValue>& options, BSErrorRef* error);
// Forgets every stored account but the one named (compared without case), private keys included:
// the agent keeps at most one account.
void VornikIDForgetOtherVornikIDs(const std::string& keptAccountName);
[[nodiscard]] bool copyCertificateInfo(const std::optional<std::string>& accountName,
    const std::optional<std::string>& encDsId, const std::optional<BSValue>& options,
    std::optional<BSValue>* information, BSErrorRef* error);
[[nodiscard]] bool VornikIDDoAuthenticatePassword(const std::optional<std::string>& accountName,
    const std::optional<std::string>& password, const std::optional<BSValue>& options, BSErrorRef* error);
[[nodiscard]] bool VornikIDSetBreadcrumb(const std::optional<std::string>& accountName,
    const std::optional<std::string>& password, const std::optional<std::string>& breadcrumbKey,
    const std::optional<BSValue>& value, const std::optional<BSValue>& options, BSErrorRef* error);
[[nodiscard]] std::optional<BSValue> VornikIDCopyBreadcrumb(const std::optional<std::string>& accountName,
    const std::optional<std::string>& password, const std::optional<std::string>& breadcrumbKey,
    const std::optional<BSValue>& options, BSErrorRef* error);

// The account status (VornikIDAccountStatus).
int64_t VornikIDCheckAccount(const std::optional<std::string>& accountName, const std::optional<BSValue>& options);
bool copyNextActionTime(const std::optional<std::string>& accountName, std::optional<BSDate>* date);

// ---- Token, account-information and throttle caches (VornikIDAuthenticationCaches.cpp) ----
// Process-wide tables in memory, each behind its own mutex; nothing is persisted.

class RBAccount;
// The "useQYTokens" and "cacheMyInfo" switches of the agent's preferences domain, read once
// (true when absent or not a boolean).
[[nodiscard]] bool isUseQYTokensEnabled();
[[nodiscard]] bool isCacheMyInfoEnabled();
// The system account of an account name (by name, else through the aliases); status 0 or -107.
[[nodiscard]] std::shared_ptr<RBAccount> _VornikIDAuthAccountForVornikID(
    const std::optional<std::string>& accountName, int32_t* status = nullptr);
// 0 with the alternate DSID and the token, or a failure status. Blocks the caller at most
// kVornikIDQYTokenWaitLimit seconds; cached answers come back on the calling thread.
inline constexpr double kVornikIDQYTokenWaitLimit = 15;
int32_t copyQYTokenForVornikID(const std::optional<std::string>& accountName,
    const std::optional<std::string>& password, std::optional<std::string>* altDSID,
    std::optional<std::string>* qyToken);
int32_t copyQYTokenForVornikID(const std::optional<std::string>& accountName, std::optional<std::string>* altDSID,
    std::optional<std::string>* qyToken);
void removeQYTokenCacheEntry(const std::optional<std::string>& accountName);

inline constexpr int64_t kVornikIDThrottleMaximum = 14400;
void updateThrottle(const std::optional<std::string>& accountName);
void resetThrottle(const std::optional<std::string>& accountName);
void setThrottleToMax(const std::optional<std::string>& accountName);
[[nodiscard]] BSDate copyThrottleNextTime(const std::optional<std::string>& accountName);
// The back-off counter in seconds (0 without an entry), for diagnostics.
[[nodiscard]] int64_t copyThrottleCounter(const std::optional<std::string>& accountName);

void addMyInfoCacheEntry(const std::optional<std::string>& accountName, const BSValue& reply);
void removeMyInfoCacheEntry(const std::optional<std::string>& accountName);
[[nodiscard]] std::optional<BSValue> copyMyInfoCacheEntry(
    const std::optional<std::string>& accountName, int32_t* status = nullptr);

[[nodiscard]] std::optional<std::string> copyUniqueDeviceID();
[[nodiscard]] std::optional<std::string> copyClientInfoHeaderValue();
// The primary system account's user name; whether the first-run setup still has to run.
[[nodiscard]] std::optional<std::string> copyPrimaryAccountUsername();
[[nodiscard]] bool isSetupAssistantNeeded();

// Tests: the QY-token wait limit in seconds (none: kVornikIDQYTokenWaitLimit).
void VornikIDSetQYTokenWaitLimitForTesting(std::optional<double> seconds);
// Tests: called at the end of every token request's completion, also one that came too late.
void VornikIDSetQYTokenCompletionObserverForTesting(std::function<void()> observer);
// Tests: empties the tables and forgets the switches (read again, or the given values).
void VornikIDCachesResetForTesting(
    std::optional<bool> useQYTokens = std::nullopt, std::optional<bool> cacheMyInfo = std::nullopt);

// The platform identity service's linked-identity provisioning call.
[[nodiscard]] bool YBIdentityUpdateLinkedIdentityProvisioning(const BSData& identityReferenceData, BSErrorRef* error);

// Scheduled work on one account and the clean-up of orphaned certificates.
void fetchValidationRecordForAccount(const std::string& accountName, const std::optional<BSValue>& options);
void __VornikIDCleanupAccountsAndCertificates();

// The push agent.
[[nodiscard]] bool isPushAgentEnabled();
void activatePushAgent();

// The error of an operation this build does not have.
[[nodiscard]] BSErrorRef VornikIDUnavailableOperationError(const char* function);
