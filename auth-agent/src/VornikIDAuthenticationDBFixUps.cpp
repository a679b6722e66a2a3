/*
 * Brings a stored account database up to the shape the current agent expects. Parts are read from
 * the preferences domain into in-memory dictionaries, and the fix-ups edit those in place. Only
 * the version stamps, the creation date and the list of accessor versions are written back here,
 * so edited records last only if the caller stores them. That list, kept in the domain, decides
 * which passes run over the accounts.
 */
#include "BSDate.h"
#include "BSUUID.h"
#include "RQXHelpers.h"
#include "VornikIDAuthenticationDBPrivate.h"
#include "VornikIDKeychainItems.h"
#include "VornikIDLogging.h"
#include "VornikIDRecordKeys.h"
#include "VornikIDValueHelpers.h"

#include <algorithm>
#include <cstdint>

namespace VornikIDDBDetail {

void prepareDomain(const std::string& domain)
{
    // A domain without any keys counts as new. It is stamped and synchronized here, so the version
    // check below only sees domains that already hold something.
    if (BSPreferencesCopyKeyList(domain, kStoreScope).empty()) {
        BSValueDictionary fresh;
        fresh.set(kVornikIDDBVersionKey, kVornikIDDBStoreVersion);
        fresh.set(kVornikIDDBCreationDateKey, BSDate::now());
        BSPreferencesSetMultiple(fresh, {}, domain, kStoreScope);
        BSPreferencesSynchronize(domain, kStoreScope);
        return;
    }
    const BSValue version = BSPreferencesCopyValue(kVornikIDDBVersionKey, domain, kStoreScope);
    const auto number = version.isNumber() ? version.asInt64() : std::nullopt;
    // A missing or non-numeric version and the values 0 to 99 are restamped; 100 is left as it is.
    if (!number || uint64_t(*number) <= 99) {
        VORNIKID_LOG(4, "Account database has no usable \"Version\"; its records are kept");
        BSPreferencesSetValue(kVornikIDDBVersionKey, BSValue(kVornikIDDBStoreVersion), domain, kStoreScope);
    }
}

BSValue readPart(const std::string& domain, const char* key, bool keepNonDictionaries)
{
    // Starting from an empty dictionary means a missing or wrongly typed part reads as empty
    // rather than as an error.
    BSValue part = BSValue::dictionary();
    const BSValue stored = BSPreferencesCopyValue(key, domain, kStoreScope);
    if (const BSValue::Dictionary* entries = stored.dictionaryPointer()) {
        for (const auto& [name, value] : *entries) {
            if (keepNonDictionaries || value.isDictionary()) {
                part.set(name, value);
            }
        }
    }
    return part;
}

bool fixAccountUUIDs(BSValue& record, const std::string& accountName, const BSValue& metaInfo)
{
    bool changed = false;
    if (!record.get(kVornikIDAccountUUIDKey).isString()) {
        record.set(kVornikIDAccountUUIDKey, BSUUID().UUIDString());
        // Dropping the stable UUID along with the replaced account UUID makes the code below
        // derive it again, provided there is a user UUID.
        record.remove(kVornikIDAccountStableUUIDKey);
        changed = true;
    }
    const BSValue& userUUID = metaInfo.get(kVornikIDMetaInfoUserUUIDKey);
    if (!userUUID.isString() || record.get(kVornikIDAccountStableUUIDKey).isString()) {
        return changed;
    }
    // Lowercasing makes the result independent of ASCII case: "Anna" and "anna" get the same
    // stable UUID for the same user UUID.
    const auto digest = copySHA256OfString(VornikIDLowercaseASCII(accountName) + userUUID.requireString());
    if (!digest || digest->size() != 32) {
        return changed;
    }
    BSUUID::Bytes bytes{};
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Folds 32 digest bytes into 16 by XORing neighbours: byte 0 comes from digest bytes 0 and
        // 1, byte 15 from 30 and 31. A pair 0xA5, 0x0F gives 0xAA.
        bytes[i] = uint8_t((*digest)[2 * i] ^ (*digest)[2 * i + 1]);
    }
    record.set(kVornikIDAccountStableUUIDKey, BSUUID(bytes).UUIDString());
    return true;
}

bool movePasswordsIntoKeychain(BSValue& accounts)
{
    bool changed = false;
    forEachRecord(accounts, [&](const std::string& name, BSValue& record) {
        const BSValue& password = record.get(kVornikIDAccountHashedPasswordKey);
        if (!password.isString()) {
            return;
        }
        std::optional<BSData> reference;
        // The clear text is removed only once a keychain reference exists. On failure the record
        // stays untouched, so the password is not lost and a later call can try again.
        if (!addPasswordToKeychain(name, password.requireString(), std::nullopt, &reference) || !reference) {
            VORNIKID_LOG(
                3, "Could not move the stored password of " << copyMaskedAccountName(name) << " into the keychain");
            return;
        }
        record.set(kVornikIDAccountHashedPasswordKeychainReferenceKey, BSValue(*reference));
        record.remove(kVornikIDAccountHashedPasswordKey);
        changed = true;
    });
    return changed;
}

bool runFixUpPasses(BSValue& accounts, BSValue& metaInfo, const std::string& domain)
{
    bool changed = false;
    const BSValue stored = BSPreferencesCopyValue(kVornikIDDBAccessorVersionsKey, domain, kStoreScope);
    if (stored.isArray()) {
        BSValue::Array versions = stored.requireArray();
        // Sorts newest first; entries that are not numbers rank as -1 and so fall behind the
        // positive versions.
        std::stable_sort(versions.begin(), versions.end(), [](const BSValue& a, const BSValue& b) {
            const double left = a.isNumber() ? a.doubleValue() : -1.0;
            const double right = b.isNumber() ? b.doubleValue() : -1.0;
            return left > right;
        });
        for (size_t index = 0; index < versions.size(); ++index) {
            if (!versions[index].isNumber() || !(versions[index].doubleValue() > 0)) {
                continue;
            }
            const double version = versions[index].doubleValue();
            // Each listed version runs only the first band it fits: 500 runs the UUID pass alone,
            // and versions above 617 run none.
            if (version <= 478) {
                forEachRecord(accounts, [](const std::string&, BSValue& record) {
                    record.set(kVornikIDDirtyKey, true);
                    record.remove(kVornikIDAccountLegacyCertificateKey);
                    record.remove(kVornikIDAccountLegacyPrivateKeyKey);
                });
                // Drops the older entries and thereby ends the loop: [600, 478, 400] becomes [600,
                // 478].
                versions.resize(index + 1);
                BSPreferencesSetValue(kVornikIDDBAccessorVersionsKey, BSValue(versions), domain, kStoreScope);
                BSPreferencesSynchronize(domain, kStoreScope);
            } else if (version <= 481) {
                dictionaryOf(metaInfo).remove(kVornikIDDBAccessorVersionsKey);
            } else if (version <= 508) {
                // The user UUID must exist before the records are visited, because their stable
                // UUIDs are derived from it.
                if (!metaInfo.contains(kVornikIDMetaInfoUserUUIDKey)) {
                    metaInfo.set(kVornikIDMetaInfoUserUUIDKey, BSUUID().UUIDString());
                    changed = true;
                }
                forEachRecord(accounts, [&](const std::string& name, BSValue& record) {
                    // The call stands left of the || so that it runs for every record, even after
                    // an earlier one has changed.
                    changed = fixAccountUUIDs(record, name, metaInfo) || changed;
                });
            } else if (version <= 617) {
                forEachRecord(accounts,
                    [](const std::string&, BSValue& record) { record.remove(kVornikIDAccountLegacyCertificatesKey); });
            }
        }
    }

    // Read again because a pass above may have shortened the stored list; appending to the earlier
    // copy would bring the dropped entries back.
    BSValue current = BSPreferencesCopyValue(kVornikIDDBAccessorVersionsKey, domain, kStoreScope);
    const bool recorded = current.isArray()
        && std::any_of(current.requireArray().begin(), current.requireArray().end(),
            [](const BSValue& v) { return v.isNumber() && v.doubleValue() == kVornikIDDBAccessorVersion; });
    if (!recorded) {
        if (!current.isArray()) {
            current = BSValue::array();
        }
        current.append(kVornikIDDBAccessorVersion);
        BSPreferencesSetValue(kVornikIDDBAccessorVersionsKey, current, domain, kStoreScope);
        BSPreferencesSynchronize(domain, kStoreScope);
        changed = true;
    }
    return changed;
}

} // namespace VornikIDDBDetail
