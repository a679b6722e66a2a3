/*
 * Keeps meta information in one in-memory table for the life of the process and answers account
 * and certificate queries as an empty store does. The table and the configuration values sit in a
 * single record behind one mutex. A look-up tries the caller's options before the table, and the
 * counter is built from that look-up and the setter. Both take the mutex themselves and it is not
 * recursive, so neither may be called with it held.
 */
#include "VornikIDAuthenticationDB.h"

#include <mutex>

#include "DQSemaphore.h"
#include "VornikIDAuthenticationKeys.h"

namespace {

struct Store {
    std::mutex mutex;
    std::string domain = kVornikIDAuthenticationInfoDomain;
    bool usePreferences = true;
    std::shared_ptr<DQSemaphore> checkerSemaphore;
    BSValue metaInfo = BSValue::dictionary();
};

Store& store()
{
    // Built on first use, which C++ makes thread-safe, so callers during static initialisation
    // also find a ready store.
    static Store s;
    return s;
}

} // namespace

void __VornikIDDBSetPreferencesDomain(const char* domain)
{
    std::lock_guard lock(store().mutex);
    // A null name restores the default domain.
    store().domain = domain ? domain : kVornikIDAuthenticationInfoDomain;
}

void __VornikIDDBSetUsePreferences(bool usePreferences)
{
    std::lock_guard lock(store().mutex);
    store().usePreferences = usePreferences;
}

void __VornikIDDBSetCheckerSemaphore(std::shared_ptr<DQSemaphore> semaphore)
{
    std::lock_guard lock(store().mutex);
    store().checkerSemaphore = std::move(semaphore);
}

bool __VornikIDDBSynchronize()
{
    return true;
}

bool __VornikIDDBCopyVornikIDs(std::optional<BSValue>* names, BSErrorRef* error)
{
    if (names)
        names->reset();
    // Having no accounts is reported as a failure with its own code, not as success with an empty
    // list.
    if (error)
        *error = BSError::make(YBIdentityErrorDomain, kYBIdentityVornikIDNoAccounts);
    return false;
}

bool __VornikIDDBCopyAccount(const std::optional<std::string>& accountName, std::optional<BSValue>* record, BSErrorRef* error)
{
    if (record)
        record->reset();
    // A missing name is a parameter error; a name that was given is an unknown account.
    if (error)
        *error = BSError::make(YBIdentityErrorDomain, accountName ? kYBIdentityUnknownAccountErr : kYBIdentityInvalidParametersErr);
    return false;
}

bool __VornikIDDBSetAccountValue(const std::optional<std::string>&, const char*, const std::optional<BSValue>&, bool)
{
    return false; // no account is stored
}

bool __VornikIDDBSetCertificateValue(const std::optional<std::string>&, const char*, const std::optional<BSValue>&, bool)
{
    return false; // no certificate is stored
}

std::optional<BSValue> __VornikIDDBCopyDirtyAccounts(bool, bool)
{
    return std::nullopt;
}

std::optional<BSValue> __VornikIDDBCopyMetaInfoValue(const std::optional<std::string>&,
    const std::optional<BSValue>& options, const char* key, std::optional<BSValueType> type)
{
    if (!key)
        return std::nullopt;
    // No type accepts any value. A request for BSValueTypeInteger also takes whatever isInteger()
    // accepts, not just that exact type.
    auto matches = [&](const BSValue& v) {
        return !type || v.type() == *type || (*type == BSValueTypeInteger && v.isInteger());
    };
    // An options value of the wrong type does not end the search; the table is tried next.
    if (options && options->isDictionary())
        if (const BSValue* v = options->requireDictionary().find(key); v && matches(*v))
            return *v;
    std::lock_guard lock(store().mutex);
    if (const BSValue* v = store().metaInfo.requireDictionary().find(key); v && matches(*v))
        return *v;
    return std::nullopt;
}

bool __VornikIDDBSetMetaInfoValue(const std::optional<std::string>&, const char* key, const std::optional<BSValue>& value)
{
    if (!key)
        return false;
    std::lock_guard lock(store().mutex);
    // No value and the null value both remove the key, so a later look-up falls through to none.
    if (!value || value->isNull())
        store().metaInfo.remove(key);
    else
        store().metaInfo.set(key, *value);
    return true;
}

int64_t __VornikIDDBIncrementCounter(const std::optional<std::string>& accountName, const std::optional<BSValue>& options,
    const char* key, int64_t amount)
{
    // The options win here too: with 5 in the options, 2 in the table and an amount of 1, 6 is
    // stored and returned. A missing or non-numeric value counts as 0.
    auto current = __VornikIDDBCopyMetaInfoValue(accountName, options, key, std::nullopt);
    const int64_t count = (current ? current->asInt64().value_or(0) : 0) + amount;
    __VornikIDDBSetMetaInfoValue(std::nullopt, key, BSValue(count));
    return count;
}

bool __VornikIDDBCopyPreferences(std::optional<BSValue>* preferences)
{
    std::lock_guard lock(store().mutex);
    // The account and certificate sections are present but empty, so a reader finds all three
    // keys. The lock covers reading the table.
    if (preferences)
        *preferences = BSValue::dictionary({{kVornikIDPrefsDomainAccounts, BSValue::dictionary()},
            {kVornikIDPrefsDomainCertificates, BSValue::dictionary()}, {kVornikIDPrefsDomainMetaInfo, store().metaInfo}});
    return true;
}

std::optional<BSValue> __VornikIDDBCopyCachedFindPersonMatches(const std::optional<BSValue>&)
{
    return std::nullopt;
}
