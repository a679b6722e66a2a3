/*
 * Turns messages from two services into commands and sends back one reply for each command whose
 * handler returns. The two entry points pass their service bit to dispatch, which reads command,
 * account name and options into a VornikIDRequest, checks the peer's uid, looks the code up in
 * kCommands and runs the handler if that service offers it. Handlers write results into the shared
 * reply and details into the error slot; their bool becomes the success flag, and the error is
 * sent only on failure. Handlers that change accounts or wait for a certificate also wake the
 * check loop.
 */
#include "BSRunLoop.h"
#include "DQQueue.h"
#include "DQSemaphore.h"
#include "LMLaunch.h"
#include "LVLockState.h"
#include "NTNotify.h"
#include "RQXConnection.h"
#include "RQXHelpers.h"
#include "RQXListener.h"
#include "RQXTransaction.h"
#include "RQXWire.h"
#include "VornikIDAuthd.h"
#include "VornikIDAuthdPrivate.h"
#include "VornikIDAuthenticationDB.h"
#include "VornikIDAuthenticationImpl.h"
#include "VornikIDAuthenticationKeys.h"
#include "VornikIDKeychainItems.h"
#include "VornikIDLogging.h"
#include "VornikIDPreferenceKeys.h"
#include "VornikIDValueHelpers.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <getopt.h>
#include <iomanip>
#include <mutex>
#include <signal.h>
#include <sstream>
#include <unistd.h>

using namespace VornikIDAuthdDetail;

namespace {

// ---------------------------------------------------------------------------------------------
// Requests

// One request while it runs: what was read from it, the reply being built and the error slot.
struct VornikIDRequest {
    // The three references borrow from dispatch's arguments and locals, so a request must not be
    // kept beyond the handler call.
    const RQXMessage& request;
    RQXMessage& reply;
    const std::shared_ptr<RQXConnection>& connection;
    VornikIDService service;
    int64_t command = 0;
    // Lowercased by dispatch; code that needs the spelling held in the database has to read it
    // from the account record, as handleDoForgetVornikID does.
    std::optional<std::string> accountName;
    std::optional<BSValue> options;
    // Handlers fill this through a pointer or directly. It reaches the client only when the
    // handler returns false, and a handler may also fail without setting it.
    BSErrorRef error;
};

using VornikIDCommandHandler = bool (*)(VornikIDRequest&);

// One row of the command table: a code is runnable on a service only if that service's bit is set
// in the mask.
struct VornikIDCommandEntry {
    int64_t code;
    const char* name;
    unsigned services; // VornikIDService bits
    VornikIDCommandHandler handler;
};

// A string that cannot be had from the message gives nullopt, which leaves it to each handler to
// decide whether the field is required.
std::optional<std::string> stringValue(const RQXMessage& message, const char* key)
{
    auto value = message.copyValue(key, BSValueTypeString);
    if (!value) return std::nullopt;
    return value->requireString();
}

// Adds one option to a copy and leaves the caller's options as they were, so a handler can pass
// stricter options down while its counters still use the client's own.
std::optional<BSValue> mergedOptions(const std::optional<BSValue>& options, const char* key, BSValue value)
{
    return createMergedDictionary(options, BSValue::dictionary({{key, std::move(value)}}), true);
}

// For commands whose whole answer is the success flag.
bool alwaysSucceeds(VornikIDRequest&) { return true; }

// For codes that are known, and so have a name in the logs, but are always answered with failure
// and no error from the handler.
bool alwaysFails(VornikIDRequest&) { return false; }

// Shared by two commands that differ only in `success`, the answer given when the request names
// nothing that can be written: no domain, no key, or a domain that does not fit. Once a write is
// attempted its own result is returned, and a refused key fails for both commands.
bool setPrefsItem(VornikIDRequest& r, bool success)
{
    auto domain = stringValue(r.request, kVornikIDRequestDomainKey);
    auto item = stringValue(r.request, kVornikIDRequestItemKey);
    auto key = stringValue(r.request, kVornikIDRequestKeyKey);
    std::optional<BSValue> value = r.request.copyValue(kVornikIDRequestValueKey);
    // A missing value is not an error; it is handed to the setter as a null value.
    if (!value) value = BSValue();
    // Counts as true unless the client says otherwise. Only the account and certificate setters
    // take it; meta-information is written without it.
    const bool dirty = getBooleanValue(r.options.value_or(BSValue()), kVornikIDOptionDirtyKey, true);
    // Comes before the key check, so a request without domain or key gets `success` back and no
    // error.
    if (!domain || !key) return success;
    // Clients may set only meta-information settings, never record keys that name keychain
    // items or steer the certificate life cycle.
    if (!VornikIDIsClientWritablePreferenceKey(*key)) {
        // This test runs before the domain is looked at, so it covers accounts, certificates and
        // meta-information alike.
        r.error = BSError::make(YBIdentityErrorDomain, kYBIdentityInvalidParametersErr);
        return false;
    }
    // Account and certificate settings need an item to say which record is meant. Meta-information
    // may be written with or without one.
    if (item) {
        if (*domain == kVornikIDPrefsDomainAccounts)
            return __VornikIDDBSetAccountValue(item, key->c_str(), value, dirty);
        if (*domain == kVornikIDPrefsDomainCertificates)
            return __VornikIDDBSetCertificateValue(item, key->c_str(), value, dirty);
        if (*domain == kVornikIDPrefsDomainMetaInfo) return __VornikIDDBSetMetaInfoValue(item, key->c_str(), value);
        return success;
    }
    if (*domain == kVornikIDPrefsDomainMetaInfo) return __VornikIDDBSetMetaInfoValue(std::nullopt, key->c_str(), value);
    return success;
}

// Fails when there was nothing to write.
bool handleSetPrefsItem(VornikIDRequest& r) { return setPrefsItem(r, false); }

// Succeeds when there was nothing to write, so an empty request works as a plain round trip, yet
// one with domain and key does write.
bool handleDoNullRequest(VornikIDRequest& r) { return setPrefsItem(r, true); }

// Adds the account, then lets the check loop and the optional certificate wait do the rest. The
// add counter goes up for an unsupported device and for a failed add too, so it counts attempts,
// not accounts.
bool handleDoAddVornikID(VornikIDRequest& r)
{
    if (!isVornikIDAuthenticationSupported()) {
        r.error = BSError::make(YBIdentityErrorDomain, kYBIdentityUnsupportedFeatureOnThisDeviceErr);
        __VornikIDDBIncrementCounter(std::nullopt, r.options, VornikIDAddVornikIDCount, 1);
        return false;
    }
    std::optional<BSValue> encDsId;
    std::optional<BSValue> accountRecord;
    const bool added = __VornikIDDoAddVornikID(r.accountName, stringValue(r.request, kVornikIDRequestPasswordKey),
        r.options, &encDsId, &accountRecord, &r.error);
    __VornikIDDBIncrementCounter(std::nullopt, r.options, VornikIDAddVornikIDCount, 1);
    if (!added) return false;
    // Clears the validation date and marks the change dirty. This has to precede the wake below,
    // because the loop asks for dirty accounts first and should find this one.
    __VornikIDDBSetAccountValue(r.accountName, kVornikIDAccountValidationDateKey, BSValue(), true);
    r.reply.setValue(kVornikIDReplyEncDsIdKey, encDsId);
    r.reply.setValue(kVornikIDReplyAccountInfoKey, accountRecord);
    wakeAccountChecker();

    // The agent keeps at most one account, but the others go only once the server has accepted
    // this one (it then knows its encDsId); an add left to the account check forgets them there.
    if (encDsId) VornikIDForgetOtherVornikIDs(r.accountName.value_or(""));
    // Returns true at once unless the options ask for a wait. If the wait ends in a bad account
    // state the reply says failure, although the account has been added and the reply fields above
    // are already set.
    return VornikIDWaitForCertificate(r.accountName, r.options);
}

// The counter goes up whatever the result, while the info is put in the reply only on success.
bool handleDoGetMyInfo(VornikIDRequest& r)
{
    std::optional<BSValue> info;
    const bool success = VornikIDDoGetMyInfo(r.accountName, r.options, &info, &r.error);
    if (success) r.reply.setValue(kVornikIDReplyInfoKey, info);
    __VornikIDDBIncrementCounter(r.accountName, r.options, VornikIDGetMyInfoCount, 1);
    return success;
}

// An unsupported device is answered with an error instead of a search, but the attempt is still
// counted.
bool handleDoFind(VornikIDRequest& r)
{
    auto criteria = r.request.copyValue(kVornikIDRequestCriteriaKey, BSValueTypeDictionary);
    auto password = stringValue(r.request, kVornikIDRequestPasswordKey);
    bool success = false;
    if (isVornikIDAuthenticationSupported()) {
        std::optional<BSValue> matches;
        success = VornikIDDoFind(r.accountName, password, criteria, r.options, &matches, &r.error);
        if (success) r.reply.setValue(kVornikIDReplyResultKey, matches);
    } else {
        r.error = BSError::make(YBIdentityErrorDomain, kYBIdentityUnsupportedFeatureOnThisDeviceErr);
    }
    __VornikIDDBIncrementCounter(r.accountName, r.options, VornikIDFindCount, 1);
    return success;
}

// Answers from the database alone, so it needs no support check. An empty list of matches is
// reported as failure, which tells the client that the cache has nothing for these criteria.
bool handleDoFindCached(VornikIDRequest& r)
{
    auto matches = __VornikIDDBCopyCachedFindPersonMatches(
        r.request.copyValue(kVornikIDRequestCriteriaKey, BSValueTypeDictionary));
    const bool success = matches && matches->isArray() && matches->size() > 0;
    if (success) r.reply.setValue(kVornikIDReplyResultKey, matches);
    __VornikIDDBIncrementCounter(r.accountName, r.options, VornikIDFindCachedCount, 1);
    return success;
}

bool handleDoCopyVornikIDs(VornikIDRequest& r)
{
    std::optional<BSValue> names;
    const bool success = copyVornikIDs(&names, &r.error);
    if (success) r.reply.setValue(kVornikIDReplyResultKey, names);
    return success;
}

// Reads the account record first, because the reply describes the account after it has been
// forgotten. If the record cannot be read, nothing is forgotten and nothing is counted.
bool handleDoForgetVornikID(VornikIDRequest& r)
{
    std::optional<BSValue> record;
    if (!__VornikIDDBCopyAccount(r.accountName, &record, &r.error) || !record) return false;
    // The name as stored in the record, which may differ in case from the lowercased request name,
    // is the one passed on and reported. It stays empty if the record holds no string there.
    std::optional<std::string> storedName;
    if (record->get(kVornikIDAccountNameKey).isString())
        storedName = record->get(kVornikIDAccountNameKey).requireString();
    // Bound by reference, so `record` must stay alive and unchanged until the reply has been
    // filled.
    const BSValue& encDsId = record->get(kVornikIDAccountEncDsIdKey);
    const bool success = __VornikIDForgetVornikID(storedName, r.options, &r.error);
    if (success) {
        if (storedName) r.reply.setValue(kVornikIDReplyForgottenAccountNameKey, BSValue(*storedName));
        if (!encDsId.isNull()) r.reply.setValue(kVornikIDReplyForgottenEncDSIDKey, encDsId);
        r.reply.setValue(kVornikIDReplyForgottenAccountInfoKey, record);
    }
    __VornikIDDBIncrementCounter(std::nullopt, r.options, VornikIDForgetVornikIDCount, 1);
    return success;
}

// Serves two kinds of question: the validation record data kept with the account, read straight
// from the database, or certificate information for any other type, including none.
bool handleGetCertificate(VornikIDRequest& r)
{
    auto type = stringValue(r.request, kVornikIDRequestCertificateTypeKey);
    if (type && *type == kVornikIDValidatedItemsRecordDataCertificateType) {
        std::optional<BSValue> record;
        if (!__VornikIDDBCopyAccount(r.accountName, &record, nullptr) || !record) return false;
        // Copies just the keys the record has. An account with neither still gives success, with
        // an empty dictionary.
        BSValue result = BSValue::dictionary();
        for (const char* key : {VornikIDAccountValidationRecordData, VornikIDAccountValidationRecordValidAsOfKey})
            if (const BSValue* v = record->requireDictionary().find(key)) result.set(key, *v);
        r.reply.setValue(kVornikIDReplyResultKey, result);
        return true;
    }
    std::optional<BSValue> information;
    const bool success = copyCertificateInfo(
        r.accountName, stringValue(r.request, kVornikIDRequestEncDsIdKey), r.options, &information, &r.error);
    if (success) r.reply.setValue(kVornikIDReplyResultKey, information);
    return success;
}

// Offered on both services. Account name and hashed password are both required, and a request
// lacking either fails without an error.
bool handleAuthenticatePassword(VornikIDRequest& r)
{
    auto hashedPassword = stringValue(r.request, kVornikIDRequestHashedPasswordKey);
    if (!r.accountName || !hashedPassword) return false;
    // Whether the session of a password check is kept for later operations is decided by the
    // session layer; it gets only "DoNotUseQYToken".
    const auto options = mergedOptions(r.options, kVornikIDOptionDoNotUseQYTokenKey, true);
    // Only the authentication service depends on device support; the password check service goes
    // on to the check regardless.
    if (r.service == VornikIDServiceAuthentication && !isVornikIDAuthenticationSupported()) {
        r.error = BSError::make(YBIdentityErrorDomain, kYBIdentityUnsupportedFeatureOnThisDeviceErr);
        return false;
    }
    return VornikIDDoAuthenticatePassword(r.accountName, hashedPassword, options, &r.error);
}

// Without reference data the request fails before the provisioning call, with no error set.
bool handleUpdateLinkedIdentityProvisioning(VornikIDRequest& r)
{
    auto data = r.request.copyValue(kVornikIDRequestIdentityReferenceDataKey, BSValueTypeData);
    if (!data) return false;
    return YBIdentityUpdateLinkedIdentityProvisioning(data->requireData(), &r.error);
}

bool handleSetBreadcrumb(VornikIDRequest& r)
{
    return VornikIDSetBreadcrumb(r.accountName, stringValue(r.request, kVornikIDRequestPasswordKey),
        stringValue(r.request, kVornikIDRequestIdentifierKey),
        r.request.copyValue(kVornikIDRequestBreadcrumbKey, BSValueTypeData), r.options, &r.error);
}

bool handleGetBreadcrumb(VornikIDRequest& r)
{
    auto value = VornikIDCopyBreadcrumb(r.accountName, stringValue(r.request, kVornikIDRequestPasswordKey),
        stringValue(r.request, kVornikIDRequestIdentifierKey), r.options, &r.error);
    if (!value) return false;
    // The reply uses the same key under which a set request carries the breadcrumb.
    r.reply.setValue(kVornikIDRequestBreadcrumbKey, value);
    return true;
}

bool handleGetPreferences(VornikIDRequest& r)
{
    std::optional<BSValue> preferences;
    const bool success = __VornikIDDBCopyPreferences(&preferences);
    if (success) r.reply.setValue(kVornikIDReplyResultKey, preferences);
    return success;
}

// Always reports success: the outcome is in the two status fields, one for the account and one for
// the token lookup, so a client has to read both.
bool handleCheckAccount(VornikIDRequest& r)
{
    r.reply.setInt64(kVornikIDReplyStatusKey, VornikIDCheckAccount(r.accountName, r.options));
    std::optional<std::string> altDSID;
    std::optional<std::string> qyToken;
    const int32_t status = copyQYTokenForVornikID(r.accountName, &altDSID, &qyToken);
    // Tokens and identifiers are credentials: the logs say only whether they are there.
    if (status == 0)
        getLogHandle().log(
            "AltDSID %{public}s, QY token %{public}s", altDSID ? "present" : "absent", qyToken ? "present" : "absent");
    else
        getLogHandle().log("### Get QY token failed: %d", status);
    // Both are sent whenever they were obtained, independent of the lookup's status, which travels
    // beside them.
    if (altDSID) r.reply.setValue(kVornikIDReplyAltDSIDKey, BSValue(*altDSID));
    if (qyToken) r.reply.setValue(kVornikIDReplyQYTokenKey, BSValue(*qyToken));
    r.reply.setInt64(kVornikIDReplyQYStatusKey, status);
    getLogHandle().log("X-Zno-Device-Id %{public}s, X-Zno-Client-Info %{public}s",
        copyUniqueDeviceID() ? "present" : "absent", copyClientInfoHeaderValue() ? "present" : "absent");
    return true;
}

// Two behaviours in one command. Normally it gathers a status dictionary, leaving out entries for
// which there is no value; with the terminate option it schedules the agent's exit and replies
// with the unlock state only.
bool handleGetStatus(VornikIDRequest& r)
{
    const BSValue options = r.options.value_or(BSValue());
    if (getBooleanValue(options, kVornikIDAuthenticationStatusTerminateServerKey, false)) {
        // Order matters: the launch date is queued on the main queue here, ahead of the delayed
        // exit on the same queue. The 0.1 seconds give dispatch time to send the reply, since it
        // does so only after this handler returns.
        flushAndScheduleNextLaunch();
        DQQueue::main()->after(0.1, [] {
            VORNIKID_LOG(
                5, "Shutting down server after receiving kVornikIDAuthenticationStatusTerminateServerKey request.");
            exitNow(0);
        });
        r.reply.setValue(kVornikIDReplyStatusKey,
            BSValue::dictionary({{kVornikIDStatusDeviceUnlockedSinceBootKey, VornikIDDeviceUnlockedSinceBoot()}}));
        return true;
    }
    BSValue status = BSValue::dictionary();
    if (auto statuses = copyAccountStatusesDictionary(r.options))
        status.set(kVornikIDStatusAccountStatusesKey, *statuses);
    // Asks twice, the second time with certificates counted as well, and reports each answer under
    // its own key.
    if (auto dirty = __VornikIDDBCopyDirtyAccounts(false, false)) status.set(kVornikIDStatusDirtyAccountsKey, *dirty);
    if (auto dirty = __VornikIDDBCopyDirtyAccounts(false, true))
        status.set(kVornikIDStatusDirtyAccountsAndCertificatesKey, *dirty);
    for (const char* key : {kVornikIDMetaInfoLastSuccessfulConnectKey, kVornikIDMetaInfoLastConnectAttemptKey})
        if (auto date = __VornikIDDBCopyMetaInfoValue(std::nullopt, r.options, key, BSValueTypeDate))
            status.set(key, *date);
    status.set(kVornikIDStatusLaunchTimeKey, VornikIDLaunchTime());
    // The pending launch date belongs to the main queue, so it is read there and the copy brought
    // back.
    if (auto next = DQQueue::main()->sync([] { return VornikIDPendingLaunchDate(); }))
        status.set(kVornikIDStatusNextLaunchTimeKey, *next);
    status.set(kVornikIDStatusPidKey, static_cast<int64_t>(::getpid()));
    status.set(kVornikIDStatusSupportedKey, isVornikIDAuthenticationSupported());
    status.set(kVornikIDStatusDeviceUnlockedSinceBootKey, VornikIDDeviceUnlockedSinceBoot());
    r.reply.setValue(kVornikIDReplyStatusKey, status);
    return true;
}

// Never returns, so dispatch does not get to send a reply and the client sees only the connection
// end. A client that wants an answer before the exit uses the terminate option of the status
// command.
bool handleTerminateServer(VornikIDRequest&)
{
    flushAndScheduleNextLaunch();
    // The launch date is handed over on the main queue; let that happen before exiting.
    DQQueue::main()->sync([] {});
    exitNow(0);
}

// Short names for the table's masks: A is 1, P is 2, and A | P is 3, which matches either service.
constexpr unsigned A = VornikIDServiceAuthentication;
constexpr unsigned P = VornikIDServiceCheckPassword;

// The single place that ties a code to its log name, services and handler. A new command must
// state its services: with mask A, a request on the password check service computes 1 & 2 = 0 and
// is treated like an unknown code.
const VornikIDCommandEntry kCommands[] = {
    {kVornikIDCommandInitializeConnection, "InitializeConnection", A | P, alwaysSucceeds},
    {kVornikIDCommandSetPrefsItem, "SetPrefsItem", A, handleSetPrefsItem},
    {kVornikIDCommandDoNullRequest, "DoNullRequest", A, handleDoNullRequest},
    {kVornikIDCommandDoCreateSession, "DoCreateSession", A, alwaysFails},
    {kVornikIDCommandDoLogon, "DoLogon", A, alwaysFails},
    {kVornikIDCommandDoAddVornikID, "DoAddVornikID", A, handleDoAddVornikID},
    {kVornikIDCommandDoGetMyInfo, "DoGetMyInfo", A, handleDoGetMyInfo},
    {kVornikIDCommandDoFind, "DoFind", A, handleDoFind},
    {kVornikIDCommandDoFindCached, "DoFindCached", A, handleDoFindCached},
    {kVornikIDCommandDoCopyVornikIDs, "DoCopyVornikIDs", A, handleDoCopyVornikIDs},
    {kVornikIDCommandDoForgetVornikID, "DoForgetVornikID", A, handleDoForgetVornikID},
    {kVornikIDCommandGetCertificate, "GetCertificate", A, handleGetCertificate},
    {kVornikIDCommandAuthenticatePassword, "AuthenticatePassword", A | P, handleAuthenticatePassword},
    {kVornikIDCommandUpdateLinkedIdentityProvisioning, "UpdateLinkedIdentityProvisioning", P,
        handleUpdateLinkedIdentityProvisioning},
    {kVornikIDCommandSetBreadcrumb, "SetBreadcrumb", A, handleSetBreadcrumb},
    {kVornikIDCommandGetBreadcrumb, "GetBreadcrumb", A, handleGetBreadcrumb},
    {kVornikIDCommandGetPreferences, "GetPreferences", A, handleGetPreferences},
    {kVornikIDCommandCheckAccount, "CheckAccount", A, handleCheckAccount},
    {kVornikIDCommandGetStatus, "GetStatus", A, handleGetStatus},
    {kVornikIDCommandTerminateServer, "TerminateServer", A, handleTerminateServer},
};

// Scans in table order, so the first row wins if a code were listed twice. An unknown code gives
// nullptr, which both callers test.
const VornikIDCommandEntry* findCommand(int64_t code)
{
    for (const auto& entry : kCommands)
        if (entry.code == code) return &entry;
    return nullptr;
}

} // namespace

// Polls the account until its state is settled or the wait option runs out. False means the state
// cannot improve by waiting: no encoded DSID, or a password that is invalid or cannot be read.
// True does not promise a certificate, as it is also the answer when time is up or the next action
// is too far off.
bool VornikIDWaitForCertificate(const std::optional<std::string>& accountName, const std::optional<BSValue>& options)
{
    const double duration = getDoubleValue(options.value_or(BSValue()), kVornikIDOptionCertWaitDurationKey, 0);
    // Written as a negation so that NaN also counts as no wait, along with zero, negative numbers
    // and a missing option.
    if (!(duration > 0)) return true;
    const BSDate deadline = BSDate::now() + duration;
    // The caller's options with the network check switched on, used for each check in the loop.
    const auto checkOptions = mergedOptions(options, kVornikIDOptionCheckNetworkKey, true);
    for (;;) {
        // Looked at only between rounds; a check or sleep already under way is not cut short.
        // Running out of time is not a failure.
        if (BSDate::now() > deadline) return true;
        // The loop does the renewal work while this function merely observes, so it is woken in
        // each round.
        wakeAccountChecker();
        const int64_t status = VornikIDCheckAccount(accountName, checkOptions);
        switch (status) {
        case kVornikIDAccountStatusNoEncodedDSID:
        case kVornikIDAccountStatusPasswordInaccessibleInKeychain:
        case kVornikIDAccountStatusPasswordInvalid: return false;
        // These states can still change through the loop's work, so the account is checked again
        // directly, without a sleep, until the deadline.
        case kVornikIDAccountStatusCertificateRevoked:
        case kVornikIDAccountStatusCertificateExpired:
        case kVornikIDAccountStatusValidationRecordNeedsToBeUpdated: continue;
        case kVornikIDAccountStatusCertificateOK:
        case kVornikIDAccountStatusCertificateAssumedOK: return true;
        // Remaining states, such as a pending certificate, go on to wait for the account's next
        // action time.
        default: break;
        }
        std::optional<BSDate> next;
        copyNextActionTime(accountName, &next);
        if (!next) continue;
        const double ahead = next->timeIntervalSinceNow();
        // With a wait duration of 30 and the next action 45 seconds ahead, sleeping could not
        // help, so the call returns now. The comparison uses the whole duration, not what is left
        // of it.
        if (ahead > duration) {
            getLogHandle().log("Skipping check beyond certificate wait duration (%f vs %f)", ahead, duration);
            return true;
        }
        // The next action is already due, so there is no time left to sleep towards and the wait
        // ends.
        if (ahead < 0) return true;
        // The sleep drops the fraction: 2.7 seconds ahead sleeps for 2, and 0.4 does not sleep at
        // all but starts another round.
        getLogHandle().log("Sleeping for %f seconds", ahead);
        // The client's later requests wait behind this one on its queue, as they would behind
        // any slow request.
        sleepOnClock(std::trunc(ahead));
    }
}

// Runs on the caller's thread from reading to reply, so a slow handler holds up its caller.
// Without a usable request, reply or connection it returns silently, as there is nobody to answer.
void VornikIDAuthdDetail::dispatch(
    const RQXValue& message, const std::shared_ptr<RQXConnection>& connection, VornikIDService service)
{
    const char* transactionName
        = service == VornikIDServiceAuthentication ? "handleAuthenticationRQXMessage" : "handlePasswordCheckRQXMessage";
    // Lives until the function returns, so the transaction covers the handler and the sending of
    // the reply.
    RQXTransaction transaction(transactionName);
    RQXMessage request(message, false);
    RQXMessage reply(RQXCreateReply(message), true);
    if (request.isEmpty() || reply.isEmpty() || !connection) return;

    // Positional initialisation: the values must follow the order of the struct's fields.
    VornikIDRequest r{request, reply, connection, service, 0, std::nullopt, std::nullopt, nullptr};
    r.command = request.int64Value(kVornikIDRequestCommandKey);
    // Lowercased once here, so handlers can treat names that differ only in case as the same
    // account.
    r.accountName = request.copyLowercaseString(kVornikIDRequestAccountNameKey);
    r.options = request.copyValue(kVornikIDRequestOptionsKey, BSValueTypeDictionary);

    if (BSLog::isEnabled(BSLogLevelDebug)) {
        getLogHandle().debug(service == VornikIDServiceAuthentication ? "Auth Command 0x%llX (%{public}s) from PID %ld"
                                                                      : "Pass Command 0x%llX (%{public}s) from PID %ld",
            static_cast<unsigned long long>(r.command), VornikIDCommandName(r.command),
            static_cast<long>(connection->peerPid()));
    }

    bool success = false;
    // Checked before the command is looked up, so a client of another user gets the same refusal
    // for each code and no handler runs.
    if (!VornikIDPeerIsAuthorized(connection->peerUid())) {
        VORNIKID_LOG(3,
            "Refused command 0x" << std::hex << std::uppercase << r.command << std::dec << " from PID "
                                 << connection->peerPid() << " uid " << connection->peerUid()
                                 << ": not the agent's user");
        r.error = createIdentityError(kYBIdentityVornikIDUnknownError,
            std::string("the client does not run as the agent's user"), std::string("Request refused"), std::nullopt,
            std::nullopt, __func__, __FILE__, __LINE__);
    } else if (const VornikIDCommandEntry* entry = findCommand(r.command); entry && (entry->services & service)) {
        // A code that is unknown, or not offered on this service, skips this and is answered with
        // failure and an empty error slot.
        success = entry->handler(r);
    }
    reply.setBool(kVornikIDReplySuccessKey, success);
    // An error left behind by a handler that returned true is not sent.
    if (!success) reply.setError(r.error);
    connection->sendMessage(reply.object());
}

// Exact match, with no exception for root: an agent with effective uid 501 accepts a peer with uid
// 501 and refuses uid 0, unless it runs as root itself.
bool VornikIDPeerIsAuthorized(uid_t peerUid) { return peerUid == ::geteuid(); }

// Gives "?" for an unknown code and never null, so the result can go straight into a format
// string.
const char* VornikIDCommandName(int64_t code)
{
    const VornikIDCommandEntry* entry = findCommand(code);
    return entry ? entry->name : "?";
}

// Gives nullptr for a status outside the list, so callers must test the result before using it.
const char* VornikIDAccountStateName(int64_t status)
{
    switch (status) {
    case kVornikIDAccountStatusNoEncodedDSID: return "NoEncodedDSID";
    case kVornikIDAccountStatusPasswordInaccessibleInKeychain: return "PasswordInaccessibleInKeychain";
    case kVornikIDAccountStatusPasswordInvalid: return "PasswordInvalid";
    case kVornikIDAccountStatusNoCertificate: return "NoCertificate";
    case kVornikIDAccountStatusCertificateRevoked: return "CertificateRevoked";
    case kVornikIDAccountStatusCertificateExpired: return "CertificateExpired";
    case kVornikIDAccountStatusUnknown: return "Unknown";
    case kVornikIDAccountStatusCertificateOK: return "CertificateOK";
    case kVornikIDAccountStatusCertificateAssumedOK: return "CertificateAssumedOK";
    case kVornikIDAccountStatusCertificateShouldBeRenewed: return "CertificateShouldBeRenewed";
    case kVornikIDAccountStatusCertificateMustBeRenewed: return "CertificateMustBeRenewed";
    // This text goes out in status replies and differs in form from its neighbours; changing it
    // changes what clients receive.
    case kVornikIDAccountStatusValidationRecordNeedsToBeUpdated: return "VornikIDValidationRecordNeedsToBeUpdated";
    case kVornikIDAccountStatusCertificatePending: return "CertificatePending";
    default: return nullptr;
    }
}

// Entry point that limits a message to commands with the authentication bit.
void handleAuthenticationRQXMessage(const RQXValue& message, const std::shared_ptr<RQXConnection>& connection)
{
    dispatch(message, connection, VornikIDServiceAuthentication);
}

// Entry point that limits a message to commands with the password check bit.
void handlePasswordCheckRQXMessage(const RQXValue& message, const std::shared_ptr<RQXConnection>& connection)
{
    dispatch(message, connection, VornikIDServiceCheckPassword);
}

// Builds one dictionary per account, keyed by account name. Gives nullopt when the names cannot be
// read or there are none, and handleGetStatus then leaves the entry out.
std::optional<BSValue> copyAccountStatusesDictionary(const std::optional<BSValue>& options)
{
    getLogHandle().log("CopyAccountStatuses");
    std::optional<BSValue> names;
    if (!__VornikIDDBCopyVornikIDs(&names, nullptr) || !names || !names->isArray() || names->size() == 0)
        return std::nullopt;
    BSValue result = BSValue::dictionary();
    for (const BSValue& nameValue : names->requireArray()) {
        if (!nameValue.isString()) continue;
        const std::string& name = nameValue.requireString();
        // Read without an account name, so one stored override applies to each account alike.
        auto override = __VornikIDDBCopyMetaInfoValue(
            std::nullopt, std::nullopt, kVornikIDMetaInfoAccountRequiresUserActionKey, BSValueTypeString);
        std::optional<BSValue> record;
        // An unreadable account reports a status without dates.
        (void)__VornikIDDBCopyAccount(name, &record, nullptr);
        BSValue status = BSValue::dictionary();
        if (record)
            if (const BSValue* date = record->requireDictionary().find(kVornikIDAccountValidationDateKey))
                status.set(kVornikIDAccountValidationDateKey, *date);
        std::optional<BSDate> next;
        copyNextActionTime(name, &next);
        if (next) status.set(kVornikIDStatusNextActionTimeKey, *next);
        const int64_t state = VornikIDCheckAccount(name, options);
        // A status without a name leaves the state key out rather than sending a number.
        if (const char* stateName = VornikIDAccountStateName(state))
            status.set(kVornikIDStatusAccountStateKey, stateName);
        // The next fetch date is reported only while a certificate is pending, and only if the
        // record holds a real date.
        if (state == kVornikIDAccountStatusCertificatePending && record) {
            const BSValue& fetch = record->get(kVornikIDAccountNextCertificateFetchDateKey);
            if (fetch.isDate()) status.set(kVornikIDStatusNextFetchAttemptKey, fetch);
        }
        if (override) {
            // Only the exact string "0" means no action; "1", but also "false", counts as action
            // required.
            const bool requiresAction = override->requireString() != "0";
            status.set(kVornikIDStatusAccountRequiresUserActionKey, requiresAction);
            VORNIKID_LOG(4,
                "copyAccountStatusesDictionary"
                    << "VornikIDAccountStatusRequiresUserAction override value " << (requiresAction ? 1 : 0));
        } else if (state == kVornikIDAccountStatusPasswordInvalid) {
            status.set(kVornikIDStatusAccountRequiresUserActionKey, true);
        } else if (state == kVornikIDAccountStatusPasswordInaccessibleInKeychain) {
            // Before the first unlock the key is left out altogether, neither true nor false,
            // because the keychain may be unreadable simply for lack of that unlock.
            if (VornikIDDeviceUnlockedSinceBoot()) status.set(kVornikIDStatusAccountRequiresUserActionKey, true);
        } else {
            status.set(kVornikIDStatusAccountRequiresUserActionKey, false);
        }
        result.set(name, status);
    }
    return result;
}
