/*
 * Answers the account operations, most of which fail in one uniform way: they pass their own name
 * to a shared helper, which fills in the caller's error and yields false. Listing the account
 * names goes to the database, and the unlock state comes from the lock-state library. The rest
 * return fixed answers, and those with a status result or a date clear their outputs first.
 * Operations that fail through the helper write nothing but the error, so callers must check the
 * result before reading other outputs.
 */
#include "VornikIDAuthenticationImpl.h"

#include "LVLockState.h"
#include "RQXHelpers.h"
#include "VornikIDAuthenticationDB.h"
#include "VornikIDAuthenticationKeys.h"

namespace {

// Returns false so that an operation can fail in a single return statement. The caller passes
// __func__ because here it would name this helper. The error is built only when the caller asked
// for one.
bool unavailable(const char* function, BSErrorRef* error)
{
    if (error)
        *error = VornikIDUnavailableOperationError(function);
    return false;
}

} // namespace

BSErrorRef VornikIDUnavailableOperationError(const char* function)
{
    // __FILE__ and __LINE__ give this same place for each failure, so the function name is what
    // tells the operations apart in an error.
    return createIdentityError(kYBIdentityVornikIDUnknownError, std::string("not available in this build"), std::nullopt,
        std::nullopt, std::nullopt, function, __FILE__, __LINE__);
}

bool isVornikIDAuthenticationSupported()
{
    return true;
}

bool VornikIDDeviceUnlockedSinceBoot()
{
    return LVDeviceUnlockedSinceBoot();
}

bool __VornikIDDoAddVornikID(const std::optional<std::string>&, const std::optional<std::string>&,
    const std::optional<BSValue>&, std::optional<BSValue>*, std::optional<BSValue>*, BSErrorRef* error)
{
    return unavailable(__func__, error);
}

bool VornikIDDoGetMyInfo(const std::optional<std::string>&, const std::optional<BSValue>&, std::optional<BSValue>*, BSErrorRef* error)
{
    return unavailable(__func__, error);
}

bool VornikIDDoFind(const std::optional<std::string>&, const std::optional<std::string>&, const std::optional<BSValue>&,
    const std::optional<BSValue>&, std::optional<BSValue>*, BSErrorRef* error)
{
    return unavailable(__func__, error);
}

bool copyVornikIDs(std::optional<BSValue>* names, BSErrorRef* error)
{
    // With no accounts stored this fails with the database's kYBIdentityVornikIDNoAccounts, not
    // with the unavailable-operation error.
    return __VornikIDDBCopyVornikIDs(names, error);
}

bool __VornikIDForgetVornikID(const std::optional<std::string>&, const std::optional<BSValue>&, BSErrorRef* error)
{
    return unavailable(__func__, error);
}

bool copyCertificateInfo(const std::optional<std::string>&, const std::optional<std::string>&, const std::optional<BSValue>&,
    std::optional<BSValue>*, BSErrorRef* error)
{
    return unavailable(__func__, error);
}

bool VornikIDDoAuthenticatePassword(const std::optional<std::string>&, const std::optional<std::string>&,
    const std::optional<BSValue>&, BSErrorRef* error)
{
    return unavailable(__func__, error);
}

bool VornikIDSetBreadcrumb(const std::optional<std::string>&, const std::optional<std::string>&, const std::optional<std::string>&,
    const std::optional<BSValue>&, const std::optional<BSValue>&, BSErrorRef* error)
{
    return unavailable(__func__, error);
}

std::optional<BSValue> VornikIDCopyBreadcrumb(const std::optional<std::string>&, const std::optional<std::string>&,
    const std::optional<std::string>&, const std::optional<BSValue>&, BSErrorRef* error)
{
    // Called just to write the error; its false is dropped because this function signals failure
    // by returning no value.
    unavailable(__func__, error);
    return std::nullopt;
}

int64_t VornikIDCheckAccount(const std::optional<std::string>&, const std::optional<BSValue>&)
{
    // There is no error parameter, so the status itself has to say that nothing is known about the
    // account.
    return kVornikIDAccountStatusUnknown;
}

bool copyNextActionTime(const std::optional<std::string>&, std::optional<BSDate>* date)
{
    // Cleared so that a caller reusing a variable cannot take an older date for this account's
    // next action.
    if (date)
        date->reset();
    return false;
}

int32_t copyQYTokenForVornikID(const std::optional<std::string>&, std::optional<std::string>* altDSID, std::optional<std::string>* qyToken)
{
    // Both outputs are emptied before the failure status, so an identifier or token from an
    // earlier call cannot be mistaken for this account's.
    if (altDSID)
        altDSID->reset();
    if (qyToken)
        qyToken->reset();
    // The same code the failing operations put in their error, narrowed to the 32-bit status this
    // call returns.
    return static_cast<int32_t>(kYBIdentityVornikIDUnknownError);
}

std::optional<std::string> copyUniqueDeviceID()
{
    return std::nullopt;
}

std::optional<std::string> copyClientInfoHeaderValue()
{
    return std::nullopt;
}

bool YBIdentityUpdateLinkedIdentityProvisioning(const BSData&, BSErrorRef* error)
{
    return unavailable(__func__, error);
}

void fetchValidationRecordForAccount(const std::string&, const std::optional<BSValue>&) {}

void __VornikIDCleanupAccountsAndCertificates() {}

bool isPushAgentEnabled()
{
    return true;
}

void activatePushAgent() {}
