/*
 * Carries out XML calls to the account server for a session and acts on the answers.
 * addCommonServerParameters and copyServerRequestHeaders build what is sent; the session form of
 * xmlInvoke logs a redacted copy, updates the throttle, makes the call and passes a successful
 * dictionary reply to obeyDirectives. Those directives can change the session, the database and
 * the next launch date, and can end the process. A failed call hands back its raw error, which
 * copyAndHandleXMLErrorResponse can turn into an identity error while dropping stored credentials
 * that the fault concerns.
 */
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

// Guards gExitHandler, which one thread may replace while another is about to exit.
std::mutex gExitMutex;
// While this is empty, exitProcess ends the process for real.
std::function<void(int)> gExitHandler;

const SVSystemVersion& systemVersion()
{
    // The version is read on first use and kept. Initialization of a local static is thread-safe,
    // so no lock is needed.
    static const SVSystemVersion version = SVCopySystemVersion();
    return version;
}

// Decides by key name whether a value must be masked in logs. The key is lowercased first, so
// names added here must be in lower case or they will not match. The two substring tests catch
// compound names such as "SessionToken"; names without those words, such as "dsSession", need an
// exact entry.
bool isSensitiveKey(const std::string& key)
{
    const std::string lower = VornikIDLowercaseASCII(key);
    return lower == "pwdhash" || lower == "password" || lower == "qyauthagenttoken" || lower == "dssession"
        || lower == "ek" || lower == "x-zno-device-id" || lower.find("token") != std::string::npos
        || lower.find("password") != std::string::npos;
}

// The keys a server's "AccountInformation" directive may write: those of the account
// information it reports.
bool isAccountInformationKey(const std::string& key)
{
    static const char* const keys[] = {VornikIDAccountValidationRecordIdentifierKey,
        VornikIDAccountValidationRecordNextCheckDateKey, "VornikIDAccountValidationRecordData", kVornikIDAccountDSIDKey,
        kVornikIDAccountLastNameKey, kVornikIDAccountFirstNameKey, kVornikIDAccountValidatedEmailKey,
        kVornikIDAccountValidatedPhonesKey, kVornikIDAccountPrimaryEmailKey, "VornikID",
        kVornikIDAccountCertificateIsValidKey, kVornikIDAccountAllEmailsKey, kVornikIDAccountValidForIntervalKey};
    for (const char* allowed : keys) {
        // key is a std::string, so this compares characters and not pointers. Case matters here,
        // unlike in isSensitiveKey.
        if (key == allowed) return true;
    }
    return false;
}

void exitProcess(int status)
{
    // The handler is copied under the lock and called after its release. Calling it while locked
    // would deadlock if it set a new handler, since the mutex is not recursive.
    std::function<void(int)> handler;
    {
        std::lock_guard lock(gExitMutex);
        handler = gExitHandler;
    }
    if (handler) {
        handler(status);
        return;
    }
    std::exit(status);
}

// Applies the directives found in a reply. The session must be non-null and the reply a
// dictionary, because both are dereferenced unchecked; xmlInvoke tests both beforehand. A
// directive that is absent is skipped without affecting the others. FlushAndExit comes last so
// that the writes of the earlier directives are made before the process ends.
void obeyDirectives(const VornikIDSessionRef& session, const BSValue& reply)
{
    const std::string& account = session->fVornikID;
    if (const BSValue* newURL = reply.dictionaryPointer()->find("NewURL"); newURL && newURL->isString()) {
        // Later calls of this session go to fServerURL, so an address without https is refused and
        // the current one stays in use.
        if (isHTTPSURL(*newURL->stringPointer()))
            session->fServerURL = *newURL->stringPointer();
        else
            getLogHandle().error("### Ignoring a NewURL that is not https\n");
    }
    if (const BSValue* validity = reply.dictionaryPointer()->find("dsSessionValidityDuration")) {
        std::optional<double> seconds = validity->asDouble();
        // The duration may also arrive as text. strtod stops at the first character it cannot use,
        // so "3600" and "3600s" both give 3600.
        if (!seconds && validity->isString()) {
            char* end = nullptr;
            const std::string& text = *validity->stringPointer();
            const double parsed = std::strtod(text.c_str(), &end);
            // end still points at the start when no number was read, which tells "abc" apart from
            // a real "0".
            if (end != text.c_str()) seconds = parsed;
        }
        // A zero, negative or unreadable duration is stored as 0. If the key is absent from the
        // reply, the earlier duration stays.
        session->fValidityDuration = (seconds && *seconds > 0) ? *seconds : 0;
    }
    if (const BSValue* meta = reply.dictionaryPointer()->find("MetaInformation"); meta && meta->isDictionary()) {
        const auto& allowed = copyServerSettableMetaInfoKeys();
        for (const auto& [key, value] : *meta->dictionaryPointer()) {
            // The server may write just the settings in this set; other keys are logged and
            // skipped, and the loop goes on.
            if (!allowed.count(key)) {
                getLogHandle().error("### Ignoring server meta information key %{public}@\n", key);
                continue;
            }
            // The text "NULL" asks for removal and is passed on as an empty optional, so the word
            // itself is not stored.
            const bool remove = value.isString() && *value.stringPointer() == "NULL";
            __VornikIDDBSetMetaInfoValue(
                std::nullopt, key.c_str(), remove ? std::nullopt : std::optional<BSValue>(value));
        }
    }
    if (const BSValue* info = reply.dictionaryPointer()->find("AccountInformation"); info && info->isDictionary()) {
        for (const auto& [key, value] : *info->dictionaryPointer()) {
            if (!isAccountInformationKey(key)) {
                getLogHandle().error("### Ignoring server account information key %{public}@\n", key);
                continue;
            }
            // "NULL" becomes a null value here and not an empty optional as above, because this
            // setter is given a BSValue.
            const bool null = value.isString() && *value.stringPointer() == "NULL";
            __VornikIDDBSetAccountValue(account, key.c_str(), null ? BSValue(nullptr) : value, false);
        }
    }
    if (const BSValue* interval = reply.dictionaryPointer()->find("NextLaunchTimeInterval");
        interval && interval->isNumber()) {
        const auto seconds = interval->asInt64();
        // Accepts 1 to INT32_MAX seconds, so zero, negative and huge intervals leave the launch
        // date alone. An interval of 3600 sets it to one hour from now.
        if (seconds && *seconds >= 1 && *seconds <= INT32_MAX) {
            const BSDate date = BSDate::now() + static_cast<double>(*seconds);
            VORNIKID_LOG(5,
                "Received 'NextLaunchTimeInterval' == " << *seconds << " from server, so setting NextLaunchDate to "
                                                        << date.description());
            setNextLaunchDate(date, true);
        }
    }
    if (const BSValue* flush = reply.dictionaryPointer()->find("FlushAndExit");
        flush && flush->isBool() && *flush->asBool()) {
        VORNIKID_LOG(5, "Received 'FlushAndExit' from server, so flushing database to disk and immediately exiting.");
        // The database is written out before the exit, so the changes made by the directives above
        // are not lost. With a test handler installed, exitProcess returns and xmlInvoke goes on
        // to fill its outputs.
        __VornikIDDBSynchronize();
        exitProcess(0);
    }
}

} // namespace

// ---- Call layer ----

BSValue VornikIDRedactForLog(const BSValue& value)
{
    // Returns a masked copy and leaves the argument unchanged. Under a sensitive key the whole
    // value is replaced, even if it is a dictionary or array; under other keys the search goes
    // deeper. {password: x, list: [{token: y}]} keeps its shape, with x and y replaced.
    if (const auto* dictionary = value.dictionaryPointer()) {
        BSValue copy = BSValue::dictionary();
        for (const auto& [key, entry] : *dictionary)
            copy.set(key, isSensitiveKey(key) ? BSValue("<redacted>") : VornikIDRedactForLog(entry));
        return copy;
    }
    // Array elements have no key of their own, so masking inside an array depends on the keys of
    // dictionaries nested in it.
    if (const auto* array = value.arrayPointer()) {
        BSValue copy = BSValue::array();
        for (const auto& entry : *array) copy.append(VornikIDRedactForLog(entry));
        return copy;
    }
    return value;
}

// Makes one call for a session and returns whether it succeeded. A null session returns false at
// once and leaves both outputs untouched; otherwise each non-null output is written, on failure as
// well as on success.
bool xmlInvoke(const VornikIDSessionRef& session, const std::string& methodName, const BSValue& parameters,
    const std::optional<BSValue>& headers, std::optional<BSValue>* replyOut, BSErrorRef* errorOut)
{
    if (!session) return false;
    getLogHandle().debug("VornikIDSession invoke %{public}@, params %{private}@, headers %{private}@\n", methodName,
        printValue(VornikIDRedactForLog(parameters)),
        headers ? printValue(VornikIDRedactForLog(*headers)) : std::string("(null)"));
    // The attempt is recorded before the call and cleared only after success, so a failed call
    // leaves the throttle state in place.
    updateThrottle(session->fVornikID);
    std::optional<BSValue> reply;
    BSErrorRef error;
    // The string as first argument selects the overload that takes a URL, so this is not
    // recursion.
    const bool ok = xmlInvoke(session->fServerURL, methodName, parameters, headers, &reply, &error);
    if (ok) {
        getLogHandle().debug("VornikIDSession response %{public}@, %{private}@\n", methodName,
            reply ? printValue(VornikIDRedactForLog(*reply)) : std::string("(null)"));
        resetThrottle(session->fVornikID);
        // Directives run before the reply is handed over, so the caller already sees the session's
        // new URL and validity. This must also stay ahead of the move below, which empties reply.
        if (reply && reply->isDictionary()) obeyDirectives(session, *reply);
    } else {
        getLogHandle().log("### VornikIDSession %{public}@ failed %{public}@\n", methodName, printValue(error));
    }
    if (replyOut) *replyOut = std::move(reply);
    if (errorOut) *errorOut = error;
    return ok;
}

// Builds the parameters shared by server calls: one credential, version details, the client's time
// and, if the settings ask for it, stored meta and account information.
BSValue addCommonServerParameters(const std::optional<std::string>& accountName,
    const std::optional<std::string>& sessionToken, const std::optional<BSValue>& options,
    const VornikIDSessionRef& session)
{
    BSValue parameters = BSValue::dictionary();
    // A token session takes precedence over sessionToken, so the two credentials are not sent
    // together. isQYTokenSession must guarantee that both fields are set, as they are dereferenced
    // here. An id of 123 and a token of abc are joined as "123:abc" before encoding.
    if (session && session->isQYTokenSession()) {
        const std::string pair = *session->fAltDSID + ":" + *session->fQYToken;
        if (auto encoded = base64Encode(BSData(pair.begin(), pair.end()), nullptr, nullptr, 0))
            parameters.set("qyAuthAgentToken", *encoded);
    } else if (sessionToken) {
        parameters.set("dsSession", *sessionToken);
    }
    parameters.set("VornikIDAuthProtocolVersion", kVornikIDAuthProtocolVersion);
    parameters.set("KestraneVersion", "775.2");
    parameters.set("ClientTime", BSDate::now());
    if (!systemVersion().productName.empty()) parameters.set("ProductName", systemVersion().productName);
    if (!systemVersion().productBuildVersion.empty())
        parameters.set("SystemVersion", systemVersion().productBuildVersion);
    // A flag counts as set only if it is stored as a true boolean; a missing value gives false,
    // since an empty optional does not equal true.
    auto metaBool = [&](const char* key) {
        const auto value = __VornikIDDBCopyMetaInfoValue(accountName, options, key, BSValueTypeBool);
        return value && value->asBool() == true;
    };
    if (metaBool(VornikIDMetaSendServerMetaInformationItems)) {
        BSValue meta = BSValue::dictionary();
        static const char* const keys[] = {kVornikIDAccountLastConnectAttemptKey, "LastSuccessfulConnect",
            kVornikIDMetaInfoAccountPresumedValidIntervalKey, kVornikIDMetaInfoAccountValidationIntervalKey,
            kVornikIDMetaInfoCertificateValidationIntervalKey, kVornikIDMetaInfoCertificateRenewalIntervalKey,
            kVornikIDMetaInfoCertificateValidationAssumedOKIntervalKey,
            VornikIDMetaInfoValidationRecordRenewalAttemptInterval, "DefaultRelaunchInterval",
            kVornikIDMetaInfoUserUUIDKey, VornikIDMetaSendServerMetaInformationItems,
            VornikIDMetaSendServerAccountInformationItems};
        for (const char* key : keys) {
            // Settings without a stored value are left out, so the server can tell an unset item
            // from one that has a value.
            if (auto value = __VornikIDDBCopyMetaInfoValue(accountName, options, key, std::nullopt))
                meta.set(key, *value);
        }
        parameters.set("MetaInformation", std::move(meta));
    }
    if (metaBool(VornikIDMetaSendServerAccountInformationItems)) {
        if (auto record = copyAccountRecord(accountName)) parameters.set("AccountInformation", *record);
    }
    return parameters;
}

std::optional<BSValue> copyServerRequestHeaders(const VornikIDSessionRef& session)
{
    // The extra headers go with token sessions; other sessions get no header dictionary at all.
    if (!session || !session->fQYToken) return std::nullopt;
    BSValue headers = BSValue::dictionary();
    if (auto device = copyUniqueDeviceID()) headers.set("X-Zno-Device-Id", *device);
    if (auto info = copyClientInfoHeaderValue()) headers.set("X-Zno-Client-Info", *info);
    // If neither header value could be obtained, the result is the same as for a session that
    // needs none, so a caller has one empty case to handle.
    return headers.size() ? std::optional<BSValue>(headers) : std::nullopt;
}

// Maps a failed call to an identity error and clears the stored state that the fault makes
// useless. The reply and the original error are kept in userInfo for diagnosis. A fault without a
// mapping, or a null error, still yields an error, with the unknown-error code.
BSErrorRef copyAndHandleXMLErrorResponse(
    const std::optional<std::string>& accountName, const std::optional<BSValue>& reply, const BSErrorRef& error)
{
    BSValue userInfo = BSValue::dictionary();
    if (reply) userInfo.set("XMLResponse", *reply);
    int64_t code = kYBIdentityVornikIDUnknownError;
    std::optional<std::string> reason;
    std::optional<std::string> description;
    if (error) {
        userInfo.set(BSUnderlyingErrorKey, error->dictionaryRepresentation());
        // Fault numbers have their meaning in this domain only, so errors from elsewhere, such as
        // the transport, do not touch stored credentials.
        if (error->domain() == YBXMLErrorDomain) {
            const int64_t fault = error->code();
            userInfo.set("XMLFaultCode", fault);
            if (fault == -20209) {
                code = kYBIdentityVornikIDAccountLogonDisabledErr;
                reason = "This Vornik ID has been disabled for security reasons.";
                // Asking for the string type is what allows asString to be dereferenced below.
                // Without a stored address the built-in one is shown.
                const auto site
                    = __VornikIDDBCopyMetaInfoValue(accountName, std::nullopt, "AccountWebSiteURL", BSValueTypeString);
                description = "This Vornik ID has been disabled for security reasons. Visit "
                    + (site ? *site->asString() : std::string(kVornikIDDefaultAccountWebSiteURL))
                    + " to learn how to enable it again.";
                __VornikIDDBRemoveAccountPassword(accountName);
            } else if (fault == -20101 || fault == -20283) {
                code = kYBIdentityVornikIDInvalidAccountOrPasswordErr;
                reason = "The Vornik ID account or password are incorrect.";
                // The server refused this password, so it is removed from the store and cannot be
                // picked up for the next attempt.
                __VornikIDDBRemoveAccountPassword(accountName);
            } else if (fault == -22409 || fault == -22410 || fault == -22411) {
                // These faults drop the account's sessions and cached token but keep the password
                // and the unknown-error code, so a later call has to begin with a new session.
                removeSessionsForVornikID(accountName);
                removeQYTokenCacheEntry(accountName);
            }
        }
    }
    return createIdentityError(
        code, reason, description, std::nullopt, userInfo, "copyAndHandleXMLErrorResponse", kFile, __LINE__);
}

int64_t getServerProtocolVersion() { return serverProtocolVersion().load(); }

// Installs a function to run in place of std::exit; an empty function restores the real exit. The
// handler may return, in which case the code that asked for the exit carries on.
void VornikIDSetExitHandlerForTesting(std::function<void(int)> handler)
{
    std::lock_guard lock(gExitMutex);
    gExitHandler = std::move(handler);
}
