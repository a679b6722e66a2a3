// Adding accounts, account information and the validation record, finding people,
// breadcrumbs, password checks and certificate information.

#include "BSClock.h"
#include "KchCertificate.h"
#include "KchCertificateServices.h"
#include "RBVornikIDAuthenticationController.h"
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

#include <cstdio>
#include <ctime>
#include <mutex>

namespace {

// These keys are looked up in the caller's options with a default given at each lookup. The
// default is false except for CreateCSRAsynchronously, which counts as true when absent.
// DoNotUseCachedSession is not read here but set, for password checks.
constexpr const char* kForceCertificateCreationKey = "ForceCertificateCreation";
constexpr const char* kDoNotCheckPasswordKey = "DoNotCheckPassword";
constexpr const char* kDoNotCreateCSRKey = "DoNotCreateCSR";
constexpr const char* kCreateCSRAsynchronouslyKey = "CreateCSRAsynchronously";
constexpr const char* kDoNotFetchAuthenticationRecordKey = "VornikIDOptionsDoNotFetchVornikIDAuthenticationRecord";
constexpr const char* kForceValidationRecordFetchKey = "ForceValidationRecordFetch";
constexpr const char* kValidateCertificateSerialNumberKey = "ValidateCertificateSerialNumber";
constexpr const char* kSkipValidationKey = "SkipValidation";
constexpr const char* kDeferValidationKey = "DeferValidation";
constexpr const char* kDoNotUseCachedSessionKey = "DoNotUseCachedSession";
// From here on the keys name fields of a certificate record or of the dictionaries handed back to
// callers, not options.
constexpr const char* kCertificatePEMKey = "CertificatePEM";
constexpr const char* kCertificateDateKey = "Date";
constexpr const char* kCertificateExpirationKey = "CertificateExpiration";
constexpr const char* kCertificateDataKey = "CertificateData";
// In seconds, so 28800 is eight hours. It is the fallback when the meta information gives no
// presumed interval, and that interval is also the upper limit in validityInterval.
constexpr double kDefaultPresumedValidInterval = 28800;
constexpr double kMinimumValidForInterval = 60;
// Seconds that must pass after the account's last connect attempt before VornikIDFetchAccountDSID
// opens a session again.
constexpr double kDSIDFetchSpacing = 300;
constexpr double kUsableFractionOfValidInterval = 0.75;

// Guards gPolicyForTesting, which one thread may replace while another copies it. The policy is
// const and shared, so a copy already handed out stays usable after a replacement.
std::mutex gPolicyMutex;
std::shared_ptr<const KchPolicy> gPolicyForTesting;

const char* passwordWord(const std::optional<std::string>& password) { return password ? "PW" : "No PW"; }

// Options that are missing or of another type become an empty dictionary, so every later lookup
// falls back to its default and needs no check of its own.
BSValue optionsDictionary(const std::optional<BSValue>& options)
{
    return options && options->isDictionary() ? *options : BSValue::dictionary();
}

// A server call that got no reply at all: -1 "NULL response from server" of a server call, or
// the account framework's "server unreachable" of the token sign-in (its code is handed on in
// the agent's domain); either may be the underlying error of the account operation's own error.
bool serverGaveNoAnswer(const BSErrorRef& error)
{
    // Walks from the outermost error down through its underlying errors, so a wrapped "no reply"
    // is still found. A null error skips the loop and gives false.
    for (const BSError* cause = error.get(); cause; cause = cause->underlyingError().get()) {
        // The code -1 counts in the agent's own domain alone, because other domains may use it for
        // something else. The unreachable code counts in both domains, since it can arrive with
        // either.
        const bool agentDomain = cause->domain() == YBIdentityErrorDomain;
        if ((agentDomain && cause->code() == -1)
            || ((agentDomain || cause->domain() == RBAuthenticationErrorDomain)
                && cause->code() == RBAuthenticationErrorServerUnreachable))
            return true;
    }
    return false;
}

BSErrorRef errorOrUnknown(const BSErrorRef& error) { return error ? error : VornikIDUnknownError(); }

// Returns false in every case, so that callers can write "return failWith(...)". With handle
// false, handleServerError is left out. A null pending error still reaches the caller as the
// unknown error, so a failure does not come back without an error when one was asked for.
bool failWith(
    const std::optional<std::string>& accountName, const BSErrorRef& pending, BSErrorRef* error, bool handle = true)
{
    if (handle) handleServerError(accountName, pending);
    if (error) *error = errorOrUnknown(pending);
    return false;
}

// Seconds for which a validation counts as recent. A record without the field gets the presumed
// interval; otherwise its value is raised to at least 60 and then capped at the presumed one. With
// 28800 presumed, 10 gives 60, 5000 stays 5000 and 100000 gives 28800. A field that is not a
// number counts as 0 and so gives 60.
double validityInterval(const BSValue& record)
{
    const double presumed = VornikIDMetaInfoInterval(
        std::nullopt, std::nullopt, kVornikIDMetaInfoAccountPresumedValidIntervalKey, kDefaultPresumedValidInterval);
    if (!record.contains(kVornikIDAccountValidForIntervalKey)) return presumed;
    const double validFor = VornikIDRecordNumber(record, kVornikIDAccountValidForIntervalKey).value_or(0);
    return std::min(std::max(validFor, kMinimumValidForInterval), presumed);
}

// Both ends of the interval are included. A validation date later than now, as after the clock was
// set back, does not count as recent; otherwise such a record could go unvalidated for a long
// time.
bool recentlyValidated(const BSValue& record, const BSDate& now)
{
    auto validated = VornikIDRecordDate(record, kVornikIDAccountLastValidationDateKey);
    return validated && *validated <= now && now <= *validated + validityInterval(record);
}

// A record is whole when it has a name, a DSID and a list of validated emails or of validated
// phones. An empty list is enough, since just the type is tested.
bool complete(const BSValue& record)
{
    return VornikIDRecordString(record, kVornikIDAccountNameKey)
        && VornikIDRecordString(record, kVornikIDAccountDSIDKey)
        && (record.get(kVornikIDAccountValidatedEmailKey).isArray()
            || record.get(kVornikIDAccountValidatedPhonesKey).isArray());
}

// Flags the stored account for a later validation. A next validation date already in the record is
// kept, so repeated calls do not push the date back. Both fields are reset by
// updateAccountWithGetMyInfoResult once a reply has come in.
void markForValidation(const std::optional<std::string>& accountName, const BSValue& record, const BSDate& now)
{
    __VornikIDDBSetAccountValue(accountName, kVornikIDAccountForceValidationKey, BSValue(true), true);
    if (!record.contains(kVornikIDAccountNextValidationDateKey))
        __VornikIDDBSetAccountValue(accountName, kVornikIDAccountNextValidationDateKey, BSValue(now), false);
}

// Builds the dictionary that callers of VornikIDDoGetMyInfo receive. The DSID comes from the
// argument and not from the record, and it also selects the certificate. Without a DSID or a
// readable certificate record, the summary just lacks the certificate fields.
BSValue createSummary(const std::string& accountName, const BSValue& record, const std::optional<std::string>& encDsId)
{
    BSValue summary = BSValue::dictionary({{kVornikIDAccountNameKey, accountName}});
    if (encDsId) summary.set(kVornikIDAccountDSIDKey, *encDsId);
    // A field of an unexpected type is left out, so callers can rely on the type of each field
    // copied this way.
    auto copy = [&](const char* from, const char* to, BSValueType type) {
        const BSValue& value = record.get(from);
        if (value.type() == type) summary.set(to, value);
    };
    copy(kVornikIDAccountFirstNameKey, kVornikIDAccountFirstNameKey, BSValueTypeString);
    copy(kVornikIDAccountLastNameKey, kVornikIDAccountLastNameKey, BSValueTypeString);
    // The one account field that changes its name on the way: the record's email addresses appear
    // in the summary under the all-emails key.
    copy(kVornikIDAccountEmailAddressesKey, kVornikIDAccountAllEmailsKey, BSValueTypeArray);
    copy(kVornikIDAccountValidatedEmailKey, kVornikIDAccountValidatedEmailKey, BSValueTypeArray);
    copy(kVornikIDAccountValidatedPhonesKey, kVornikIDAccountValidatedPhonesKey, BSValueTypeArray);
    copy(kVornikIDAccountLastValidationDateKey, kVornikIDAccountLastValidationDateKey, BSValueTypeDate);
    std::optional<BSValue> certificate;
    if (encDsId && __VornikIDDBCopyCertificates(encDsId, &certificate, nullptr) && certificate
        && certificate->isDictionary()) {
        // Unlike the account fields above, the certificate fields are copied whatever their type,
        // as long as they are present.
        auto take = [&](const char* from, const char* to) {
            if (certificate->contains(from)) summary.set(to, certificate->get(from));
        };
        take(kCertificatePEMKey, kCertificatePEMKey);
        take(kVornikIDCertificateExpirationDateKey, kCertificateExpirationKey);
        take(kVornikIDCertificateSerialNumberKey, kVornikIDCertificateSerialNumberKey);
        take(kCertificateDateKey, "CertificateDate");
    }
    return summary;
}

// Data passes unchanged and a string becomes its bytes with no terminator added. Any other type
// gives nothing, just like a missing value.
std::optional<BSData> breadcrumbData(const std::optional<BSValue>& value)
{
    if (!value) return std::nullopt;
    if (value->isData()) return value->requireData();
    if (value->isString()) return BSData(value->requireString().begin(), value->requireString().end());
    return std::nullopt;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
long daysFromCivil(long year, long month, long day)
{
    // Counts years from March, so that the leap day is the last day of the year; January and
    // February therefore belong to the year before. For 1970-01-01 the year becomes 1969.
    year -= month <= 2;
    // Integer division rounds towards zero, so negative years are shifted by 399 first to land in
    // the right 400-year era. The year 1969 is in era 4 with yoe 369.
    const long era = (year >= 0 ? year : year - 399) / 400;
    const long yoe = year - era * 400;
    // March is month 0 and February month 11; (153 * m + 2) / 5 is the number of days before month
    // m, for example 31 for April. For 1 January m is 10, which gives 306.
    const long doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 Gregorian years have 146097 days, and 719468 moves day 0 to 1970-01-01. In the example
    // doe is 135080, and 4 * 146097 + 135080 - 719468 is 0.
    return era * 146097 + doe - 719468;
}

} // namespace

// Replaces the policy that VornikIDCopyAccountServicePolicy returns from then on. Passing null
// brings back the ordinary policy.
void VornikIDSetAccountServicePolicyForTesting(std::shared_ptr<const KchPolicy> policy)
{
    std::lock_guard lock(gPolicyMutex);
    gPolicyForTesting = std::move(policy);
}

std::shared_ptr<const KchPolicy> VornikIDCopyAccountServicePolicy()
{
    {
        // The lock covers just the look at the test policy; the ordinary policy is created after
        // the inner block has released it.
        std::lock_guard lock(gPolicyMutex);
        if (gPolicyForTesting) return gPolicyForTesting;
    }
    return KchPolicy::createAccountServicePolicy();
}

// ---- Adding ----

bool __VornikIDDoAddVornikID(const std::optional<std::string>& accountName, const std::optional<std::string>& password,
    const std::optional<BSValue>& options, std::optional<BSValue>* encDsIdOut, std::optional<BSValue>* accountRecord,
    BSErrorRef* error)
{
    // The name is marked private for the log, and of the password it is logged only whether one
    // was given.
    getLogHandle().log(
        "VornikIDDoAddVornikID: '%{private}@', %{public}s\n", accountName.value_or(""), passwordWord(password));
    const BSValue optionValues = optionsDictionary(options);
    VORNIKID_LOG(
        5, "doAddVornikID: vornikID=" << copyMaskedAccountName(accountName) << " optionsRef=" << printValue(options));
    const bool forceCertificate = getBooleanValue(optionValues, kForceCertificateCreationKey, false);

    std::optional<BSValue> existing;
    // Must be read before the account is created below, because afterwards a new account looks the
    // same as an old one. It decides whether a refused add may remove the account again.
    const bool existed = __VornikIDDBCopyAccount(accountName, &existing, nullptr) && existing;
    if (!__VornikIDDBCreateAccount(accountName, std::nullopt, std::nullopt)) {
        VORNIKID_LOG(3,
            "Failed to create account for " << copyMaskedAccountName(accountName)
                                            << " ( possibly because the keychain was locked or the password NULL )");
        if (error) *error = VornikIDUnknownError();
        return false;
    }

    BSErrorRef pending;
    bool succeeded = false;
    // The account stays for the scheduled account check, which tries again, when the server gave
    // no answer or accepted the account and only a later step failed; only a refusal undoes the add.
    bool deferred = false;
    std::optional<std::string> encDsId;
    VornikIDSessionRef session;
    std::optional<BSValue> record;

    // An account that was already there with a token or an issued certificate is answered from the
    // store, without a session. It still fails if its record has no DSID. ForceCertificateCreation
    // turns this shortcut off.
    if (existed && !forceCertificate
        && (__VornikIDDBAccountHasCertificateToken(accountName)
            || __VornikIDDBAccountHasIssuedCertificate(accountName))) {
        succeeded = __VornikIDDBCopyAccount(accountName, &record, nullptr) && record
            && VornikIDRecordString(*record, kVornikIDAccountDSIDKey);
        VORNIKID_LOG(5,
            "VornikIDAuth: Already existing account " << copyMaskedAccountName(accountName) << " re-added; "
                                                      << (succeeded ? "succeeded." : "failed, ")
                                                      << printValue(pending));
        if (!succeeded) pending = VornikIDUnknownError();
    } else {
        bool skipCertificate = false;
        bool failed = false;
        // With DoNotCheckPassword no session is opened and no DSID is learned, so the fetch and
        // the certificate request below are skipped too. The add then succeeds if the new record
        // can be read back.
        if (!getBooleanValue(optionValues, kDoNotCheckPasswordKey, false)) {
            session = __VornikIDSessionDoCreateSession(accountName, password, options, &encDsId, nullptr, &pending);
            if (!session) {
                failed = true;
                deferred = serverGaveNoAnswer(pending);
            }
        }
        if (session) deferred = true;
        if (!failed) {
            if (encDsId) {
                // Stored before the later steps because the record is read back further down and
                // its DSID then replaces encDsId; a DSID held just in this variable would be lost
                // there.
                __VornikIDDBSetAccountValue(accountName, kVornikIDAccountDSIDKey, BSValue(*encDsId), false);
                // One issued certificate for the DSID is enough, so no second one is requested
                // unless the caller forces it.
                if (!forceCertificate && __VornikIDDBDSIDHasIssuedCertificate(encDsId)) skipCertificate = true;
            }
            // VornikIDDoGetMyInfo opens its own session and writes what it learns to the stored
            // record, which is read back below. The added option keeps it from answering out of a
            // recent record, though SkipValidation and DeferValidation are tested before it there.
            if (session && !getBooleanValue(optionValues, kDoNotFetchAuthenticationRecordKey, false)) {
                // The validation record is refreshed on the way; the add does not depend on it.
                (void)VornikIDDoGetMyInfo(accountName,
                    createMergedDictionary(
                        options, BSValue::dictionary({{kForceValidationRecordFetchKey, true}}), true),
                    nullptr, nullptr);
            }
            // A request is made here just when the caller sets CreateCSRAsynchronously to false.
            // With no options it defaults to true and nothing is requested.
            // ForceCertificateCreation alone does not change that; it merely keeps skipCertificate
            // false.
            const bool requestCertificate = !getBooleanValue(optionValues, kDoNotCreateCSRKey, false)
                && !getBooleanValue(optionValues, kCreateCSRAsynchronouslyKey, true) && !skipCertificate && encDsId;
            if (requestCertificate) {
                std::optional<std::string> requested;
                if (!__VornikIDDoCreateCertificateRequestForVornikID(accountName, options, &requested, &pending))
                    failed = true;
                // Taken over even if the request failed, so that a deferred add can still report
                // the DSID.
                if (requested) encDsId = requested;
            }
        }
        if (!failed) {
            // Read last, so that the record includes what the steps above stored. If it cannot be
            // read the add does not count as succeeded, though an open session still keeps the
            // account.
            if (__VornikIDDBCopyAccount(accountName, &record, &pending) && record) {
                encDsId = VornikIDRecordString(*record, kVornikIDAccountDSIDKey);
                succeeded = true;
            }
        }
        VORNIKID_LOG(5,
            "VornikIDAuth: Adding account " << copyMaskedAccountName(accountName) << " "
                                            << (succeeded ? "succeeded." : "failed, ") << printValue(pending));
        if (session) releaseSession(session);
    }
    // Three outcomes for a new account: the server refuses the password, so the account is removed
    // and the result is false; the server gives no reply, so the account stays and the result is
    // true; a session opens but the certificate request fails, so the account stays and the result
    // is true. In the last two the caller's error is not set.
    if (!succeeded && !deferred) {
        // Refused: the caller learns why, and an account this add made goes again, so that
        // nothing of the refused add is left and the set of accounts did not change.
        // The add's own error is what the caller learns, whether or not this removal went through.
        if (!existed) (void)__VornikIDDBRemoveAccount(accountName, nullptr);
        if (error) *error = errorOrUnknown(pending);
        return false;
    }
    // Sent after the last point at which the add can be undone, so listeners are not told of an
    // account that then disappears. Adding an existing account again sends it too.
    VornikIDPostAccountAddedOrRemoved();
    // Without a record the results below are left unset.
    if (!record) (void)__VornikIDDBCopyAccount(accountName, &record, nullptr);
    // Needed for a deferred add, where no session supplied a DSID but an older record may hold
    // one.
    if (!encDsId && record) encDsId = VornikIDRecordString(*record, kVornikIDAccountDSIDKey);
    if (encDsIdOut) *encDsIdOut = encDsId ? std::optional<BSValue>(BSValue(*encDsId)) : std::nullopt;
    if (accountRecord) *accountRecord = record;
    return true;
}

// ---- Account information ----

bool VornikIDDoGetMyInfo(const std::optional<std::string>& accountNameIn, const std::optional<BSValue>& options,
    std::optional<BSValue>* info, BSErrorRef* error)
{
    getLogHandle().log("VornikIDDoGetMyInfo: '%{private}@'\n", accountNameIn.value_or(""));
    // Taken once, so that the recency test and the date that markForValidation may store rest on
    // the same moment.
    const BSDate now = BSDate::now();
    const BSValue optionValues = optionsDictionary(options);
    std::optional<std::string> accountName = accountNameIn;
    std::optional<BSValue> record;
    if (accountName) {
        // No record is handled below like an unknown account.
        (void)__VornikIDDBCopyAccount(accountName, &record, nullptr);
    } else if ((record = __VornikIDDBCopyDefaultAccount(false, false))) {
        // The default account stands in for a missing name. If there is none, the name stays
        // unset, no session is opened further down and the call fails.
        accountName = VornikIDRecordString(*record, kVornikIDAccountNameKey);
    }
    const bool found = record && record->isDictionary();
    const BSValue stored = found ? *record : BSValue::dictionary();
    std::optional<std::string> encDsId = VornikIDRecordString(stored, kVornikIDAccountDSIDKey);
    const bool recent = found && recentlyValidated(stored, now);
    const bool whole = found && complete(stored);

    BSErrorRef pending;
    BSErrorRef staleError;
    bool success = false;
    if (getBooleanValue(optionValues, kSkipValidationKey, false)) {
        // SkipValidation answers purely from the store and wins over the other options. A record
        // that is old or incomplete makes the call fail instead of asking the server.
        success = recent && whole;
    } else if (getBooleanValue(optionValues, kDeferValidationKey, false)) {
        // DeferValidation accepts a whole record of any age but flags it for a later validation.
        // An incomplete record fails and is not flagged.
        success = whole;
        if (whole) markForValidation(accountName, stored, now);
    } else if (!getBooleanValue(optionValues, kForceValidationRecordFetchKey, false)
        && !getBooleanValue(optionValues, kValidateCertificateSerialNumberKey, false)
        && !getBooleanValue(optionValues, kVornikIDAccountForceValidationKey, false) && recent && whole) {
        // Nothing in the options asks for a fetch, and the stored record is both recent and whole,
        // so no server call is made.
        success = true;
    } else {
        // No password is passed to the session here. A missing account name counts as a failed
        // session and leaves pending null, which failWith turns into the unknown error.
        std::optional<std::string> sessionDSID;
        auto session = accountName
            ? __VornikIDSessionDoCreateSession(accountName, std::nullopt, options, &sessionDSID, nullptr, &pending)
            : nullptr;
        // From here the certificate lookup and the summary use the DSID that came with the session
        // attempt, not the stored one.
        encDsId = sessionDSID;
        if (!session) {
            // Without a session a known account is still answered from the store, and the session
            // error travels along in the answer. An unknown account fails with that error.
            success = found;
            if (found && !recent) markForValidation(accountName, stored, now);
            staleError = pending;
        } else {
            std::optional<BSValue> certificate;
            std::optional<std::string> serial;
            if (__VornikIDDBCopyCertificates(encDsId, &certificate, nullptr) && certificate
                && certificate->isDictionary())
                serial = VornikIDRecordString(*certificate, kVornikIDCertificateSerialNumberKey);
            // Tells the server which validation record is held. It stays empty if the data is
            // missing or a fetch is forced, so that an identifier is not sent for a record that
            // could not be used.
            std::string identifier;
            auto data = stored.get(VornikIDAccountValidationRecordData);
            if (!getBooleanValue(optionValues, kForceValidationRecordFetchKey, false) && data.isData()
                && !data.requireData().empty())
                identifier = VornikIDRecordString(stored, VornikIDAccountValidationRecordIdentifierKey).value_or("");
            BSValue parameters = BSValue::dictionary({{VornikIDAccountValidationRecordIdentifierKey, identifier}});
            if (serial) parameters.set(kVornikIDCertificateSerialNumberKey, *serial);
            std::optional<BSValue> reply;
            BSErrorRef callError;
            if (_VornikIDSessionDoGetMyInfo(session, encDsId, parameters, options, &reply, &callError)) {
                // The reply goes into the store first and the record is then read again, so
                // success means the merged record can be read.
                updateAccountWithGetMyInfoResult(accountName, reply);
                success = __VornikIDDBCopyAccount(accountName, &record, &pending) && record;
            } else if (found) {
                // The stored information is answered; the error tells the caller it may be stale.
                success = __VornikIDDBCopyAccount(accountName, &record, &pending) && record;
                staleError = callError;
            } else {
                // With no stored record there is nothing to fall back on, so the error of the call
                // becomes the error of the whole operation.
                pending = callError;
            }
            releaseSession(session);
        }
    }
    if (!success) return failWith(accountName, pending, error);
    if (info) {
        // Read once more because the branches above may have changed the stored account. If that
        // fails, the record from earlier is used, and after that the copy made at the start.
        std::optional<BSValue> latest;
        if (!__VornikIDDBCopyAccount(accountName, &latest, nullptr) || !latest) latest = record;
        *info = createSummary(accountName.value_or(""), latest ? *latest : stored, encDsId);
        // A stale answer still returns true and leaves error alone. Its one sign is this entry, so
        // a caller that passes no info does not learn of it.
        if (auto stale = copyDictionaryFromError(staleError)) (*info)->set(kVornikIDReplyErrorKey, *stale);
    }
    return true;
}

bool VornikIDFetchAccountDSID(
    const std::optional<std::string>& accountName, const std::optional<BSValue>& options, BSErrorRef* error)
{
    getLogHandle().log("VornikIDFetchAccountDSID: '%{private}@'\n", accountName.value_or(""));
    // The false here and below keeps handleServerError out of it; failures go to the caller alone.
    if (!accountName) return failWith(accountName, nullptr, error, false);
    std::optional<BSValue> record;
    BSErrorRef readError;
    if (!__VornikIDDBCopyAccount(accountName, &record, &readError) || !record)
        return failWith(accountName,
            readError ? readError : BSError::make(YBIdentityErrorDomain, kYBIdentityUnknownAccountErr), error, false);
    const BSDate now = BSDate::now();
    // Holds back attempts that follow too closely. With a last attempt at second 1000, a call at
    // 1200 returns code 99 without a session, and one at 1301 goes ahead. An attempt date in the
    // future does not block. The date is only read here, not written.
    if (auto attempt = VornikIDRecordDate(*record, kVornikIDAccountLastConnectAttemptKey);
        attempt && *attempt <= now && now <= *attempt + kDSIDFetchSpacing) {
        if (error) *error = BSError::make(YBIdentityErrorDomain, 99);
        return false;
    }
    std::optional<std::string> encDsId;
    BSErrorRef sessionError;
    auto session
        = __VornikIDSessionDoCreateSession(accountName, std::nullopt, options, &encDsId, nullptr, &sessionError);
    if (!session) return failWith(accountName, sessionError, error, false);
    // Opening the session is what counts as success; if it brings no DSID, the stored one is left
    // as it is.
    if (encDsId) __VornikIDDBSetAccountValue(accountName, kVornikIDAccountDSIDKey, BSValue(*encDsId), false);
    releaseSession(session);
    return true;
}

// ---- Validation record ----

std::optional<BSData> copyVerifiedValidationRecordData(const std::optional<BSData>& data)
{
    // Missing data, empty data, a missing policy and a failed verification all give the same empty
    // result, so callers cannot tell them apart.
    if (!data || data->empty()) return std::nullopt;
    auto policy = VornikIDCopyAccountServicePolicy();
    KchData content;
    if (!policy || !KchCMSVerifySignedData(*data, *policy, &content)) return std::nullopt;
    // The signed content without its envelope. Callers that want to keep the signature must store
    // the original data instead.
    return content;
}

// An empty input gives an empty result, so the output of copyVerifiedValidationRecordData can be
// passed straight in. A property list whose top level is not a dictionary is rejected.
std::optional<BSValue> createDictionaryFromPlistData(const std::optional<BSData>& data)
{
    if (!data) return std::nullopt;
    auto value = BSValue::fromPropertyList(std::span<const uint8_t>(data->data(), data->size()));
    if (!value || !value->isDictionary()) return std::nullopt;
    return value;
}

// Accepts a date as it is, or text in one of three forms: "2001-02-03T04:05:06Z",
// "2001-02-03T04:05:06+0200" and "2001-02-03 04:05:06 +0200". Anything else gives no date.
std::optional<BSDate> createDateFromServerString(const std::optional<BSValue>& value)
{
    if (!value) return std::nullopt;
    if (value->isDate()) return value->requireDate();
    if (!value->isString() || value->requireString().size() > 127) return std::nullopt;
    const std::string& text = value->requireString();
    long year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, offset = 0;
    int consumed = 0;
    bool matched = false;
    // %n is not counted by sscanf, so seven conversions are expected. Comparing consumed with the
    // length rejects text with anything left over at the end.
    auto whole = [&](int count, int expected) { return count == expected && consumed == int(text.size()); };
    // sscanf returns 6 even when the final Z is missing, since literals are not counted. In that
    // case %n is not reached and consumed stays 0, so the length test is what proves the Z.
    if (std::sscanf(text.c_str(), "%ld-%ld-%ldT%ld:%ld:%ldZ%n", &year, &month, &day, &hour, &minute, &second, &consumed)
            == 6
        && consumed == int(text.size())) {
        matched = true;
        offset = 0;
    } else {
        // Reset because the first attempt may have set it, for example for text that goes on after
        // the Z.
        consumed = 0;
        // The sign of the offset ends the seconds: in "06+0200" the first %ld stops at the plus
        // and the next one reads 200.
        int count = std::sscanf(text.c_str(), "%ld-%ld-%ldT%ld:%ld:%ld%ld%n", &year, &month, &day, &hour, &minute,
            &second, &offset, &consumed);
        matched = whole(count, 7);
        if (!matched) {
            consumed = 0;
            count = std::sscanf(text.c_str(), "%ld-%ld-%ld %ld:%ld:%ld %ld%n", &year, &month, &day, &hour, &minute,
                &second, &offset, &consumed);
            matched = whole(count, 7);
        }
    }
    if (!matched) return std::nullopt;
    // The offset is hours and minutes written as one decimal number, so the sign is split off
    // before dividing. For -0530 the magnitude is 530, which is 5 hours and 30 minutes, or -19800
    // seconds.
    const long sign = offset < 0 ? -1 : 1;
    const long magnitude = offset < 0 ? -offset : offset;
    const double offsetSeconds = double(sign * ((magnitude / 100) * 3600 + (magnitude % 100) * 60));
    // Subtracting the offset turns local time into UTC: 1970-01-01T02:00:00+0200 gives 7200 - 7200
    // = 0. The return below then moves from the 1970 epoch to the reference date of BSDate.
    const double unix
        = double(daysFromCivil(year, month, day)) * 86400 + double(hour * 3600 + minute * 60 + second) - offsetSeconds;
    return BSDate(unix - BSTimeIntervalSince1970OfReferenceDate);
}

// A key missing on either side is not a difference, so a reply that leaves a field out does not
// look like a change. The same goes for a field seen for the first time.
bool valuesDiffer(const std::optional<BSValue>& a, const std::optional<BSValue>& b, const char* key)
{
    if (!a || !b || !a->isDictionary() || !b->isDictionary() || !a->contains(key) || !b->contains(key)) return false;
    return !(a->get(key) == b->get(key));
}

// Merges a server reply into the stored account. The values start as a copy of the reply, are
// adjusted step by step and are written in one go at the end. The old record must be read before
// that write, because the decision to notify compares against it.
void updateAccountWithGetMyInfoResult(
    const std::optional<std::string>& accountName, const std::optional<BSValue>& result)
{
    if (!accountName || !result || !result->isDictionary()) return;
    const BSDate now = BSDate::now();
    std::optional<BSValue> old;
    if (!__VornikIDDBCopyAccount(accountName, &old, nullptr) || !old || !old->isDictionary()) old.reset();
    BSValue values = *result;
    // The record stays under the account's own name whatever name the server reports.
    values.remove(kVornikIDAccountNameKey);
    // The local time of receipt, which recentlyValidated later measures from.
    values.set(kVornikIDAccountLastValidationDateKey, BSValue(now));
    auto resultDSID = VornikIDRecordString(*result, kVornikIDAccountDSIDKey);

    // A reply without this flag leaves the certificate record alone. The certificate is found
    // through the DSID in the reply, not the one in the stored account.
    if (result->contains(kVornikIDAccountCertificateIsValidKey)) {
        if (result->get(kVornikIDAccountCertificateIsValidKey).boolValue(true)) {
            __VornikIDDBSetCertificateValue(
                resultDSID, kVornikIDCertificateLastSuccessfulValidationDateKey, BSValue(now), false);
        } else {
            VORNIKID_LOG(5,
                "Marking certificate for Vornik ID "
                    << copyMaskedAccountName(accountName) << " dsID=" << resultDSID.value_or("")
                    << "as invalid because the server said CertificateIsValid = false. ("
                    << printValue(result->get(kVornikIDAccountCertificateIsValidKey)));
            __VornikIDDBSetCertificateValue(
                resultDSID, kVornikIDCertificateStatusKey, BSValue(kVornikIDCertificateStatusInvalid), true);
            // The expiration is moved to now along with the status, so code that looks at just the
            // date also sees the certificate as ended.
            __VornikIDDBSetCertificateValue(resultDSID, kVornikIDCertificateExpirationDateKey, BSValue(now), true);
        }
    }

    // Despite its name, it becomes true when the identifier of the validation record changed,
    // whether or not the new record was kept. The comparison of single fields is then skipped,
    // since a notification is already due.
    bool stored = false;
    bool notify = false;
    if (result->contains(VornikIDAccountValidationRecordData)) {
        auto identifier = VornikIDRecordString(*result, VornikIDAccountValidationRecordIdentifierKey);
        const BSValue& dataValue = result->get(VornikIDAccountValidationRecordData);
        std::optional<BSData> data = dataValue.isData() ? std::optional<BSData>(dataValue.requireData()) : std::nullopt;
        std::optional<BSDate> nextCheck
            = createDateFromServerString(result->get(VornikIDAccountValidationRecordNextCheckDateKey));
        const bool changed = valuesDiffer(old, result, VornikIDAccountValidationRecordIdentifierKey);
        // The copy of the reply already carries these three fields, so they are blanked first and
        // filled in again after verification. Without that, data that did not verify would reach
        // the store.
        values.set(VornikIDAccountValidationRecordIdentifierKey, BSValue());
        values.set(VornikIDAccountValidationRecordData, BSValue());
        values.set(VornikIDAccountValidationRecordNextCheckDateKey, BSValue());
        if (identifier && data) {
            // Only a record signed under the account service's authority is kept.
            if (auto content = createDictionaryFromPlistData(copyVerifiedValidationRecordData(data))) {
                // Taken from the verified content, not from the reply around it.
                auto validAsOf = createDateFromServerString(content->get("ValidAsOf"));
                const BSValue& duration = content->get("SuggestValidDuration");
                if (validAsOf) values.set(VornikIDAccountValidationRecordValidAsOfKey, BSValue(*validAsOf));
                if (duration.isNumber()) values.set(VornikIDAccountValidationRecordSuggestedValidIntervalKey, duration);
                // A check date sent by the server wins. Otherwise it falls at three quarters of
                // the suggested duration: with a duration of 1000 seconds, 750 seconds after
                // ValidAsOf.
                if (!nextCheck && validAsOf)
                    nextCheck = *validAsOf + kUsableFractionOfValidInterval * duration.doubleValue(0);
                // With neither a server date nor ValidAsOf there is no time for the next check,
                // and the record is not kept even though it verified.
                if (nextCheck) {
                    values.set(VornikIDAccountValidationRecordIdentifierKey, BSValue(*identifier));
                    // The signed original is stored rather than the extracted content, so that its
                    // signature can be verified again later.
                    values.set(VornikIDAccountValidationRecordData, BSValue(*data));
                    values.set(VornikIDAccountValidationRecordNextCheckDateKey, BSValue(*nextCheck));
                }
            } else {
                VORNIKID_LOG(5,
                    "Validation record for " << copyMaskedAccountName(accountName) << " did not verify; not stored.");
            }
        }
        if (changed) {
            stored = true;
            notify = true;
        }
    }
    if (!stored) {
        for (const char* key : {kVornikIDAccountFirstNameKey, kVornikIDAccountLastNameKey,
                 kVornikIDAccountEmailAddressesKey, kVornikIDAccountValidatedEmailKey}) {
            if (valuesDiffer(old, values, key)) notify = true;
        }
        // With no earlier record there is nothing to compare, which itself counts as a change.
        if (!notify) notify = !old || valuesDiffer(old, values, kVornikIDAccountValidatedPhonesKey);
    }
    // The validation asked for by markForValidation has now taken place, so its two marks are
    // reset.
    values.set(kVornikIDAccountForceValidationKey, BSValue());
    values.set(kVornikIDAccountNextValidationDateKey, BSValue());
    __VornikIDDBSetAccountValues(accountName, values, true);
    // Sent after the write, so that listeners who read the account in response find the new
    // values.
    if (notify) VornikIDPostAccountChanged();
}

// The certificate can be named by account or by DSID. With an account the DSID comes from its
// record, and a DSID given as well must match it. With neither the call fails.
bool copyCertificateInfo(const std::optional<std::string>& accountName, const std::optional<std::string>& encDsIdIn,
    const std::optional<BSValue>&, std::optional<BSValue>* information, BSErrorRef* error)
{
    BSErrorRef pending;
    BSValue result = BSValue::dictionary();
    std::optional<std::string> encDsId = encDsIdIn;
    auto statusError = [] { return BSError::make(kVornikIDStatusCodeErrorDomain, -1); };
    bool ok = true;
    if (accountName) {
        std::optional<BSValue> record;
        // A failed read leaves no record, which fails just below.
        (void)__VornikIDDBCopyAccount(accountName, &record, &pending);
        auto stored = record ? VornikIDRecordString(*record, kVornikIDAccountDSIDKey) : std::nullopt;
        if (!stored || (encDsIdIn && *encDsIdIn != *stored)) {
            // Replaces an error from the read above, so an unknown account, a missing DSID and a
            // mismatch all look the same to the caller.
            pending = statusError();
            ok = false;
        } else {
            encDsId = stored;
            result.set(kVornikIDCertificateDSIDKey, *stored);
        }
    } else if (!encDsId) {
        pending = statusError();
        ok = false;
    }
    std::optional<BSValue> certificate;
    if (ok
        && (!__VornikIDDBCopyCertificates(encDsId, &certificate, &pending) || !certificate
            || !certificate->isDictionary()))
        ok = false;
    if (!ok) return failWith(accountName, pending, error);
    // Fields of an unexpected type are left out. The certificate's own DSID, if it is a string,
    // replaces the one set above from the account.
    auto copy = [&](const char* key, BSValueType type) {
        const BSValue& value = certificate->get(key);
        if (value.type() == type) result.set(key, value);
    };
    for (const char* key : {kVornikIDCertificateDSIDKey, kVornikIDCertificateStatusKey, kVornikIDCertificateTypeKey,
             kVornikIDCertificateSerialNumberKey})
        copy(key, BSValueTypeString);
    for (const char* key : {kVornikIDCertificateExpirationDateKey, kVornikIDCertificateCreationDateKey,
             kVornikIDCertificateModificationDateKey})
        copy(key, BSValueTypeDate);
    // With the keychain enabled the caller gets references to the certificate and the private key.
    // Otherwise it gets the certificate's data and nothing about the key; if the reference cannot
    // be resolved, the data is missing but the call still succeeds.
    if (isKeychainEnabled()) {
        copy(kVornikIDCertificateCertificatePersistentReferenceKey, BSValueTypeData);
        copy(kVornikIDCertificatePrivateKeyPersistentReferenceKey, BSValueTypeData);
    } else {
        std::shared_ptr<const KchCertificate> item;
        auto reference = certificate->get(kVornikIDCertificateCertificatePersistentReferenceKey);
        if (reference.isData() && copyCertificateFromKeychainGivenPersistentRef(reference.requireData(), &item) && item)
            result.set(kCertificateDataKey, BSValue(item->data()));
    }
    if (information) *information = result;
    return true;
}

// ---- Finding, breadcrumbs, password checks ----

bool VornikIDDoFind(const std::optional<std::string>& accountNameIn, const std::optional<std::string>& password,
    const std::optional<BSValue>& criteria, const std::optional<BSValue>& options, std::optional<BSValue>* matches,
    BSErrorRef* error)
{
    getLogHandle().log("VornikIDDoFind: '%{private}@', %{public}s", accountNameIn.value_or(""), passwordWord(password));
    std::optional<std::string> accountName = accountNameIn;
    if (!accountName) {
        if (auto account = __VornikIDDBCopyDefaultAccount(false, false))
            accountName = VornikIDRecordString(*account, kVornikIDAccountNameKey);
        // Fails before any server call, so handleServerError is not involved.
        if (!accountName) return failWith(accountName, BSError::make(YBIdentityErrorDomain, -2), error, false);
    }
    BSErrorRef pending;
    auto session = __VornikIDSessionDoCreateSession(accountName, password, options, nullptr, nullptr, &pending);
    if (!session) return failWith(accountName, pending, error);
    std::optional<BSValue> found;
    const bool success = __VornikIDSessionDoFindPerson(session, criteria, options, &found, &pending);
    // Released before the result is looked at, so that both outcomes give the session back.
    releaseSession(session);
    if (!success) return failWith(accountName, pending, error);
    if (matches) *matches = found;
    return true;
}

bool VornikIDSetBreadcrumb(const std::optional<std::string>& accountName, const std::optional<std::string>& password,
    const std::optional<std::string>& breadcrumbKey, const std::optional<BSValue>& value,
    const std::optional<BSValue>& options, BSErrorRef* error)
{
    getLogHandle().log("VornikIDSetBreadcrumb: '%{private}@', %{private}@, %{public}s", accountName.value_or(""),
        breadcrumbKey.value_or(""), passwordWord(password));
    BSErrorRef pending;
    auto session = __VornikIDSessionDoCreateSession(accountName, password, options, nullptr, nullptr, &pending);
    bool success = false;
    if (session) {
        // breadcrumbData may yield nothing, for a missing value or an unsupported type; the call
        // is made in that case too.
        success = __VornikIDSessionDoSetBreadcrumb(session, breadcrumbKey, breadcrumbData(value), options, &pending);
        releaseSession(session);
    }
    // failWith is reached just on failure, and its false then becomes the result.
    return success || failWith(accountName, pending, error, false);
}

std::optional<BSValue> VornikIDCopyBreadcrumb(const std::optional<std::string>& accountName,
    const std::optional<std::string>& password, const std::optional<std::string>& breadcrumbKey,
    const std::optional<BSValue>& options, BSErrorRef* error)
{
    getLogHandle().log("VornikIDCopyBreadcrumb: '%{private}@', %{private}@, %{public}s", accountName.value_or(""),
        breadcrumbKey.value_or(""), passwordWord(password));
    BSErrorRef pending;
    auto session = __VornikIDSessionDoCreateSession(accountName, password, options, nullptr, nullptr, &pending);
    std::optional<BSData> value;
    if (session) {
        value = __VornikIDSessionDoCopyBreadcrumb(session, breadcrumbKey, options, &pending);
        releaseSession(session);
    }
    // Covers a failed session as well as a call that returned no value. If neither left an error,
    // the caller gets the unknown error.
    if (!value) {
        failWith(accountName, pending, error, false);
        return std::nullopt;
    }
    // The result is data even if the breadcrumb was set from a string, because
    // VornikIDSetBreadcrumb passes on just the string's bytes.
    return BSValue(*value);
}

// The check consists of opening a session with the password and releasing it at once; nothing else
// is done with it.
bool VornikIDDoAuthenticatePassword(const std::optional<std::string>& accountName,
    const std::optional<std::string>& password, const std::optional<BSValue>& options, BSErrorRef* error)
{
    getLogHandle().log(
        "VornikIDDoAuthenticatePassword: '%{private}@', %{public}s", accountName.value_or(""), passwordWord(password));
    if (!accountName) {
        if (error) *error = BSError::make(YBIdentityErrorDomain, kYBIdentityInvalidParametersErr);
        return false;
    }
    BSErrorRef pending;
    // Asks for a session that does not come from the cache. A cached one could open without the
    // given password being tried, and the check would say nothing about it.
    auto session = __VornikIDSessionDoCreateSession(accountName, password,
        createDictionaryWithValue(options, kDoNotUseCachedSessionKey, BSValue(true)), nullptr, nullptr, &pending);
    if (session) {
        releaseSession(session);
        return true;
    }
    // Where no cause is known, the answer is an invalid account or password, not the unknown error
    // used by the other calls.
    if (error)
        *error
            = pending ? pending : BSError::make(YBIdentityErrorDomain, kYBIdentityVornikIDInvalidAccountOrPasswordErr);
    return false;
}
