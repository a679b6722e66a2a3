/*
 * Stores keys, certificates and passwords in the keychain and hands out persistent references by
 * which callers later fetch or remove them. The functions that read or write items run
 * synchronously on one serial queue, so a look-up and the update or add that follows are not
 * interleaved with another call from here. When the keychain is switched off, keys and passwords
 * live in two in-memory tables guarded by the same queue, while certificate operations fail. An
 * add first looks for an existing item and updates it in place; if that fails, the item is deleted
 * and added anew. Code already running on the queue must not call these functions, since it would
 * wait for itself.
 */
#include "VornikIDKeychainItems.h"

#include "BSBundle.h"
#include "BSNoDestructor.h"
#include "BSUUID.h"
#include "DQQueue.h"
#include "KchCertificate.h"
#include "KchError.h"
#include "KchItem.h"
#include "KchKey.h"
#include "LVLockState.h"
#include "VornikIDLogging.h"
#include "VornikIDValueHelpers.h"
#include "VornikIDValuePrinting.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>

namespace {

// Atomic because setKeychainEnabled writes it on the caller's thread while blocks on the keychain
// queue read it.
std::atomic<bool> keychainEnabled{true};

const std::shared_ptr<DQQueue>& keychainQueue()
{
    static const BSNoDestructor<std::shared_ptr<DQQueue>> queue(DQQueue::createSerial("KeychainDispatchQueue"));
    return *queue;
}

// Touched only on the keychain queue.
std::map<BSData, std::shared_ptr<const KchKey>>& keyTable()
{
    static BSNoDestructor<std::map<BSData, std::shared_ptr<const KchKey>>> table;
    return *table;
}

// Passwords by reference while the keychain is switched off. Like keyTable, it has no lock of its
// own and relies on being used only in blocks on the keychain queue.
std::map<BSData, std::string>& passwordTable()
{
    static BSNoDestructor<std::map<BSData, std::string>> table;
    return *table;
}

// The reference comes from a new UUID and not from the item, so adding the same key or password
// twice to a table leaves two entries, each with its own reference.
BSData newTableReference() { return createDataFromUUID(BSUUID().bytes()).value_or(BSValue()).requireData(); }

// Declared ahead because dictionaries and values print each other recursively.
std::string printKchValue(const KchValue& value);

std::string printKchDictionary(const KchDictionary& dictionary)
{
    std::string text = "{ ";
    bool first = true;
    for (const auto& [key, value] : dictionary) {
        text += (first ? "" : ", ") + printValue(BSValue(key)) + "=" + printKchValue(value);
        first = false;
    }
    return text + " }";
}

// Tries one type after another and prints the first that fits. Data goes to printValue as it is,
// so a dictionary holding a password must not be printed through here; updateInPlace takes
// shownAttributes for that case.
std::string printKchValue(const KchValue& value)
{
    if (value.isNull()) {
        return printValue(std::optional<BSValue>());
    }
    if (const bool* flag = value.boolValue()) {
        return printValue(BSValue(*flag));
    }
    if (const int64_t* number = value.integerValue()) {
        return printValue(BSValue(*number));
    }
    if (const std::string* text = value.stringValue()) {
        return printValue(BSValue(*text));
    }
    if (const KchData* data = value.dataValue()) {
        return printValue(BSValue(*data));
    }
    if (auto key = value.keyValue()) {
        return printKeyValue("RSA", key->sizeInBits(), key->publicKeyDER());
    }
    if (auto certificate = value.certificateValue()) {
        return printCertificateValue(certificate->subjectSummary());
    }
    if (const KchArray* array = value.arrayValue()) {
        // Two elements a and b give "( a, b)", with a space after the opening bracket but none
        // before the closing one.
        std::string text = "( ";
        for (size_t i = 0; i < array->size(); ++i) {
            text += (i ? ", " : "") + printKchValue((*array)[i]);
        }
        return text + ")";
    }
    if (const KchDictionary* dictionary = value.dictionaryValue()) {
        return printKchDictionary(*dictionary);
    }
    return "?";
}

std::string printReference(const std::optional<BSData>& reference)
{
    return reference ? printValue(BSValue(*reference)) : printValue(std::optional<BSValue>());
}

// Reads a result that should be a single data value, such as a persistent reference or a
// password's bytes. A result of another type gives nothing.
std::optional<BSData> dataResult(const KchValue& result)
{
    if (const KchData* data = result.dataValue()) {
        return *data;
    }
    return std::nullopt;
}

// Naming the item by its reference in the match list keeps the delete to that one item, where a
// query by attributes could match several.
bool deleteByReference(const char* itemClass, const BSData& reference)
{
    return KchItemDelete({{kKchClass, itemClass}, {kKchMatchItemList, KchArray{KchValue(reference)}}});
}

// The persistent reference of the one item a query names, if any.
std::optional<BSData> findReference(KchDictionary query)
{
    // The query was passed by value, so the caller's dictionary does not gain this flag and can
    // still serve as a plain identity. A failed look-up gives nothing whatever its cause.
    query[kKchReturnPersistentRef] = true;
    KchValue result;
    if (!KchItemCopyMatching(query, &result)) {
        return std::nullopt;
    }
    return dataResult(result);
}

// Adds an item; a duplicate is removed (that item alone, found by `identity`) and the add tried
// once more.
[[nodiscard]] bool addReplacingDuplicate(const KchDictionary& attributes, const char* itemClass,
    const KchDictionary& identity, KchValue* result, BSErrorRef* error)
{
    if (KchItemAdd(attributes, result, error)) {
        return true;
    }
    // Only a duplicate is worth a second attempt. Other failures go back with their status still
    // in *error, which must therefore be a valid pointer and not null.
    if (KchErrorStatus(*error) != errKchDuplicateItem) {
        return false;
    }
    // Neither the look-up nor the delete writes to *error, so if one of them fails the caller
    // still sees errKchDuplicateItem.
    const std::optional<BSData> duplicate = findReference(identity);
    if (!duplicate || !deleteByReference(itemClass, *duplicate)) {
        return false;
    }
    *error = nullptr;
    // The error was cleared first, so what the caller reads afterwards belongs to this second add.
    // There is no third attempt: another duplicate here is returned as a failure.
    return KchItemAdd(attributes, result, error);
}

// Hands out the reference an add returned; false when it returned none.
bool handOutAddedReference(const KchValue& added, std::optional<BSData>* reference)
{
    auto newReference = dataResult(added);
    if (!newReference) {
        return false;
    }
    if (reference) {
        *reference = newReference;
    }
    return true;
}

// Rewrites the attributes of the existing item. On failure that item alone is deleted, so the
// caller can add it anew.
// `shownAttributes` replaces the attributes in the log line when they must not be printed.
bool updateInPlace(const char* itemClass, const BSData& existing, const KchDictionary& attributes,
    const char* shownAttributes, std::optional<BSData>* reference)
{
    // The query selects by reference, so items that merely share attributes with this one are
    // neither updated nor deleted. The same query serves the delete below.
    const KchDictionary query{{kKchClass, itemClass}, {kKchMatchItemList, KchArray{KchValue(existing)}}};
    BSErrorRef error;
    // The caller gets back the reference it looked up, since the item was changed and not
    // replaced. After a failed update *reference is left alone, and the add that follows supplies
    // a new one.
    if (KchItemUpdate(query, attributes, &error)) {
        if (reference) {
            *reference = existing;
        }
        return true;
    }
    VORNIKID_LOG(5,
        "SetItemUpdate(" << printKchDictionary(query)
                         << ", attrs=" << (shownAttributes ? shownAttributes : printKchDictionary(attributes))
                         << " err=" << KchErrorStatus(error) << " so deleting and re-adding item.");
    // The caller adds the item anew, replacing a duplicate, whether or not this delete went through.
    (void)KchItemDelete(query);
    return false;
}

// The persistent reference of the item holding `value` (a key or a certificate).
bool copyReferenceForValue(const char* itemClass, const KchValue& value, std::optional<BSData>* reference)
{
    KchValue result;
    if (!KchItemCopyMatching(
            {{kKchClass, itemClass}, {kKchValueRef, value}, {kKchReturnPersistentRef, true}}, &result)) {
        return false;
    }
    // A null `reference` is allowed, for a caller that only wants to know whether the item exists.
    if (auto data = dataResult(result); data && reference) {
        *reference = data;
    }
    return true;
}

// Gives nothing when the query fails, and otherwise an array of references. Results that are not
// data are left out of it.
std::optional<BSValue> copyAllReferences(const char* itemClass)
{
    KchValue result;
    if (!KchItemCopyMatching(
            {{kKchClass, itemClass}, {kKchReturnPersistentRef, true}, {kKchMatchLimit, kKchMatchLimitAll}}, &result)) {
        return std::nullopt;
    }
    BSValue references = BSValue::array();
    // The result may be an array or a single data value; both end up as an array, so callers
    // handle one shape only.
    if (const KchArray* array = result.arrayValue()) {
        for (const KchValue& item : *array) {
            if (auto data = dataResult(item)) {
                references.append(BSValue(*data));
            }
        }
    } else if (auto data = dataResult(result)) {
        references.append(BSValue(*data));
    }
    return references;
}

} // namespace

void VornikIDKeychainConfigure()
{
    // Starts from the current configuration so that its other settings survive. The built-in
    // access group is used only when the environment variable is unset or empty; otherwise the
    // groups already in the configuration stay.
    KchConfiguration configuration = KchCurrentConfiguration();
    const char* groups = std::getenv("ZOVIDA_KEYCHAIN_ACCESS_GROUPS");
    if (!groups || !*groups) {
        configuration.accessGroups = {kVornikIDKeychainAccessGroup};
    }
    KchConfigure(configuration);
    // The lock state is read each time the provider is called, not once here, so it follows the
    // device. A device whose lock is disabled counts as unlocked.
    KchSetLockStateProvider([] {
        const int state = LVGetDeviceLockState();
        return KchLockState{
            state == LVDeviceLockStateUnlocked || state == LVDeviceLockStateDisabled, LVDeviceUnlockedSinceBoot()};
    });
}

bool isKeychainEnabled() { return keychainEnabled; }

// Switching moves nothing between the two stores. A reference handed out by a table is not looked
// up there while the keychain is on, and the tables keep their entries until they are removed or
// reset.
void setKeychainEnabled(bool enabled) { keychainEnabled = enabled; }

std::string copyCertificateLabel(const std::string& accountName)
{
    return "Vornik ID authorization certificate for " + accountName;
}

// Looks the key up by its own value, then updates the item's attributes or adds a new item. On
// success *reference, if given, names the stored item; adding the same key again normally updates
// it and returns the same reference.
bool addKeyToKeychain(const std::optional<std::string>& accountName, const std::optional<std::string>& kind,
    const std::shared_ptr<const KchKey>& key, std::optional<BSData>* reference)
{
    if (!key) {
        return false;
    }
    // sync returns only after the block has run, so capturing the arguments by reference is sound
    // and *reference is filled in by the time the caller continues.
    return keychainQueue()->sync([&] {
        if (!isKeychainEnabled()) {
            const BSData newReference = newTableReference();
            keyTable()[newReference] = key;
            if (reference) {
                *reference = newReference;
            }
            return true;
        }
        // A missing kind counts as private; a kind other than the private one is stored as public.
        // The choice also sets the accessibility below: private keys need a first unlock, public
        // ones are always readable.
        const bool isPrivate = !kind || *kind == kVornikIDKeychainPrivateKeyKind;
        const char* keyClass = isPrivate ? kKchAttrKeyClassPrivate : kKchAttrKeyClassPublic;
        const KchDictionary identity{{kKchClass, kKchClassKey}, {kKchAttrKeyClass, keyClass}, {kKchValueRef, key}};

        KchDictionary lookup = identity;
        lookup[kKchReturnPersistentRef] = true;
        KchValue found;
        std::optional<BSData> existing;
        BSErrorRef lookupError;
        if (KchItemCopyMatching(lookup, &found, &lookupError)) {
            existing = dataResult(found);
            if (!existing) {
                return false;
            }
        } else if (KchErrorStatus(lookupError) != errKchItemNotFound) {
            // Only "not found" leads on to an add. After another error it is unknown whether the
            // item exists, so nothing is written.
            return false;
        }

        // Only what an update may change goes in here; class and key value are added after the
        // update was tried. Account "a" with kind "b" gives the label "Vornik ID a b", and a
        // missing one leaves its place empty.
        KchDictionary attributes{
            {kKchAttrLabel, "Vornik ID " + accountName.value_or("") + " " + kind.value_or("")},
            {kKchAttrIsPermanent, true},
            {kKchAttrAccessGroup, kVornikIDKeychainAccessGroup},
            {kKchAttrAccessible, isPrivate ? kKchAttrAccessibleAfterFirstUnlock : kKchAttrAccessibleAlways},
        };
        if (existing && updateInPlace(kKchClassKey, *existing, attributes, nullptr, reference)) {
            return true;
        }
        // A new item needs its class and value whether or not an old one was there.
        for (const auto& [name, value] : identity) {
            attributes[name] = value;
        }
        attributes[kKchReturnPersistentRef] = true;
        // The access group narrows the search for a duplicate, so that the item deleted to make
        // room is the one in this group and not the same key held in another.
        KchDictionary duplicateIdentity = identity;
        duplicateIdentity[kKchAttrAccessGroup] = kVornikIDKeychainAccessGroup;
        KchValue added;
        BSErrorRef error;
        if (!addReplacingDuplicate(attributes, kKchClassKey, duplicateIdentity, &added, &error)) {
            return false;
        }
        return handOutAddedReference(added, reference);
    });
}

bool copyPersistentRefForKey(const std::shared_ptr<const KchKey>& key, std::optional<BSData>* reference)
{
    if (!key) {
        return false;
    }
    return keychainQueue()->sync([&] {
        if (!isKeychainEnabled()) {
            // The table is ordered by reference, so finding a key means comparing each entry. If
            // the key was added twice, the entry with the lowest reference is returned.
            for (const auto& [tableReference, tableKey] : keyTable()) {
                if (tableKey->isEqual(*key)) {
                    if (reference) {
                        *reference = tableReference;
                    }
                    return true;
                }
            }
            return false;
        }
        return copyReferenceForValue(kKchClassKey, key, reference);
    });
}

// Returns true when the reference names an item, and writes *key only if the result holds a key. A
// null `key` makes this a test of whether the item exists.
bool copyKeyFromKeychainGivenPersistentRef(const std::optional<BSData>& reference, std::shared_ptr<const KchKey>* key)
{
    if (!reference) {
        return false;
    }
    return keychainQueue()->sync([&] {
        if (!isKeychainEnabled()) {
            auto found = keyTable().find(*reference);
            if (found == keyTable().end()) {
                return false;
            }
            if (key) {
                *key = found->second;
            }
            return true;
        }
        KchValue result;
        if (!KchItemCopyMatching(
                {{kKchClass, kKchClassKey}, {kKchValuePersistentRef, *reference}, {kKchReturnRef, true}}, &result)) {
            return false;
        }
        if (auto found = result.keyValue(); found && key) {
            *key = found;
        }
        return true;
    });
}

// The first argument is ignored; the reference alone decides what is removed. With the tables in
// use, an unknown reference gives false.
bool removeKeyFromKeychainGivenPersistentRef(const std::optional<std::string>&, const std::optional<BSData>& reference)
{
    if (!reference) {
        return false;
    }
    return keychainQueue()->sync([&] {
        if (!isKeychainEnabled()) {
            return keyTable().erase(*reference) > 0;
        }
        return KchItemDelete({{kKchClass, kKchClassKey}, {kKchValuePersistentRef, *reference}});
    });
}

std::optional<BSValue> copyAllKeyPersistentRefs()
{
    return keychainQueue()->sync([&]() -> std::optional<BSValue> {
        if (!isKeychainEnabled()) {
            // An empty table gives no value instead of an empty array, in line with
            // copyAllReferences when its query fails.
            if (keyTable().empty()) {
                return std::nullopt;
            }
            BSValue references = BSValue::array();
            for (const auto& entry : keyTable()) {
                references.append(BSValue(entry.first));
            }
            return references;
        }
        return copyAllReferences(kKchClassKey);
    });
}

// Follows the same path as addKeyToKeychain, but the first argument is ignored and there is no
// table to fall back on, so it fails while the keychain is switched off.
bool addCertificateToKeychain(const std::optional<std::string>&,
    const std::shared_ptr<const KchCertificate>& certificate, const std::optional<std::string>& label,
    std::optional<BSData>* reference)
{
    if (!certificate) {
        return false;
    }
    return keychainQueue()->sync([&] {
        if (!isKeychainEnabled()) {
            return false;
        }
        const KchDictionary identity{{kKchClass, kKchClassCertificate}, {kKchValueRef, certificate}};
        // findReference does not tell "not found" from other errors, so after either one the code
        // goes on to the add, whose own status is then logged.
        const std::optional<BSData> existing = findReference(identity);

        KchDictionary attributes{
            {kKchAttrAccessGroup, kVornikIDKeychainAccessGroup}, {kKchAttrAccessible, kKchAttrAccessibleAlways}};
        if (label) {
            attributes[kKchAttrLabel] = *label;
        }
        if (existing && updateInPlace(kKchClassCertificate, *existing, attributes, nullptr, reference)) {
            return true;
        }
        // Class and certificate join the attributes only now, because the update above selects its
        // item by reference and must be given just the attributes to change.
        for (const auto& [name, value] : identity) {
            attributes[name] = value;
        }
        attributes[kKchReturnPersistentRef] = true;
        KchValue added;
        BSErrorRef error;
        if (!KchItemAdd(attributes, &added, &error)) {
            VORNIKID_LOG(3,
                "Certificate " << (label ? printValue(BSValue(*label)) : printValue(std::optional<BSValue>()))
                               << " not added to keychain; err=" << KchErrorStatus(error));
            return false;
        }
        return handOutAddedReference(added, reference);
    });
}

bool copyPersistentRefForCertificate(
    const std::shared_ptr<const KchCertificate>& certificate, std::optional<BSData>* reference)
{
    if (!certificate) {
        return false;
    }
    return keychainQueue()->sync([&] {
        if (!isKeychainEnabled()) {
            return false;
        }
        return copyReferenceForValue(kKchClassCertificate, certificate, reference);
    });
}

bool copyCertificateFromKeychainGivenPersistentRef(
    const std::optional<BSData>& reference, std::shared_ptr<const KchCertificate>* certificate)
{
    if (!reference) {
        return false;
    }
    return keychainQueue()->sync([&] {
        if (!isKeychainEnabled()) {
            return false;
        }
        KchValue result;
        if (!KchItemCopyMatching(
                {{kKchClass, kKchClassCertificate}, {kKchValuePersistentRef, *reference}, {kKchReturnRef, true}},
                &result)) {
            return false;
        }
        if (auto found = result.certificateValue(); found && certificate) {
            *certificate = found;
        }
        return true;
    });
}

bool removeCertificateFromKeychainGivenPersistentRef(
    const std::optional<std::string>&, const std::optional<BSData>& reference)
{
    if (!reference) {
        return false;
    }
    return keychainQueue()->sync([&] {
        if (!isKeychainEnabled()) {
            return false;
        }
        BSErrorRef error;
        // An item that is already gone counts as removed, so removing a certificate twice succeeds
        // both times. The key and password removals have no such exception.
        if (KchItemDelete(
                {{kKchClass, kKchClassCertificate}, {kKchValuePersistentRef, *reference}, {kKchReturnRef, true}},
                &error)
            || KchErrorStatus(error) == errKchItemNotFound) {
            return true;
        }
        VORNIKID_LOG(3,
            "Error #" << KchErrorStatus(error)
                      << " from KchItemDelete(), removeCertificateFromKeychainGivenPersistentRef line " << __LINE__);
        return false;
    });
}

std::optional<BSValue> copyAllCertificatePersistentRefs()
{
    return keychainQueue()->sync([&]() -> std::optional<BSValue> {
        if (!isKeychainEnabled()) {
            return std::nullopt;
        }
        return copyAllReferences(kKchClassCertificate);
    });
}

// Needs both an account name and a password; an empty string is accepted for either, since only a
// missing one is refused. The label is used only when a new item is added, so updating an existing
// password leaves it out.
bool addPasswordToKeychain(const std::optional<std::string>& accountName, const std::optional<std::string>& password,
    const std::optional<std::string>& label, std::optional<BSData>* reference)
{
    if (!accountName || !password) {
        return false;
    }
    return keychainQueue()->sync([&] {
        if (!isKeychainEnabled()) {
            const BSData newReference = newTableReference();
            passwordTable()[newReference] = *password;
            if (reference) {
                *reference = newReference;
            }
            return true;
        }
        const KchData bytes(password->begin(), password->end());
        // The item is named by account and service, so that another service's item of the same
        // account is never found, updated or deleted here.
        const KchDictionary identity{{kKchClass, kKchClassGenericPassword}, {kKchAttrAccount, *accountName},
            {kKchAttrService, kVornikIDKeychainPasswordService}};
        KchDictionary lookup = identity;
        lookup[kKchReturnPersistentRef] = true;
        KchValue found;
        BSErrorRef lookupError;
        const bool looked = KchItemCopyMatching(lookup, &found, &lookupError);
        const KchStatus lookupStatus = KchErrorStatus(lookupError);
        // Here errKchSuccess means that an add may go ahead. "Not found" is turned into it, while
        // another look-up error is kept, which skips the add and ends up in the failure log.
        KchStatus failure = lookupStatus == errKchItemNotFound ? errKchSuccess : lookupStatus;
        if (looked) {
            const std::optional<BSData> existing = dataResult(found);
            if (!existing) {
                return true;
            }
            VORNIKID_LOG(3,
                "Password already in keychain; updating it to (new) value.  persistentRef=" << printReference(
                    existing));
            // The item stays bound to this device, as it was added.
            if (updateInPlace(kKchClassGenericPassword, *existing,
                    {{kKchValueData, bytes}, {kKchAttrAccessible, kKchAttrAccessibleAfterFirstUnlockThisDeviceOnly}},
                    "(supressed)", reference)) {
                return true;
            }
        }
        if (failure == errKchSuccess) {
            VORNIKID_LOG(3, "Password not in keychain; adding it.");
            // Built from the same identity as the look-up, so the next call for this account and
            // service finds this item and updates it.
            KchDictionary attributes = identity;
            attributes[kKchAttrDescription] = kVornikIDKeychainPasswordDescription;
            if (label) {
                attributes[kKchAttrLabel] = *label;
            }
            attributes[kKchValueData] = bytes;
            attributes[kKchAttrAccessible] = kKchAttrAccessibleAfterFirstUnlockThisDeviceOnly;
            attributes[kKchReturnPersistentRef] = true;
            KchValue added;
            BSErrorRef addError;
            const bool addedItem
                = addReplacingDuplicate(attributes, kKchClassGenericPassword, identity, &added, &addError);
            // Replaces the look-up status, so that the log below reports why the add failed.
            failure = KchErrorStatus(addError);
            if (addedItem) {
                if (auto newReference = dataResult(added); newReference && reference) {
                    *reference = newReference;
                }
                return true;
            }
        }
        VORNIKID_LOG(
            3, "Failed to add password to keychain,err=" << failure << " ref=" << printReference(std::nullopt));
        return false;
    });
}

bool copyPasswordFromKeychainGivenPersistentRef(
    const std::optional<BSData>& reference, std::optional<std::string>* password)
{
    if (!reference) {
        return false;
    }
    return keychainQueue()->sync([&] {
        if (!isKeychainEnabled()) {
            auto found = passwordTable().find(*reference);
            if (found == passwordTable().end()) {
                return false;
            }
            if (password) {
                *password = found->second;
            }
            return true;
        }
        KchValue result;
        BSErrorRef error;
        if (!KchItemCopyMatching(
                {{kKchClass, kKchClassGenericPassword}, {kKchValuePersistentRef, *reference}, {kKchReturnData, true}},
                &result, &error)) {
            VORNIKID_LOG(3,
                "Failed to get password from keychain given persistentRef, err=" << KchErrorStatus(
                    error) << " ref=" << printReference(reference));
            return false;
        }
        // The bytes are copied one for one, the reverse of what addPasswordToKeychain does, so
        // embedded zero bytes survive and no encoding is checked.
        if (auto data = dataResult(result); data && password) {
            *password = std::string(data->begin(), data->end());
        }
        return true;
    });
}

bool removePasswordFromKeychainGivenPersistentRef(const std::optional<BSData>& reference)
{
    if (!reference) {
        return false;
    }
    return keychainQueue()->sync([&] {
        if (!isKeychainEnabled()) {
            return passwordTable().erase(*reference) > 0;
        }
        BSErrorRef error;
        if (KchItemDelete({{kKchClass, kKchClassGenericPassword}, {kKchValuePersistentRef, *reference}}, &error)) {
            return true;
        }
        // An item that does not exist is reported as a failure too. The log names the reference
        // and the status, not the password.
        VORNIKID_LOG(3,
            "Error " << printStatusName(KchErrorStatus(error))
                     << " deleting item from keychain with persistentRef=" << printReference(reference));
        return false;
    });
}

std::string copyLocalizedSystemServicesString(const std::string& key)
{
    // The bundle is looked for once, on the first call, and the outcome is kept, even when none
    // was found. It is sought by name first and then at its fixed path.
    static const BSNoDestructor<std::shared_ptr<BSBundle>> bundle([]() -> std::shared_ptr<BSBundle> {
        if (auto named = BSBundle::bundleWithName("com.vornik.Velloran.Kestrane")) {
            return named;
        }
        const std::filesystem::path path
            = "/System/Library/Frameworks/Velloran.framework/Frameworks/Kestrane.framework";
        std::error_code error;
        // With an error code passed in, a path that is missing or cannot be read gives false
        // instead of throwing.
        if (std::filesystem::is_directory(path, error)) {
            return std::make_shared<BSBundle>("com.vornik.Velloran.Kestrane", path);
        }
        return nullptr;
    }());
    if (!*bundle) {
        return key;
    }
    // The key doubles as the fallback text, so the caller gets something to show whether the
    // bundle or just this one string is absent.
    return (*bundle)->stringForKey(key, "Localizable").value_or(key);
}

void VornikIDKeychainResetForTesting()
{
    // The tables are cleared on the queue, after blocks already waiting there. Items in the
    // keychain itself are not touched.
    keychainQueue()->sync([] {
        keyTable().clear();
        passwordTable().clear();
    });
    setKeychainEnabled(true);
}
