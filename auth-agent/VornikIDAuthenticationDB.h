#pragma once

#include "BSDate.h"
#include "BSError.h"
#include "BSValue.h"
#include "VornikIDRecordKeys.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class DQSemaphore;

// The account database: account records, certificate records and meta information (see
// VornikIDRecordKeys.h), read once from a preferences domain (current user, current host) and
// written back whenever they change, with one disk synchronisation deferred by 3 seconds.
// Every operation runs on the serial queue "VornikIDDBQueue" and hands out copies, never the
// live records. Account names are lower-case; handing a setter no value or the null value
// removes the key.
//
// Store safety: a domain is initialised only when it is absent or empty; a domain file that
// cannot be read is left untouched and the process runs without persistence. A clear-text
// "HashedPassword" left by an older agent is moved into the keychain when the store loads.

// Configuration, called by start-up before the first database operation.
void __VornikIDDBSetPreferencesDomain(const char* domain);
void __VornikIDDBSetUsePreferences(bool usePreferences);
void __VornikIDDBSetCheckerSemaphore(std::shared_ptr<DQSemaphore> semaphore);

// Writes the store to disk now and ends a pending deferred synchronisation.
bool __VornikIDDBSynchronize();

// Accounts.
[[nodiscard]] bool __VornikIDDBCopyVornikIDs(std::optional<BSValue>* names, BSErrorRef* error);
[[nodiscard]] bool __VornikIDDBCopyAccount(
    const std::optional<std::string>& accountName, std::optional<BSValue>* record, BSErrorRef* error);
[[nodiscard]] std::optional<BSValue> __VornikIDDBCopyDefaultAccount(bool passwordRequired, bool encDsIdRequired);
[[nodiscard]] bool __VornikIDDBCopyVornikIDForDSID(
    const std::optional<std::string>& encDsId, std::optional<std::string>* accountName, BSErrorRef* error);
// The password is not stored in the record.
bool __VornikIDDBCreateAccount(const std::optional<std::string>& accountName,
    const std::optional<std::string>& password, const std::optional<std::string>& encDsId);
bool __VornikIDDBSetAccountValues(
    const std::optional<std::string>& accountName, const std::optional<BSValue>& values, bool markDirty);
bool __VornikIDDBSetAccountValue(const std::optional<std::string>& accountName, const char* key,
    const std::optional<BSValue>& value, bool markDirty);
[[nodiscard]] std::optional<BSValue> __VornikIDDBCopyAccountValue(
    const std::optional<std::string>& accountName, const char* key);
[[nodiscard]] bool __VornikIDDBRemoveAccount(const std::optional<std::string>& accountName, BSErrorRef* error);
bool __VornikIDDBRemoveAccountPassword(const std::optional<std::string>& accountName);
// Reads the keychain on the caller's thread. Record copies never carry a clear-text password;
// one that an older agent left and that could not be moved to the keychain is read from the store.
[[nodiscard]] std::optional<std::string> __VornikIDDBCopyAccountPassword(const std::optional<BSValue>& record);
bool __VornikIDDBSetValidationRecord(const std::optional<std::string>& accountName,
    const std::optional<std::string>& identifier, const std::optional<BSDate>& nextCheckDate,
    const std::optional<BSData>& data);
[[nodiscard]] bool __VornikIDDBAccountHasCertificateToken(const std::optional<std::string>& accountName);
[[nodiscard]] bool __VornikIDDBAccountHasIssuedCertificate(const std::optional<std::string>& accountName);
[[nodiscard]] bool __VornikIDDBDSIDHasIssuedCertificate(const std::optional<std::string>& encDsId);
std::optional<BSValue> __VornikIDDBCopyDirtyAccounts(bool clear, bool includeCertificates);

// Certificates.
bool __VornikIDDBAddCertificate(const std::optional<std::string>& encDsId, const std::optional<BSValue>& information);
bool __VornikIDDBSetCertificateValue(
    const std::optional<std::string>& encDsId, const char* key, const std::optional<BSValue>& value, bool markDirty);
[[nodiscard]] bool __VornikIDDBCopyCertificates(
    const std::optional<std::string>& encDsId, std::optional<BSValue>* record, BSErrorRef* error);
bool __VornikIDDBRemoveCertificate(const std::optional<std::string>& encDsId);
[[nodiscard]] bool __VornikIDDBCopyCertificateDSIDs(std::optional<BSValue>* encDsIds, BSErrorRef* error);

// Meta information. The look-up takes the first value found in the options, the account's own
// entry of MetaInfo, the top level of MetaInfo and the built-in defaults. `type` filters every
// level; any number kind (BSValueTypeInteger, BSValueTypeUnsignedInteger, BSValueTypeDouble)
// asks for a number of either kind.
[[nodiscard]] std::optional<BSValue> __VornikIDDBCopyMetaInfoValue(const std::optional<std::string>& accountName,
    const std::optional<BSValue>& options, const char* key, std::optional<BSValueType> type);
bool __VornikIDDBSetMetaInfoValue(
    const std::optional<std::string>& accountName, const char* key, const std::optional<BSValue>& value);
int64_t __VornikIDDBIncrementCounter(const std::optional<std::string>& accountName,
    const std::optional<BSValue>& options, const char* key, int64_t amount);
// The summary of the meta-information key set (copyMetaInfoKeys); none when no key has a value.
[[nodiscard]] std::optional<BSValue> __VornikIDDBCopyMetaInfoValues(
    const std::optional<std::string>& accountName, const std::optional<BSValue>& options);

// The whole store ("GetPreferences"). No password is ever part of it.
bool __VornikIDDBCopyPreferences(std::optional<BSValue>* preferences);
// Returns once all earlier database work is done; answers false.
bool __VornikIDDBDrain();

// The person-search cache, in its own domain, behind its own lock.
[[nodiscard]] std::optional<BSValue> __VornikIDDBCopyCachedFindPersonMatches(const std::optional<BSValue>& criteria);
void __VornikIDDBAddFindPersonMatches(const std::optional<std::string>& tag, const std::optional<BSValue>& matches);
void __VornikIDDBScheduleFindPersonCacheSave(bool immediately);
void __VornikIDDBSaveFindPersonCache();

// Tests: forgets every part of the module's state, as a new process would start.
void VornikIDDBResetForTesting();
