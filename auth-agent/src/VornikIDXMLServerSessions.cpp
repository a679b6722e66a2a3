/*
 * Creates, reuses and retires the sessions that account-server calls run on. A request for a
 * session runs on the account's serial queue: it resolves the server URL, tries the idle list,
 * honours any connection block stored for the account, and only then fetches a token or sends
 * "authenticate". A session handed back through releaseSession joins the idle list if it is still
 * usable and is dropped otherwise. The map of queues is guarded by a mutex, while the idle list is
 * touched only on its own serial queue.
 */
#include "BSNoDestructor.h"
#include "DQQueue.h"
#include "RQXHelpers.h"
#include "SVSystemVersion.h"
#include "VornikIDAuthd.h"
#include "VornikIDAuthenticationDB.h"
#include "VornikIDAuthenticationImpl.h"
#include "VornikIDAuthenticationKeys.h"
#include "VornikIDLogging.h"
#include "VornikIDPreferenceKeys.h"
#include "VornikIDRecordKeys.h"
#include "VornikIDValueHelpers.h"
#include "VornikIDValuePrinting.h"
#include "VornikIDXMLServerCommunications.h"
#include "VornikIDXMLServerCommunicationsPrivate.h"
#include "XMLRPCShim.h"
#include "XRResponse.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

using namespace VornikIDXMLServerDetail;

namespace {

std::mutex gQueueMapMutex;
// Holds one queue per account name. Entries are not removed, so an account keeps the same queue
// for as long as the process runs.
std::vector<std::pair<std::string, std::shared_ptr<DQQueue>>>* gQueueMap = nullptr;

// Code on an account's queue waits synchronously for this queue. Blocks that run here must
// therefore not wait for an account's queue, or the two could block each other.
std::shared_ptr<DQQueue>& idleListQueue()
{
    static BSNoDestructor<std::shared_ptr<DQQueue>> queue(
        DQQueue::createSerial("sVornikIDAuthenticationSessionGlobalQueue"));
    return *queue;
}
// Sessions that no caller is using. Read and change it only inside a block on idleListQueue().
std::vector<VornikIDSessionRef> gIdleSessions;

} // namespace

// ---- Sessions ----

std::shared_ptr<DQQueue> copySessionQueueForVornikID(const std::string& accountName)
{
    // The lock covers both the search and the insertion, so two threads asking for the same new
    // account cannot each create a queue. Sharing one serial queue is what keeps an account's
    // session work in sequence.
    std::lock_guard lock(gQueueMapMutex);
    if (!gQueueMap) gQueueMap = new std::vector<std::pair<std::string, std::shared_ptr<DQQueue>>>();
    for (const auto& [name, queue] : *gQueueMap) {
        if (name == accountName) return queue;
    }
    auto queue = DQQueue::createSerial("queue.session.");
    gQueueMap->emplace_back(accountName, queue);
    return queue;
}

// Builds a session without contacting the server. It returns null if the account name or URL is
// missing; the token may be absent, as it is for a session about to authenticate.
VornikIDSessionRef createSessionInfo(const std::optional<std::string>& accountName,
    const std::optional<std::string>& serverURL, const std::optional<std::string>& sessionToken,
    std::shared_ptr<DQQueue> queue, double validity)
{
    if (!accountName || !serverURL) return nullptr;
    auto session = std::make_shared<VornikIDAuthenticationSessionInfo>();
    session->fVornikID = *accountName;
    session->fServerURL = *serverURL;
    session->fSessionToken = sessionToken;
    session->fCreationTime = now();
    // A negative validity, and NaN too, becomes 0.
    session->fValidityDuration = validity > 0 ? validity : 0;
    session->fDispatchQueue = std::move(queue);
    return session;
}

// Clears the tokens and the time window but keeps the account, the URL, the queue and fEncDsId.
// The zero creation time is the mark checkInSession looks for, since fEncDsId alone would still
// pass its test.
void invalidateSession(const VornikIDSessionRef& session)
{
    if (!session) return;
    session->fSessionToken.reset();
    session->fAltDSID.reset();
    session->fQYToken.reset();
    session->fCreationTime = 0;
    session->fValidityDuration = 0;
}

// Takes the session off the list instead of sharing it, so a cached session has one user until it
// is checked in again. Account, URL and time window must all match; a session opened for a former
// server URL is passed over.
VornikIDSessionRef checkOutCachedSession(
    const std::optional<std::string>& accountName, const std::optional<std::string>& serverURL)
{
    if (!accountName || !serverURL) return nullptr;
    VornikIDSessionRef found;
    const double time = now();
    idleListQueue()->sync([&] {
        for (auto it = gIdleSessions.begin(); it != gIdleSessions.end(); ++it) {
            if ((*it)->fVornikID == *accountName && (*it)->fServerURL == *serverURL && (*it)->isWithinWindow(time)) {
                found = std::move(*it);
                gIdleSessions.erase(it);
                // The search has to stop here because erase has invalidated the iterator.
                break;
            }
        }
    });
    return found;
}

// Decides whether a session can be used again. It needs an encDsId, a non-zero creation time and
// an open time window; one that was invalidated after a failed call fails on the creation time.
void checkInSession(VornikIDSessionRef session)
{
    if (!session) return;
    if (session->fEncDsId && session->fCreationTime != 0 && session->isWithinWindow(now())) {
        idleListQueue()->sync([&] { gIdleSessions.push_back(session); });
        return;
    }
    // The queue is copied out because the session is moved into the block. The reference is then
    // dropped on the session's own queue, behind the work already waiting there.
    auto queue = session->fDispatchQueue;
    if (queue) queue->async([doomed = std::move(session)]() mutable { doomed.reset(); });
}

bool releaseSession(VornikIDSessionRef session)
{
    if (!session) return false;
    // This copy keeps the queue alive and reachable while the block below moves the session away.
    auto queue = session->fDispatchQueue;
    onQueue(queue, [&] { checkInSession(std::move(session)); });
    return true;
}

void removeSessionsForVornikID(const std::optional<std::string>& accountName)
{
    if (!accountName) return;
    VornikIDSessionRef removed;
    idleListQueue()->sync([&] {
        for (auto it = gIdleSessions.begin(); it != gIdleSessions.end(); ++it) {
            if ((*it)->fVornikID == *accountName) {
                getLogHandle().log("Removing session for %{private}@\n", *accountName);
                removed = std::move(*it);
                gIdleSessions.erase(it);
                break;
            }
        }
    });
    // The reference is let go on the session's own queue, outside the block on the idle-list
    // queue, so tearing a session down does not hold up other users of the list.
    if (removed && removed->fDispatchQueue) {
        auto queue = removed->fDispatchQueue;
        queue->async([doomed = std::move(removed)]() mutable { doomed.reset(); });
    }
}

std::optional<std::string> VornikIDCopyServerURL(const std::optional<std::string>& accountName, BSErrorRef* error)
{
    std::optional<std::string> url;
    if (const auto record = copyAccountRecord(accountName)) url = record->get(kVornikIDAccountServerURLKey).asString();
    // The account's own URL takes precedence, and the general setting is read only when the
    // account has none.
    if (!url) {
        if (const auto value
            = __VornikIDDBCopyMetaInfoValue(std::nullopt, std::nullopt, kVornikIDDBServerURLKey, BSValueTypeString))
            url = value->asString();
    }
    // The test applies to whichever URL was chosen. An account with a plain http URL fails here;
    // it does not fall back to the general setting.
    if (!url || !isHTTPSURL(*url)) {
        getLogHandle().error("### The account server URL is not an https URL\n");
        if (error)
            *error = createIdentityError(kYBIdentityVornikIDUnknownError,
                std::string("The account server URL is not an https URL."), std::nullopt, std::nullopt, std::nullopt,
                __func__, kFile, __LINE__);
        return std::nullopt;
    }
    return url;
}

namespace {

// "authenticate" on a new session; fills the session and returns whether it is the result.
[[nodiscard]] bool authenticateSession(const VornikIDSessionRef& session, const std::optional<std::string>& password,
    const std::optional<BSValue>& options, BSDate startTime, std::optional<BSValue>* replyOut, BSErrorRef* pendingError)
{
    const std::string& account = session->fVornikID;
    // No token and no session are passed, because this call is what obtains them.
    BSValue parameters = addCommonServerParameters(account, std::nullopt, options, nullptr);
    parameters.set("tamberlo", account);
    if (password && !password->empty()) parameters.set("pwdHash", *password);
    if (auto uuid = __VornikIDDBCopyMetaInfoValue(account, options, kVornikIDMetaInfoUserUUIDKey, BSValueTypeString))
        parameters.set("UserUUID", *uuid);
    parameters.set("ClientDateTime", startTime);
    const auto record = copyAccountRecord(account);
    std::optional<std::string> sentRecordIdentifier;
    std::optional<std::string> storedEncDsId;
    if (record) {
        sentRecordIdentifier = record->get(VornikIDAccountValidationRecordIdentifierKey).asString();
        storedEncDsId = record->get(kVornikIDAccountDSIDKey).asString();
        if (sentRecordIdentifier) parameters.set("ClientZQVRRecordIdentifier", *sentRecordIdentifier);
        if (auto serial = certificateSerialNumber(storedEncDsId)) parameters.set("CertificateSerialNumber", *serial);
        if (auto uuid = record->get(kVornikIDAccountUUIDKey).asString()) parameters.set("AccountUUID", *uuid);
        if (auto stable = record->get(kVornikIDAccountStableUUIDKey).asString())
            parameters.set("AccountStableUUID", *stable);
        // The same stored value is sent under both AccountUUID and machineUUID; the breadcrumb
        // calls also send it as machineUUID.
        if (auto uuid = record->get(kVornikIDAccountUUIDKey).asString()) parameters.set("machineUUID", *uuid);
    }
    std::optional<BSValue> reply;
    BSErrorRef callError;
    const bool ok = xmlInvoke(session, std::string(kVornikIDServerMethodPrefix) + "authenticate", parameters,
        std::nullopt, &reply, &callError);
    if (!ok) {
        *pendingError = copyAndHandleXMLErrorResponse(account, reply, callError);
        invalidateSession(session);
        return false;
    }
    __VornikIDDBIncrementCounter(account, options, VornikIDXMLAuthenticateCount, 1);
    // This leaves *pendingError as it was. If it is still empty, __VornikIDSessionDoCreateSession
    // fills in an error with code 1.
    if (!reply || !reply->isDictionary()) return false;
    const BSValue& r = *reply;
    serverProtocolVersion().store(r.get("Version").asInt64().value_or(0));

    // An absolute date takes precedence over a number of seconds. With no date and
    // DoNotConnectForX at 300, the block ends five minutes from now; 0 or a negative number sets
    // no block.
    std::optional<BSDate> notBefore = dateFromServerValue(r.get("DoNotConnectBeforeX"));
    if (!notBefore) {
        const auto seconds = r.get("DoNotConnectForX").asInt64();
        if (seconds && *seconds >= 1) notBefore = BSDate::now() + static_cast<double>(*seconds);
    }
    // The stored date holds back later attempts, not this one. The function carries on, and if the
    // reply has an encDsId the session is still returned and the error set here goes unused.
    if (notBefore && *notBefore > startTime) {
        __VornikIDDBSetAccountValue(
            account, kVornikIDAccountEarliestAllowedConnectionDateKey, BSValue(*notBefore), true);
        *pendingError = createIdentityError(kYBIdentityVornikIDServerCannotBeReachedErr, std::nullopt, std::nullopt,
            std::nullopt, std::nullopt, __func__, kFile, __LINE__);
    }
    // The flag is stored with the account, so later attempts stop before they contact the server
    // for as long as it stays true.
    if (r.get("ClientTooOld").asBool() == true && r.get("ClientTooOld").isBool()) {
        __VornikIDDBSetAccountValue(account, kVornikIDAccountClientTooOldKey, BSValue(true), true);
        *pendingError = createIdentityError(kYBIdentityVornikIDServerCannotBeReachedErr, std::nullopt, std::nullopt,
            std::nullopt, std::nullopt, __func__, kFile, __LINE__);
    }
    const auto replyEncDsId = r.get("encDsId").asString();
    // The account now answers to another identifier. The certificates under both the old and the
    // new one are marked invalid, and the validation record identifier is removed from the
    // account.
    if (replyEncDsId && storedEncDsId && *replyEncDsId != *storedEncDsId) {
        VORNIKID_LOG(3,
            "Got back a different encDSID for our account, "
                << *replyEncDsId << " vs " << *storedEncDsId
                << " so disabling the certs and VornikIDValidationRecord on this account.");
        __VornikIDDBSetCertificateValue(
            replyEncDsId, kVornikIDCertificateStatusKey, BSValue(kVornikIDCertificateStatusInvalid), true);
        __VornikIDDBSetCertificateValue(
            storedEncDsId, kVornikIDCertificateStatusKey, BSValue(kVornikIDCertificateStatusInvalid), true);
        __VornikIDDBSetAccountValue(account, VornikIDAccountValidationRecordIdentifierKey, std::nullopt, true);
        __VornikIDDBSetCertificateValue(
            replyEncDsId, kVornikIDCertificateExpirationDateKey, BSValue(BSDate::now()), true);
    }
    if (auto token = r.get("dsSession").asString()) session->fSessionToken = *token;
    // An error set above, such as a block on connecting, is more specific and is kept. Returning
    // without invalidating is enough: the session has no encDsId, so checkInSession will not keep
    // it.
    if (!replyEncDsId) {
        if (!*pendingError)
            *pendingError = createIdentityError(kYBIdentityVornikIDServerProtocolErr, std::string(kClientTooOldReason),
                std::nullopt, std::nullopt, std::nullopt, __func__, kFile, __LINE__);
        return false;
    }
    session->fEncDsId = *replyEncDsId;
    // A lookup by find tells a missing key from a false value. A key that is present but not true
    // marks the certificate invalid and expired as of now; a missing key changes nothing by itself
    // and leads to the check for CertificateNoLongerValid.
    if (const BSValue* valid = r.dictionaryPointer()->find("CertificateIsValid")) {
        if (valid->isBool() && *valid->asBool()) {
            __VornikIDDBSetCertificateValue(
                replyEncDsId, kVornikIDCertificateLastSuccessfulValidationDateKey, BSValue(startTime), true);
        } else {
            __VornikIDDBSetCertificateValue(
                replyEncDsId, kVornikIDCertificateStatusKey, BSValue(kVornikIDCertificateStatusInvalid), true);
            __VornikIDDBSetCertificateValue(
                replyEncDsId, kVornikIDCertificateExpirationDateKey, BSValue(BSDate::now()), true);
        }
    } else if (r.dictionaryPointer()->contains("CertificateNoLongerValid")) {
        __VornikIDDBSetCertificateValue(
            replyEncDsId, kVornikIDCertificateStatusKey, BSValue(kVornikIDCertificateStatusInvalid), true);
        __VornikIDDBSetCertificateValue(
            replyEncDsId, kVornikIDCertificateExpirationDateKey, BSValue(BSDate::now()), true);
    }
    if (auto identifier = r.get("VornikIDRecordIdentifier").asString()) {
        // If the server names another record than the one sent, or none was sent, the stored
        // identifier and its check date are cleared. The next "authenticate" then goes out without
        // ClientZQVRRecordIdentifier. A matching identifier leaves both in place.
        if (!sentRecordIdentifier || *sentRecordIdentifier != *identifier) {
            __VornikIDDBSetAccountValue(account, VornikIDAccountValidationRecordIdentifierKey, std::nullopt, true);
            __VornikIDDBSetAccountValue(account, VornikIDAccountValidationRecordNextCheckDateKey, std::nullopt, true);
        }
    }
    if (replyOut) *replyOut = reply;
    return true;
}

} // namespace

// Returns a ready session, or null with the reason in *errorOut, which is not written on success.
// *replyOut holds a reply only after an "authenticate"; for a reused session or one opened with a
// token it is set to empty.
VornikIDSessionRef __VornikIDSessionDoCreateSession(const std::optional<std::string>& accountName,
    const std::optional<std::string>& password, const std::optional<BSValue>& options,
    std::optional<std::string>* encDsIdOut, std::optional<BSValue>* replyOut, BSErrorRef* errorOut)
{
    getLogHandle().debug("VornikIDSessionDoCreateSession for %{private}@ %{public}s\n", accountName.value_or(""),
        (password && !password->empty()) ? "(PW)" : "(no PW)");
    if (!accountName) {
        getLogHandle().log(
            "### VornikIDSessionDoCreateSession for %{private}@ failed without info\n", std::string("(null)"));
        return nullptr;
    }
    const std::string& account = *accountName;
    auto queue = copySessionQueueForVornikID(account);
    VornikIDSessionRef result;
    std::optional<BSValue> reply;
    BSErrorRef pendingError;
    auto opt = [&](const char* key) { return options ? getBooleanValue(*options, key, false) : false; };
    // The connection time recorded below.
    const BSDate startTime = BSDate::now();
    // The whole attempt runs on the account's queue, so two requests for one account cannot
    // authenticate at the same time. A later one can pick up the earlier session if it has been
    // released by then.
    onQueue(queue, [&] {
        pendingError = createIdentityError(kYBIdentityVornikIDUnknownError, std::nullopt, std::nullopt, std::nullopt,
            std::nullopt, "__VornikIDSessionDoCreateSession", kFile, __LINE__);
        if (options && options->get(kVornikIDDBServerURLKey).isString())
            getLogHandle().log("Ignoring the client's ServerURL option; the configured account server is used\n");
        BSErrorRef urlError;
        const auto serverURL = VornikIDCopyServerURL(account, &urlError);
        if (!serverURL) {
            pendingError = urlError;
            return;
        }
        // The idle list is tried before the stored blocks below, so a session that is still valid
        // can be reused even while new connections for the account are held back.
        if (!opt("DoNotUseCachedSession")) {
            if (auto cached = checkOutCachedSession(account, serverURL)) {
                __VornikIDDBIncrementCounter(account, options, VornikIDXMLSessionReusedCount, 1);
                result = std::move(cached);
                return;
            }
        }
        if (const auto record = copyAccountRecord(account)) {
            if (record->get(kVornikIDAccountClientTooOldKey).asBool() == true) {
                VORNIKID_LOG(4,
                    "Not connecting to VornikID authentication server because clientTooOld = true is set for this "
                    "account "
                        << copyMaskedAccountName(account) << ".");
                pendingError
                    = createIdentityError(kYBIdentityVornikIDServerProtocolErr, std::string(kClientTooOldReason),
                        std::nullopt, std::nullopt, std::nullopt, "__VornikIDSessionDoCreateSession", kFile, __LINE__);
                return;
            }
            // A date that has passed no longer blocks, so it does not have to be cleared from the
            // account.
            if (auto earliest = record->get(kVornikIDAccountEarliestAllowedConnectionDateKey).asDate();
                earliest && *earliest > BSDate::now()) {
                VORNIKID_LOG(4,
                    "Not connecting to VornikID authentication server for "
                        << copyMaskedAccountName(account) << " before " << earliest->description() << ".");
                pendingError = createIdentityError(kYBIdentityVornikIDServerCannotBeReachedErr, std::nullopt,
                    std::nullopt, std::nullopt, std::nullopt, "__VornikIDSessionDoCreateSession", kFile, __LINE__);
                return;
            }
        }
        auto session = createSessionInfo(account, serverURL, std::nullopt, queue, 0);
        __VornikIDDBIncrementCounter(account, options, VornikIDMetaConnectionAttemptCount, 1);
        if (!opt("DoNotUseQYToken") && isUseQYTokensEnabled()) {
            std::optional<std::string> altDSID;
            std::optional<std::string> token;
            // No "authenticate" is sent on this path. If the token cannot be had, the attempt ends
            // with the status as its error code and does not fall back to "authenticate".
            const int32_t status = copyQYTokenForVornikID(account, password, &altDSID, &token);
            if (status == 0 && altDSID && token) {
                // The one identifier fills both fields: fEncDsId allows the session onto the idle
                // list later, and fAltDSID makes addEncDsId leave the parameter out of calls.
                session->fEncDsId = altDSID;
                session->fAltDSID = altDSID;
                session->fQYToken = token;
                result = session;
                return;
            }
            pendingError = BSError::make(YBIdentityErrorDomain, status, BSValue::dictionary());
        } else {
            // The placeholder error must go first. authenticateSession sets its protocol error
            // only if none is present, so the placeholder would otherwise hide it.
            pendingError = nullptr;
            if (authenticateSession(session, password, options, startTime, &reply, &pendingError)) {
                result = session;
                return;
            }
        }
        getLogHandle().log("### Authenticate '%{private}@' failed: %@\n", account, printValue(pendingError));
        VORNIKID_LOG(4,
            "Didn't succeed with .authenticate, and error is " << printValue(pendingError) << " so releasing session.");
        // A session that failed to authenticate was either invalidated or never got an encDsId, so
        // this check-in drops it on its queue.
        checkInSession(std::move(session));
    });
    if (!result && !pendingError) pendingError = BSError::make(YBIdentityErrorDomain, 1, BSValue::dictionary());
    if (result && !opt("DoNotSaveSessionInfo")) {
        __VornikIDDBIncrementCounter(account, options, VornikIDMetaSuccessfulConnectionCount, 1);
        // Reused sessions get here too, so both times record when a session was last obtained, not
        // only when the server was last contacted.
        __VornikIDDBSetMetaInfoValue(std::nullopt, kVornikIDAccountLastConnectAttemptKey, BSValue(startTime));
        __VornikIDDBSetMetaInfoValue(std::nullopt, "LastSuccessfulConnect", BSValue(startTime));
    } else {
        __VornikIDDBIncrementCounter(account, options, VornikIDMetaUnsuccessfulConnectionCount, 1);
    }
    if (result) {
        if (encDsIdOut) *encDsIdOut = result->fEncDsId;
        if (replyOut) *replyOut = reply;
    } else if (errorOut) {
        *errorOut = pendingError;
    }
    return result;
}

void VornikIDSessionsResetForTesting()
{
    // The sessions are swapped out and destroyed after the block, away from the idle-list queue.
    // The map of account queues stays as it is.
    std::vector<VornikIDSessionRef> idle;
    idleListQueue()->sync([&] { idle.swap(gIdleSessions); });
    idle.clear();
    serverProtocolVersion().store(0);
}
