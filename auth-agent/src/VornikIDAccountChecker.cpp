// The scheduled check of one account, certificate renewal and removal, forgetting accounts,
// the clean-up of unused certificates and the clean-up after server errors.

#include "NTNotify.h"
#include "RQXHelpers.h"
#include "VornikIDAccountOperations.h"
#include "VornikIDAuthd.h"
#include "VornikIDAuthenticationDB.h"
#include "VornikIDAuthenticationImpl.h"
#include "VornikIDAuthenticationKeys.h"
#include "VornikIDKeychainItems.h"
#include "VornikIDLogging.h"
#include "VornikIDPreferenceKeys.h"
#include "VornikIDRecordValues.h"
#include "VornikIDXMLServerCommunications.h"

#include <algorithm>
#include <set>

namespace {

constexpr double kValidationRecordFirstInterval = 180;
constexpr double kValidationRecordGrowth = 1.5;
constexpr double kValidationRecordFloor = 180;
// The cap is drawn anew between these two bounds at each failed fetch, so accounts that have
// reached it do not share one retry rhythm.
constexpr double kValidationRecordCeilingLow = 86400;
constexpr double kValidationRecordCeilingHigh = 172800;
constexpr double kCertificateRenewalInterval = 86400;
constexpr double kCSRSpacing = 86400;
constexpr double kCSRSpacingMaximum = 1209600;
constexpr double kPendingCertificateDistrustHorizon = 86400;
constexpr const char* kValidationRecordRenewalAttemptIntervalKey
    = "VornikIDMetaInfoValidationRecordRenewalAttemptInterval";
constexpr const char* kForceValidationRecordFetchKey = "ForceValidationRecordFetch";
constexpr const char* kRemoveCertificateFromKeychainKey = "RemoveCertificateFromKeychain";

// Forces a fetch, then judges by the stored account record, not by the fetch result alone, whether
// it worked. Success clears the retry interval; a failure sets the next check date and stores a
// longer interval for the failure after it.
void fetchValidationRecord(
    const std::string& accountName, const BSValue& account, const std::optional<BSValue>& options)
{
    VORNIKID_LOG(5, "Fetching VornikIDValidationRecord for vornikid " << copyMaskedAccountName(accountName));
    const BSDate now = BSDate::now();
    // Read from the record the caller copied before the fetch, so whatever the fetch itself writes
    // under this key does not change the growth below.
    auto stored = VornikIDRecordNumber(account, VornikIDAccountValidationRecordNextCheckIntervalKey);
    std::optional<BSValue> fetchOptions = createMergedDictionary(options,
        createDictionaryFromPairs({{kForceValidationRecordFetchKey, BSValue(true)},
            {VornikIDAccountValidationRecordNextCheckIntervalKey,
                stored ? std::optional<BSValue>(BSValue(*stored)) : std::nullopt}}),
        true);
    const bool fetched = VornikIDDoGetMyInfo(accountName, fetchOptions, nullptr, nullptr);
    // Done when the fetch left a verified record that is current.
    std::optional<BSValue> current;
    // A failed read leaves `current` empty, which the check below takes as not done.
    (void)__VornikIDDBCopyAccount(accountName, &current, nullptr);
    if (fetched && current && current->isDictionary()
        && VornikIDRecordString(*current, VornikIDAccountValidationRecordIdentifierKey)) {
        // A missing next check date, or one not later than the start of this attempt, sends the
        // account to the retry path below.
        if (auto next = VornikIDRecordDate(*current, VornikIDAccountValidationRecordNextCheckDateKey);
            next && now < *next) {
            // The empty value drops the grown interval, so that a later run of failures starts
            // again from the first one.
            __VornikIDDBSetAccountValue(
                accountName, VornikIDAccountValidationRecordNextCheckIntervalKey, BSValue(), true);
            return;
        }
    }
    // A zero or negative stored interval is passed over like a missing one, since it would make
    // the next check due at once.
    double interval = stored && *stored > 0
        ? *stored
        : VornikIDMetaInfoInterval(
            std::nullopt, std::nullopt, kValidationRecordRenewalAttemptIntervalKey, kValidationRecordFirstInterval);
    const double ceiling = randomDoubleInRange(kValidationRecordCeilingLow, kValidationRecordCeilingHigh);
    // With nothing stored and the default of 180, the next check is due at now + 180 and 270 is
    // stored; the next failure waits 270 and stores 405. A stored 100 grows to 150 and is raised
    // to 180. The cap comes last and lies above the floor, so both limits hold.
    const double next = std::min(std::max(interval * kValidationRecordGrowth, kValidationRecordFloor), ceiling);
    __VornikIDDBSetAccountValues(accountName,
        BSValue::dictionary({{VornikIDAccountValidationRecordNextCheckDateKey, BSValue(now + interval)},
            {VornikIDAccountValidationRecordNextCheckIntervalKey, BSValue(next)}}),
        true);
}

} // namespace

BSErrorRef VornikIDUnknownError() { return BSError::make(YBIdentityErrorDomain, kYBIdentityVornikIDUnknownError); }

void VornikIDPostAccountAddedOrRemoved() { NTNotifyPost(kVornikIDAccountAddedOrRemovedNotification); }

void VornikIDPostAccountChanged() { NTNotifyPost(kVornikIDAccountChangeNotification); }

// Acts only on identity errors that make the stored password useless: a rejected password, a
// disabled logon, or a server that no longer supports this client. Any other error, and a null
// one, changes nothing.
void handleServerError(const std::optional<std::string>& accountName, const BSErrorRef& error)
{
    if (!error || error->domain() != YBIdentityErrorDomain) return;
    switch (error->code()) {
    case kYBIdentityVornikIDInvalidAccountOrPasswordErr:
    case kYBIdentityVornikIDAccountLogonDisabledErr:
        VORNIKID_LOG(5,
            "VornikIDAuth: The password for account " << copyMaskedAccountName(accountName)
                                                      << " is incorrect or the account has been disabled, so removing "
                                                         "this password from the system and disabling the account.");
        __VornikIDDBRemoveAccountPassword(accountName);
        break;
    case kYBIdentityVornikIDServerNoLongerSupportedErr:
        VORNIKID_LOG(4,
            "VornikIDAuth: The server has reported that it no longer supports this client, so removing the password "
            "from the system and disabling the account "
                << copyMaskedAccountName(accountName));
        __VornikIDDBRemoveAccountPassword(accountName);
        break;
    default: break;
    }
}

// The flags govern only the keychain items. The database record of the directory id is removed in
// any case, even when it could not be read.
void VornikIDRemoveCertificateAndKeychainItems(const std::optional<std::string>& accountName,
    const std::string& encDsId, bool removeCertificate, bool removePrivateKey)
{
    std::optional<BSValue> certificate;
    // The record holds the persistent references, so it must be read before it is removed;
    // afterwards the keychain items could no longer be found from here.
    if (__VornikIDDBCopyCertificates(encDsId, &certificate, nullptr) && certificate && certificate->isDictionary()) {
        auto certificateReference = certificate->get(kVornikIDCertificateCertificatePersistentReferenceKey);
        if (removeCertificate && certificateReference.isData())
            removeCertificateFromKeychainGivenPersistentRef(accountName, certificateReference.requireData());
        auto keyReference = certificate->get(kVornikIDCertificatePrivateKeyPersistentReferenceKey);
        if (removePrivateKey && keyReference.isData())
            removeKeyFromKeychainGivenPersistentRef(accountName, keyReference.requireData());
    }
    __VornikIDDBRemoveCertificate(encDsId);
}

// Asks VornikIDCheckAccount for the state of the account and carries out the repair that belongs
// to it. One status is handled per call, so an account with several things to mend needs several
// checks.
void fetchValidationRecordForAccount(const std::string& accountName, const std::optional<BSValue>& options)
{
    getLogHandle().log("Scheduled account check '%{private}@'", accountName);
    std::optional<BSValue> account;
    if (!__VornikIDDBCopyAccount(accountName, &account, nullptr) || !account || !account->isDictionary()) return;
    // Without an entry the throttle answers its own now, taken before ours.
    const BSDate throttle = copyThrottleNextTime(accountName);
    const BSDate now = BSDate::now();
    if (now < throttle) {
        getLogHandle().log(
            "Skipping scheduled account check for '%{private}@': not before %@", accountName, throttle.description());
        return;
    }
    // Cleared only after the throttle has let the check through, so a skipped account keeps its
    // mark for a later one.
    __VornikIDDBSetAccountValue(accountName, kVornikIDDirtyKey, BSValue(), false);
    auto encDsId = VornikIDRecordString(*account, kVornikIDAccountDSIDKey);

    switch (VornikIDCheckAccount(accountName, options)) {
    case kVornikIDAccountStatusNoEncodedDSID: {
        // An add the server did not answer, or made without a password check, completes here:
        // once the server knows the account, the others go, as after an accepted add.
        if (!VornikIDFetchAccountDSID(accountName, options, nullptr)) break;
        // Read again because `account` was copied before the fetch and cannot hold the id just
        // learned. Without an id, the other accounts are left alone.
        const auto learned = __VornikIDDBCopyAccountValue(accountName, kVornikIDAccountDSIDKey);
        if (learned && learned->isString()) VornikIDForgetOtherVornikIDs(accountName);
        break;
    }
    case kVornikIDAccountStatusPasswordInaccessibleInKeychain:
        __VornikIDDBSetAccountValue(accountName, kVornikIDAccountHashedPasswordKeychainReferenceKey, BSValue(), true);
        break;
    case kVornikIDAccountStatusPasswordInvalid:
        if (account->contains(kVornikIDAccountHashedPasswordKeychainReferenceKey)
            || account->contains(kVornikIDAccountHashedPasswordKey))
            __VornikIDDBRemoveAccountPassword(accountName);
        // Once the id is gone, a later clean-up no longer counts the certificate as in use by this
        // account.
        __VornikIDDBSetAccountValue(accountName, kVornikIDAccountDSIDKey, BSValue(), true);
        break;
    case kVornikIDAccountStatusNoCertificate:
    case kVornikIDAccountStatusCertificateShouldBeRenewed:
    case kVornikIDAccountStatusCertificateMustBeRenewed:
        // A certificate still held stays in place while a new one is requested, unlike in the two
        // cases below, which remove it first.
        renewCertificateForAccount(accountName, encDsId, options, false);
        break;
    case kVornikIDAccountStatusCertificateRevoked:
    case kVornikIDAccountStatusCertificateExpired:
        renewCertificateForAccount(accountName, encDsId, options, true);
        break;
    case kVornikIDAccountStatusCertificateOK:
        __VornikIDDBSetCertificateValue(
            encDsId, kVornikIDCertificateLastSuccessfulValidationDateKey, BSValue(now), false);
        __VornikIDDBSetCertificateValue(encDsId, kVornikIDDirtyKey, BSValue(false), false);
        break;
    case kVornikIDAccountStatusValidationRecordNeedsToBeUpdated:
        fetchValidationRecord(accountName, *account, options);
        break;
    case kVornikIDAccountStatusCertificatePending: {
        // Fetches when there is no date, when it has passed, or when it is too far ahead to be
        // believed. With now at 1000000, a date of 1050000 waits, while 1090000 lies beyond
        // 1086400 and is fetched at once.
        auto fetchDate = VornikIDRecordDate(*account, kVornikIDAccountCertificateNextCertificateFetchDateKey);
        // Best effort: a fetch that fails now is tried again at a later check.
        if (!fetchDate || *fetchDate < now || *fetchDate > now + kPendingCertificateDistrustHorizon)
            (void)__VornikIDDoFetchCertificateForVornikID(accountName, true, options, nullptr);
        break;
    }
    default: break;
    }
}

// Deals with the old certificate, then requests a new one unless the last request is too recent.
// Returns false when held back, otherwise the result of the request.
bool renewCertificateForAccount(const std::string& accountName, const std::optional<std::string>& encDsId,
    const std::optional<BSValue>& options, bool remove)
{
    const BSDate now = BSDate::now();
    // Both branches run before the spacing test, so an expired or revoked certificate is gone even
    // when the new request has to wait.
    if (remove) {
        VORNIKID_LOG(5,
            "Removing certificate for Vornik ID " << copyMaskedAccountName(accountName)
                                                  << " dsID=" << encDsId.value_or("")
                                                  << " because it has expired or been revoked.");
        // The record goes with the keychain certificate and key it names.
        if (encDsId) VornikIDRemoveCertificateAndKeychainItems(accountName, *encDsId, true, true);
    } else {
        const double interval = VornikIDMetaInfoInterval(
            std::nullopt, std::nullopt, kVornikIDMetaInfoCertificateRenewalIntervalKey, kCertificateRenewalInterval);
        __VornikIDDBSetCertificateValue(
            encDsId, kVornikIDCertificateNextRenewalAttemptDateKey, BSValue(now + interval), false);
    }
    std::optional<BSValue> account;
    if (__VornikIDDBCopyAccount(accountName, &account, nullptr) && account && account->isDictionary()) {
        if (auto generated = VornikIDRecordDate(*account, kVornikIDAccountCSRGenerationDateKey)) {
            // The spacing is kept within 0 and 1209600: a missing value gives 86400, -5 gives 0,
            // and 2000000 gives 1209600. A request generated at 500000 with no spacing stored
            // holds back the next one until 586400.
            const double spacing = std::clamp(
                VornikIDRecordNumber(*account, kVornikIDAccountCSRGenerationIntervalKey).value_or(kCSRSpacing), 0.0,
                kCSRSpacingMaximum);
            if (now < *generated + spacing) return false;
        }
    }
    return __VornikIDDoCreateCertificateRequestForVornikID(accountName, options, nullptr, nullptr);
}

// The first pass gathers the directory ids that accounts name; the second removes certificates
// whose id is not among them or whose record is unreadable, invalid or incomplete. Certificate and
// private key both leave the keychain, whatever options the caller was given.
void __VornikIDCleanupAccountsAndCertificates()
{
    const BSDate now = BSDate::now();
    std::set<std::string> inUse;
    std::optional<BSValue> names;
    if (__VornikIDDBCopyVornikIDs(&names, nullptr) && names && names->isArray()) {
        for (const BSValue& name : names->requireArray()) {
            if (!name.isString()) continue;
            std::optional<BSValue> account;
            if (!__VornikIDDBCopyAccount(name.requireString(), &account, nullptr) || !account
                || !account->isDictionary())
                continue;
            if (auto encDsId = VornikIDRecordString(*account, kVornikIDAccountDSIDKey)) inUse.insert(*encDsId);
            if (auto earliest = VornikIDRecordDate(*account, kVornikIDAccountEarliestAllowedConnectionDateKey);
                earliest && *earliest < now)
                __VornikIDDBSetAccountValue(
                    name.requireString(), kVornikIDAccountEarliestAllowedConnectionDateKey, BSValue(), false);
        }
    }
    std::optional<BSValue> dsids;
    if (!__VornikIDDBCopyCertificateDSIDs(&dsids, nullptr) || !dsids || !dsids->isArray()) return;
    for (const BSValue& dsid : dsids->requireArray()) {
        if (!dsid.isString()) continue;
        const std::string& encDsId = dsid.requireString();
        std::optional<BSValue> certificate;
        const bool copied = __VornikIDDBCopyCertificates(encDsId, &certificate, nullptr) && certificate
            && certificate->isDictionary();
        // The test of `copied` must stand before those that follow, because they dereference
        // `certificate`, which may be empty after a failed read.
        const bool unused = !inUse.contains(encDsId) || !copied
            || certificate->get(kVornikIDCertificateStatusKey).stringValue() == kVornikIDCertificateStatusInvalid
            || !certificate->contains(kVornikIDCertificateCertificatePersistentReferenceKey)
            || !certificate->contains(kVornikIDCertificatePrivateKeyPersistentReferenceKey);
        if (!unused) continue;
        std::optional<std::string> accountName;
        // The certificate goes whether or not an account still names its directory id.
        (void)__VornikIDDBCopyVornikIDForDSID(encDsId, &accountName, nullptr);
        VORNIKID_LOG(5,
            "Removing certificate and private key  from keychain, and certificate from db, for account "
                << copyMaskedAccountName(accountName) << " / dsID=" << encDsId);
        VornikIDRemoveCertificateAndKeychainItems(accountName, encDsId, true, true);
    }
}

void VornikIDForgetOtherVornikIDs(const std::string& keptAccountName)
{
    std::optional<BSValue> names;
    if (!__VornikIDDBCopyVornikIDs(&names, nullptr) || !names || !names->isArray()) return;
    // Compared in ASCII lower case, so a stored "Demo" is kept when the caller passes "demo". An
    // exact comparison would forget the very account that should stay.
    const std::string kept = VornikIDLowercaseASCII(keptAccountName);
    for (const BSValue& name : names->requireArray()) {
        if (!name.isString() || VornikIDLowercaseASCII(name.requireString()) == kept) continue;
        // Best effort: an account that cannot be forgotten now is tried again at the next check.
        (void)__VornikIDForgetVornikID(name.requireString(),
            BSValue::dictionary({{kVornikIDOptionRemovePrivateKeyFromKeychainKey, true}}), nullptr);
    }
}

// Fails only when no name is given or the account record cannot be read. The removals after that
// are best effort and do not change the result. Both removal flags default to true, and `error`
// may be null.
bool __VornikIDForgetVornikID(
    const std::optional<std::string>& accountName, const std::optional<BSValue>& options, BSErrorRef* error)
{
    const BSValue optionValues = options && options->isDictionary() ? *options : BSValue::dictionary();
    const bool removeCertificate = getBooleanValue(optionValues, kRemoveCertificateFromKeychainKey, true);
    const bool removePrivateKey = getBooleanValue(optionValues, kVornikIDOptionRemovePrivateKeyFromKeychainKey, true);
    auto fail = [&] {
        handleServerError(accountName, nullptr);
        if (error) *error = VornikIDUnknownError();
        return false;
    };
    if (!accountName) return fail();
    VORNIKID_LOG(5, "VornikIDAuth: Forgetting account " << copyMaskedAccountName(accountName) << ".");
    std::optional<BSValue> account;
    // Read before anything is removed, because the later steps take the directory id and the
    // keychain references from this copy.
    if (!__VornikIDDBCopyAccount(accountName, &account, nullptr) || !account || !account->isDictionary()) {
        VornikIDPostAccountChanged();
        return fail();
    }
    // Must run while the account is still in the database: its id then counts as in use, and a
    // complete certificate survives until the two flags are applied below. After the removal, this
    // clean-up would take certificate and private key whatever the options say.
    __VornikIDCleanupAccountsAndCertificates();
    // An account already gone is what this wants; the certificate clean-up below runs either way.
    (void)__VornikIDDBRemoveAccount(accountName, nullptr);
    if (auto encDsId = VornikIDRecordString(*account, kVornikIDAccountDSIDKey)) {
        std::optional<std::string> other;
        // Asked after the account has been removed, so a name found here belongs to another
        // account with the same directory id, which still needs the certificate.
        if (!__VornikIDDBCopyVornikIDForDSID(encDsId, &other, nullptr) || !other)
            VornikIDRemoveCertificateAndKeychainItems(accountName, *encDsId, removeCertificate, removePrivateKey);
    }
    // A request in flight may have left a pending key behind in the account record.
    if (auto pendingKey = account->get(kVornikIDCertificatePrivateKeyPersistentReferenceKey);
        pendingKey.isData() && removePrivateKey)
        removeKeyFromKeychainGivenPersistentRef(accountName, pendingKey.requireData());
    if (auto passwordReference = account->get(kVornikIDAccountHashedPasswordKeychainReferenceKey);
        passwordReference.isData())
        removePasswordFromKeychainGivenPersistentRef(passwordReference.requireData());
    // Nothing of the forgotten account stays usable in memory.
    removeQYTokenCacheEntry(accountName);
    removeMyInfoCacheEntry(accountName);
    resetThrottle(accountName);
    removeSessionsForVornikID(accountName);
    // Posted last, so a listener that looks up the accounts on hearing it finds the removal
    // finished.
    VornikIDPostAccountAddedOrRemoved();
    VornikIDPostAccountChanged();
    return true;
}
