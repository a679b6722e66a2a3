// Account status and next action time.

#include "KchCertificate.h"
#include "KchCertificateServices.h"
#include "KchKey.h"
#include "RQXHelpers.h"
#include "VornikIDAccountOperations.h"
#include "VornikIDAuthenticationDB.h"
#include "VornikIDAuthenticationImpl.h"
#include "VornikIDAuthenticationKeys.h"
#include "VornikIDKeychainItems.h"
#include "VornikIDLogging.h"
#include "VornikIDRecordValues.h"
#include "VornikIDValuePrinting.h"
#include "VornikIDXMLServerCommunications.h"

#include <cmath>

namespace {

// One hour. When a scheduled validation falls due, the date is moved on by this much before the
// attempt, so a failing server is not asked again at every check.
constexpr double kValidationRetry = 3600;
// Twelve hours during which a recent validation attempt is enough to assume that the certificate
// is still good.
constexpr double kAttemptGrace = 43200;
constexpr double kNoDSIDRetry = 300;
// One hundred years of 365 days: a client the server calls too old is in effect not scheduled
// again.
constexpr double kClientTooOldDelay = 3153600000;
constexpr double kDefaultSuggestedValidInterval = 2592000;
constexpr double kUsableFractionOfValidInterval = 0.75;
// Allows a validation record dated up to one day ahead of the local clock.
constexpr double kValidAsOfTolerance = 86400;
constexpr double kRenewalWindowFallback = 30;
constexpr double kDefaultValidationInterval = 1209600;
constexpr double kDefaultMissingCertificateCSRInterval = 3600;
constexpr int64_t kValidationRecordProtocolVersion = 101;

// Looks up a validation interval without request options, falling back to fourteen days. The
// status check and the scheduler share it, so both use the same default.
double lookUpValidationInterval(const std::optional<std::string>& accountName, const char* key)
{
    return VornikIDMetaInfoInterval(accountName, std::nullopt, key, kDefaultValidationInterval);
}

// Rule 15: whether the stored validation record must be fetched again.
bool validationRecordNeedsUpdate(const BSValue& account, const BSDate& now)
{
    // Servers below protocol version 101 are not asked for validation records, so nothing can be
    // out of date.
    if (getServerProtocolVersion() < kValidationRecordProtocolVersion) return false;
    // A stored next check date settles the matter alone, without a look at the data. The record is
    // due from that exact moment on.
    if (auto next = VornikIDRecordDate(account, VornikIDAccountValidationRecordNextCheckDateKey)) return !(now < *next);
    auto data = account.get(VornikIDAccountValidationRecordData);
    auto validAsOf = VornikIDRecordDate(account, VornikIDAccountValidationRecordValidAsOfKey);
    // With no data, empty data or no date to measure from, the record cannot be judged and has to
    // be fetched.
    if (!data.isData() || data.requireData().empty() || !validAsOf) return true;
    const double suggested = VornikIDRecordNumber(account, VornikIDAccountValidationRecordSuggestedValidIntervalKey)
                                 .value_or(kDefaultSuggestedValidInterval);
    // The record is used from one day before its date until three quarters of its suggested
    // interval have passed. With the default of 30 days, a record dated on day 0 is fetched again
    // after day 22.5, while some of its validity is still left.
    const bool within
        = *validAsOf - kValidAsOfTolerance <= now && now <= *validAsOf + kUsableFractionOfValidInterval * suggested;
    return !within;
}

// Turns a trust result into an account status. A denial and a fatal failure both count as revoked,
// and results not named here stay unknown. It writes to the log but changes no record, so storing
// the outcome is up to the caller.
int64_t mapTrustResult(KchTrustResultType result, const std::string& accountName,
    const std::optional<std::string>& encDsId, const BSValue& certificate)
{
    switch (result) {
    case kKchTrustResultProceed:
    case kKchTrustResultUnspecified: return kVornikIDAccountStatusCertificateOK;
    case kKchTrustResultDeny:
        VORNIKID_LOG(5,
            "Removing certificate, serial#="
                << certificate.get(kVornikIDCertificateSerialNumberKey).stringValue() << " for vornikID "
                << copyMaskedAccountName(accountName) << " dsID=" << encDsId.value_or("")
                << " because it is not present in the certificates the server has for us.");
        return kVornikIDAccountStatusCertificateRevoked;
    case kKchTrustResultFatalTrustFailure: return kVornikIDAccountStatusCertificateRevoked;
    case kKchTrustResultRecoverableTrustFailure:
        // Expired or not leading to the account service's authority: not a valid certificate.
    default: return kVornikIDAccountStatusUnknown;
    }
}

} // namespace

// Unlike the validation intervals, this lookup passes the caller's options along. The sign of the
// result is not fixed: the status check takes its absolute value.
double VornikIDPreExpirationInterval(
    const std::optional<std::string>& accountName, const std::optional<BSValue>& options)
{
    return VornikIDMetaInfoInterval(
        accountName, options, kVornikIDMetaInfoPreExpirationIntervalKey, kRenewalWindowFallback);
}

// Keeps the earlier of the stored date and candidate plus offset, and tells whether the stored
// date moved. With 100 stored, candidate 50 and offset 40 give 90 and true; offset 50 gives 100, a
// tie, and false. A missing candidate changes nothing, so callers can pass optional fields
// straight in.
bool updateEarliestDate(std::optional<BSDate>* earliest, const std::optional<BSDate>& candidate, double offset)
{
    if (!earliest || !candidate) return false;
    const BSDate date = *candidate + offset;
    if (!*earliest || date < **earliest) {
        *earliest = date;
        return true;
    }
    return false;
}

int64_t VornikIDCheckAccount(const std::optional<std::string>& accountName, const std::optional<BSValue>& options)
{
    return VornikIDCheckAccount(accountName, options, nullptr);
}

int64_t VornikIDCheckAccount(
    const std::optional<std::string>& accountName, const std::optional<BSValue>& options, BSErrorRef* error)
{
    getLogHandle().log("VornikIDCheckAccount: '%{private}@'", accountName.value_or(""));
    return checkAccountAndDetermineNextAction(accountName, options, error);
}

// Works from the account to the certificate and stops at the first state that needs attention:
// missing account, missing directory id, pending request, rejected password, then certificate
// validity, renewal and lastly the validation record. Server calls are made only if the options
// ask for network use, and most of the answer comes from stored records.
int64_t checkAccountAndDetermineNextAction(
    const std::optional<std::string>& accountName, const std::optional<BSValue>& options, BSErrorRef* error)
{
    getLogHandle().log("checkAccountAndDetermineNextAction: '%{private}@'", accountName.value_or(""));
    const BSValue sessionOptions = options && options->isDictionary() ? *options : BSValue::dictionary();
    // Network use is off unless asked for, so a plain status query stays local.
    bool network = getBooleanValue(sessionOptions, kVornikIDOptionCheckNetworkKey, false);
    int64_t status = kVornikIDAccountStatusUnknown;
    VornikIDSessionRef session;

    // Each return after this point goes through here, which releases a session opened on the way
    // and gives an unknown status its error. A plain return added below would leak the session.
    auto finish = [&](int64_t result) {
        if (session) releaseSession(session);
        if (result == kVornikIDAccountStatusUnknown && error)
            *error = BSError::make(YBIdentityErrorDomain, kYBIdentityVornikIDUnknownError);
        return result;
    };

    if (!accountName) return finish(kVornikIDAccountStatusUnknown);
    const BSDate now = BSDate::now();
    std::optional<BSValue> account;
    if (!__VornikIDDBCopyAccount(accountName, &account, nullptr) || !account || !account->isDictionary())
        return finish(kVornikIDAccountStatusNoCertificate);
    // While the server's earliest allowed connection date lies ahead, the check continues with
    // local data only and does not fail.
    if (auto earliest = VornikIDRecordDate(*account, kVornikIDAccountEarliestAllowedConnectionDateKey);
        earliest && now < *earliest)
        network = false;
    auto encDsId = VornikIDRecordString(*account, kVornikIDAccountDSIDKey);
    if (!encDsId) return finish(kVornikIDAccountStatusNoEncodedDSID);

    bool force = false;
    // The flag is cleared before the validation it asks for, so one request forces one check and
    // not a check on each call.
    if (account->get(kVornikIDAccountForceValidationKey).boolValue(false)) {
        __VornikIDDBSetAccountValue(accountName, kVornikIDAccountForceValidationKey, std::nullopt, false);
        force = true;
    } else if (auto next = VornikIDRecordDate(*account, kVornikIDAccountNextValidationDateKey);
               next && !(now < *next)) {
        // Moving the date first means that a validation that fails or is interrupted is tried
        // again in an hour.
        __VornikIDDBSetAccountValue(
            accountName, kVornikIDAccountNextValidationDateKey, BSValue(now + kValidationRetry), true);
        force = true;
    }

    // An open request outranks the state of an existing certificate. The test is for the presence
    // of the token, so the code that ends a request has to clear it.
    if (account->contains(kVornikIDAccountCertificateTokenKey)) return finish(kVornikIDAccountStatusCertificatePending);

    if (network) {
        // A validation is due when forced, when none is recorded, when the recorded one lies in
        // the future, as after a clock change, or when the interval has run out. With fourteen
        // days and a validation on day 0, it is due after day 14.
        auto validated = VornikIDRecordDate(*account, kVornikIDAccountLastValidationDateKey);
        const bool due = force || !validated || now < *validated
            || *validated + lookUpValidationInterval(std::nullopt, kVornikIDMetaInfoAccountValidationIntervalKey) < now;
        if (due) {
            if (!VornikIDRecordString(*account, kVornikIDAccountNameKey))
                return finish(kVornikIDAccountStatusPasswordInaccessibleInKeychain);
            BSErrorRef sessionError;
            std::optional<std::string> sessionDSID;
            session = __VornikIDSessionDoCreateSession(
                accountName, std::nullopt, sessionOptions, &sessionDSID, nullptr, &sessionError);
            // When the validation is due but not forced, opening the session is the whole test;
            // account information is fetched only when forced.
            if (session && force) {
                // The status below is read from the record, refreshed or not.
                (void)VornikIDDoGetMyInfo(
                    accountName, BSValue::dictionary({{kVornikIDAccountForceValidationKey, true}}), nullptr, nullptr);
            } else if (!session && sessionError && sessionError->domain() == YBIdentityErrorDomain
                && (sessionError->code() == kYBIdentityVornikIDInvalidAccountOrPasswordErr
                    || sessionError->code() == kYBIdentityVornikIDAccountLogonDisabledErr)) {
                // Only a rejected password or a disabled logon ends the check here. Other session
                // errors, such as a server out of reach, say nothing about the account, and the
                // local checks go on.
                return finish(kVornikIDAccountStatusPasswordInvalid);
            }
        }
    }

    std::optional<BSValue> certificate;
    if (!__VornikIDDBCopyCertificates(encDsId, &certificate, nullptr) || !certificate || !certificate->isDictionary())
        return finish(kVornikIDAccountStatusNoCertificate);

    auto expires = VornikIDRecordDate(*certificate, kVornikIDCertificateExpirationDateKey);
    // Unknown means undecided at this stage: the steps below try to settle it. A missing
    // expiration date does not count as expired.
    status = expires && *expires < now ? kVornikIDAccountStatusCertificateExpired : kVornikIDAccountStatusUnknown;
    // Revocation outranks expiry, so a record marked invalid is reported as revoked even when its
    // date has passed too.
    if (certificate->get(kVornikIDCertificateStatusKey).stringValue() == kVornikIDCertificateStatusInvalid)
        status = kVornikIDAccountStatusCertificateRevoked;
    // Set to false when a recent attempt lets the status stand without loading the certificate and
    // key. The keychain, trust and renewal steps are then skipped.
    bool certificateAtHand = true;
    // A dirty record or a forced validation must not take the shortcuts below and goes on to a
    // full evaluation.
    if (status == kVornikIDAccountStatusUnknown && !certificate->get(kVornikIDDirtyKey).boolValue(false)
        && !getBooleanValue(sessionOptions, kVornikIDAccountForceValidationKey, false)) {
        auto lastSuccess = VornikIDRecordDate(*certificate, kVornikIDCertificateLastSuccessfulValidationDateKey);
        if (lastSuccess && !(now < *lastSuccess)) {
            // Inside the validation interval the trust evaluation is spared, but the keychain
            // items are still looked up further down, so a deleted key is noticed.
            if (now < *lastSuccess
                    + lookUpValidationInterval(std::nullopt, kVornikIDMetaInfoCertificateValidationIntervalKey)) {
                status = kVornikIDAccountStatusCertificateAssumedOK;
            } else if (auto attempt = VornikIDRecordDate(*certificate, kVornikIDCertificateLastValidationAttemptKey);
                       attempt && !(*attempt + kAttemptGrace < now)) {
                // The last success is too old, but an evaluation was tried within twelve hours.
                // After an attempt at 10:00, checks until 22:00 assume the certificate is good and
                // do not repeat the work.
                status = kVornikIDAccountStatusCertificateAssumedOK;
                certificateAtHand = false;
            }
        }
    }

    auto serial = VornikIDRecordString(*certificate, kVornikIDCertificateSerialNumberKey);
    // Asks the server about this serial number, but only if the shortcuts left the status open and
    // the network may be used. The session from the account validation is reused when there is
    // one.
    if (status == kVornikIDAccountStatusUnknown && serial && network && certificateAtHand
        && VornikIDRecordString(*account, kVornikIDAccountNameKey)) {
        if (!session)
            session = __VornikIDSessionDoCreateSession(accountName, std::nullopt, options, nullptr, nullptr, nullptr);
        if (session) {
            auto parameters = BSValue::dictionary({{kVornikIDCertificateSerialNumberKey, *serial}});
            if (auto identifier = VornikIDRecordString(*account, VornikIDAccountValidationRecordIdentifierKey))
                parameters.set(VornikIDAccountValidationRecordIdentifierKey, *identifier);
            std::optional<BSValue> info;
            if (_VornikIDSessionDoGetMyInfo(session, encDsId, parameters, options, &info, nullptr))
                updateAccountWithGetMyInfoResult(accountName, info);
        }
    }

    if (certificateAtHand
        && (status == kVornikIDAccountStatusUnknown || status == kVornikIDAccountStatusCertificateAssumedOK)) {
        std::shared_ptr<const KchCertificate> certificateItem;
        auto certificateReference = certificate->get(kVornikIDCertificateCertificatePersistentReferenceKey);
        // A missing certificate sets the status but does not return, so the private key is looked
        // up as well and both problems reach the log. The final status is the same either way.
        if (!certificateReference.isData()) {
            VORNIKID_LOG(5,
                "Failed trying to get certificate from keychain for vornikID " << copyMaskedAccountName(accountName)
                                                                               << " because certRef=NULL");
            status = kVornikIDAccountStatusNoCertificate;
        } else if (!copyCertificateFromKeychainGivenPersistentRef(
                       certificateReference.requireData(), &certificateItem)) {
            VORNIKID_LOG(5,
                "Failed trying to get certificate from keychain from persistent reference for vornikID "
                    << copyMaskedAccountName(accountName) << " certRef=" << printValue(certificateReference));
            status = kVornikIDAccountStatusNoCertificate;
        }
        std::shared_ptr<const KchKey> key;
        auto keyReference = certificate->get(kVornikIDCertificatePrivateKeyPersistentReferenceKey);
        // A certificate is of no use without its private key, so a missing key is reported as a
        // missing certificate.
        if (!keyReference.isData()) {
            VORNIKID_LOG(5,
                "Failed trying to get private key from keychain from persistent reference for vornikID "
                    << copyMaskedAccountName(accountName) << " privateKeyRef=NULL");
            return finish(kVornikIDAccountStatusNoCertificate);
        }
        if (!copyKeyFromKeychainGivenPersistentRef(keyReference.requireData(), &key)) {
            VORNIKID_LOG(5,
                "Failed trying to get private key from keychain from persistent reference for vornikID "
                    << copyMaskedAccountName(accountName) << " certRef=" << printValue(keyReference));
            return finish(kVornikIDAccountStatusNoCertificate);
        }
        // A status still unknown here means that both items were found in the keychain. Without
        // the network that is accepted as good enough, and no validation date is written.
        if (status == kVornikIDAccountStatusUnknown && !network) {
            status = kVornikIDAccountStatusCertificateAssumedOK;
        } else if (status == kVornikIDAccountStatusUnknown) {
            std::vector<std::shared_ptr<const KchCertificate>> chain{certificateItem};
            auto intermediateReference
                = certificate->get(kVornikIDCertificateIntermediateCertificatePersistentReferenceKey);
            std::shared_ptr<const KchCertificate> intermediate;
            // The intermediate is appended after the leaf if it can be loaded. If not, the
            // evaluation runs on the leaf alone, as it does when a certificate is first issued.
            if (intermediateReference.isData()
                && copyCertificateFromKeychainGivenPersistentRef(intermediateReference.requireData(), &intermediate))
                chain.push_back(intermediate);
            auto trust = certificateItem ? KchTrust::create(chain, VornikIDCopyAccountServicePolicy()) : nullptr;
            KchTrustResultType result = kKchTrustResultInvalid;
            // An evaluation that could not be carried out returns before the attempt date is
            // written, so the twelve hours of grace do not start and the next check tries again.
            if (!trust || !trust->evaluate(&result)) return finish(kVornikIDAccountStatusUnknown);
            status = mapTrustResult(result, *accountName, encDsId, *certificate);
            // The attempt is recorded for each result, but the success date only for a good one.
            // That date starts the interval in which later checks assume the certificate is good.
            __VornikIDDBSetCertificateValue(encDsId, kVornikIDCertificateLastValidationAttemptKey, BSValue(now), false);
            if (status == kVornikIDAccountStatusCertificateOK)
                __VornikIDDBSetCertificateValue(
                    encDsId, kVornikIDCertificateLastSuccessfulValidationDateKey, BSValue(now), false);
        }
    }

    const bool good
        = status == kVornikIDAccountStatusCertificateOK || status == kVornikIDAccountStatusCertificateAssumedOK;
    if (good && certificateAtHand && certificate->contains(kVornikIDCertificateNextRenewalAttemptDateKey)) {
        auto nextRenewal = VornikIDRecordDate(*certificate, kVornikIDCertificateNextRenewalAttemptDateKey);
        // A planned renewal date in the past is enough by itself, however long the certificate
        // still runs.
        if (nextRenewal && *nextRenewal < now) return finish(kVornikIDAccountStatusCertificateShouldBeRenewed);
        // Inside the renewal window: the certificate expires within the pre-expiration interval.
        const double window = std::fabs(VornikIDPreExpirationInterval(accountName, sessionOptions));
        // With a window of 7 days, a certificate expiring in 5 days is due for renewal and one
        // expiring in 10 is not. A missing expiration date counts as due, because the remaining
        // time cannot be known.
        if (!expires || !(now + window < *expires)) status = kVornikIDAccountStatusCertificateShouldBeRenewed;
    }
    // Tests the status anew and not through good, since the renewal step may have changed it.
    // Renewal therefore takes precedence over an outdated validation record.
    if (status == kVornikIDAccountStatusCertificateOK || status == kVornikIDAccountStatusCertificateAssumedOK) {
        if (validationRecordNeedsUpdate(*account, now)) status = kVornikIDAccountStatusValidationRecordNeedsToBeUpdated;
    }
    return finish(status);
}

// Computes when the account next needs work, as the earliest of several stored dates, subject to
// connection limits and the throttle. It returns whether the account was found, and writes an
// empty date if it was not or if nothing is scheduled. Only local records are read.
bool copyNextActionTime(const std::optional<std::string>& accountName, std::optional<BSDate>* date)
{
    std::optional<BSDate> result;
    const char* reason = "";
    std::optional<BSValue> account;
    const bool found = __VornikIDDBCopyAccount(accountName, &account, nullptr) && account && account->isDictionary();
    const BSDate now = BSDate::now();
    if (found) {
        const BSValue& record = *account;
        if (record.get(kVornikIDDirtyKey).boolValue(false)) result = now;
        auto encDsId = VornikIDRecordString(record, kVornikIDAccountDSIDKey);
        // Without a directory id little else can be done, so another connection is planned five
        // minutes after the last attempt, or at once if there was none.
        if (!encDsId) {
            if (auto attempt = VornikIDRecordDate(record, kVornikIDAccountLastConnectAttemptKey))
                updateEarliestDate(&result, attempt, kNoDSIDRetry);
            else
                result = now;
        }
        bool network = true;
        if (auto earliest = VornikIDRecordDate(record, kVornikIDAccountEarliestAllowedConnectionDateKey);
            earliest && now < *earliest) {
            // Assigned and not merged: the server's limit replaces even an earlier date, such as
            // the one a dirty record asks for. Otherwise the caller would wake only to find that
            // it may not connect.
            result = *earliest;
            network = false;
        } else if (record.get(kVornikIDAccountClientTooOldKey).boolValue(false)) {
            result = now + kClientTooOldDelay;
            network = false;
        } else if (record.get(kVornikIDAccountForceValidationKey).boolValue(false)) {
            result = now;
        } else {
            // An explicit date wins over the periodic one. If the account has neither a next nor a
            // last validation date, this step adds nothing.
            if (auto next = VornikIDRecordDate(record, kVornikIDAccountNextValidationDateKey))
                updateEarliestDate(&result, next, 0);
            else
                updateEarliestDate(&result, VornikIDRecordDate(record, kVornikIDAccountLastValidationDateKey),
                    lookUpValidationInterval(std::nullopt, kVornikIDMetaInfoAccountValidationIntervalKey));
            // The same version limit as in validationRecordNeedsUpdate. An account with neither a
            // next check date nor a record identifier has not fetched a record yet and is due now.
            if (getServerProtocolVersion() >= kValidationRecordProtocolVersion) {
                if (auto nextCheck = VornikIDRecordDate(record, VornikIDAccountValidationRecordNextCheckDateKey))
                    updateEarliestDate(&result, nextCheck, 0);
                else if (!VornikIDRecordString(record, VornikIDAccountValidationRecordIdentifierKey))
                    updateEarliestDate(&result, now, 0);
            }
        }
        std::optional<BSValue> certificate;
        if (encDsId && __VornikIDDBCopyCertificates(encDsId, &certificate, nullptr) && certificate
            && certificate->isDictionary()) {
            // Expiry changes the status without any server contact, so it counts even when the
            // network is off. Renewal and periodic validation need the server and are added only
            // when it may be reached.
            updateEarliestDate(&result, VornikIDRecordDate(*certificate, kVornikIDCertificateExpirationDateKey), 0);
            reason = "not certificate periodic";
            if (network) {
                updateEarliestDate(
                    &result, VornikIDRecordDate(*certificate, kVornikIDCertificateNextRenewalAttemptDateKey), 0);
                // The reason is replaced only if this date turned out to be the earliest, so the
                // log names what really set the time.
                if (updateEarliestDate(&result,
                        VornikIDRecordDate(*certificate, kVornikIDCertificateLastSuccessfulValidationDateKey),
                        lookUpValidationInterval(accountName, kVornikIDMetaInfoCertificateValidationIntervalKey)))
                    reason = "because the periodic certificate validation needs to occur";
            }
        } else if (!encDsId) {
            // Certificates come after the directory id.
            reason = "no directory id";
        } else if (!network) {
            reason = "not allow check network";
        } else if (auto fetch = VornikIDRecordDate(record, kVornikIDAccountCertificateNextCertificateFetchDateKey)) {
            // With an open request, polling for its result takes the place of making a new one, so
            // the generation date is not looked at.
            reason = updateEarliestDate(&result, fetch, 0) ? "because that is the next certificate fetch attempt time"
                                                           : "not certificate fetch";
        } else if (auto generated = VornikIDRecordDate(record, kVornikIDAccountCSRGenerationDateKey)) {
            if (now < *generated) {
                result = now;
                reason = "because the account does not have a certificate nor an uploaded csr, and the "
                         "lastCSRGeneration date is in the future";
            } else {
                // A request attempted at 10:00 with no stored interval is repeated at 11:00,
                // unless something else is due earlier.
                const double interval = VornikIDRecordNumber(record, kVornikIDAccountCSRGenerationIntervalKey)
                                            .value_or(kDefaultMissingCertificateCSRInterval);
                reason = updateEarliestDate(&result, generated, interval)
                    ? "because the account does not have a certificate nor an uploaded csr, but has a "
                      "lastCSRGeneration date"
                    : "not missing certificate";
            }
        } else {
            // No certificate, no open request and no earlier attempt: there is nothing to wait
            // for.
            result = now;
            reason = "because the account does not have a certificate nor an uploaded csr";
        }

        // The throttle is a lower bound applied last, so it also holds back actions due now. A
        // result of 12:00 with a throttle of 12:10 becomes 12:10, while a throttle of 11:50 leaves
        // it alone. An empty result is compared as now and stays empty unless the throttle lies
        // ahead.
        BSDate throttle = copyThrottleNextTime(accountName);
        const BSDate compared = result.value_or(now);
        if (compared < throttle) {
            getLogHandle().log(
                "Throttle next action time for '%{private}@': %{public}@ -> %{public}@ (by %{public}f seconds)",
                accountName.value_or(""), compared.description(), throttle.description(), throttle - compared);
            result = throttle;
        } else {
            getLogHandle().debug("Not throttling for '%{private}@': %{public}@ >= %{public}@", accountName.value_or(""),
                compared.description(), throttle.description());
        }
    }
    getLogHandle().log("Next action time for '%{private}@': %{public}@ (%{public}s)", accountName.value_or(""),
        result ? result->description() : std::string("none"), reason);
    if (date) *date = result;
    return found;
}
