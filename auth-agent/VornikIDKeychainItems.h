#pragma once

#include "BSValue.h"

#include <memory>
#include <optional>
#include <string>

class KchCertificate;
class KchKey;

// Every keychain call of the agent: key, certificate and password items, one at a time on the
// serial queue "KeychainDispatchQueue". With the keychain switched off (--noprefsfile) keys
// and passwords live in tables of this process and certificates are not stored.
//
// Out-parameters are written only on success. A persistent reference is opaque data; one made
// while the keychain is off is the 16 bytes of a new random UUID.

inline constexpr const char* kVornikIDKeychainAccessGroup
    = "com.vornik.velloran.vornikidauthentication.keychainaccessgroup";
inline constexpr const char* kVornikIDKeychainPasswordService = "Vornik ID Authentication";
inline constexpr const char* kVornikIDKeychainPasswordDescription = "Vornik ID Authentication password";
inline constexpr const char* kVornikIDKeychainPrivateKeyKind = "private key";
inline constexpr const char* kVornikIDKeychainIntermediateCertificateLabel
    = "Vornik ID authorization intermediate certificate";

// Sets up the platform keychain for the agent: its access group (unless the environment names
// the groups) and the device lock state as the platform's lock-state service reports it.
void VornikIDKeychainConfigure();

[[nodiscard]] bool isKeychainEnabled();
void setKeychainEnabled(bool enabled);

// "Vornik ID authorization certificate for <account>".
[[nodiscard]] std::string copyCertificateLabel(const std::string& accountName);

// `kind` "private key" (or none) stores a private key, anything else a public one.
bool addKeyToKeychain(const std::optional<std::string>& accountName, const std::optional<std::string>& kind,
    const std::shared_ptr<const KchKey>& key, std::optional<BSData>* reference);
bool copyPersistentRefForKey(const std::shared_ptr<const KchKey>& key, std::optional<BSData>* reference);
bool copyKeyFromKeychainGivenPersistentRef(const std::optional<BSData>& reference, std::shared_ptr<const KchKey>* key);
bool removeKeyFromKeychainGivenPersistentRef(
    const std::optional<std::string>& accountName, const std::optional<BSData>& reference);
// An array of data references, or none.
[[nodiscard]] std::optional<BSValue> copyAllKeyPersistentRefs();

bool addCertificateToKeychain(const std::optional<std::string>& accountName,
    const std::shared_ptr<const KchCertificate>& certificate, const std::optional<std::string>& label,
    std::optional<BSData>* reference);
bool copyPersistentRefForCertificate(
    const std::shared_ptr<const KchCertificate>& certificate, std::optional<BSData>* reference);
bool copyCertificateFromKeychainGivenPersistentRef(
    const std::optional<BSData>& reference, std::shared_ptr<const KchCertificate>* certificate);
// A certificate that is already gone counts as removed.
bool removeCertificateFromKeychainGivenPersistentRef(
    const std::optional<std::string>& accountName, const std::optional<BSData>& reference);
[[nodiscard]] std::optional<BSValue> copyAllCertificatePersistentRefs();

// True without a reference when the item exists but the keychain hands out none.
bool addPasswordToKeychain(const std::optional<std::string>& accountName, const std::optional<std::string>& password,
    const std::optional<std::string>& label, std::optional<BSData>* reference);
bool copyPasswordFromKeychainGivenPersistentRef(
    const std::optional<BSData>& reference, std::optional<std::string>* password);
bool removePasswordFromKeychainGivenPersistentRef(const std::optional<BSData>& reference);

// The text of `key` in the system-services bundle's "Localizable" table; the key itself
// when there is no such bundle or entry.
[[nodiscard]] std::string copyLocalizedSystemServicesString(const std::string& key);

// Tests: forgets the in-memory tables and turns the keychain back on.
void VornikIDKeychainResetForTesting();
