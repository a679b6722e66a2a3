#pragma once

#include "BSDate.h"
#include "BSError.h"
#include "BSValue.h"
#include "KchTypes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class KchCertificate;
class KchKey;
class KchPolicy;

// The account life cycle behind the operations of VornikIDAuthenticationImpl.h: status and next
// action, scheduled checks, validation records, key pairs and certificate requests, certificate
// issue, server-error clean-up and the two account notifications.

inline constexpr const char* kVornikIDAccountAddedOrRemovedNotification
    = "YBVornikIDAccountConfigurationAddedOrRemovedNotification";
inline constexpr const char* kVornikIDAccountChangeNotification = "YBVornikIDAccountConfigurationChangeNotification";
void VornikIDPostAccountAddedOrRemoved();
void VornikIDPostAccountChanged();

// Status and next action.
[[nodiscard]] int64_t checkAccountAndDetermineNextAction(
    const std::optional<std::string>& accountName, const std::optional<BSValue>& options, BSErrorRef* error);
[[nodiscard]] int64_t VornikIDCheckAccount(
    const std::optional<std::string>& accountName, const std::optional<BSValue>& options, BSErrorRef* error);
// The candidate (date + offset) replaces `earliest` when there is none yet or it is strictly earlier.
bool updateEarliestDate(std::optional<BSDate>* earliest, const std::optional<BSDate>& candidate, double offset);
// A certificate expiring within this many seconds from now is due for renewal ("PreExpirationInterval").
[[nodiscard]] double VornikIDPreExpirationInterval(
    const std::optional<std::string>& accountName, const std::optional<BSValue>& options);

// Scheduled checks.
bool renewCertificateForAccount(const std::string& accountName, const std::optional<std::string>& encDsId,
    const std::optional<BSValue>& options, bool remove);
// Removes a certificate record with the keychain certificate and private key it names.
void VornikIDRemoveCertificateAndKeychainItems(const std::optional<std::string>& accountName,
    const std::string& encDsId, bool removeCertificate, bool removePrivateKey);

// Server errors.
void handleServerError(const std::optional<std::string>& accountName, const BSErrorRef& error);
[[nodiscard]] BSErrorRef VornikIDUnknownError();

// Validation record and account update.
void updateAccountWithGetMyInfoResult(
    const std::optional<std::string>& accountName, const std::optional<BSValue>& result);
// The content of CMS signed data whose signer chains to the account service's authority.
[[nodiscard]] std::optional<BSData> copyVerifiedValidationRecordData(const std::optional<BSData>& data);
[[nodiscard]] std::optional<BSValue> createDictionaryFromPlistData(const std::optional<BSData>& data);
[[nodiscard]] std::optional<BSDate> createDateFromServerString(const std::optional<BSValue>& value);
[[nodiscard]] bool valuesDiffer(const std::optional<BSValue>& a, const std::optional<BSValue>& b, const char* key);
// Tests: the authority the account service's certificates and records must chain to (none:
// the platform's configured one).
void VornikIDSetAccountServicePolicyForTesting(std::shared_ptr<const KchPolicy> policy);
[[nodiscard]] std::shared_ptr<const KchPolicy> VornikIDCopyAccountServicePolicy();

// Key pair and certificate request. False, with `error` of the keychain, when no key pair can be
// made; a request that cannot be made leaves `csrPEM` empty.
[[nodiscard]] bool createKeyPairAndCSR(const std::optional<std::string>& accountName,
    std::optional<std::string>* csrPEM, std::shared_ptr<const KchKey>* publicKey,
    std::shared_ptr<const KchKey>* privateKey, BSErrorRef* error = nullptr);
[[nodiscard]] std::shared_ptr<const KchCertificate> createCertificateFromPEM(const std::optional<std::string>& pem);

// Certificate request, issue and download.
[[nodiscard]] bool __VornikIDDoCreateCertificateRequestForVornikID(const std::optional<std::string>& accountName,
    const std::optional<BSValue>& options, std::optional<std::string>* encDsId, BSErrorRef* error);
[[nodiscard]] bool __VornikIDDoFetchCertificateForVornikID(const std::optional<std::string>& accountName, bool force,
    const std::optional<BSValue>& options, BSErrorRef* error);
[[nodiscard]] bool updateAccountWithCertificateResult(const std::optional<std::string>& accountName,
    const std::optional<std::string>& encDsId, const std::optional<BSValue>& answer,
    const std::optional<BSValue>& delay, BSErrorRef* error);
// Whether an issued certificate carries the public key of `privateKey` and chains to the
// account service's authority (with `intermediate` when given).
[[nodiscard]] bool VornikIDIssuedCertificateIsAcceptable(const std::shared_ptr<const KchCertificate>& certificate,
    const std::shared_ptr<const KchCertificate>& intermediate, const std::shared_ptr<const KchKey>& privateKey);

// Account information.
[[nodiscard]] bool VornikIDFetchAccountDSID(
    const std::optional<std::string>& accountName, const std::optional<BSValue>& options, BSErrorRef* error);

// The push agent.
void invalidatePushAgent();
// Tests: forgets the push switch (read again on next use).
void VornikIDPushAgentResetForTesting();
