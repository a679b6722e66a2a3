#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "BSError.h"
#include "BSValue.h"

class DQSemaphore;

// The account database: account records, certificate records and meta information, kept in a
// preferences domain and reached only through these functions (each runs on the database's
// serial queue). Account names are lower-case; a missing value or the null value removes a key.
//
// This build keeps an empty store in memory: every account look-up finds nothing, and the meta
// information lives for the process only.

void __VornikIDDBSetPreferencesDomain(const char* domain);
void __VornikIDDBSetUsePreferences(bool usePreferences);
void __VornikIDDBSetCheckerSemaphore(std::shared_ptr<DQSemaphore> semaphore);
bool __VornikIDDBSynchronize();

bool __VornikIDDBCopyVornikIDs(std::optional<BSValue>* names, BSErrorRef* error);
bool __VornikIDDBCopyAccount(const std::optional<std::string>& accountName, std::optional<BSValue>* record, BSErrorRef* error);
bool __VornikIDDBSetAccountValue(const std::optional<std::string>& accountName, const char* key,
    const std::optional<BSValue>& value, bool markDirty);
bool __VornikIDDBSetCertificateValue(const std::optional<std::string>& encDsId, const char* key,
    const std::optional<BSValue>& value, bool markDirty);
std::optional<BSValue> __VornikIDDBCopyDirtyAccounts(bool clear, bool includeCertificates);

std::optional<BSValue> __VornikIDDBCopyMetaInfoValue(const std::optional<std::string>& accountName,
    const std::optional<BSValue>& options, const char* key, std::optional<BSValueType> type);
bool __VornikIDDBSetMetaInfoValue(const std::optional<std::string>& accountName, const char* key,
    const std::optional<BSValue>& value);
int64_t __VornikIDDBIncrementCounter(const std::optional<std::string>& accountName,
    const std::optional<BSValue>& options, const char* key, int64_t amount);

bool __VornikIDDBCopyPreferences(std::optional<BSValue>* preferences);
std::optional<BSValue> __VornikIDDBCopyCachedFindPersonMatches(const std::optional<BSValue>& criteria);
