/*
 * Keeps accounts, certificates and meta information as three dictionaries in memory, backed by a
 * preferences domain. Store calls run as blocks on one serial queue, which stands in for locks;
 * the first one that needs the store reads it, and changes go through __VornikIDDBWrite, which
 * hands whole parts to the preferences at once and synchronises them a little later. A change that
 * matters to the account checker also signals its semaphore. The domain and the preferences switch
 * belong before the first store call, because the parts are read once. Find-person matches go to a
 * separate cache.
 */
#include "VornikIDAuthenticationDB.h"

#include "BSNoDestructor.h"
#include "BSPreferences.h"
#include "DQQueue.h"
#include "DQSemaphore.h"
#include "RQXHelpers.h"
#include "VornikIDAuthenticationDBPrivate.h"
#include "VornikIDFindPersonCache.h"
#include "VornikIDKeychainItems.h"
#include "VornikIDLogging.h"
#include "VornikIDPreferenceKeys.h"

#include <mutex>

using namespace VornikIDDBDetail;

namespace VornikIDDBDetail {

// Returns the dictionary inside a part and makes sure there is one: a value of another type is
// replaced by an empty dictionary, and what it held is dropped. The reference points into `value`.
BSValue::Dictionary& dictionaryOf(BSValue& value)
{
    if (!value.isDictionary()) {
        value = BSValue::dictionary();
    }
    return value.requireDictionary();
}

// Null stands for no name, an unknown name and an entry that is not a dictionary alike, so callers
// need one check. The pointer leads into the part itself: changes through it alter the store, and
// it must not be used after the entry is removed or outside the queue's block.
BSValue* recordFor(BSValue& part, const std::optional<std::string>& name)
{
    if (!name) {
        return nullptr;
    }
    BSValue* record = dictionaryOf(part).find(*name);
    return record && record->isDictionary() ? record : nullptr;
}

// Calls the body with the stored record, not a copy, so the body can change it. Names are looked
// up one by one, and entries that are not dictionaries are passed over.
void forEachRecord(BSValue& part, const std::function<void(const std::string&, BSValue&)>& body)
{
    BSValue::Dictionary& records = dictionaryOf(part);
    for (const std::string& name : records.keys()) {
        if (BSValue* record = records.find(name); record && record->isDictionary()) {
            body(name, *record);
        }
    }
}

} // namespace VornikIDDBDetail

namespace {

// Seconds from the first write to the synchronisation, so that a burst of changes shares one.
constexpr double kSynchronizeDelay = 3.0;

// Everything below is touched only on the database queue.
struct DBState {
    // The exception to the rule above: this member is guarded by domainMutex, not by the queue.
    // Empty means the default domain.
    std::optional<std::string> domainName;
    // While this is false the store lives in memory alone. It starts that way, and loadStore sets
    // it back to false when the domain cannot be read.
    bool usePreferences = false;
    bool loaded = false;
    // True from the first write until the synchronisation, together with pendingTransaction: both
    // are set and cleared in the same places.
    bool synchronizePending = false;
    std::unique_ptr<RQXTransaction> pendingTransaction;
    // Signalled after changes the checker should look at. Null means nobody is to be woken.
    std::shared_ptr<DQSemaphore> checkerSemaphore;
    // Account records by account name.
    BSValue accounts = BSValue::dictionary();
    // Certificate records by encDsId.
    BSValue certificates = BSValue::dictionary();
    // Holds two kinds of entry side by side: general values under their key, and one dictionary
    // per account, under the account's name, for values of its own.
    BSValue metaInfo = BSValue::dictionary();
    // Bumped by the test reset, so that a synchronisation scheduled before it changes nothing.
    uint64_t generation = 0;
};

DBState& state()
{
    static BSNoDestructor<DBState> s;
    return *s;
}

// The domain name is set before any queued work, from start-up's thread.
std::mutex& domainMutex()
{
    static BSNoDestructor<std::mutex> mutex;
    return *mutex;
}

const std::shared_ptr<DQQueue>& databaseQueue()
{
    static const BSNoDestructor<std::shared_ptr<DQQueue>> queue(DQQueue::createSerial("VornikIDDBQueue"));
    return *queue;
}

// Copies the name while holding the lock, so the lock is not held during the calls into the
// preferences that follow.
std::string storeDomain(const DBState& s)
{
    std::lock_guard lock(domainMutex());
    return s.domainName.value_or(kVornikIDAuthenticationInfoDomain);
}

// The last place metaInfoValueOnQueue looks, so the server address and the pre-expiration interval
// have a value even in an empty store.
const BSValue& builtInDefaults()
{
    static const BSNoDestructor<BSValue> defaults(
        BSValue::dictionary({{kVornikIDDBServerURLKey, kVornikIDDBDefaultServerURL},
            {kVornikIDMetaInfoPreExpirationIntervalKey, kVornikIDDBDefaultPreExpirationInterval}}));
    return *defaults;
}

bool isNumberType(BSValueType type)
{
    return type == BSValueTypeInteger || type == BSValueTypeUnsignedInteger || type == BSValueTypeDouble;
}

// No type asked for means that anything fits. The three number types count as one: a request for
// an integer accepts a stored double, and it is up to the caller to convert it.
bool hasType(const BSValue& value, std::optional<BSValueType> type)
{
    if (!type) {
        return true;
    }
    return isNumberType(*type) ? value.isNumber() : value.type() == *type;
}

// Copies of records without a password an older agent kept in the clear: such a password
// stays inside the store (it is moved to the keychain at load) and never reaches a client.
BSValue withoutClearPassword(BSValue record)
{
    record.remove(kVornikIDAccountHashedPasswordKey);
    return record;
}

// Takes and returns the part by value, so the caller's store keeps its passwords. Anything but a
// dictionary comes back unchanged.
BSValue withoutClearPasswords(BSValue accounts)
{
    if (BSValue::Dictionary* records = accounts.dictionaryPointer()) {
        for (const std::string& name : records->keys()) {
            if (BSValue* record = records->find(name); record && record->isDictionary()) {
                *record = withoutClearPassword(std::move(*record));
            }
        }
    }
    return accounts;
}

// Writes the chosen parts to the domain and schedules the one deferred synchronisation.
void __VornikIDDBWrite(bool accountsFlag, bool certificatesFlag, bool metaFlag, bool wakeFlag)
{
    if (!accountsFlag && !certificatesFlag && !metaFlag && !wakeFlag) {
        return;
    }
    DBState& s = state();
    // With preferences off nothing is stored or scheduled, yet the checker is still woken below.
    if (s.usePreferences) {
        BSValueDictionary parts;
        if (accountsFlag) {
            parts.set(kVornikIDDBAccountsKey, s.accounts);
        }
        if (certificatesFlag) {
            parts.set(kVornikIDDBAuthCertificatesKey, s.certificates);
        }
        if (metaFlag) {
            parts.set(kVornikIDDBMetaInfoKey, s.metaInfo);
        }
        const std::string domain = storeDomain(s);
        if (!parts.empty()) {
            BSPreferencesSetMultiple(parts, {}, domain, kStoreScope);
        }
        // One synchronisation serves the writes that arrive while it is pending. A write at second
        // 0 schedules it for second 3, and a write at second 2 adds no second one. The pending
        // transaction is held for this whole time.
        if (!s.synchronizePending) {
            s.synchronizePending = true;
            s.pendingTransaction = std::make_unique<RQXTransaction>("__VornikIDDBWrite");
            const uint64_t generation = s.generation;
            // The block keeps the domain name it was scheduled with, so it synchronises the domain
            // that was written to even if the name has changed since.
            databaseQueue()->after(kSynchronizeDelay, [domain, generation] {
                RQXTransaction transaction("__VornikIDDBWrite");
                DBState& current = state();
                if (generation != current.generation) {
                    return;
                }
                BSPreferencesSynchronize(domain, kStoreScope);
                // __VornikIDDBSynchronize may have cleared the flag in the meantime. If a new
                // write has set it again, this earlier block has just synchronised that write too
                // and can clear it; the later block then finds nothing pending.
                if (current.synchronizePending) {
                    current.synchronizePending = false;
                    current.pendingTransaction.reset();
                }
            });
        }
    }
    if (wakeFlag && s.checkerSemaphore) {
        s.checkerSemaphore->signal();
    }
}

void writeAll() { __VornikIDDBWrite(true, true, true, false); }

// Reads the three parts on first use and repairs them. Later calls return at once, so from then on
// the copies in memory are what the calls work with, and values changed in the domain from outside
// are not picked up.
void loadStore(DBState& s)
{
    if (s.loaded) {
        return;
    }
    // Set before the early returns below, so a store that runs from memory, or whose domain cannot
    // be read, counts as loaded too and is not tried again.
    s.loaded = true;
    s.accounts = BSValue::dictionary();
    s.certificates = BSValue::dictionary();
    s.metaInfo = BSValue::dictionary();
    if (!s.usePreferences) {
        return;
    }
    const std::string domain = storeDomain(s);
    const BSPreferencesDomainState domainState = BSPreferencesCopyDomainState(domain, kStoreScope);
    if (domainState == BSPreferencesDomainUnreadable || domainState == BSPreferencesDomainInvalidName) {
        // Never overwrite a store that may still hold accounts; run from memory instead.
        VORNIKID_LOG(
            3, "Account database \"" << domain << "\" cannot be read; it is left untouched and nothing is saved");
        s.usePreferences = false;
        return;
    }
    prepareDomain(domain);
    s.accounts = readPart(domain, kVornikIDDBAccountsKey, false);
    s.certificates = readPart(domain, kVornikIDDBAuthCertificatesKey, false);
    s.metaInfo = readPart(domain, kVornikIDDBMetaInfoKey, true);

    // The fix-up passes work on the parts in memory and report whether they changed something.
    // Their changes are saved at the end, after the passwords have been dealt with.
    const bool changed = runFixUpPasses(s.accounts, s.metaInfo, domain);
    if (movePasswordsIntoKeychain(s.accounts)) {
        // The clear text must leave the disk now, not with some later write.
        __VornikIDDBWrite(true, false, false, false);
        BSPreferencesSynchronize(domain, kStoreScope);
    }
    // The fix-ups may have touched the meta information as well as the accounts, so the parts are
    // written together, this time with the usual delayed synchronisation.
    if (changed) {
        writeAll();
    }
}

// The way into the store for nearly all functions below: it waits for the queue, loads the store
// if need be and returns what the body returns. Bodies may capture locals by reference because the
// caller waits for them. Inside a body use the OnQueue helpers, not the public functions, which
// would queue up behind the very block that is calling them.
template <class F> auto onLoadedStore(F&& body)
{
    return databaseQueue()->sync([&] {
        DBState& s = state();
        loadStore(s);
        return body(s);
    });
}

BSErrorRef identityError(int64_t code) { return BSError::make(YBIdentityErrorDomain, code); }

// Callers may pass no slot when they do not care about the error.
void setError(BSErrorRef* slot, BSErrorRef error)
{
    if (slot) {
        *slot = std::move(error);
    }
}

// Merges values into an existing record; must run on the database queue. It returns false for an
// unknown account and for values that are empty or not a dictionary. True means the values are in
// place, even if nothing had to change, in which case nothing is written either.
bool setAccountValuesOnQueue(
    DBState& s, const std::optional<std::string>& accountName, const BSValue& values, bool markDirty)
{
    BSValue* record = recordFor(s.accounts, accountName);
    if (!record || !values.isDictionary() || values.requireDictionary().empty()) {
        return false;
    }
    bool changed = false;
    bool wake = false;
    // The loop walks its own copy of the values, so changing the record cannot disturb it.
    for (const auto& [key, value] : BSValue::Dictionary(values.requireDictionary())) {
        const BSValue* stored = record->requireDictionary().find(key);
        const bool keyChanged = !stored || !(*stored == value);
        // The modification date and the dirty flag are bookkeeping and do not wake the checker by
        // themselves. One other key among the values is enough for a wake-up, provided something
        // changed.
        if (markDirty && key != kVornikIDAccountModificationDateKey && key != kVornikIDDirtyKey) {
            wake = true;
        }
        if (!keyChanged) {
            continue;
        }
        changed = true;
        // Null is the way to delete: the key is removed and no null is stored.
        if (value.isNull()) {
            record->remove(key);
        } else {
            record->set(key, value);
        }
    }
    if (changed) {
        // The date is set after the loop, so it also replaces a modification date passed among the
        // values.
        record->set(kVornikIDAccountModificationDateKey, BSDate::now());
        const BSValue& dirty = values.get(kVornikIDDirtyKey);
        // An explicit false for the dirty flag wins over markDirty. Without this test a caller
        // could not clear the flag in the same call that stores other values.
        if (markDirty && !(dirty.isBool() && !dirty.requireBool())) {
            record->set(kVornikIDDirtyKey, true);
        }
        __VornikIDDBWrite(true, false, false, wake);
    }
    return true;
}

// Looks in four places, from the most particular to the most general: the caller's options, the
// account's own values, the general values and the built-in defaults. A value of the wrong type is
// passed over as if it were missing. If a number is asked for, the options hold the text "5" and
// the account holds 3, the answer is 3.
std::optional<BSValue> metaInfoValueOnQueue(DBState& s, const std::optional<std::string>& accountName,
    const std::optional<BSValue>& options, const char* key, std::optional<BSValueType> type)
{
    auto take = [&](const BSValue& dictionary) -> std::optional<BSValue> {
        const BSValue::Dictionary* entries = dictionary.dictionaryPointer();
        const BSValue* value = entries ? entries->find(key) : nullptr;
        if (value && hasType(*value, type)) {
            return *value;
        }
        return std::nullopt;
    };
    if (options) {
        if (auto value = take(*options)) {
            return value;
        }
    }
    if (accountName) {
        if (auto value = take(s.metaInfo.get(*accountName))) {
            return value;
        }
    }
    if (auto value = take(s.metaInfo)) {
        return value;
    }
    return take(builtInDefaults());
}

bool setMetaInfoValueOnQueue(
    DBState& s, const std::optional<std::string>& accountName, const char* key, const std::optional<BSValue>& value)
{
    BSValue::Dictionary& top = dictionaryOf(s.metaInfo);
    BSValue* target = &s.metaInfo;
    if (accountName) {
        BSValue* own = top.find(*accountName);
        // The first value for an account creates its dictionary, replacing an entry of another
        // type. The entry is looked up again after set, since the earlier pointer was null or led
        // to the old value.
        if (!own || !own->isDictionary()) {
            top.set(*accountName, BSValue::dictionary());
            own = top.find(*accountName);
        }
        target = own;
    }
    if (!value || value->isNull()) {
        // Removing a key that is not there changes nothing and therefore causes no write.
        if (target->remove(key)) {
            __VornikIDDBWrite(false, false, true, false);
        }
        return true;
    }
    // Storing an equal value again is also skipped, which avoids a needless write and
    // synchronisation.
    if (const BSValue* stored = target->requireDictionary().find(key); stored && *stored == *value) {
        return true;
    }
    target->set(key, *value);
    __VornikIDDBWrite(false, false, true, false);
    return true;
}

} // namespace

// Null selects the default domain. This changes the name without using the queue and moves no
// data, so it belongs before the first use of the store.
void __VornikIDDBSetPreferencesDomain(const char* domain)
{
    std::lock_guard lock(domainMutex());
    state().domainName = domain ? std::optional<std::string>(domain) : std::nullopt;
}

void __VornikIDDBSetUsePreferences(bool usePreferences)
{
    databaseQueue()->sync([&] {
        DBState& s = state();
        // Only a loaded store has parts worth writing; an unloaded one would write empty
        // parts over the stored records.
        if (s.usePreferences && s.loaded) {
            // The parts are written while the old setting is still in force, since
            // __VornikIDDBWrite would store nothing once preferences are off.
            writeAll();
        }
        s.usePreferences = usePreferences;
    });
}

// Replaces the semaphore on the queue, so no write can be signalling the old one at that moment.
// Passing null stops the wake-ups.
void __VornikIDDBSetCheckerSemaphore(std::shared_ptr<DQSemaphore> semaphore)
{
    databaseQueue()->sync([&] { state().checkerSemaphore = std::move(semaphore); });
}

// Synchronises now and does not wait for the delay, for instance before the process goes away.
// With preferences off it does nothing. The delayed block stays scheduled; it will synchronise
// once more and find the flag already cleared.
bool __VornikIDDBSynchronize()
{
    databaseQueue()->sync([] {
        DBState& s = state();
        if (!s.usePreferences) {
            return;
        }
        RQXTransaction transaction("__VornikIDDBSynchronize");
        BSPreferencesSynchronize(storeDomain(s), kStoreScope);
        if (s.synchronizePending) {
            s.synchronizePending = false;
            s.pendingTransaction.reset();
        }
    });
    return true;
}

// An empty store is reported as an error, not as an empty list, and `names` is then left alone.
bool __VornikIDDBCopyVornikIDs(std::optional<BSValue>* names, BSErrorRef* error)
{
    return onLoadedStore([&](DBState& s) {
        BSValue list = BSValue::array();
        for (const std::string& name : dictionaryOf(s.accounts).keys()) {
            list.append(name);
        }
        if (list.size() == 0) {
            setError(error, identityError(kYBIdentityVornikIDNoAccounts));
            return false;
        }
        if (names) {
            *names = std::move(list);
        }
        return true;
    });
}

// Hands out a copy without a clear-text password. A client that needs the password passes this
// copy to __VornikIDDBCopyAccountPassword, which goes back to the store for it.
bool __VornikIDDBCopyAccount(
    const std::optional<std::string>& accountName, std::optional<BSValue>* record, BSErrorRef* error)
{
    if (!accountName) {
        setError(error, identityError(kYBIdentityInvalidParametersErr));
        return false;
    }
    return onLoadedStore([&](DBState& s) {
        const BSValue* stored = recordFor(s.accounts, accountName);
        if (!stored) {
            setError(error, identityError(kYBIdentityUnknownAccountErr));
            return false;
        }
        if (record) {
            *record = withoutClearPassword(*stored);
        }
        return true;
    });
}

// Returns the first record, in the dictionary's order, that meets the demands. With both flags
// false that is simply the first record.
std::optional<BSValue> __VornikIDDBCopyDefaultAccount(bool passwordRequired, bool encDsIdRequired)
{
    return onLoadedStore([&](DBState& s) -> std::optional<BSValue> {
        for (const auto& [name, record] : dictionaryOf(s.accounts)) {
            if (!record.isDictionary()) {
                continue;
            }
            // Either form counts as a password: a reference into the keychain or the text still
            // kept in the record. The keychain itself is not asked, so the item behind a reference
            // may turn out to be gone.
            const bool hasPassword = record.get(kVornikIDAccountHashedPasswordKeychainReferenceKey).isData()
                || record.get(kVornikIDAccountHashedPasswordKey).isString();
            if (passwordRequired && !hasPassword) {
                continue;
            }
            if (encDsIdRequired && !record.get(kVornikIDAccountDSIDKey).isString()) {
                continue;
            }
            return withoutClearPassword(record);
        }
        return std::nullopt;
    });
}

// Searches the accounts one by one, as they are stored by name and not by encDsId. If several
// records carry the same one, the first in the dictionary's order is returned.
bool __VornikIDDBCopyVornikIDForDSID(
    const std::optional<std::string>& encDsId, std::optional<std::string>* accountName, BSErrorRef* error)
{
    if (!encDsId) {
        return false;
    }
    const bool found = onLoadedStore([&](DBState& s) {
        for (const auto& [name, record] : dictionaryOf(s.accounts)) {
            const BSValue& stored = record.get(kVornikIDAccountDSIDKey);
            if (stored.isString() && stored.requireString() == *encDsId) {
                if (accountName) {
                    *accountName = name;
                }
                return true;
            }
        }
        return false;
    });
    if (!found) {
        setError(error,
            createIdentityError(-1, std::string("Unknown error"), std::string("?"), std::string("?"), std::nullopt,
                __func__, __FILE__, __LINE__));
    }
    return found;
}

// Creates the record or refreshes the one already there. An existing record keeps its creation
// date and its other values, and a missing encDsId leaves the stored one in place. Either way it
// becomes dirty and the checker is woken.
bool __VornikIDDBCreateAccount(const std::optional<std::string>& accountName, const std::optional<std::string>&,
    const std::optional<std::string>& encDsId)
{
    if (!accountName) {
        return false;
    }
    return onLoadedStore([&](DBState& s) {
        BSValue::Dictionary& accounts = dictionaryOf(s.accounts);
        BSValue record = BSValue::dictionary();
        if (const BSValue* stored = accounts.find(*accountName); stored && stored->isDictionary()) {
            record = *stored;
        } else {
            record.set(kVornikIDAccountCreationDateKey, BSDate::now());
        }
        record.set(kVornikIDAccountNameKey, *accountName);
        if (encDsId) {
            record.set(kVornikIDAccountDSIDKey, *encDsId);
        }
        // The UUIDs are filled in if one of the two is missing, so refreshing a complete account
        // does not go through the fix-up.
        if (!record.get(kVornikIDAccountUUIDKey).isString() || !record.get(kVornikIDAccountStableUUIDKey).isString()) {
            fixAccountUUIDs(record, *accountName, s.metaInfo);
        }
        record.set(kVornikIDDirtyKey, true);
        record.set(kVornikIDAccountModificationDateKey, BSDate::now());
        accounts.set(*accountName, std::move(record));
        __VornikIDDBWrite(true, false, false, true);
        return true;
    });
}

bool __VornikIDDBSetAccountValues(
    const std::optional<std::string>& accountName, const std::optional<BSValue>& values, bool markDirty)
{
    if (!accountName || !values) {
        return false;
    }
    return onLoadedStore([&](DBState& s) { return setAccountValuesOnQueue(s, accountName, *values, markDirty); });
}

bool __VornikIDDBSetAccountValue(
    const std::optional<std::string>& accountName, const char* key, const std::optional<BSValue>& value, bool markDirty)
{
    if (!accountName || !key) {
        return false;
    }
    BSValue values = BSValue::dictionary();
    // No value turns into null, which setAccountValuesOnQueue takes as the order to remove the
    // key.
    values.set(key, value.value_or(BSValue()));
    return __VornikIDDBSetAccountValues(accountName, values, markDirty);
}

std::optional<BSValue> __VornikIDDBCopyAccountValue(const std::optional<std::string>& accountName, const char* key)
{
    if (!accountName || !key) {
        return std::nullopt;
    }
    return onLoadedStore([&](DBState& s) -> std::optional<BSValue> {
        const BSValue* record = recordFor(s.accounts, accountName);
        const BSValue* value = record ? record->requireDictionary().find(key) : nullptr;
        return value ? std::optional<BSValue>(*value) : std::nullopt;
    });
}

// Takes the record out of the accounts part. Meta information and certificates are separate parts
// and are not touched here. A missing name and an unknown account report errors from different
// domains.
bool __VornikIDDBRemoveAccount(const std::optional<std::string>& accountName, BSErrorRef* error)
{
    if (!accountName) {
        setError(error, BSError::make(kVornikIDStatusCodeErrorDomain, -1));
        return false;
    }
    return onLoadedStore([&](DBState& s) {
        if (!recordFor(s.accounts, accountName)) {
            setError(error, identityError(kYBIdentityUnknownAccountErr));
            return false;
        }
        dictionaryOf(s.accounts).remove(*accountName);
        __VornikIDDBWrite(true, false, false, true);
        return true;
    });
}

// Removes both forms of the password, the text in the record and the item in the keychain. An
// account without either counts as done: it returns true and does not become dirty.
bool __VornikIDDBRemoveAccountPassword(const std::optional<std::string>& accountName)
{
    if (!accountName) {
        return false;
    }
    return onLoadedStore([&](DBState& s) {
        BSValue* record = recordFor(s.accounts, accountName);
        if (!record) {
            return false;
        }
        if (!record->contains(kVornikIDAccountHashedPasswordKey)
            && !record->contains(kVornikIDAccountHashedPasswordKeychainReferenceKey)) {
            return true;
        }
        record->remove(kVornikIDAccountHashedPasswordKey);
        const BSValue& reference = record->get(kVornikIDAccountHashedPasswordKeychainReferenceKey);
        // The keychain item has to go before the key below is removed, because the record's
        // reference is what leads to it.
        if (reference.isData()) {
            removePasswordFromKeychainGivenPersistentRef(reference.requireData());
        }
        record->remove(kVornikIDAccountHashedPasswordKeychainReferenceKey);
        record->set(kVornikIDDirtyKey, true);
        record->set(kVornikIDAccountModificationDateKey, BSDate::now());
        __VornikIDDBWrite(true, false, false, true);
        return true;
    });
}

// Tries three places in turn: the keychain item the record refers to, a password inside the record
// passed in, and the stored record of the same name. A keychain item that cannot be read is not an
// error here; the search just goes on.
std::optional<std::string> __VornikIDDBCopyAccountPassword(const std::optional<BSValue>& record)
{
    if (!record || !record->isDictionary()) {
        return std::nullopt;
    }
    const BSValue& reference = record->get(kVornikIDAccountHashedPasswordKeychainReferenceKey);
    if (reference.isData()) {
        std::optional<std::string> password;
        if (copyPasswordFromKeychainGivenPersistentRef(reference.requireData(), &password) && password) {
            return password;
        }
    }
    if (auto password = record->get(kVornikIDAccountHashedPasswordKey).asString()) {
        return password;
    }
    // Copies handed out never hold a clear-text password; only the store itself does.
    const std::optional<std::string> name = record->get(kVornikIDAccountNameKey).asString();
    // Only this last step needs the queue. A record without a name finds nothing, because
    // recordFor answers null for it.
    return databaseQueue()->sync([&]() -> std::optional<std::string> {
        const BSValue* stored = recordFor(state().accounts, name);
        return stored ? stored->get(kVornikIDAccountHashedPasswordKey).asString() : std::nullopt;
    });
}

bool __VornikIDDBSetValidationRecord(const std::optional<std::string>& accountName,
    const std::optional<std::string>& identifier, const std::optional<BSDate>& nextCheckDate,
    const std::optional<BSData>& data)
{
    // The three values belong together, so they are stored or removed as a group. An identifier
    // and a date without data give three nulls, which delete whatever was stored before.
    const bool all = identifier && nextCheckDate && data;
    BSValue values = BSValue::dictionary();
    values.set(VornikIDAccountValidationRecordIdentifierKey, all ? BSValue(*identifier) : BSValue());
    values.set(VornikIDAccountValidationRecordNextCheckDateKey, all ? BSValue(*nextCheckDate) : BSValue());
    values.set(VornikIDAccountValidationRecordData, all ? BSValue(*data) : BSValue());
    return __VornikIDDBSetAccountValues(accountName, values, true);
}

bool __VornikIDDBAccountHasCertificateToken(const std::optional<std::string>& accountName)
{
    auto token = __VornikIDDBCopyAccountValue(accountName, kVornikIDAccountCertificateTokenKey);
    return token && token->isString();
}

bool __VornikIDDBDSIDHasIssuedCertificate(const std::optional<std::string>& encDsId)
{
    if (!encDsId) {
        return false;
    }
    return onLoadedStore([&](DBState& s) {
        const BSValue* record = recordFor(s.certificates, encDsId);
        return record && record->get(kVornikIDCertificateStatusKey) == BSValue(kVornikIDCertificateStatusIssued);
    });
}

// The encDsId and the certificate are read in two separate visits to the queue, so another
// client's change can fall between them.
bool __VornikIDDBAccountHasIssuedCertificate(const std::optional<std::string>& accountName)
{
    auto encDsId = __VornikIDDBCopyAccountValue(accountName, kVornikIDAccountDSIDKey);
    return encDsId && encDsId->isString() && __VornikIDDBDSIDHasIssuedCertificate(encDsId->requireString());
}

// Lists the accounts whose dirty flag is true, or returns nothing when there are none. Reading and
// clearing happen in one block on the queue, so a change made afterwards sets its flag anew and is
// not lost.
std::optional<BSValue> __VornikIDDBCopyDirtyAccounts(bool clear, bool includeCertificates)
{
    return onLoadedStore([&](DBState& s) -> std::optional<BSValue> {
        BSValue names = BSValue::array();
        forEachRecord(s.accounts, [&](const std::string& name, BSValue& record) {
            if (record.get(kVornikIDDirtyKey) == BSValue(true)) {
                names.append(name);
            }
            if (clear) {
                record.remove(kVornikIDDirtyKey);
            }
        });
        // Certificates have their flags cleared here but never appear in the returned names.
        if (clear && includeCertificates) {
            forEachRecord(
                s.certificates, [](const std::string&, BSValue& record) { record.remove(kVornikIDDirtyKey); });
        }
        return names.size() ? std::optional<BSValue>(names) : std::nullopt;
    });
}

// Merges new information into the certificate record of this encDsId or starts a record with a
// creation date. The merge is not the same for all keys: the persistent reference is kept if the
// information has none, while the expiration date, status and serial number are removed.
// Information that holds just a status therefore keeps a stored reference, replaces the status and
// drops the old date and serial number.
bool __VornikIDDBAddCertificate(const std::optional<std::string>& encDsId, const std::optional<BSValue>& information)
{
    if (!encDsId) {
        return false;
    }
    return onLoadedStore([&](DBState& s) {
        BSValue::Dictionary& certificates = dictionaryOf(s.certificates);
        BSValue record = BSValue::dictionary();
        if (const BSValue* stored = certificates.find(*encDsId); stored && stored->isDictionary()) {
            record = *stored;
        } else {
            record.set(kVornikIDCertificateCreationDateKey, BSDate::now());
        }
        record.set(kVornikIDCertificateDSIDKey, *encDsId);
        if (information && information->isDictionary()) {
            if (const BSValue& reference = information->get(kVornikIDCertificateCertificatePersistentReferenceKey);
                reference.isData()) {
                record.set(kVornikIDCertificateCertificatePersistentReferenceKey, reference);
            }
            auto copyTyped = [&](const char* key, BSValueType type) {
                const BSValue& value = information->get(key);
                // The type must match exactly. A value of another type is treated like a missing
                // one and removes what was stored.
                if (value.type() == type) {
                    record.set(key, value);
                } else {
                    record.remove(key);
                }
            };
            copyTyped(kVornikIDCertificateExpirationDateKey, BSValueTypeDate);
            copyTyped(kVornikIDCertificateStatusKey, BSValueTypeString);
            copyTyped(kVornikIDCertificateSerialNumberKey, BSValueTypeString);
        } else {
            record = BSValue::dictionary();
        }
        record.set(kVornikIDDirtyKey, true);
        record.set(kVornikIDCertificateModificationDateKey, BSDate::now());
        certificates.set(*encDsId, std::move(record));
        __VornikIDDBWrite(false, true, false, true);
        return true;
    });
}

// Works like the account setter for a single key: no value or null removes it, and true is also
// returned when nothing had to change. An unknown encDsId gives false; no record is created here.
bool __VornikIDDBSetCertificateValue(
    const std::optional<std::string>& encDsId, const char* key, const std::optional<BSValue>& value, bool markDirty)
{
    if (!encDsId || !key) {
        return false;
    }
    return onLoadedStore([&](DBState& s) {
        BSValue* record = recordFor(s.certificates, encDsId);
        if (!record) {
            return false;
        }
        const bool removes = !value || value->isNull();
        const BSValue* stored = record->requireDictionary().find(key);
        // Decided before the record is touched, since `stored` points into it. Removing counts as
        // a change only if the key was there.
        const bool changed = removes ? stored != nullptr : (!stored || !(*stored == *value));
        const std::string name = key;
        const bool wake = markDirty && name != kVornikIDCertificateModificationDateKey && name != kVornikIDDirtyKey;
        if (removes) {
            record->remove(key);
        } else {
            record->set(key, *value);
        }
        if (changed) {
            record->set(kVornikIDCertificateModificationDateKey, BSDate::now());
            // When the key is the dirty flag itself, the value just stored has to stand, so
            // markDirty does not overwrite it.
            if (markDirty && name != kVornikIDDirtyKey) {
                record->set(kVornikIDDirtyKey, true);
            }
            __VornikIDDBWrite(false, true, false, wake);
        }
        return true;
    });
}

bool __VornikIDDBCopyCertificates(
    const std::optional<std::string>& encDsId, std::optional<BSValue>* record, BSErrorRef* error)
{
    // A missing certificate is an ordinary answer here: the error is cleared and only the result
    // is false.
    setError(error, nullptr);
    if (!encDsId) {
        return false;
    }
    return onLoadedStore([&](DBState& s) {
        const BSValue* stored = recordFor(s.certificates, encDsId);
        if (!stored) {
            return false;
        }
        if (record) {
            *record = *stored;
        }
        return true;
    });
}

bool __VornikIDDBRemoveCertificate(const std::optional<std::string>& encDsId)
{
    if (!encDsId) {
        return false;
    }
    return onLoadedStore([&](DBState& s) {
        // remove tells whether there was an entry, so an unknown encDsId neither writes nor wakes
        // the checker.
        if (!dictionaryOf(s.certificates).remove(*encDsId)) {
            return false;
        }
        __VornikIDDBWrite(false, true, false, true);
        return true;
    });
}

bool __VornikIDDBCopyCertificateDSIDs(std::optional<BSValue>* encDsIds, BSErrorRef* error)
{
    return onLoadedStore([&](DBState& s) {
        // Unlike the list of account names, an empty list is a success here. The error is for a
        // part that is no dictionary at all, which is why dictionaryOf, which would replace it, is
        // not used.
        if (!s.certificates.isDictionary()) {
            setError(error, identityError(kYBIdentityVornikIDNoCertificateForAccountErr));
            return false;
        }
        BSValue list = BSValue::array();
        for (const std::string& encDsId : s.certificates.keys()) {
            list.append(encDsId);
        }
        if (encDsIds) {
            *encDsIds = std::move(list);
        }
        return true;
    });
}

std::optional<BSValue> __VornikIDDBCopyMetaInfoValue(const std::optional<std::string>& accountName,
    const std::optional<BSValue>& options, const char* key, std::optional<BSValueType> type)
{
    if (!key) {
        return std::nullopt;
    }
    return onLoadedStore([&](DBState& s) { return metaInfoValueOnQueue(s, accountName, options, key, type); });
}

bool __VornikIDDBSetMetaInfoValue(
    const std::optional<std::string>& accountName, const char* key, const std::optional<BSValue>& value)
{
    if (!key) {
        return false;
    }
    return onLoadedStore([&](DBState& s) { return setMetaInfoValueOnQueue(s, accountName, key, value); });
}

// Reads, adds and stores in one block on the queue, so two clients counting at once do not lose a
// step. It returns the new count, or 0 without a key or for an unknown account.
int64_t __VornikIDDBIncrementCounter(const std::optional<std::string>& accountName,
    const std::optional<BSValue>& options, const char* key, int64_t amount)
{
    if (!key) {
        return 0;
    }
    return onLoadedStore([&](DBState& s) {
        if (accountName && !recordFor(s.accounts, accountName)) {
            // Counters only for stored accounts: a name a client makes up is never kept.
            return int64_t(0);
        }
        // The starting value comes through the whole search order, but the result is stored for
        // the account alone. If the account has no count of its own and the general value is 4,
        // adding 1 stores 5 for the account and leaves the general 4 unchanged.
        const auto current = metaInfoValueOnQueue(s, accountName, options, key, BSValueTypeInteger);
        const int64_t count = (current ? current->asInt64().value_or(0) : 0) + amount;
        setMetaInfoValueOnQueue(s, accountName, key, BSValue(count));
        return count;
    });
}

std::optional<BSValue> __VornikIDDBCopyMetaInfoValues(
    const std::optional<std::string>& accountName, const std::optional<BSValue>& options)
{
    const std::set<std::string> keys = copyMetaInfoKeys();
    // The keys are looked up in one block, so the summary shows a single state of the store. Each
    // value is the one that applies to this account after the fallbacks, and keys found nowhere
    // are left out.
    return onLoadedStore([&](DBState& s) -> std::optional<BSValue> {
        BSValue summary = BSValue::dictionary();
        for (const std::string& key : keys) {
            if (auto value = metaInfoValueOnQueue(s, accountName, options, key.c_str(), std::nullopt)) {
                summary.set(key, *value);
            }
        }
        return summary.size() ? std::optional<BSValue>(summary) : std::nullopt;
    });
}

bool __VornikIDDBCopyPreferences(std::optional<BSValue>* preferences)
{
    BSValue result = onLoadedStore([&](DBState& s) {
        BSValue dump = BSValue::dictionary();
        // With preferences on, the dump shows what the domain holds, including keys this store
        // does not manage. Otherwise it is built from the parts in memory.
        if (s.usePreferences) {
            const std::string domain = storeDomain(s);
            for (const std::string& key : BSPreferencesCopyKeyList(domain, kStoreScope)) {
                dump.set(key, BSPreferencesCopyValue(key, domain, kStoreScope));
            }
        } else {
            dump.set(kVornikIDDBAccountsKey, s.accounts);
            dump.set(kVornikIDDBCertificatesDumpKey, s.certificates);
            dump.set(kVornikIDDBMetaInfoKey, s.metaInfo);
        }
        // Both kinds of dump can still hold clear-text passwords in the accounts, so they are
        // taken out of the copy before it leaves the queue.
        if (dump.contains(kVornikIDDBAccountsKey)) {
            dump.set(kVornikIDDBAccountsKey, withoutClearPasswords(dump.get(kVornikIDDBAccountsKey)));
        }
        return dump;
    });
    if (preferences) {
        *preferences = std::move(result);
    }
    return true;
}

// The empty block runs after those queued before it, so returning from here means they are
// finished. A synchronisation whose delay is still running is not waited for.
bool __VornikIDDBDrain()
{
    databaseQueue()->sync([] {});
    return false;
}

std::optional<BSValue> __VornikIDDBCopyCachedFindPersonMatches(const std::optional<BSValue>& criteria)
{
    return VornikIDFindPersonCache::shared().copyMatches(criteria);
}

void __VornikIDDBAddFindPersonMatches(const std::optional<std::string>&, const std::optional<BSValue>& matches)
{
    VornikIDFindPersonCache::shared().addMatches(matches);
}

void __VornikIDDBScheduleFindPersonCacheSave(bool immediately)
{
    VornikIDFindPersonCache::shared().scheduleSave(immediately);
}

void __VornikIDDBSaveFindPersonCache() { VornikIDFindPersonCache::shared().save(); }

// Brings the store back to its state before the first use, on the queue, so no other block sees it
// half reset. Nothing is written, and the next call loads again.
void VornikIDDBResetForTesting()
{
    databaseQueue()->sync([] {
        DBState& s = state();
        s.usePreferences = false;
        s.loaded = false;
        s.synchronizePending = false;
        s.pendingTransaction.reset();
        s.checkerSemaphore.reset();
        s.accounts = BSValue::dictionary();
        s.certificates = BSValue::dictionary();
        s.metaInfo = BSValue::dictionary();
        ++s.generation;
    });
    {
        // The domain name is reset under its own lock, the one storeDomain and
        // __VornikIDDBSetPreferencesDomain use for it.
        std::lock_guard lock(domainMutex());
        state().domainName.reset();
    }
    VornikIDFindPersonCache::shared().resetForTesting();
}
