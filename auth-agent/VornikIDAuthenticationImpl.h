#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "BSDate.h"
#include "BSError.h"
#include "BSValue.h"

// Account operations: adding, account information, finding, forgetting, certificates,
// password checks, breadcrumbs, account status, tokens, the push agent, device support.
// Each returns whether it succeeded and writes its error only when it failed.
//
// Operations whose server and keychain parts are not in this build fail with
// kYBIdentityVornikIDUnknownError and the failure reason "not available in this build".

[[nodiscard]] bool isVornikIDAuthenticationSupported();
[[nodiscard]] bool VornikIDDeviceUnlockedSinceBoot();

bool __VornikIDDoAddVornikID(const std::optional<std::string>& accountName, const std::optional<std::string>& password,
    const std::optional<BSValue>& options, std::optional<BSValue>* encDsId, std::optional<BSValue>* accountRecord,
    BSErrorRef* error);
bool VornikIDDoGetMyInfo(const std::optional<std::string>& accountName, const std::optional<BSValue>& options,
    std::optional<BSValue>* info, BSErrorRef* error);
bool VornikIDDoFind(const std::optional<std::string>& accountName, const std::optional<std::string>& password,
    const std::optional<BSValue>& criteria, const std::optional<BSValue>& options, std::optional<BSValue>* matches,
    BSErrorRef* error);
bool copyVornikIDs(std::optional<BSValue>* names, BSErrorRef* error);
bool __VornikIDForgetVornikID(const std::optional<std::string>& accountName, const std::optional<BSValue>& options,
    BSErrorRef* error);
bool copyCertificateInfo(const std::optional<std::string>& accountName, const std::optional<std::string>& encDsId,
    const std::optional<BSValue>& options, std::optional<BSValue>* information, BSErrorRef* error);
bool VornikIDDoAuthenticatePassword(const std::optional<std::string>& accountName, const std::optional<std::string>& password,
    const std::optional<BSValue>& options, BSErrorRef* error);
bool VornikIDSetBreadcrumb(const std::optional<std::string>& accountName, const std::optional<std::string>& password,
    const std::optional<std::string>& breadcrumbKey, const std::optional<BSValue>& value,
    const std::optional<BSValue>& options, BSErrorRef* error);
std::optional<BSValue> VornikIDCopyBreadcrumb(const std::optional<std::string>& accountName,
    const std::optional<std::string>& password, const std::optional<std::string>& breadcrumbKey,
    const std::optional<BSValue>& options, BSErrorRef* error);

// The account status (VornikIDAccountStatus).
int64_t VornikIDCheckAccount(const std::optional<std::string>& accountName, const std::optional<BSValue>& options);
bool copyNextActionTime(const std::optional<std::string>& accountName, std::optional<BSDate>* date);
// 0 with the alternate DSID and the token, or a failure status.
int32_t copyQYTokenForVornikID(const std::optional<std::string>& accountName, std::optional<std::string>* altDSID,
    std::optional<std::string>* qyToken);
std::optional<std::string> copyUniqueDeviceID();
std::optional<std::string> copyClientInfoHeaderValue();

// The platform identity service's linked-identity provisioning call.
bool YBIdentityUpdateLinkedIdentityProvisioning(const BSData& identityReferenceData, BSErrorRef* error);

// Scheduled work on one account and the clean-up of orphaned certificates.
void fetchValidationRecordForAccount(const std::string& accountName, const std::optional<BSValue>& options);
void __VornikIDCleanupAccountsAndCertificates();

// The push agent.
[[nodiscard]] bool isPushAgentEnabled();
void activatePushAgent();

// The error of an operation this build does not have.
[[nodiscard]] BSErrorRef VornikIDUnavailableOperationError(const char* function);
