/*
 * Carries the agent's XML-RPC conversation with the account server.
 * __VornikIDSessionDoCreateSession reuses an idle session, obtains a token for a new one or sends
 * "authenticate"; the other session methods then pass through callMethod, which adds credentials
 * and common parameters, and xmlInvoke, which sends the request and obeys directives found in the
 * reply. Failed calls are turned into identity errors by copyAndHandleXMLErrorResponse and usually
 * invalidate the session. Work for one account runs on that account's serial queue, while the
 * shared idle list has a queue of its own. A caller hands a session back with releaseSession,
 * which keeps it for reuse or drops it.
 */
#include "VornikIDXMLServerCommunications.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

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
#include "XMLRPCShim.h"
#include "XRResponse.h"

namespace {

constexpr const char kFile[] = "VornikIDXMLServerCommunications";
constexpr const char kClientTooOldReason[] = "The client on this machine is out of date and can not talk with the Vornik ID server.";

// Guards gQueueMap, both its lazy creation and its entries, since callers for different accounts
// arrive on different threads.
std::mutex gQueueMapMutex;
// Maps account names to their queues. Entries are only added, so an account keeps the same queue
// for the life of the process.
std::vector<std::pair<std::string, std::shared_ptr<DQQueue>>>* gQueueMap = nullptr;

// The queue that serialises access to gIdleSessions. Blocks run on it only touch that list and
// never wait for a session queue, so a session queue may wait for this one without a deadlock.
std::shared_ptr<DQQueue>& idleListQueue()
{
    // Allocated once and never freed, so the queue is still there for code that runs during static
    // destruction.
    static auto* queue = new std::shared_ptr<DQQueue>(DQQueue::createSerial("sVornikIDAuthenticationSessionGlobalQueue"));
    return *queue;
}
// Sessions waiting for reuse. Touch it only inside a block on idleListQueue(); a session in use
// has been taken out of it, so two callers can't check out the same one.
std::vector<VornikIDSessionRef> gIdleSessions;

// The "Version" of the latest "authenticate" reply, or 0 before the first one and when the reply
// has none. It is atomic because accounts authenticate on separate queues.
std::atomic<int64_t> gServerProtocolVersion{0};
// Guards gExitHandler; it is held only while the handler is copied or replaced, not while it runs.
std::mutex gExitMutex;
std::function<void(int)> gExitHandler;

// Seconds since the reference date, the same scale as fCreationTime, so the two can be compared.
double now()
{
    return BSDate::now().timeIntervalSinceReferenceDate();
}

// Runs on the queue, also when the caller is already on it.
template <class F>
void onQueue(const std::shared_ptr<DQQueue>& queue, F&& block)
{
    // A serial queue that waits for a block queued on itself would never get to that block, so a
    // caller already on the queue runs it directly. A null queue also means a direct call. Either
    // way the block has finished on return, which is why callers may capture locals by reference.
    if (!queue || queue->isCurrent())
        block();
    else
        queue->sync(std::forward<F>(block));
}

const SVSystemVersion& systemVersion()
{
    // Read once on first use; the initialisation of a function-local static is thread safe.
    static const SVSystemVersion version = SVCopySystemVersion();
    return version;
}

bool isHTTPSURL(const std::string& url)
{
    if (url.size() <= 8)
        return false;
    std::string scheme = VornikIDLowercaseASCII(url.substr(0, 8));
    return scheme == "https://";
}

// Folds a missing name, a failed lookup, an absent record and a record that is no dictionary into
// nullopt, so callers can read keys from the result without further checks.
std::optional<BSValue> copyAccountRecord(const std::optional<std::string>& accountName)
{
    std::optional<BSValue> record;
    BSErrorRef error;
    if (!accountName || !__VornikIDDBCopyAccount(accountName, &record, &error) || !record || !record->isDictionary())
        return std::nullopt;
    return record;
}

// Finds the serial number in the certificate record stored under this encDsId. A failed lookup and
// a missing or non-text serial both give nullopt, and callers then leave the parameter out.
std::optional<std::string> certificateSerialNumber(const std::optional<std::string>& encDsId)
{
    if (!encDsId)
        return std::nullopt;
    std::optional<BSValue> record;
    BSErrorRef error;
    if (!__VornikIDDBCopyCertificates(encDsId, &record, &error) || !record)
        return std::nullopt;
    return record->get(kVornikIDCertificateSerialNumberKey).asString();
}

// Accepts a date value or text that XRParseDate can read. Other types, numbers included, give
// nullopt.
std::optional<BSDate> dateFromServerValue(const BSValue& value)
{
    if (value.isDate())
        return value.asDate();
    if (value.isString())
        return XRParseDate(*value.stringPointer());
    return std::nullopt;
}

// Decides by key name alone, ignoring case. Names containing "token" or "password" match anywhere,
// so "CertificateToken" counts; "ek" must match whole, or ordinary words such as "week" would be
// hidden too.
bool isSensitiveKey(const std::string& key)
{
    const std::string lower = VornikIDLowercaseASCII(key);
    return lower == "pwdhash" || lower == "password" || lower == "qyauthagenttoken" || lower == "dssession" || lower == "ek"
        || lower == "x-zno-device-id" || lower.find("token") != std::string::npos || lower.find("password") != std::string::npos;
}

// The keys a server's "AccountInformation" directive may write: those of the account
// information it reports.
bool isAccountInformationKey(const std::string& key)
{
    // An allow-list: a key that isn't here is logged and skipped by obeyDirectives. Adding one
    // lets the server overwrite that account value with any reply to any call.
    static const char* const keys[] = {VornikIDAccountValidationRecordIdentifierKey, VornikIDAccountValidationRecordNextCheckDateKey,
        "VornikIDAccountValidationRecordData", kVornikIDAccountDSIDKey, kVornikIDAccountLastNameKey, kVornikIDAccountFirstNameKey,
        kVornikIDAccountValidatedEmailKey, kVornikIDAccountValidatedPhonesKey, kVornikIDAccountPrimaryEmailKey, "VornikID",
        kVornikIDAccountCertificateIsValidKey, kVornikIDAccountAllEmailsKey, kVornikIDAccountValidForIntervalKey};
    for (const char* allowed : keys) {
        if (key == allowed)
            return true;
    }
    return false;
}

// Ends the process, or calls the installed handler instead. With a handler this returns, so code
// after the call must cope with the process still running.
void exitProcess(int status)
{
    std::function<void(int)> handler;
    {
        // The handler is copied under the lock and called after its release, so it may itself call
        // VornikIDSetExitHandlerForTesting without blocking on this mutex.
        std::lock_guard lock(gExitMutex);
        handler = gExitHandler;
    }
    if (handler) {
        handler(status);
        return;
    }
    std::exit(status);
}

// Applies the instructions that a successful reply may carry besides its result. xmlInvoke calls
// it with a non-null session and a dictionary reply, both of which are dereferenced unchecked.
// Each directive is optional, and one of the wrong type is skipped, except for the validity
// duration, which then becomes 0.
void obeyDirectives(const VornikIDSessionRef& session, const BSValue& reply)
{
    const std::string& account = session->fVornikID;
    if (const BSValue* newURL = reply.dictionaryPointer()->find("NewURL"); newURL && newURL->isString()) {
        // A new URL changes this session only, not the stored configuration. checkOutCachedSession
        // compares fServerURL with the configured URL, so a redirected session is no longer found
        // for reuse unless the two are equal.
        if (isHTTPSURL(*newURL->stringPointer()))
            session->fServerURL = *newURL->stringPointer();
        else
            getLogHandle().error("### Ignoring a NewURL that is not https\n");
    }
    // An absent key leaves the duration alone, but a present one always sets it, to 0 if it is
    // unusable or not positive.
    if (const BSValue* validity = reply.dictionaryPointer()->find("dsSessionValidityDuration")) {
        std::optional<double> seconds = validity->asDouble();
        if (!seconds && validity->isString()) {
            char* end = nullptr;
            const std::string& text = *validity->stringPointer();
            const double parsed = std::strtod(text.c_str(), &end);
            // strtod leaves end at the start when it reads no number. So "3600" gives 3600 and
            // "3600s" does as well, while "soon" leaves seconds empty and the duration becomes 0.
            if (end != text.c_str())
                seconds = parsed;
        }
        session->fValidityDuration = (seconds && *seconds > 0) ? *seconds : 0;
    }
    if (const BSValue* meta = reply.dictionaryPointer()->find("MetaInformation"); meta && meta->isDictionary()) {
        const auto allowed = copyMetaInfoKeys();
        for (const auto& [key, value] : *meta->dictionaryPointer()) {
            // Only keys named by copyMetaInfoKeys may be written, so a reply can't plant arbitrary
            // settings in the database.
            if (!allowed.count(key)) {
                getLogHandle().error("### Ignoring server meta information key %{public}@\n", key);
                continue;
            }
            // The text "NULL" is the server's way to clear an entry: it is passed on as nullopt
            // rather than stored as text.
            const bool remove = value.isString() && *value.stringPointer() == "NULL";
            __VornikIDDBSetMetaInfoValue(std::nullopt, key.c_str(), remove ? std::nullopt : std::optional<BSValue>(value));
        }
    }
    if (const BSValue* info = reply.dictionaryPointer()->find("AccountInformation"); info && info->isDictionary()) {
        for (const auto& [key, value] : *info->dictionaryPointer()) {
            if (!isAccountInformationKey(key)) {
                getLogHandle().error("### Ignoring server account information key %{public}@\n", key);
                continue;
            }
            // As with the meta information, the text "NULL" stands for no value, but here it is
            // handed over as a null BSValue.
            const bool null = value.isString() && *value.stringPointer() == "NULL";
            __VornikIDDBSetAccountValue(account, key.c_str(), null ? BSValue(nullptr) : value, false);
        }
    }
    if (const BSValue* interval = reply.dictionaryPointer()->find("NextLaunchTimeInterval"); interval && interval->isNumber()) {
        const auto seconds = interval->asInt64();
        // Zero, negative and oversized intervals are ignored, leaving the planned launch date as
        // it was. A value of 3600 sets it one hour from now.
        if (seconds && *seconds >= 1 && *seconds <= INT32_MAX) {
            const BSDate date = BSDate::now() + static_cast<double>(*seconds);
            VORNIKID_LOG(5, "Received 'NextLaunchTimeInterval' == " << *seconds << " from server, so setting NextLaunchDate to " << date.description());
            setNextLaunchDate(date, true);
        }
    }
    // Kept last so that the values written by the directives above are in the database before it
    // is flushed and the process ends.
    if (const BSValue* flush = reply.dictionaryPointer()->find("FlushAndExit"); flush && flush->isBool() && *flush->asBool()) {
        VORNIKID_LOG(5, "Received 'FlushAndExit' from server, so flushing database to disk and immediately exiting.");
        __VornikIDDBSynchronize();
        exitProcess(0);
    }
}

// The pattern every method follows around the call layer. On failure the error slot gets the
// mapped error and the session is invalidated.
bool callMethod(const VornikIDSessionRef& session, const char* verb, const std::optional<BSValue>& options,
    const std::function<void(BSValue&)>& addParameters, std::optional<BSValue>* reply, BSErrorRef* error,
    BSErrorRef* rawError = nullptr)
{
    // Runs one server method: builds the parameters, lets the caller add its own, invokes and
    // checks the reply. True guarantees that *reply holds a dictionary, so callers dereference it
    // unchecked. Call it on the session's queue, as it reads and may change the session.
    BSValue parameters = addCommonServerParameters(session->fVornikID, session->fSessionToken, options, session);
    // The caller's parameters come after the common ones, so a caller can look at what is already
    // set or replace it.
    if (addParameters)
        addParameters(parameters);
    const auto headers = copyServerRequestHeaders(session);
    std::optional<BSValue> result;
    BSErrorRef callError;
    const bool ok = xmlInvoke(session, std::string(kVornikIDServerMethodPrefix) + verb, parameters, headers, &result, &callError);
    // Handed over before any mapping, since the mapped error hides the server's own domain and
    // fault code.
    if (rawError)
        *rawError = callError;
    // A call that succeeds without a dictionary counts as a failure. It then falls through to the
    // mapping with no call error, which yields the unknown-error code.
    if (ok && result && result->isDictionary()) {
        *reply = std::move(result);
        return true;
    }
    // A pending certificate is an expected answer for a caller that asked for the raw error.
    // Returning here leaves the error slot untouched and the session valid, so the same session
    // can ask again later.
    if (rawError && callError && callError->domain() == YBXMLErrorDomain && callError->code() == kVornikIDPendingCertificateFault)
        return false;
    // The mapping also drops refused passwords and tokens: it runs whether or not the caller
    // wants the error.
    BSErrorRef mapped = copyAndHandleXMLErrorResponse(session->fVornikID, result, callError);
    if (error)
        *error = std::move(mapped);
    // Clears the credentials, so checkInSession will drop this session rather than offer it to the
    // next caller.
    invalidateSession(session);
    return false;
}

void countSuccess(const VornikIDSessionRef& session, const std::optional<BSValue>& options, const char* counter)
{
    __VornikIDDBIncrementCounter(session->fVornikID, options, counter, 1);
}

// Adds the account identifier, preferring the caller's over the session's. A session with an
// alternate DSID sends none, even if the caller passed one.
void addEncDsId(const VornikIDSessionRef& session, BSValue& parameters, const std::optional<std::string>& encDsId)
{
    if (session->fAltDSID)
        return;
    if (encDsId)
        parameters.set("encDsId", *encDsId);
    else if (session->fEncDsId)
        parameters.set("encDsId", *session->fEncDsId);
}

} // namespace

// ---- Sessions ----

std::shared_ptr<DQQueue> copySessionQueueForVornikID(const std::string& accountName)
{
    // Lookup and insertion share one lock; otherwise two threads asking for a new account at once
    // could each create a queue, and the account's work would no longer be serial.
    std::lock_guard lock(gQueueMapMutex);
    if (!gQueueMap)
        gQueueMap = new std::vector<std::pair<std::string, std::shared_ptr<DQQueue>>>();
    for (const auto& [name, queue] : *gQueueMap) {
        // Names are compared exactly, so two spellings that differ in case get separate queues.
        if (name == accountName)
            return queue;
    }
    auto queue = DQQueue::createSerial("queue.session.");
    gQueueMap->emplace_back(accountName, queue);
    return queue;
}

// Makes a session stamped with the current time. Without an account name or a server URL there is
// no session and the result is null, which callers have to allow for.
VornikIDSessionRef createSessionInfo(const std::optional<std::string>& accountName, const std::optional<std::string>& serverURL,
    const std::optional<std::string>& sessionToken, std::shared_ptr<DQQueue> queue, double validity)
{
    if (!accountName || !serverURL)
        return nullptr;
    auto session = std::make_shared<VornikIDAuthenticationSessionInfo>();
    session->fVornikID = *accountName;
    session->fServerURL = *serverURL;
    session->fSessionToken = sessionToken;
    session->fCreationTime = now();
    // A zero, negative or NaN validity is stored as 0, since each of them fails the comparison.
    session->fValidityDuration = validity > 0 ? validity : 0;
    session->fDispatchQueue = std::move(queue);
    return session;
}

// A session needs this identifier before checkInSession will put it on the idle list. A null
// session is ignored, here and in the other setters.
void setSessionEncDsId(const VornikIDSessionRef& session, std::optional<std::string> value)
{
    if (session)
        session->fEncDsId = std::move(value);
}

// Once set, this stops addEncDsId from sending an encDsId, and _VornikIDSessionDoGetMyInfo reports
// it in place of the one the server returns.
void setSessionAltDSID(const VornikIDSessionRef& session, std::optional<std::string> value)
{
    if (session)
        session->fAltDSID = std::move(value);
}

// While set, copyServerRequestHeaders produces device and client headers for the session's calls;
// nullopt turns them off again.
void setSessionQYToken(const VornikIDSessionRef& session, std::optional<std::string> value)
{
    if (session)
        session->fQYToken = std::move(value);
}

// The token is sent as "dsSession", unless the session counts as a QY token session, whose own
// credentials take precedence in addCommonServerParameters.
void setSessionToken(const VornikIDSessionRef& session, std::optional<std::string> value)
{
    if (session)
        session->fSessionToken = std::move(value);
}

// Strips the session of its credentials but leaves its account, server URL, encDsId and queue, so
// it can still be released in the normal way. The zero creation time is what checkInSession tests
// to keep it off the idle list.
void invalidateSession(const VornikIDSessionRef& session)
{
    if (!session)
        return;
    session->fSessionToken.reset();
    session->fAltDSID.reset();
    session->fQYToken.reset();
    session->fCreationTime = 0;
    session->fValidityDuration = 0;
}

// Takes a matching session out of the idle list, so that the caller has it to itself until it
// calls releaseSession. Account and server URL must match exactly and the validity window must
// still be open; null means that a new session is needed.
VornikIDSessionRef checkOutCachedSession(const std::optional<std::string>& accountName, const std::optional<std::string>& serverURL)
{
    if (!accountName || !serverURL)
        return nullptr;
    VornikIDSessionRef found;
    const double time = now();
    idleListQueue()->sync([&] {
        for (auto it = gIdleSessions.begin(); it != gIdleSessions.end(); ++it) {
            if ((*it)->fVornikID == *accountName && (*it)->fServerURL == *serverURL && (*it)->isWithinWindow(time)) {
                // The reference is moved out before erase destroys the list's slot, and the loop
                // stops at once because erase invalidates the iterator.
                found = std::move(*it);
                gIdleSessions.erase(it);
                break;
            }
        }
    });
    return found;
}

// Takes back a session that is no longer in use. It goes onto the idle list only if it has an
// encDsId, hasn't been invalidated and is still within its validity window; otherwise it is let
// go.
void checkInSession(VornikIDSessionRef session)
{
    if (!session)
        return;
    if (session->fEncDsId && session->fCreationTime != 0 && session->isWithinWindow(now())) {
        idleListQueue()->sync([&] { gIdleSessions.push_back(session); });
        return;
    }
    // The queue is copied first because the lambda takes over the session. Dropping the reference
    // on that queue lets work already waiting there finish before this reference goes away.
    auto queue = session->fDispatchQueue;
    if (queue)
        queue->async([doomed = std::move(session)]() mutable { doomed.reset(); });
}

// Returns a session after use and reports false only for null. The check-in runs on the session's
// queue, so it can't overlap a call still running there.
bool releaseSession(VornikIDSessionRef session)
{
    if (!session)
        return false;
    // A separate reference to the queue is needed, since the block moves the session away while
    // the queue is still executing it.
    auto queue = session->fDispatchQueue;
    onQueue(queue, [&] { checkInSession(std::move(session)); });
    return true;
}

// Used when the server refuses an account's token, so that an idle session with stale credentials
// isn't handed out again. It reaches idle sessions only; a session in use is not in the list.
void removeSessionsForVornikID(const std::optional<std::string>& accountName)
{
    if (!accountName)
        return;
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
    // The reference is dropped on the session's own queue and outside the idle-list block, so the
    // idle queue is never held up by the teardown of a session.
    if (removed && removed->fDispatchQueue) {
        auto queue = removed->fDispatchQueue;
        queue->async([doomed = std::move(removed)]() mutable { doomed.reset(); });
    }
}

// Picks the server for an account: the URL in its own record comes first, then the one in the
// database's general meta information. Without a usable https URL the result is nullopt and, if
// the caller gave a slot, an error.
std::optional<std::string> VornikIDCopyServerURL(const std::optional<std::string>& accountName, BSErrorRef* error)
{
    std::optional<std::string> url;
    if (const auto record = copyAccountRecord(accountName))
        url = record->get(kVornikIDAccountServerURLKey).asString();
    if (!url) {
        if (const auto value = __VornikIDDBCopyMetaInfoValue(std::nullopt, std::nullopt, kVornikIDDBServerURLKey, BSValueTypeString))
            url = value->asString();
    }
    // The check covers both sources. An account URL that isn't https fails here and does not fall
    // back to the general one.
    if (!url || !isHTTPSURL(*url)) {
        getLogHandle().error("### The account server URL is not an https URL\n");
        if (error)
            *error = createIdentityError(kYBIdentityVornikIDUnknownError, std::string("The account server URL is not an https URL."),
                std::nullopt, std::nullopt, std::nullopt, __func__, kFile, __LINE__);
        return std::nullopt;
    }
    return url;
}

namespace {

// "authenticate" on a new session; fills the session and returns whether it is the result.
bool authenticateSession(const VornikIDSessionRef& session, const std::optional<std::string>& password,
    const std::optional<BSValue>& options, BSDate startTime, std::optional<BSValue>* replyOut, BSErrorRef* pendingError)
{
    const std::string& account = session->fVornikID;
    // No token and no session are passed, so the request carries no earlier credentials.
    BSValue parameters = addCommonServerParameters(account, std::nullopt, options, nullptr);
    parameters.set("tamberlo", account);
    // An empty password counts as none, and the parameter is left out instead of being sent empty.
    if (password && !password->empty())
        parameters.set("pwdHash", *password);
    if (auto uuid = __VornikIDDBCopyMetaInfoValue(account, options, kVornikIDMetaInfoUserUUIDKey, BSValueTypeString))
        parameters.set("UserUUID", *uuid);
    parameters.set("ClientDateTime", startTime);
    // An account without a stored record still authenticates, just without the identifiers below.
    const auto record = copyAccountRecord(account);
    std::optional<std::string> sentRecordIdentifier;
    std::optional<std::string> storedEncDsId;
    if (record) {
        // Remembered as sent, because the stored value may be cleared further down before the
        // reply's identifier is compared with it.
        sentRecordIdentifier = record->get(VornikIDAccountValidationRecordIdentifierKey).asString();
        storedEncDsId = record->get(kVornikIDAccountDSIDKey).asString();
        if (sentRecordIdentifier)
            parameters.set("ClientZQVRRecordIdentifier", *sentRecordIdentifier);
        if (auto serial = certificateSerialNumber(storedEncDsId))
            parameters.set("CertificateSerialNumber", *serial);
        if (auto uuid = record->get(kVornikIDAccountUUIDKey).asString())
            parameters.set("AccountUUID", *uuid);
        if (auto stable = record->get(kVornikIDAccountStableUUIDKey).asString())
            parameters.set("AccountStableUUID", *stable);
        if (auto uuid = record->get(kVornikIDAccountUUIDKey).asString())
            parameters.set("machineUUID", *uuid);
    }
    std::optional<BSValue> reply;
    BSErrorRef callError;
    // xmlInvoke has already obeyed the reply's directives when it returns, so the validity
    // duration and a new server URL are set on the session by now.
    const bool ok = xmlInvoke(session, std::string(kVornikIDServerMethodPrefix) + "authenticate", parameters, std::nullopt, &reply, &callError);
    if (!ok) {
        *pendingError = copyAndHandleXMLErrorResponse(account, reply, callError);
        invalidateSession(session);
        return false;
    }
    __VornikIDDBIncrementCounter(account, options, VornikIDXMLAuthenticateCount, 1);
    // Returns without setting an error; __VornikIDSessionDoCreateSession fills in a general one
    // when it finds neither a result nor an error.
    if (!reply || !reply->isDictionary())
        return false;
    const BSValue& r = *reply;
    gServerProtocolVersion.store(r.get("Version").asInt64().value_or(0));

    // The server can give a date or a number of seconds, and the date wins. Without a date, 600
    // seconds means ten minutes from now; values below 1 are ignored.
    std::optional<BSDate> notBefore = dateFromServerValue(r.get("DoNotConnectBeforeX"));
    if (!notBefore) {
        const auto seconds = r.get("DoNotConnectForX").asInt64();
        if (seconds && *seconds >= 1)
            notBefore = BSDate::now() + static_cast<double>(*seconds);
    }
    if (notBefore && *notBefore > startTime) {
        // Storing the date is what holds back later attempts, since
        // __VornikIDSessionDoCreateSession reads it before connecting. The rest of this reply is
        // still processed, and the error reaches the caller only if no session results.
        __VornikIDDBSetAccountValue(account, kVornikIDAccountEarliestAllowedConnectionDateKey, BSValue(*notBefore), true);
        *pendingError = createIdentityError(kYBIdentityVornikIDServerCannotBeReachedErr, std::nullopt, std::nullopt, std::nullopt,
            std::nullopt, __func__, kFile, __LINE__);
    }
    // Only a real boolean true counts, whatever other types asBool might accept. The stored flag
    // makes later attempts stop before they contact the server.
    if (r.get("ClientTooOld").asBool() == true && r.get("ClientTooOld").isBool()) {
        __VornikIDDBSetAccountValue(account, kVornikIDAccountClientTooOldKey, BSValue(true), true);
        *pendingError = createIdentityError(kYBIdentityVornikIDServerCannotBeReachedErr, std::nullopt, std::nullopt, std::nullopt,
            std::nullopt, __func__, kFile, __LINE__);
    }
    const auto replyEncDsId = r.get("encDsId").asString();
    // A changed identifier means that certificates held under either one can't be relied on, so
    // both are marked invalid and the account's validation record identifier is cleared. An
    // account with no stored identifier yet skips this.
    if (replyEncDsId && storedEncDsId && *replyEncDsId != *storedEncDsId) {
        VORNIKID_LOG(3, "Got back a different encDSID for our account, " << *replyEncDsId << " vs " << *storedEncDsId << " so disabling the certs and VornikIDValidationRecord on this account.");
        __VornikIDDBSetCertificateValue(replyEncDsId, kVornikIDCertificateStatusKey, BSValue(kVornikIDCertificateStatusInvalid), true);
        __VornikIDDBSetCertificateValue(storedEncDsId, kVornikIDCertificateStatusKey, BSValue(kVornikIDCertificateStatusInvalid), true);
        __VornikIDDBSetAccountValue(account, VornikIDAccountValidationRecordIdentifierKey, std::nullopt, true);
        __VornikIDDBSetCertificateValue(replyEncDsId, kVornikIDCertificateExpirationDateKey, BSValue(BSDate::now()), true);
    }
    if (auto token = r.get("dsSession").asString())
        session->fSessionToken = *token;
    // The identifier is required for a usable session. An error set earlier, such as a connection
    // delay, is more precise and is kept. As fEncDsId is still unset, checkInSession will not
    // cache this session.
    if (!replyEncDsId) {
        if (!*pendingError)
            *pendingError = createIdentityError(kYBIdentityVornikIDServerProtocolErr, std::string(kClientTooOldReason), std::nullopt,
                std::nullopt, std::nullopt, __func__, kFile, __LINE__);
        return false;
    }
    session->fEncDsId = *replyEncDsId;
    // When the key is present, only a boolean true confirms the certificate; false or any other
    // type marks it invalid and expires it now.
    if (const BSValue* valid = r.dictionaryPointer()->find("CertificateIsValid")) {
        if (valid->isBool() && *valid->asBool()) {
            __VornikIDDBSetCertificateValue(replyEncDsId, kVornikIDCertificateLastSuccessfulValidationDateKey, BSValue(startTime), true);
        } else {
            __VornikIDDBSetCertificateValue(replyEncDsId, kVornikIDCertificateStatusKey, BSValue(kVornikIDCertificateStatusInvalid), true);
            __VornikIDDBSetCertificateValue(replyEncDsId, kVornikIDCertificateExpirationDateKey, BSValue(BSDate::now()), true);
        }
    } else if (r.dictionaryPointer()->contains("CertificateNoLongerValid")) {
        // Here the mere presence of the key is the signal; its value isn't read.
        __VornikIDDBSetCertificateValue(replyEncDsId, kVornikIDCertificateStatusKey, BSValue(kVornikIDCertificateStatusInvalid), true);
        __VornikIDDBSetCertificateValue(replyEncDsId, kVornikIDCertificateExpirationDateKey, BSValue(BSDate::now()), true);
    }
    if (auto identifier = r.get("VornikIDRecordIdentifier").asString()) {
        // Compares with what was sent, not with what is stored now. If "A" was sent and "B" comes
        // back, or nothing was sent, the identifier and next check date are cleared; if "A" comes
        // back, both stay.
        if (!sentRecordIdentifier || *sentRecordIdentifier != *identifier) {
            __VornikIDDBSetAccountValue(account, VornikIDAccountValidationRecordIdentifierKey, std::nullopt, true);
            __VornikIDDBSetAccountValue(account, VornikIDAccountValidationRecordNextCheckDateKey, std::nullopt, true);
        }
    }
    if (replyOut)
        *replyOut = reply;
    return true;
}

} // namespace

// Produces a session for an account, trying an idle one first, then the recorded connection
// limits, then a token or "authenticate". The caller owns the result and should give it back with
// releaseSession. A null account name returns null without writing to the error slot.
VornikIDSessionRef __VornikIDSessionDoCreateSession(const std::optional<std::string>& accountName,
    const std::optional<std::string>& password, const std::optional<BSValue>& options, std::optional<std::string>* encDsIdOut,
    std::optional<BSValue>* replyOut, BSErrorRef* errorOut)
{
    getLogHandle().debug("VornikIDSessionDoCreateSession for %{private}@ %{public}s\n", accountName.value_or(""),
        (password && !password->empty()) ? "(PW)" : "(no PW)");
    if (!accountName) {
        getLogHandle().log("### VornikIDSessionDoCreateSession for %{private}@ failed without info\n", std::string("(null)"));
        return nullptr;
    }
    const std::string& account = *accountName;
    auto queue = copySessionQueueForVornikID(account);
    VornikIDSessionRef result;
    std::optional<BSValue> reply;
    BSErrorRef pendingError;
    // Missing options read as false, so the default is to use cached sessions and tokens.
    auto opt = [&](const char* key) { return options ? getBooleanValue(*options, key, false) : false; };
    // The connection time recorded below.
    const BSDate startTime = BSDate::now();
    // The whole attempt runs on the account's queue. Two simultaneous requests for one account
    // therefore follow each other, and the second sees any limits that the first one stored.
    onQueue(queue, [&] {
        // A starting value, so that a path which ends without naming its own error still reports
        // one.
        pendingError = createIdentityError(kYBIdentityVornikIDUnknownError, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
            "__VornikIDSessionDoCreateSession", kFile, __LINE__);
        if (options && options->get(kVornikIDDBServerURLKey).isString())
            getLogHandle().log("Ignoring the client's ServerURL option; the configured account server is used\n");
        BSErrorRef urlError;
        const auto serverURL = VornikIDCopyServerURL(account, &urlError);
        if (!serverURL) {
            pendingError = urlError;
            return;
        }
        // This comes before the checks of the account record, so a session that is still valid is
        // reused even while new connections are being held back.
        if (!opt("DoNotUseCachedSession")) {
            if (auto cached = checkOutCachedSession(account, serverURL)) {
                __VornikIDDBIncrementCounter(account, options, VornikIDXMLSessionReusedCount, 1);
                result = std::move(cached);
                return;
            }
        }
        if (const auto record = copyAccountRecord(account)) {
            if (record->get(kVornikIDAccountClientTooOldKey).asBool() == true) {
                VORNIKID_LOG(4, "Not connecting to VornikID authentication server because clientTooOld = true is set for this account " << copyMaskedAccountName(account) << ".");
                pendingError = createIdentityError(kYBIdentityVornikIDServerProtocolErr, std::string(kClientTooOldReason), std::nullopt,
                    std::nullopt, std::nullopt, "__VornikIDSessionDoCreateSession", kFile, __LINE__);
                return;
            }
            // A date that has passed no longer matters and needs no clearing. The check compares
            // with the current time, not with startTime, which may be older if this block had to
            // wait for the queue.
            if (auto earliest = record->get(kVornikIDAccountEarliestAllowedConnectionDateKey).asDate(); earliest && *earliest > BSDate::now()) {
                VORNIKID_LOG(4, "Not connecting to VornikID authentication server for " << copyMaskedAccountName(account) << " before " << earliest->description() << ".");
                pendingError = createIdentityError(kYBIdentityVornikIDServerCannotBeReachedErr, std::nullopt, std::nullopt,
                    std::nullopt, std::nullopt, "__VornikIDSessionDoCreateSession", kFile, __LINE__);
                return;
            }
        }
        // Starts with a validity of 0; the "dsSessionValidityDuration" directive in a reply sets
        // the real one.
        auto session = createSessionInfo(account, serverURL, std::nullopt, queue, 0);
        __VornikIDDBIncrementCounter(account, options, VornikIDMetaConnectionAttemptCount, 1);
        // The token path sends no "authenticate" request, so there is no reply to pass on. If it
        // fails, the attempt ends with that status and does not fall back to "authenticate".
        if (!opt("DoNotUseQYToken") && isUseQYTokensEnabled()) {
            std::optional<std::string> altDSID;
            std::optional<std::string> token;
            const int32_t status = copyQYTokenForVornikID(account, password, &altDSID, &token);
            if (status == 0 && altDSID && token) {
                // The alternate DSID fills both fields: fEncDsId for the caller's encDsIdOut and
                // the idle-list test, fAltDSID for building the credentials.
                session->fEncDsId = altDSID;
                session->fAltDSID = altDSID;
                session->fQYToken = token;
                result = session;
                return;
            }
            pendingError = BSError::make(YBIdentityErrorDomain, status, BSValue::dictionary());
        } else {
            // The starting error has to be cleared, because authenticateSession keeps an error it
            // finds already set and would never report its protocol error.
            pendingError = nullptr;
            if (authenticateSession(session, password, options, startTime, &reply, &pendingError)) {
                result = session;
                return;
            }
        }
        getLogHandle().log("### Authenticate '%{private}@' failed: %@\n", account, printCFValue(pendingError));
        VORNIKID_LOG(4, "Didn't succeed with .authenticate, and error is " << printCFValue(pendingError) << " so releasing session.");
        // A failed attempt leaves fEncDsId unset, so this doesn't cache the session but drops it
        // on its queue.
        checkInSession(std::move(session));
    });
    // Covers "authenticate" calls that succeeded with something other than a dictionary, so that a
    // null result always comes with an error.
    if (!result && !pendingError)
        pendingError = BSError::make(YBIdentityErrorDomain, 1, BSValue::dictionary());
    if (result && !opt("DoNotSaveSessionInfo")) {
        __VornikIDDBIncrementCounter(account, options, VornikIDMetaSuccessfulConnectionCount, 1);
        __VornikIDDBSetMetaInfoValue(std::nullopt, kVornikIDAccountLastConnectAttemptKey, BSValue(startTime));
        __VornikIDDBSetMetaInfoValue(std::nullopt, "LastSuccessfulConnect", BSValue(startTime));
    } else {
        __VornikIDDBIncrementCounter(account, options, VornikIDMetaUnsuccessfulConnectionCount, 1);
    }
    // Either the result slots or the error slot are written, not both. The reply is filled only by
    // "authenticate"; for a cached or token session replyOut is set to nullopt.
    if (result) {
        if (encDsIdOut)
            *encDsIdOut = result->fEncDsId;
        if (replyOut)
            *replyOut = reply;
    } else if (errorOut) {
        *errorOut = pendingError;
    }
    return result;
}

// ---- Call layer ----

BSValue VornikIDRedactForLog(const BSValue& value)
{
    // Builds a copy and leaves the argument as it is, so the value being sent keeps its secrets. A
    // sensitive key has its whole value replaced, nested content included; other entries are
    // walked recursively. For example {"a": [{"dsSession": "x"}]} keeps its shape, but "x" becomes
    // "<redacted>".
    if (const auto* dictionary = value.dictionaryPointer()) {
        BSValue copy = BSValue::dictionary();
        for (const auto& [key, entry] : *dictionary)
            copy.set(key, isSensitiveKey(key) ? BSValue("<redacted>") : VornikIDRedactForLog(entry));
        return copy;
    }
    if (const auto* array = value.arrayPointer()) {
        BSValue copy = BSValue::array();
        for (const auto& entry : *array)
            copy.append(VornikIDRedactForLog(entry));
        return copy;
    }
    return value;
}

// Sends one request to the session's server and applies what the reply demands. Run it on the
// session's queue, as directives may change the session. Without a session it returns false and
// leaves both output slots alone.
bool xmlInvoke(const VornikIDSessionRef& session, const std::string& methodName, const BSValue& parameters,
    const std::optional<BSValue>& headers, std::optional<BSValue>* replyOut, BSErrorRef* errorOut)
{
    if (!session)
        return false;
    getLogHandle().debug("VornikIDSession invoke %{public}@, params %{private}@, headers %{private}@\n", methodName,
        printCFValue(VornikIDRedactForLog(parameters)), headers ? printCFValue(VornikIDRedactForLog(*headers)) : std::string("(null)"));
    // Noted before the request and reset only after a success, so a failed call leaves its mark on
    // the account's throttle.
    updateThrottle(session->fVornikID);
    std::optional<BSValue> reply;
    BSErrorRef error;
    const bool ok = xmlInvoke(session->fServerURL, methodName, parameters, headers, &reply, &error);
    if (ok) {
        getLogHandle().debug("VornikIDSession response %{public}@, %{private}@\n", methodName,
            reply ? printCFValue(VornikIDRedactForLog(*reply)) : std::string("(null)"));
        resetThrottle(session->fVornikID);
        // Must come before the reply is moved out below. A "FlushAndExit" directive can end the
        // process here, in which case the caller never sees the reply.
        if (reply && reply->isDictionary())
            obeyDirectives(session, *reply);
    } else {
        getLogHandle().log("### VornikIDSession %{public}@ failed %{public}@\n", methodName, printCFValue(error));
    }
    if (replyOut)
        *replyOut = std::move(reply);
    if (errorOut)
        *errorOut = error;
    return ok;
}

// Builds the parameters shared by all requests. At most one credential goes in: the token pair of
// a QY token session, or else the session token, or none when both are missing.
BSValue addCommonServerParameters(const std::optional<std::string>& accountName, const std::optional<std::string>& sessionToken,
    const std::optional<BSValue>& options, const VornikIDSessionRef& session)
{
    BSValue parameters = BSValue::dictionary();
    if (session && session->isQYTokenSession()) {
        // Both optionals are dereferenced here, so isQYTokenSession may be true only when both are
        // set. A DSID of 123 and a token of abc are joined as "123:abc" before encoding.
        const std::string pair = *session->fAltDSID + ":" + *session->fQYToken;
        if (auto encoded = base64Encode(BSData(pair.begin(), pair.end()), nullptr, nullptr, 0))
            parameters.set("qyAuthAgentToken", *encoded);
    } else if (sessionToken) {
        parameters.set("dsSession", *sessionToken);
    }
    parameters.set("VornikIDAuthProtocolVersion", kVornikIDAuthProtocolVersion);
    parameters.set("KestraneVersion", "775.2");
    parameters.set("ClientTime", BSDate::now());
    if (!systemVersion().productName.empty())
        parameters.set("ProductName", systemVersion().productName);
    if (!systemVersion().productBuildVersion.empty())
        parameters.set("SystemVersion", systemVersion().productBuildVersion);
    auto metaBool = [&](const char* key) {
        // A missing setting counts as false, so the two larger sections below are sent only when
        // the database turns them on.
        const auto value = __VornikIDDBCopyMetaInfoValue(accountName, options, key, BSValueTypeBool);
        return value && value->asBool() == true;
    };
    if (metaBool(VornikIDMetaSendServerMetaInformationItems)) {
        BSValue meta = BSValue::dictionary();
        static const char* const keys[] = {kVornikIDAccountLastConnectAttemptKey, "LastSuccessfulConnect",
            kVornikIDMetaInfoAccountPresumedValidIntervalKey, kVornikIDMetaInfoAccountValidationIntervalKey,
            kVornikIDMetaInfoCertificateValidationIntervalKey, kVornikIDMetaInfoCertificateRenewalIntervalKey,
            kVornikIDMetaInfoCertificateValidationAssumedOKIntervalKey, VornikIDMetaInfoValidationRecordRenewalAttemptInterval,
            "DefaultRelaunchInterval", kVornikIDMetaInfoUserUUIDKey, VornikIDMetaSendServerMetaInformationItems,
            VornikIDMetaSendServerAccountInformationItems};
        for (const char* key : keys) {
            // Entries without a stored value are left out instead of being sent as null.
            if (auto value = __VornikIDDBCopyMetaInfoValue(accountName, options, key, std::nullopt))
                meta.set(key, *value);
        }
        parameters.set("MetaInformation", std::move(meta));
    }
    if (metaBool(VornikIDMetaSendServerAccountInformationItems)) {
        if (auto record = copyAccountRecord(accountName))
            parameters.set("AccountInformation", *record);
    }
    return parameters;
}

// Only sessions with a QY token send these headers. Each header is skipped if its value can't be
// had, and nullopt is returned rather than an empty dictionary.
std::optional<BSValue> copyServerRequestHeaders(const VornikIDSessionRef& session)
{
    if (!session || !session->fQYToken)
        return std::nullopt;
    BSValue headers = BSValue::dictionary();
    if (auto device = copyUniqueDeviceID())
        headers.set("X-Zno-Device-Id", *device);
    if (auto info = copyClientInfoHeaderValue())
        headers.set("X-Zno-Client-Info", *info);
    return headers.size() ? std::optional<BSValue>(headers) : std::nullopt;
}

// Turns a failed call into an identity error and also acts on the fault: depending on the code it
// removes the stored password or the cached session and token. Call it once per failure, even if
// the error itself isn't wanted. Reply and underlying error travel along in the user info.
BSErrorRef copyAndHandleXMLErrorResponse(const std::optional<std::string>& accountName, const std::optional<BSValue>& reply,
    const BSErrorRef& error)
{
    BSValue userInfo = BSValue::dictionary();
    if (reply)
        userInfo.set("XMLResponse", *reply);
    // The code for everything not recognised below, including a missing error and errors from
    // other domains.
    int64_t code = kYBIdentityVornikIDUnknownError;
    std::optional<std::string> reason;
    std::optional<std::string> description;
    if (error) {
        userInfo.set(BSUnderlyingErrorKey, error->dictionaryRepresentation());
        if (error->domain() == YBXMLErrorDomain) {
            const int64_t fault = error->code();
            userInfo.set("XMLFaultCode", fault);
            // Both this fault and the wrong-password faults remove the stored password, so it
            // isn't tried again; they differ in the code and text given to the caller.
            if (fault == -20209) {
                code = kYBIdentityVornikIDAccountLogonDisabledErr;
                reason = "This Vornik ID has been disabled for security reasons.";
                const auto site = __VornikIDDBCopyMetaInfoValue(accountName, std::nullopt, "AccountWebSiteURL", BSValueTypeString);
                description = "This Vornik ID has been disabled for security reasons. Visit "
                    + (site ? *site->asString() : std::string(kVornikIDDefaultAccountWebSiteURL)) + " to learn how to enable it again.";
                __VornikIDDBRemoveAccountPassword(accountName);
            } else if (fault == -20101 || fault == -20283) {
                code = kYBIdentityVornikIDInvalidAccountOrPasswordErr;
                reason = "The Vornik ID account or password are incorrect.";
                __VornikIDDBRemoveAccountPassword(accountName);
            } else if (fault == -22409 || fault == -22410 || fault == -22411) {
                // Drops the idle session and the cached token so that the next attempt has to
                // obtain new ones. The error code stays the general one.
                removeSessionsForVornikID(accountName);
                removeQYTokenCacheEntry(accountName);
            }
        }
    }
    return createIdentityError(code, reason, description, std::nullopt, userInfo, "copyAndHandleXMLErrorResponse", kFile, __LINE__);
}

int64_t getServerProtocolVersion()
{
    return gServerProtocolVersion.load();
}

// ---- Methods ----

std::optional<BSValue> createCertificateDictionaryFromDSCert(const std::optional<BSValue>& dsCert)
{
    if (!dsCert || !dsCert->isDictionary())
        return std::nullopt;
    BSValue certificate = BSValue::dictionary();
    // Pairs of result key and server key. They differ only in the last, where "IntermediateCert"
    // becomes "IntermediateCertificate". Values that aren't text are left out.
    const std::pair<const char*, const char*> texts[] = {{"Certificate", "Certificate"}, {"CertType", "CertType"},
        {"SerialNumber", "SerialNumber"}, {"CertStatus", "CertStatus"}, {"IntermediateCertificate", "IntermediateCert"}};
    for (const auto& [key, source] : texts) {
        if (const BSValue& value = dsCert->get(source); value.isString())
            certificate.set(key, value);
    }
    if (auto expires = dateFromServerValue(dsCert->get("Expires")))
        certificate.set("Expires", *expires);
    // A dictionary in which no field was usable gives nullopt, so callers can treat a result as
    // holding at least one field.
    return certificate.size() ? std::optional<BSValue>(certificate) : std::nullopt;
}

bool __VornikIDSessionDoFindPerson(const VornikIDSessionRef& session, const std::optional<BSValue>& criteria,
    const std::optional<BSValue>& options, std::optional<BSValue>* matches, BSErrorRef* error)
{
    if (!session)
        return false;
    bool ok = false;
    onQueue(session->fDispatchQueue, [&] {
        std::optional<BSValue> reply;
        ok = callMethod(
            session, "findPerson", options, [&](BSValue& p) { if (criteria) p.set("searchCriteria", *criteria); }, &reply, error);
        if (!ok)
            return;
        countSuccess(session, options, VornikIDXMLFindPersonCount);
        // Refers into reply and stays valid only while reply lives, that is, to the end of this
        // block.
        const BSValue& found = reply->get("matches");
        // The call still counts as successful without an array of matches, but the caller's slot
        // is left untouched.
        if (!found.isArray())
            return;
        __VornikIDDBAddFindPersonMatches(std::nullopt, found);
        if (matches)
            *matches = found;
    });
    return ok;
}

bool _VornikIDSessionDoGetMyInfo(const VornikIDSessionRef& session, const std::optional<std::string>& encDsId,
    const std::optional<BSValue>& clientInfo, const std::optional<BSValue>& options, std::optional<BSValue>* info, BSErrorRef* error)
{
    if (!session)
        return false;
    // The cache is consulted only if the caller wants the information; without that slot the
    // request is always sent. Entries are found by account name alone, and a hit returns without
    // contacting the server.
    if (info) {
        if (auto cached = copyMyInfoCacheEntry(session->fVornikID)) {
            getLogHandle().info("Reusing cached MyInfo for %{private}@\n", session->fVornikID);
            *info = std::move(cached);
            return true;
        }
    }
    bool ok = false;
    onQueue(session->fDispatchQueue, [&] {
        std::optional<BSValue> reply;
        ok = callMethod(
            session, "getMyInfo", options, [&](BSValue& p) {
                addEncDsId(session, p, encDsId);
                if (encDsId) {
                    if (auto serial = certificateSerialNumber(encDsId))
                        p.set("CertificateSerialNumber", *serial);
                }
                if (clientInfo) {
                    // The serial from the certificate database comes first; the client's own is
                    // used only if that lookup gave none.
                    if (!p.dictionaryPointer()->contains("CertificateSerialNumber"))
                        if (auto serial = clientInfo->get("SerialNumber").asString())
                            p.set("CertificateSerialNumber", *serial);
                    if (auto identifier = clientInfo->get(VornikIDAccountValidationRecordIdentifierKey).asString())
                        p.set("ClientZQVRRecordIdentifier", *identifier);
                }
            },
            &reply, error);
        if (!ok)
            return;
        countSuccess(session, options, VornikIDXMLGetMyInfoCount);
        const BSValue& r = *reply;
        // Fills in an identifier the session lacked, which also makes it eligible for the idle
        // list when it is released.
        if (!session->fEncDsId)
            session->fEncDsId = r.get("encDsId").asString();
        BSValue result = BSValue::dictionary();
        const auto identifier = r.get("ZQVRRecordIdentifier").asString();
        const auto recordText = r.get("ZQVRRecord").asString();
        const auto recordData = recordText ? base64Decode(recordText) : std::nullopt;
        // Identifier and record data are reported together or not at all: without the identifier,
        // or with text that doesn't decode, neither is passed on.
        if (identifier && recordData) {
            result.set(VornikIDAccountValidationRecordIdentifierKey, *identifier);
            // dateFromServerValue would also take a date value; the second condition accepts the
            // next check date only when it was sent as text.
            if (auto next = dateFromServerValue(r.get("ZQVRRecordNextCheckDate")); next && r.get("ZQVRRecordNextCheckDate").isString())
                result.set(VornikIDAccountValidationRecordNextCheckDateKey, *next);
            result.set("VornikIDAccountValidationRecordData", *recordData);
        }
        if (session->fAltDSID)
            result.set("encDsId", *session->fAltDSID);
        else if (auto dsid = r.get("encDsId").asString())
            result.set("encDsId", *dsid);
        // Result key, server key and required type. A field of another type is silently left out,
        // so callers must allow for any of them being absent.
        const std::tuple<const char*, const char*, BSValueType> fields[] = {{"LastName", "lastNm", BSValueTypeString},
            {"FirstName", "firstNm", BSValueTypeString}, {"ValidatedEmail", "ValidatedEmail", BSValueTypeArray},
            {"ValidatedPhones", "ValidatedPhones", BSValueTypeArray}, {"PrimaryEmail", "PrimaryEmail", BSValueTypeString},
            {"VornikID", "VornikID", BSValueTypeString}, {"CertificateIsValid", "CertificateIsValid", BSValueTypeBool},
            {"AllEmails", "AllEmails", BSValueTypeArray}};
        for (const auto& [key, source, type] : fields) {
            if (const BSValue& value = r.get(source); value.type() == type)
                result.set(key, value);
        }
        if (const BSValue& interval = r.get("ValidForInterval"); interval.isNumber())
            result.set("ValidForInterval", interval);
        // Must stay ahead of the assignment below, which moves the result away and would leave
        // nothing to cache.
        if (isCacheMyInfoEnabled())
            addMyInfoCacheEntry(session->fVornikID, result);
        if (info)
            *info = std::move(result);
    });
    return ok;
}

// Submits a certificate request. The reply may hold a token, to be passed to
// __VornikIDSessionDoFetchCSRResult, a certificate, a delay or a mixture of these, so true alone
// doesn't mean that a certificate was issued.
bool __VornikIDSessionDoSendCSR(const VornikIDSessionRef& session, const std::optional<std::string>& encDsId,
    const std::optional<std::string>& csr, const std::optional<BSValue>& options, std::optional<std::string>* certificateToken,
    std::optional<BSValue>* certificate, std::optional<BSValue>* delay, BSErrorRef* error)
{
    if (!session)
        return false;
    bool ok = false;
    onQueue(session->fDispatchQueue, [&] {
        std::optional<BSValue> reply;
        ok = callMethod(
            session, "createCert", options, [&](BSValue& p) {
                // The fetch delay bounds are passed on only if the caller gave them as text.
                for (const char* key : {"__CERT_FETCH_DELAY_MIN", "__CERT_FETCH_DELAY_MAX"}) {
                    if (options && options->get(key).isString())
                        p.set(key, options->get(key));
                }
                if (csr)
                    p.set("CSR", *csr);
                addEncDsId(session, p, encDsId);
                const auto lifetime = __VornikIDDBCopyMetaInfoValue(session->fVornikID, options, VornikIDMetaDefaultCertificateRequestedLifetime,
                    BSValueTypeDouble);
                // Uses the lifetime configured in the database if it reads as a number, and the
                // built-in default otherwise.
                p.set("RequestedCertificateLifetimeInSeconds",
                    (lifetime && lifetime->asDouble()) ? *lifetime->asDouble() : kVornikIDDefaultRequestedCertificateLifetime);
            },
            &reply, error);
        if (!ok)
            return;
        countSuccess(session, options, VornikIDXMLSendCSRCount);
        if (certificateToken)
            *certificateToken = reply->get("CertificateToken").asString();
        if (certificate)
            *certificate = createCertificateDictionaryFromDSCert(reply->get("dsCert"));
        // The delay slot is written only for a numeric value, whereas the certificate slot above
        // is overwritten even when there is no certificate.
        if (delay && reply->get("Delay").isNumber())
            *delay = reply->get("Delay");
    });
    return ok;
}

// Asks for the certificate belonging to a token from an earlier request. True can also mean that
// it is still pending; the returned "CertStatus" tells the two apart.
bool __VornikIDSessionDoFetchCSRResult(const VornikIDSessionRef& session, const std::optional<std::string>& encDsId,
    const std::optional<std::string>& certificateToken, const std::optional<BSValue>& options, std::optional<BSValue>* certificate,
    std::optional<BSValue>* delay, BSErrorRef* error)
{
    if (!session || !certificateToken)
        return false;
    bool ok = false;
    onQueue(session->fDispatchQueue, [&] {
        std::optional<BSValue> reply;
        BSErrorRef raw;
        ok = callMethod(
            session, "fetchCert", options, [&](BSValue& p) {
                p.set("CertificateToken", *certificateToken);
                addEncDsId(session, p, encDsId);
            },
            &reply, error, &raw);
        // The same test as in callMethod, which for this fault returns early with the error slot
        // unset and the session valid. The two conditions have to stay in step, or a pending
        // certificate would be reported as a failure.
        if (!ok && raw && raw->domain() == YBXMLErrorDomain && raw->code() == kVornikIDPendingCertificateFault) {
            // Not issued yet: a pending certificate, asked for again later.
            ok = true;
            countSuccess(session, options, VornikIDXMLFetchCertCount);
            // Carries the token along, so the caller has what it needs to ask again once the delay
            // is over.
            if (certificate)
                *certificate = BSValue::dictionary({{"CertificateToken", *certificateToken},
                    {"CertStatus", kVornikIDCertificateStatusSigninPending}});
            if (delay)
                *delay = BSValue(kVornikIDPendingCertificateDelay);
            return;
        }
        if (!ok)
            return;
        countSuccess(session, options, VornikIDXMLFetchCertCount);
        BSValue dsCert = reply->get("dsCert");
        // The server may send one certificate or a list, of which the first is used. An empty list
        // leaves no dictionary, so the certificate slot becomes nullopt.
        if (dsCert.isArray())
            dsCert = dsCert.size() ? dsCert.at(0) : BSValue();
        if (certificate)
            *certificate = createCertificateDictionaryFromDSCert(dsCert);
        if (delay && reply->get("Delay").isNumber())
            *delay = reply->get("Delay");
    });
    return ok;
}

bool __VornikIDSessionDoCompleteCertificate(const VornikIDSessionRef& session, const std::optional<std::string>& encDsId,
    const std::optional<std::string>& certificateToken, const std::optional<BSValue>& options, BSErrorRef* error)
{
    if (!session || !certificateToken)
        return false;
    bool ok = false;
    onQueue(session->fDispatchQueue, [&] {
        std::optional<BSValue> reply;
        ok = callMethod(
            session, "downloadCertComplete", options, [&](BSValue& p) {
                p.set("CertificateToken", *certificateToken);
                addEncDsId(session, p, encDsId);
            },
            &reply, error);
        if (!ok)
            return;
        countSuccess(session, options, VornikIDXMLCompleteCertCount);
        // The cached account information dates from before this step, so it is dropped and the
        // next request for it goes to the server.
        removeMyInfoCacheEntry(session->fVornikID);
    });
    return ok;
}

// Uses the same "fetchCert" method as __VornikIDSessionDoFetchCSRResult but selects by serial
// number, and reads the certificate as text from "Certificate" instead of from "dsCert". A reply
// without that text still returns true, with the slot set to nullopt.
bool __VornikIDSessionDoFetchCertificateWithSerialNumber(const VornikIDSessionRef& session,
    const std::optional<std::string>& serialNumber, const std::optional<BSValue>& options, std::optional<std::string>* certificate,
    BSErrorRef* error)
{
    if (!session)
        return false;
    bool ok = false;
    onQueue(session->fDispatchQueue, [&] {
        std::optional<BSValue> reply;
        ok = callMethod(
            session, "fetchCert", options, [&](BSValue& p) { if (serialNumber) p.set("certSerialNumber", *serialNumber); },
            &reply, error);
        if (!ok)
            return;
        countSuccess(session, options, VornikIDXMLFetchCertCount);
        removeMyInfoCacheEntry(session->fVornikID);
        if (certificate)
            *certificate = reply->get("Certificate").asString();
    });
    return ok;
}

// Success needs only a dictionary in reply; none of its fields are read here. Missing arguments
// return false without setting an error.
bool __VornikIDSessionDoRevokeCertificate(const VornikIDSessionRef& session, const std::optional<std::string>& encDsId,
    const std::optional<std::string>& serialNumber, const std::optional<BSValue>& options, BSErrorRef* error)
{
    if (!session || !encDsId || !serialNumber)
        return false;
    bool ok = false;
    onQueue(session->fDispatchQueue, [&] {
        std::optional<BSValue> reply;
        ok = callMethod(
            session, "revokeCert", options, [&](BSValue& p) { p.set("SerialNumber", *serialNumber); }, &reply, error);
    });
    return ok;
}

// Fetches the stored bytes for a breadcrumb key. Missing arguments, a failed call, an absent "ek"
// and text that doesn't decode all give nullopt; the error slot is set only for the failed call.
std::optional<BSData> __VornikIDSessionDoCopyBreadcrumb(const VornikIDSessionRef& session, const std::optional<std::string>& breadcrumbKey,
    const std::optional<BSValue>& options, BSErrorRef* error)
{
    if (!session || !breadcrumbKey)
        return std::nullopt;
    std::optional<BSData> bytes;
    onQueue(session->fDispatchQueue, [&] {
        std::optional<BSValue> reply;
        const auto machine = __VornikIDDBCopyAccountValue(session->fVornikID, kVornikIDAccountUUIDKey);
        if (!callMethod(
                session, "fetchBreadcrumbEk", options, [&](BSValue& p) {
                    // The account's UUID is sent as the machine identifier when it is stored as
                    // text, and left out otherwise.
                    if (machine && machine->isString())
                        p.set("machineUUID", *machine);
                    p.set("breadcrumbKey", *breadcrumbKey);
                },
                &reply, error))
            return;
        if (auto ek = reply->get("ek").asString())
            bytes = base64Decode(ek);
    });
    return bytes;
}

// Stores bytes under a breadcrumb key, the counterpart of __VornikIDSessionDoCopyBreadcrumb: both
// send the same key and machine identifier, so what is saved here can be found there.
bool __VornikIDSessionDoSetBreadcrumb(const VornikIDSessionRef& session, const std::optional<std::string>& breadcrumbKey,
    const std::optional<BSData>& breadcrumb, const std::optional<BSValue>& options, BSErrorRef* error)
{
    if (!session || !breadcrumbKey || !breadcrumb)
        return false;
    bool ok = false;
    onQueue(session->fDispatchQueue, [&] {
        std::optional<BSValue> reply;
        const auto machine = __VornikIDDBCopyAccountValue(session->fVornikID, kVornikIDAccountUUIDKey);
        ok = callMethod(
            session, "saveBreadcrumbEk", options, [&](BSValue& p) {
                if (machine && machine->isString())
                    p.set("machineUUID", *machine);
                p.set("breadcrumbKey", *breadcrumbKey);
                // The bytes travel as base64 text. "ek" is one of the names in isSensitiveKey, so
                // the request log shows a placeholder instead.
                p.set("ek", base64Encode(breadcrumb, nullptr, nullptr, 64).value_or(""));
            },
            &reply, error);
    });
    return ok;
}

void VornikIDSessionsResetForTesting()
{
    std::vector<VornikIDSessionRef> idle;
    // The list is only swapped out on the queue; the sessions are released afterwards on the
    // calling thread, so their teardown doesn't run on the idle queue.
    idleListQueue()->sync([&] { idle.swap(gIdleSessions); });
    idle.clear();
    // Account queues and the exit handler are not reset.
    gServerProtocolVersion.store(0);
}

// Replaces process exit with the given function; an empty function restores the real exit.
void VornikIDSetExitHandlerForTesting(std::function<void(int)> handler)
{
    std::lock_guard lock(gExitMutex);
    gExitHandler = std::move(handler);
}
