// Key pairs and certificate requests, the certificate request life cycle with the account
// server, and the checks an issued certificate must pass before it is stored.

#include "KchCertificate.h"
#include "KchCertificateServices.h"
#include "KchError.h"
#include "KchKey.h"
#include "VornikIDAccountOperations.h"
#include "VornikIDAuthd.h"
#include "VornikIDAuthenticationDB.h"
#include "VornikIDAuthenticationImpl.h"
#include "VornikIDAuthenticationKeys.h"
#include "VornikIDKeychainItems.h"
#include "VornikIDLogging.h"
#include "VornikIDPreferenceKeys.h"
#include "VornikIDRecordValues.h"
#include "VornikIDValuePrinting.h"
#include "VornikIDXMLServerCommunications.h"

namespace {

// Size passed for the RSA pair that createKeyPairAndCSR generates. The pair is made anew for each
// certificate request, so a change here affects later requests and leaves keys already stored as
// they are.
constexpr int kKeySizeInBits = 2048;
constexpr int64_t kKeyUsageKeyCertificateSigning = 32;
constexpr const char* kSubjectCountry = "US";
constexpr const char* kSubjectOrganisation = "Vornik, Inc.";
constexpr const char* kCSRPEMLabel = "CERTIFICATE REQUEST";
constexpr double kDefaultCSRGenerationInterval = 3600;
// Fourteen days in seconds, counted from the start of the create request. Once this date has
// passed, an answer with an unknown status drops the token instead of scheduling another poll.
constexpr double kCertificateTokenLifetime = 1209600;
// Upper bound, one day, for the first fetch delay the server may ask for. A negative or larger
// delay is replaced by kFallbackCreateDelay and not clamped: 86400 is kept, while 86401 becomes 15
// seconds.
constexpr double kMaximumCreateDelay = 86400;
constexpr double kFallbackCreateDelay = 15;
constexpr double kDefaultPendingPoll = 60;
constexpr double kPollGrowth = 1.5;
// Together with kPollRandomHigh this bounds the slowest polling rate, between one and two days. It
// is also the threshold at which multiplying by kPollGrowth stops.
constexpr double kPollRandomLow = 86400;
constexpr double kPollRandomHigh = 172800;
constexpr double kFailedRequestDelay = 3600;
constexpr double kUnknownStatePoll = 86400;
constexpr double kNoSessionPoll = 10;
// Seven days. A stored fetch date further ahead than this is not honoured, so a wildly wrong date
// or clock cannot block fetching for long.
constexpr double kPollTooEarlyHorizon = 604800;
constexpr double kRenewalFraction = 0.75;
constexpr const char* kCertificateTextKey = "Certificate";
constexpr const char* kIntermediateCertificateTextKey = "IntermediateCertificate";

BSErrorRef statusError() { return BSError::make(kVornikIDStatusCodeErrorDomain, -1); }

// Reads one numeric field of an account. A missing field and one holding another type both give
// nullopt, so callers supply their own default with value_or.
std::optional<double> accountNumber(const std::optional<std::string>& accountName, const char* key)
{
    auto value = __VornikIDDBCopyAccountValue(accountName, key);
    return value && value->isNumber() ? value->asDouble() : std::nullopt;
}

// Lets the log tell whether a token exists without ever writing the token itself.
std::string maskedToken(const std::optional<std::string>& token) { return token ? "<token>" : "(none)"; }

// Removes the keychain copies of a pair whose request did not succeed. Either pointer may be null,
// and a key without a persistent reference is passed over, since there is no reference to remove
// it by.
void deleteKeys(const std::optional<std::string>& accountName, const std::shared_ptr<const KchKey>& publicKey,
    const std::shared_ptr<const KchKey>& privateKey)
{
    for (const auto& key : {publicKey, privateKey}) {
        std::optional<BSData> reference;
        if (key && copyPersistentRefForKey(key, &reference) && reference)
            removeKeyFromKeychainGivenPersistentRef(accountName, reference);
    }
}

// Gives the interval to store for the poll after the next one. With no delay from the server, 60
// seconds leads to 90, then 135, and so on; from 86400 up, a random value between one and two days
// is drawn, which also spreads out clients that started together.
double nextPollDelta(double interval)
{
    return interval < kPollRandomLow ? interval * kPollGrowth : randomDoubleInRange(kPollRandomLow, kPollRandomHigh);
}

// Handles an answer with the issued status. It checks the certificate against the pending key,
// clears the request state on the account, stores the record and keychain items, and moves the
// private key reference from the account to the certificate record. It must run while the account
// still holds that pending key reference.
bool issueCertificate(const std::string& accountName, const std::optional<std::string>& encDsId, const BSValue& answer)
{
    const BSDate now = BSDate::now();
    VORNIKID_LOG(5,
        "VornikIDAuth: Adding certificate for "
            << copyMaskedAccountName(accountName) << ", " << encDsId.value_or("")
            << " to keychain, serial#=" << answer.get(kVornikIDCertificateSerialNumberKey).stringValue());
    // While a request is open, the reference to its private key is kept on the account record. It
    // is needed twice below: to compare the key with the issued certificate, and to hand the key
    // over to the certificate record.
    auto pendingKeyValue
        = __VornikIDDBCopyAccountValue(accountName, kVornikIDCertificatePrivateKeyPersistentReferenceKey);
    std::optional<BSData> pendingKeyReference = pendingKeyValue && pendingKeyValue->isData()
        ? std::optional<BSData>(pendingKeyValue->requireData())
        : std::nullopt;

    // The certificate must carry the pending request's key and chain to the account authority.
    auto certificate = createCertificateFromPEM(VornikIDRecordString(answer, kCertificateTextKey));
    auto intermediate = createCertificateFromPEM(VornikIDRecordString(answer, kIntermediateCertificateTextKey));
    if (certificate) {
        std::shared_ptr<const KchKey> privateKey;
        // The order of the tests matters: the key is loaded only when there is a reference, and
        // the comparison runs only with a loaded key. A missing reference, a key that cannot be
        // loaded and a mismatch are all rejected the same way, before anything of the answer is
        // stored.
        if (!pendingKeyReference || !copyKeyFromKeychainGivenPersistentRef(pendingKeyReference, &privateKey)
            || !VornikIDIssuedCertificateIsAcceptable(certificate, intermediate, privateKey)) {
            VORNIKID_LOG(4,
                "Issued certificate for " << copyMaskedAccountName(accountName) << " dsID=" << encDsId.value_or("")
                                          << " does not match the pending key or the account authority; not stored.");
            __VornikIDDBSetAccountValues(accountName,
                BSValue::dictionary({{kVornikIDAccountCertificateTokenKey, BSValue()},
                    {kVornikIDAccountCertificateTokenExpirationKey, BSValue()},
                    {kVornikIDAccountCertificateNextCertificateFetchDateKey, BSValue()},
                    {kVornikIDAccountCertificateNextCertificateFetchNextDeltaKey, BSValue()},
                    {kVornikIDAccountCSRGenerationDateKey, BSValue(now + kFailedRequestDelay)},
                    {kVornikIDAccountCSRGenerationIntervalKey, BSValue()}}),
                true);
            return false;
        }
    }

    // The token has served its purpose. checkAccountAndDetermineNextAction reports a pending
    // certificate for as long as the account contains one, so the token and all poll and request
    // dates are nulled before the certificate is recorded.
    __VornikIDDBSetAccountValues(accountName,
        BSValue::dictionary({{kVornikIDAccountCertificateTokenKey, BSValue()},
            {kVornikIDAccountCertificateTokenExpirationKey, BSValue()},
            {kVornikIDAccountCSRGenerationDateKey, BSValue()}, {kVornikIDAccountCSRGenerationIntervalKey, BSValue()},
            {kVornikIDAccountCertificateNextCertificateFetchDateKey, BSValue()},
            {kVornikIDAccountCertificateNextCertificateFetchNextDeltaKey, BSValue()}}),
        true);
    BSValue record = answer;
    // The trust evaluation has just been done, so it counts as the first successful validation.
    // Dating it one second back keeps it from lying in the future for a status check that follows
    // at once, because that check ignores a success date later than its own time.
    record.set(kVornikIDCertificateLastSuccessfulValidationDateKey, BSValue(now - 1));
    bool outcome = __VornikIDDBAddCertificate(encDsId, record);
    if (outcome) {
        // The type is written only if the answer brought one; the validation date is present
        // because it was set on the copy above.
        for (const char* key : {kVornikIDCertificateLastSuccessfulValidationDateKey, kVornikIDCertificateTypeKey})
            if (record.contains(key)) __VornikIDDBSetCertificateValue(encDsId, key, record.get(key), false);
    }
    if (outcome && certificate) {
        std::optional<BSData> reference;
        if (!addCertificateToKeychain(accountName, certificate, copyCertificateLabel(accountName), &reference)) {
            outcome = false;
        } else if (reference) {
            // The status check loads the certificate from the keychain through this reference and
            // reports no certificate without it. Listeners are told only after the reference has
            // been written.
            outcome = __VornikIDDBSetCertificateValue(
                encDsId, kVornikIDCertificateCertificatePersistentReferenceKey, BSValue(*reference), true);
            VornikIDPostAccountChanged();
        }
    }
    if (outcome && intermediate) {
        std::optional<BSData> reference;
        // An intermediate that already has a persistent reference is reused and not added again. A
        // new one is stored under a fixed label and without an account name, as it does not belong
        // to a single account.
        if (!copyPersistentRefForCertificate(intermediate, &reference) || !reference)
            addCertificateToKeychain(
                std::nullopt, intermediate, std::string(kVornikIDKeychainIntermediateCertificateLabel), &reference);
        if (reference)
            __VornikIDDBSetCertificateValue(
                encDsId, kVornikIDCertificateIntermediateCertificatePersistentReferenceKey, BSValue(*reference), true);
    }
    if (pendingKeyReference) {
        // The key now belongs to the certificate, and the status check looks for it in the
        // certificate record. The account's pending reference is cleared afterwards, leaving that
        // field free for the next request.
        outcome = __VornikIDDBSetCertificateValue(
            encDsId, kVornikIDCertificatePrivateKeyPersistentReferenceKey, BSValue(*pendingKeyReference), true);
        __VornikIDDBSetAccountValue(
            accountName, kVornikIDCertificatePrivateKeyPersistentReferenceKey, BSValue(), false);
    }
    // Renewal is planned after three quarters of the remaining lifetime. A certificate with 40
    // days left gets its first renewal attempt in 30 days. One that has no expiration date or has
    // already expired gets no renewal date here.
    if (auto expires = VornikIDRecordDate(answer, kVornikIDCertificateExpirationDateKey); expires && now < *expires)
        __VornikIDDBSetCertificateValue(encDsId, kVornikIDCertificateNextRenewalAttemptDateKey,
            BSValue(now + kRenewalFraction * (*expires - now)), false);
    __VornikIDDBSetAccountValue(accountName, kVornikIDAccountCSRCreationDateKey, BSValue(), false);
    return outcome;
}

} // namespace

// Gives null for missing text, for text whose markers cannot be stripped and for an empty body, so
// callers need to test only the returned pointer.
std::shared_ptr<const KchCertificate> createCertificateFromPEM(const std::optional<std::string>& pem)
{
    auto der = stripPEMMarkers(pem);
    return der && !der->empty() ? KchCertificate::createWithData(*der) : nullptr;
}

// Generates the pair and a PEM request signed for it. False means that key generation failed, with
// the cause in error. True does not promise a request: callers must also test csrPEM, which stays
// empty when the request could not be built or encoded. Each output pointer may be null.
bool createKeyPairAndCSR(const std::optional<std::string>& accountName, std::optional<std::string>* csrPEM,
    std::shared_ptr<const KchKey>* publicKeyOut, std::shared_ptr<const KchKey>* privateKeyOut, BSErrorRef* error)
{
    // Outputs are emptied first and filled together at the very end, so a caller never sees keys
    // from a run that gave no request. The clean-up in
    // __VornikIDDoCreateCertificateRequestForVornikID relies on this when it tests the key
    // pointers.
    if (csrPEM) csrPEM->reset();
    if (publicKeyOut) publicKeyOut->reset();
    if (privateKeyOut) privateKeyOut->reset();
    const std::string name = accountName.value_or("");
    KchDictionary parameters{
        {kKchAttrKeyType, KchValue(kKchAttrKeyTypeRSA)},
        {kKchAttrKeySizeInBits, KchValue(kKeySizeInBits)},
        {kKchAttrLabel, KchValue("Vornik ID " + name + " key")},
        {kKchAttrIsPermanent, KchValue(isKeychainEnabled())},
    };
    if (isKeychainEnabled()) {
        // The private key is given the narrower access, after first unlock, and the public key
        // below is accessible at all times. Both carry a permanent flag of false; the create
        // request adds the private key to the keychain itself when it finds no persistent
        // reference for it.
        parameters[kKchPrivateKeyAttrs] = KchValue(KchDictionary{{kKchAttrIsPermanent, KchValue(false)},
            {kKchAttrAccessible, KchValue(kKchAttrAccessibleAfterFirstUnlock)},
            {kKchAttrLabel, KchValue("Vornik ID " + name + " private key")}});
        parameters[kKchPublicKeyAttrs] = KchValue(KchDictionary{{kKchAttrIsPermanent, KchValue(false)},
            {kKchAttrAccessible, KchValue(kKchAttrAccessibleAlways)},
            {kKchAttrLabel, KchValue("Vornik ID " + name + " public key")}});
        parameters[kKchAttrAccessGroup] = KchValue(kVornikIDKeychainAccessGroup);
    }
    std::shared_ptr<const KchKey> publicKey;
    std::shared_ptr<const KchKey> privateKey;
    if (!KchKeyGeneratePair(parameters, &publicKey, &privateKey, error)) return false;
    // The account name may hold "@", which a printable string cannot carry.
    const std::vector<KchNameAttribute> subject{
        {"CN", name, KchNameAttribute::UTF8},
        {"C", kSubjectCountry, KchNameAttribute::Printable},
        {"O", kSubjectOrganisation, KchNameAttribute::Printable},
    };
    KchData request;
    // A request that cannot be made or encoded is told by `csrPEM` staying empty, not by an error.
    if (!KchCertificateRequestCreate(subject,
            KchDictionary{{kKchCSRKeyUsage, KchValue(kKeyUsageKeyCertificateSigning)}}, *publicKey, *privateKey,
            &request))
        return true;
    // The header ends with a newline and the footer starts with one, so the encoded body stands on
    // lines of its own as PEM requires. The 64 passed to the encoder is the usual PEM line width.
    const std::string header = std::string("-----BEGIN ") + kCSRPEMLabel + "-----\n";
    const std::string footer = std::string("\n-----END ") + kCSRPEMLabel + "-----\n";
    auto pem = base64Encode(BSData(request.begin(), request.end()), header.c_str(), footer.c_str(), 64);
    if (!pem) return true;
    if (csrPEM) *csrPEM = pem;
    if (publicKeyOut) *publicKeyOut = publicKey;
    if (privateKeyOut) *privateKeyOut = privateKey;
    return true;
}

// Decides whether an issued certificate may be stored: it must hold the public half of the pending
// private key, and its chain must pass the account service policy. The key test comes first
// because a well-signed certificate for another key would be useless to this account.
bool VornikIDIssuedCertificateIsAcceptable(const std::shared_ptr<const KchCertificate>& certificate,
    const std::shared_ptr<const KchCertificate>& intermediate, const std::shared_ptr<const KchKey>& privateKey)
{
    if (!certificate || !privateKey) return false;
    auto certificateKey = certificate->copyPublicKey();
    auto pendingKey = privateKey->copyPublicKey();
    // A public key that cannot be obtained from either side counts as a mismatch.
    if (!certificateKey || !pendingKey || !certificateKey->isEqual(*pendingKey)) return false;
    std::vector<std::shared_ptr<const KchCertificate>> chain{certificate};
    // The intermediate is optional. Without it the leaf is evaluated alone, and the trust
    // evaluation decides whether that is enough.
    if (intermediate) chain.push_back(intermediate);
    auto trust = KchTrust::create(chain, VornikIDCopyAccountServicePolicy());
    KchTrustResultType result = kKchTrustResultInvalid;
    // A failed evaluation is a refusal, whatever the result variable holds.
    if (!trust || !trust->evaluate(&result)) return false;
    // These are the same two results that mapTrustResult turns into an OK status, so a certificate
    // accepted here is judged by the same standard in later checks.
    return result == kKchTrustResultProceed || result == kKchTrustResultUnspecified;
}

// Applies a server answer to the account according to its status. It returns true only when an
// issued certificate was handled successfully or the next poll of a pending one was saved. A
// failed or unknown status returns false even though the account has been updated, so callers must
// not read false as meaning that nothing changed.
bool updateAccountWithCertificateResult(const std::optional<std::string>& accountName,
    const std::optional<std::string>& encDsId, const std::optional<BSValue>& answer,
    const std::optional<BSValue>& delay, BSErrorRef* error)
{
    const BSDate now = BSDate::now();
    // A missing answer, or one that is not a dictionary, is replaced by an empty dictionary so the
    // lookups below need no further guards.
    const BSValue result = answer && answer->isDictionary() ? *answer : BSValue::dictionary();
    const std::string status = result.get(kVornikIDCertificateStatusKey).stringValue();
    bool outcome = false;
    if (!accountName) {
        outcome = false;
    } else if (status == kVornikIDCertificateStatusIssued) {
        outcome = issueCertificate(*accountName, encDsId, result);
    } else if (status == kVornikIDCertificateStatusSigninPending) {
        // The server's delay wins, then the interval stored by the previous poll, then 60 seconds.
        // With no delay and nothing stored, the next poll is in 60 seconds and 90 is saved for the
        // one after it.
        double interval = delay && delay->isNumber()
            ? delay->doubleValue(0)
            : accountNumber(accountName, kVornikIDAccountCertificateNextCertificateFetchNextDeltaKey)
                  .value_or(kDefaultPendingPoll);
        // A zero or negative interval becomes one second, so the next poll lies after now and
        // cannot turn into a busy loop.
        const BSDate next = now + (interval > 0 ? interval : 1);
        outcome = __VornikIDDBSetAccountValue(
            accountName, kVornikIDAccountCertificateNextCertificateFetchDateKey, BSValue(next), true);
        if (outcome)
            __VornikIDDBSetAccountValue(accountName, kVornikIDAccountCertificateNextCertificateFetchNextDeltaKey,
                BSValue(nextPollDelta(interval)), false);
        // The request is with the server, so the fetch date takes over the scheduling.
        // copyNextActionTime consults the generation date only when there is no fetch date.
        __VornikIDDBSetAccountValues(accountName,
            BSValue::dictionary({{kVornikIDAccountCSRGenerationDateKey, BSValue()},
                {kVornikIDAccountCSRGenerationIntervalKey, BSValue()}}),
            false);
        setNextLaunchDate(next, true);
    } else if (status == kVornikIDCertificateStatusFailed) {
        VORNIKID_LOG(5,
            "VornikIDAuth: Failed generating certificate for "
                << copyMaskedAccountName(accountName) << ", " << encDsId.value_or("") << ", certToken="
                << maskedToken(VornikIDRecordString(result, kVornikIDAccountCertificateTokenKey)) << ".");
        VORNIKID_LOG(4,
            "Certificate issuance request for " << copyMaskedAccountName(accountName) << " dsID="
                                                << encDsId.value_or("") << " failed to be issued by the server.");
        // The server has given up on this request, so its token and poll schedule are worthless.
        // Dropping the token also ends the pending status, which would otherwise hide the need for
        // a new request.
        __VornikIDDBSetAccountValues(accountName,
            BSValue::dictionary({{kVornikIDAccountCertificateTokenKey, BSValue()},
                {kVornikIDAccountCertificateTokenExpirationKey, BSValue()},
                {kVornikIDAccountCertificateNextCertificateFetchDateKey, BSValue()},
                {kVornikIDAccountCertificateNextCertificateFetchNextDeltaKey, BSValue()},
                {kVornikIDAccountCSRGenerationDateKey, BSValue(now + kFailedRequestDelay)},
                {kVornikIDAccountCSRGenerationIntervalKey, BSValue()}}),
            true);
    } else {
        VORNIKID_LOG(5,
            "VornikIDAuth: Unknown state after trying to fetch certifitate for "
                << copyMaskedAccountName(accountName) << ", " << encDsId.value_or("") << " ");
        VORNIKID_LOG(4,
            "UNKNOWN Certificate issuance request for " << copyMaskedAccountName(accountName) << " dsID="
                                                        << encDsId.value_or("") << ", status=" << status << ".");
        std::optional<BSValue> account;
        // An unreadable account counts as one whose token has no expiration.
        (void)__VornikIDDBCopyAccount(accountName, &account, nullptr);
        const BSValue record = account && account->isDictionary() ? *account : BSValue::dictionary();
        auto expiration = VornikIDRecordDate(record, kVornikIDAccountCertificateTokenExpirationKey);
        // Only a token known to have expired is given up. One without an expiration date, or
        // expiring exactly now, keeps being polled in the other branch.
        if (expiration && *expiration < now) {
            __VornikIDDBSetAccountValues(accountName,
                BSValue::dictionary({{kVornikIDAccountCertificateTokenKey, BSValue()},
                    {kVornikIDAccountCSRGenerationDateKey, BSValue(now + kFailedRequestDelay)},
                    {kVornikIDAccountCSRGenerationIntervalKey, BSValue()},
                    {kVornikIDAccountCertificateNextCertificateFetchDateKey, BSValue()},
                    {kVornikIDAccountCertificateNextCertificateFetchNextDeltaKey, BSValue()}}),
                true);
            if (auto key = record.get(kVornikIDCertificatePrivateKeyPersistentReferenceKey); key.isData()) {
                // The key was made for the abandoned request and no certificate will arrive for
                // it. The keychain item is removed first, while its reference is still at hand,
                // and then the account's reference is cleared.
                removeKeyFromKeychainGivenPersistentRef(accountName, key.requireData());
                __VornikIDDBSetAccountValue(
                    accountName, kVornikIDCertificatePrivateKeyPersistentReferenceKey, BSValue(), false);
            }
        } else {
            // A stored interval of 60 puts the next fetch 60 seconds ahead and saves 90 for later.
            // With none stored, the fetch is a day ahead and a random interval of one to two days
            // is saved. A zero or negative interval is treated like a long one.
            const double interval
                = VornikIDRecordNumber(record, kVornikIDAccountCertificateNextCertificateFetchNextDeltaKey)
                      .value_or(kUnknownStatePoll);
            const double nextDelta = interval > 0 && interval < kPollRandomLow
                ? interval * kPollGrowth
                : randomDoubleInRange(kPollRandomLow, kPollRandomHigh);
            __VornikIDDBSetAccountValues(accountName,
                BSValue::dictionary({{kVornikIDAccountCertificateNextCertificateFetchDateKey,
                                         BSValue(now + (interval > 0 ? interval : kUnknownStatePoll))},
                    {kVornikIDAccountCertificateNextCertificateFetchNextDeltaKey, BSValue(nextDelta)}}),
                true);
        }
    }
    // The error is set for each way of failing, including a status the server reported on purpose,
    // so it tells callers nothing about the cause.
    if (!outcome && error) *error = VornikIDUnknownError();
    return outcome;
}

// Runs a whole request: it marks the attempt, opens a session, generates keys, sends the request
// and then stores either a finished certificate or a token to poll with. On failure the new keys
// are removed again. The directory id found by the session is handed out even when a later step
// fails.
bool __VornikIDDoCreateCertificateRequestForVornikID(const std::optional<std::string>& accountName,
    const std::optional<BSValue>& options, std::optional<std::string>* encDsIdOut, BSErrorRef* error)
{
    // The private marker keeps the account name out of the readable system log.
    getLogHandle().log("VornikIDDoCreateCertificateRequestForVornikID: '%{private}@'\n", accountName.value_or(""));
    BSErrorRef pending;
    std::optional<BSValue> record;
    if (!__VornikIDDBCopyAccount(accountName, &record, &pending) || !record || !record->isDictionary()) {
        handleServerError(accountName, pending);
        if (error) *error = pending ? pending : VornikIDUnknownError();
        return false;
    }
    VORNIKID_LOG(5, "VornikIDAuth: Creating CSR for " << copyMaskedAccountName(accountName) << ".");
    const BSDate now = BSDate::now();
    // Written before any network or key work, so an attempt that fails early still leaves its date
    // and copyNextActionTime can space the next one by the interval. Starting over also
    // invalidates an older token and its poll date.
    __VornikIDDBSetAccountValues(accountName,
        BSValue::dictionary({{kVornikIDAccountCSRGenerationDateKey, BSValue(now)},
            {kVornikIDAccountCSRGenerationIntervalKey,
                BSValue(VornikIDRecordNumber(*record, kVornikIDAccountCSRGenerationIntervalKey)
                            .value_or(kDefaultCSRGenerationInterval))},
            {kVornikIDAccountCertificateTokenKey, BSValue()},
            {kVornikIDAccountCertificateTokenExpirationKey, BSValue()},
            {kVornikIDAccountCertificateNextCertificateFetchDateKey, BSValue()}}),
        true);

    std::shared_ptr<const KchKey> publicKey;
    std::shared_ptr<const KchKey> privateKey;
    bool success = false;
    std::optional<std::string> encDsId;
    auto session = __VornikIDSessionDoCreateSession(accountName, std::nullopt, options, &encDsId, nullptr, &pending);
    if (encDsIdOut) *encDsIdOut = encDsId;
    // The lambda lets each step give up with a plain return and still reach the key clean-up,
    // session release and error report below. It leaves success false unless a step sets it.
    [&] {
        if (!session || !encDsId) return;
        // The comparison also holds when the record has no directory id yet. The id must be on the
        // account before the certificate is stored under it.
        if (VornikIDRecordString(*record, kVornikIDAccountDSIDKey) != encDsId
            && !__VornikIDDBCreateAccount(accountName, std::nullopt, encDsId)) {
            pending = statusError();
            return;
        }
        std::optional<std::string> csr;
        BSErrorRef keyError;
        const bool made = createKeyPairAndCSR(accountName, &csr, &publicKey, &privateKey, &keyError);
        // All three tests are needed, because createKeyPairAndCSR returns true with an empty
        // request when only the encoding failed.
        if (!made || !csr || !privateKey) {
            // Only the status: key material stays out of the log.
            VORNIKID_LOG(3, "Failed to generate a CSR or privateKey for the dsID, err=" << KchErrorStatus(keyError));
            pending = statusError();
            return;
        }
        // Taken before sending, so the recorded creation date does not include the server's
        // response time. It is saved only once the send has succeeded.
        const BSDate sent = BSDate::now();
        std::optional<std::string> token;
        std::optional<BSValue> certificate;
        std::optional<BSValue> delay;
        if (!__VornikIDSessionDoSendCSR(session, encDsId, csr, options, &token, &certificate, &delay, &pending)) return;
        __VornikIDDBSetAccountValue(accountName, kVornikIDAccountCSRCreationDateKey, BSValue(sent), false);
        std::optional<BSData> keyReference;
        // The key must be findable after this process ends, since the certificate may be issued
        // much later. It is added to the keychain only if it has no persistent reference yet,
        // which avoids a second copy. This has to precede the certificate handling below, which
        // looks the key up on the account.
        if (!copyPersistentRefForKey(privateKey, &keyReference) || !keyReference) {
            if (!addKeyToKeychain(
                    accountName, std::string(kVornikIDKeychainPrivateKeyKind), privateKey, &keyReference)) {
                VORNIKID_LOG(3, "Failed adding public or private key to keychain");
                return;
            }
        }
        if (keyReference)
            __VornikIDDBSetAccountValue(
                accountName, kVornikIDCertificatePrivateKeyPersistentReferenceKey, BSValue(*keyReference), false);
        if (certificate) {
            success = updateAccountWithCertificateResult(accountName, encDsId, certificate, delay, &pending);
        } else if (token) {
            // A delay that is missing or not a number counts as 0, making the first fetch due at
            // once. A delay of -5 or 100000 is out of range and becomes 15 seconds.
            double seconds = delay && delay->isNumber() ? delay->doubleValue(0) : 0;
            if (seconds < 0 || seconds > kMaximumCreateDelay) seconds = kFallbackCreateDelay;
            VORNIKID_LOG(5,
                "VornikIDAuth: CSR sent to Vornik ID server for account "
                    << copyMaskedAccountName(accountName) << ", certificateToken=, certToken=" << maskedToken(token)
                    << ", delay=" << seconds << ".");
            // The expiration is written only if the token was saved, so the account does not gain
            // an expiration for a token it lacks.
            if (__VornikIDDBSetAccountValue(accountName, kVornikIDAccountCertificateTokenKey, BSValue(*token), true))
                __VornikIDDBSetAccountValue(accountName, kVornikIDAccountCertificateTokenExpirationKey,
                    BSValue(now + kCertificateTokenLifetime), true);
            __VornikIDDBSetAccountValue(accountName, kVornikIDAccountCertificateNextCertificateFetchNextDeltaKey,
                delay ? std::optional<BSValue>(BSValue(seconds)) : std::nullopt, true);
            const BSDate next = BSDate::now() + seconds;
            success = __VornikIDDBSetAccountValue(
                accountName, kVornikIDAccountCertificateNextCertificateFetchDateKey, BSValue(next), true);
            setNextLaunchDate(next, true);
        } else {
            success = true;
        }
    }();
    // The key pointers are filled only when a complete request was made, so this also covers a
    // failed send. The account's reference goes with the keys, as it would otherwise point to a
    // removed item.
    if (!success && (publicKey || privateKey)) {
        deleteKeys(accountName, publicKey, privateKey);
        __VornikIDDBSetAccountValue(
            accountName, kVornikIDCertificatePrivateKeyPersistentReferenceKey, BSValue(), false);
    }
    // The single release point for the session, reached by each early return of the lambda above.
    if (session) releaseSession(session);
    if (!success) {
        handleServerError(accountName, pending);
        if (error) *error = pending ? pending : VornikIDUnknownError();
    }
    return success;
}

// Polls for the result of an earlier request. It returns true when there is nothing to fetch, when
// no session could be opened and the poll was put off, or when the certificate was stored. A
// certificate still pending is reported as an error with code 99.
bool __VornikIDDoFetchCertificateForVornikID(
    const std::optional<std::string>& accountName, bool force, const std::optional<BSValue>& options, BSErrorRef* error)
{
    getLogHandle().log("VornikIDDoFetchCertificateForVornikID: '%{private}@', %{public}s\n", accountName.value_or(""),
        force ? "FORCE" : "No Force");
    BSErrorRef pending;
    auto fail = [&] {
        handleServerError(accountName, pending);
        if (error) *error = pending ? pending : VornikIDUnknownError();
        return false;
    };
    std::optional<BSValue> record;
    if (!__VornikIDDBCopyAccount(accountName, &record, &pending) || !record || !record->isDictionary()) return fail();
    // Without a token no request is open, which is not a failure.
    if (!record->contains(kVornikIDAccountCertificateTokenKey)) return true;
    const BSDate now = BSDate::now();
    if (!force) {
        // A poll before its date is refused unless forced. With the next fetch in one hour the
        // call is refused; with a date ten days away the horizon of seven days is exceeded and the
        // fetch goes ahead.
        if (auto next = VornikIDRecordDate(*record, kVornikIDAccountCertificateNextCertificateFetchDateKey);
            next && now < *next && *next <= now + kPollTooEarlyHorizon) {
            pending = BSError::make(YBIdentityErrorDomain, 99,
                BSValue::dictionary({{kVornikIDAccountCertificateNextCertificateFetchDateKey, BSValue(*next)}}));
            // Returns directly and not through fail, because no server was contacted and
            // handleServerError has nothing to handle. The error carries the date from which the
            // caller may try again.
            if (error) *error = pending;
            return false;
        }
    }
    auto token = VornikIDRecordString(*record, kVornikIDAccountCertificateTokenKey);
    if (!token) return true;
    std::optional<std::string> encDsId = VornikIDRecordString(*record, kVornikIDAccountDSIDKey);
    std::optional<std::string> sessionDSID;
    auto session = __VornikIDSessionDoCreateSession(accountName, std::nullopt, options, &sessionDSID, nullptr, nullptr);
    if (!session) {
        // The token stays valid when no session can be opened, so only the schedule moves. With
        // nothing stored, the next try is in 10 seconds and 15 is saved for the one after; growth
        // is capped by a random value between one and two days.
        const double interval
            = VornikIDRecordNumber(*record, kVornikIDAccountCertificateNextCertificateFetchNextDeltaKey)
                  .value_or(kNoSessionPoll);
        __VornikIDDBSetAccountValues(accountName,
            BSValue::dictionary({{kVornikIDAccountCertificateNextCertificateFetchDateKey, BSValue(now + interval)},
                {kVornikIDAccountCertificateNextCertificateFetchNextDeltaKey,
                    BSValue(std::min(interval * kPollGrowth, randomDoubleInRange(kPollRandomLow, kPollRandomHigh)))}}),
            true);
        return true;
    }
    // The id given by the session is fresher than the one on the record and replaces it for the
    // calls below.
    if (sessionDSID) encDsId = sessionDSID;
    std::optional<BSValue> certificate;
    std::optional<BSValue> delay;
    bool success = false;
    if (!__VornikIDSessionDoFetchCSRResult(session, encDsId, token, options, &certificate, &delay, &pending)) {
        VORNIKID_LOG(5,
            "Failed while fetching result for certificate token "
                << maskedToken(token) << ", error=" << printValue(pending) << " so discarding it.");
        // Telling the server is a courtesy: the token is dropped here either way.
        (void)__VornikIDSessionDoCompleteCertificate(session, encDsId, token, options, nullptr);
        // The server forgets the token; so does the account, and the next check starts afresh.
        __VornikIDDBSetAccountValues(accountName,
            BSValue::dictionary({{kVornikIDAccountCertificateTokenKey, BSValue()},
                {kVornikIDAccountCertificateTokenExpirationKey, BSValue()},
                {kVornikIDAccountCertificateNextCertificateFetchDateKey, BSValue()},
                {kVornikIDAccountCertificateNextCertificateFetchNextDeltaKey, BSValue()}}),
            true);
        // With the token gone this key can no longer be matched to a certificate, so it is removed
        // along with its reference.
        if (auto key = record->get(kVornikIDCertificatePrivateKeyPersistentReferenceKey); key.isData()) {
            removeKeyFromKeychainGivenPersistentRef(accountName, key.requireData());
            __VornikIDDBSetAccountValue(
                accountName, kVornikIDCertificatePrivateKeyPersistentReferenceKey, BSValue(), false);
        }
    } else if (!updateAccountWithCertificateResult(accountName, encDsId, certificate, delay, &pending)) {
    } else if (certificate
        && certificate->get(kVornikIDCertificateStatusKey).stringValue() == kVornikIDCertificateStatusSigninPending) {
        pending = BSError::make(YBIdentityErrorDomain, 99);
    } else {
        // Reached only for an issued certificate that has been handled successfully, since the
        // other statuses leave through the branches above. The server is told after local storage,
        // so it is not asked to close the request too soon. A failed notice does not undo the
        // success; it only leaves the cached account information in place.
        if (__VornikIDSessionDoCompleteCertificate(session, encDsId, token, options, nullptr))
            removeMyInfoCacheEntry(accountName);
        success = true;
    }
    releaseSession(session);
    return success || fail();
}
