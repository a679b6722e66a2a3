// The token, account-information and throttle caches of the account operations.

#include "BSPreferences.h"
#include "RBAccountManager.h"
#include "RBDevice.h"
#include "RBVornikIDAuthenticationController.h"
#include "SNSornet.h"
#include "SVSystemVersion.h"
#include "VornikIDAuthenticationImpl.h"
#include "VornikIDAuthenticationKeys.h"
#include "VornikIDLogging.h"
#include "VornikIDPreferenceKeys.h"
#include "VornikIDValuePrinting.h"
#include "VornikIDXMLServerCommunications.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

namespace {

// This one string is the service name for the token kept with the account, the service identifier
// sent in the request and the key under which the reply holds the token. All three have to stay
// the same, or a token that was fetched is not found again.
constexpr const char kQYTokenService[] = "com.vornik.qy.authagent.auth";
constexpr const char kAgentBundleIdentifier[] = "com.vornik.velloran.vornikidauthenticationagent";
constexpr double kUserCancelQuietSeconds = 5;

// Guards gTokenCache. Its entries are dictionaries with the strings "altDSID" and "qyToken",
// stored under the name from cacheNameFor, and an entry is added only when both strings are there.
std::mutex gTokenMutex;
std::map<std::string, BSValue> gTokenCache;
std::mutex gMyInfoMutex;
std::map<std::string, BSValue> gMyInfoCache;
// Guards gThrottle. An entry holds "counter", the current delay in seconds, and "startTime", the
// reference-date second from which the next request is due.
std::mutex gThrottleMutex;
std::map<std::string, BSValue> gThrottle;
// Written by token completions on framework threads, read by later requests.
std::atomic<double> gLastUserCancel{0};
std::atomic<double> gQYTokenWaitLimit{kVornikIDQYTokenWaitLimit};
std::mutex gObserverMutex;
std::function<void()> gCompletionObserver;

// Guards the two switches below. An empty optional means that the preference has not been read
// yet; once read, the value stays until the test reset replaces it.
std::mutex gSwitchMutex;
std::optional<bool> gUseQYTokens;
std::optional<bool> gCacheMyInfo;

// Reads a preference on first use and answers from `cached` afterwards, so a later change of the
// preference is not seen by the running process. The lock is held over the read, so two threads
// asking at once read it one time.
bool readSwitch(std::optional<bool>& cached, const char* key)
{
    std::lock_guard lock(gSwitchMutex);
    if (!cached) {
        const BSValue value
            = BSPreferencesCopyValue(key, kVornikIDAuthPreferencesDomain, BSPreferencesCurrentUserAnyHost);
        cached = value.asBool().value_or(true);
        // Only a real boolean can switch the feature off. A missing key or a value of another
        // type, such as a number, counts as true, even where asBool could convert it.
        if (!value.isBool()) cached = true;
    }
    return *cached;
}

// Wall-clock seconds since the reference date. Throttle start times are kept on the same scale,
// which is why copyThrottleNextTime can turn them back into a BSDate directly.
double nowSeconds() { return BSDate::now().timeIntervalSinceReferenceDate(); }

// Picks the key for the token cache. A request by alias that led to an account uses that account's
// username, so alias and username share one entry. Without a usable account the name as given is
// taken, and an empty result means there is nothing to ask for.
std::string cacheNameFor(const std::shared_ptr<RBAccount>& account, const std::optional<std::string>& accountName)
{
    if (account && !account->username().empty()) return account->username();
    return accountName.value_or("");
}

} // namespace

bool isUseQYTokensEnabled() { return readSwitch(gUseQYTokens, "useQYTokens"); }

bool isCacheMyInfoEnabled() { return readSwitch(gCacheMyInfo, "cacheMyInfo"); }

// Looks the name up directly first and goes through the aliases only if that fails. Without a name
// no account is found. The status is 0 exactly when an account is returned.
std::shared_ptr<RBAccount> _VornikIDAuthAccountForVornikID(
    const std::optional<std::string>& accountName, int32_t* status)
{
    auto& manager = RBAccountManager::sharedInstance();
    std::shared_ptr<RBAccount> found;
    if (accountName) {
        found = manager.vornikIDAccountWithVornikID(*accountName);
        if (!found) {
            getLogHandle().log("_VornikIDAuthAccountForVornikID falling back to account aliases\n");
            for (const auto& account : manager.accountStore().accountsWithAccountTypeIdentifier(
                     kRBAccountTypeIdentifierVornikIDAuthentication)) {
                const auto aliases = manager.aliasesForAccount(account);
                // Aliases are compared without regard to case. A matching account is not returned
                // itself: its altDSID is looked up, and the account the manager has for that
                // identifier becomes the result.
                if (std::none_of(aliases.begin(), aliases.end(),
                        [&](const std::string& alias) { return RBEqualNamesIgnoringCase(alias, *accountName); }))
                    continue;
                const auto altDSID = manager.altDSIDForAccount(account);
                if (!altDSID) {
                    getLogHandle().error(
                        "### _VornikIDAuthAccountForVornikID altDSIDForAccount:%{private}@ returned nil\n",
                        account->username());
                    continue;
                }
                // A match that leads to no account does not end the search; the loop goes on with
                // the next stored account.
                if ((found = manager.vornikIDAccountWithAltDSID(*altDSID))) break;
            }
        }
    }
    if (found) getLogHandle().log("_VornikIDAuthAccountForVornikID found account %{private}@\n", found->username());
    if (status) *status = found ? 0 : static_cast<int32_t>(kYBIdentityVornikIDNoAccounts);
    return found;
}

int32_t copyQYTokenForVornikID(const std::optional<std::string>& accountName, std::optional<std::string>* altDSID,
    std::optional<std::string>* qyToken)
{
    return copyQYTokenForVornikID(accountName, std::nullopt, altDSID, qyToken);
}

// Answers from the nearest source that has both the altDSID and the token: first gTokenCache, then
// the token kept with the account, then the server. The first two return at once, even when a
// password is given. The server path blocks the calling thread until the completion runs or
// gQYTokenWaitLimit has passed, so it should not be called from a thread that the completion
// needs.
int32_t copyQYTokenForVornikID(const std::optional<std::string>& accountName,
    const std::optional<std::string>& password, std::optional<std::string>* altDSIDOut,
    std::optional<std::string>* qyTokenOut)
{
    if (altDSIDOut) altDSIDOut->reset();
    if (qyTokenOut) qyTokenOut->reset();
    // The returns below go through here, so both outputs are written together with the status.
    // Either output pointer may be null, and a failure leaves both outputs empty.
    auto deliver
        = [&](const std::optional<std::string>& altDSID, const std::optional<std::string>& token, int32_t status) {
              if (altDSIDOut) *altDSIDOut = altDSID;
              if (qyTokenOut) *qyTokenOut = token;
              return status;
          };

    const auto account = _VornikIDAuthAccountForVornikID(accountName);
    const std::string cacheName = cacheNameFor(account, accountName);
    std::optional<std::string> accountAltDSID;
    if (!cacheName.empty()) {
        // Cached answers come back at once, on this thread.
        std::lock_guard lock(gTokenMutex);
        if (auto found = gTokenCache.find(cacheName); found != gTokenCache.end()) {
            getLogHandle().info("Reusing cached QY token info for %{private}@\n", cacheName);
            return deliver(found->second.get("altDSID").asString(), found->second.get("qyToken").asString(), 0);
        }
    }
    if (account) {
        accountAltDSID = account->vq_altDSID();
        // The account's own token counts only for the authentication account type and only if the
        // account can answer for a service. If either part is missing the request goes on to the
        // server. A token found here is not copied into gTokenCache, so the next call comes this
        // way again.
        if (account->accountTypeIdentifier() == kRBAccountTypeIdentifierVornikIDAuthentication
            && account->respondsToTokenForService()) {
            const auto token = account->qorm_tokenForService(kQYTokenService);
            if (accountAltDSID && token) {
                getLogHandle().log("Reusing Account-cached QY token: AltDSID = %{private}@\n", *accountAltDSID);
                return deliver(accountAltDSID, token, 0);
            }
            getLogHandle().error(
                "### qorm_tokenForService failed altDSID=%d, accountToken=%d\n", accountAltDSID ? 1 : 0, token ? 1 : 0);
        } else {
            getLogHandle().error(
                "### account identifier is %@ for %{private}@\n", account->accountTypeIdentifier(), cacheName);
        }
    }

    auto startFailed = [&](int32_t status) {
        getLogHandle().error("### Request QY token for '%{private}@' start failed: %d\n", cacheName, status);
        return deliver(std::nullopt, std::nullopt, status);
    };
    // The name is empty when neither an account with a username nor a name from the caller is at
    // hand. It is needed as the username of the request and as the cache key, so the call ends
    // here.
    if (cacheName.empty()) return startFailed(static_cast<int32_t>(kYBIdentityVornikIDInvalidAccountOrPasswordErr));
    const double sinceCancel = nowSeconds() - gLastUserCancel.load();
    // After the user cancels a prompt, requests for any account are refused for five seconds. A
    // cancel at 1000 refuses a request at 1003 and lets one at 1006 through. Zero means no cancel
    // has happened. The absolute value matters when the clock is set back: at 900 the difference
    // is -100, which would otherwise keep requests blocked until the clock had caught up.
    if (gLastUserCancel.load() != 0 && std::abs(sinceCancel) <= kUserCancelQuietSeconds) {
        getLogHandle().log("Throttling request that's too soon after user cancel (%f)\n", sinceCancel);
        return startFailed(static_cast<int32_t>(kYBIdentityVornikIDUnknownError));
    }
    const std::optional<std::string> serverURL = VornikIDCopyServerURL(accountName, nullptr);
    if (!serverURL) return startFailed(static_cast<int32_t>(kYBIdentityVornikIDUnknownError));

    const bool setupNeeded = isSetupAssistantNeeded();
    if (setupNeeded)
        getLogHandle().log("Asking for the QY token silently because the first-run setup has not run yet\n");
    getLogHandle().log("Asking server for QY token for %{private}@\n", cacheName);
    auto context = std::make_shared<RBVornikIDAuthenticationContext>();
    context->setServiceType(1);
    context->setServiceIdentifier(kQYTokenService);
    context->setUsername(cacheName);
    context->_setPassword(password);
    context->setAltDSID(accountAltDSID);
    context->setIsUsernameEditable(false);
    // No prompt may appear when the caller already supplies a password or while the first-run
    // setup is still to come. An empty password counts as none, here and for the token choice
    // below.
    context->setShouldPreventInteractiveAuth((password && !password->empty()) || setupNeeded);
    context->setShouldUpdatePersistentServiceTokens(true);
    context->setServerURL(*serverURL);
    // With a password the request asks for the default internal tokens except the cloud storage
    // one. Without a password the context's own choice is left as it is.
    if (password && !password->empty()) {
        auto tokens = RBVornikIDAuthenticationContext::defaultDesiredInternalTokens();
        tokens.erase(RBInternalTokenCloudStorage);
        context->setDesiredInternalTokens(std::move(tokens));
    }
    // The attempt is counted before the request starts, so one that fails or never completes still
    // lengthens the delay. A success takes the entry away again in the completion.
    updateThrottle(accountName);

    // The completion may come after the caller stopped waiting: it owns what it writes into.
    struct Outcome {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::optional<std::string> altDSID;
        std::optional<std::string> token;
        int32_t status = static_cast<int32_t>(kYBIdentityVornikIDUnknownError);
    };
    auto outcome = std::make_shared<Outcome>();
    RBVornikIDAuthenticationController controller;
    // The completion captures copies and shared ownership, nothing by reference, because this
    // function may have returned by the time it runs. A late success still fills gTokenCache, so a
    // caller that timed out can get the token at once on its next try.
    controller.authenticateWithContext(
        context, [outcome, cacheName, accountName, accountAltDSID](std::optional<BSValue> result, BSErrorRef error) {
            std::optional<std::string> altDSID;
            std::optional<std::string> token;
            int32_t status;
            if (error) {
                // A cancel by the user does two things: it puts the throttle at its maximum and
                // starts the five quiet seconds that are checked before a new request. Other
                // errors leave the counter as updateThrottle set it.
                if (error->code() == RBAuthenticationErrorUserCancelled) {
                    setThrottleToMax(cacheName);
                    gLastUserCancel.store(nowSeconds());
                }
                getLogHandle().error(
                    "### Request QY token for %{private}@ failed: %{public}@\n", cacheName, printValue(error));
                status = static_cast<int32_t>(error->code());
            } else {
                resetThrottle(accountName);
                resetCertificateFetchDates(accountName);
                altDSID = result ? result->get(RBAuthenticationAlternateDSIDKey).asString() : std::nullopt;
                // The reply need not name the altDSID; the one already known from the account
                // fills in. There is no such fallback for the token.
                if (!altDSID) altDSID = accountAltDSID;
                if (result) token = result->get(RBAuthenticationZUBSTokenKey).get(kQYTokenService).asString();
                if (altDSID && token) {
                    std::lock_guard lock(gTokenMutex);
                    gTokenCache[cacheName] = BSValue::dictionary({{"altDSID", *altDSID}, {"qyToken", *token}});
                    getLogHandle().log(
                        "Received QY token for %{private}@: AltDSID = %{private}@\n", cacheName, *altDSID);
                } else {
                    getLogHandle().error(
                        "### authenticateWithContext completion called with AltDSID = %{private}@, token = %d\n",
                        altDSID.value_or("(none)"), token ? 1 : 0);
                }
                // A reply without an error still has to deliver both values. If one is missing the
                // caller gets -1, and nothing was put into the cache.
                status = (altDSID && token) ? 0 : -1;
            }
            {
                // The results and `finished` are set under the lock the waiter uses, so the waiter
                // sees either nothing or the whole outcome.
                std::lock_guard lock(outcome->mutex);
                outcome->altDSID = std::move(altDSID);
                outcome->token = std::move(token);
                outcome->status = status;
                outcome->finished = true;
                outcome->done.notify_all();
            }
            std::function<void()> observer;
            {
                // The observer is copied under its lock and called after the lock is released. It
                // may therefore set another observer without waiting on a mutex its own thread
                // holds.
                std::lock_guard lock(gObserverMutex);
                observer = gCompletionObserver;
            }
            if (observer) observer();
        });
    std::unique_lock lock(outcome->mutex);
    // The condition is checked before waiting, so a completion that ran before this line is not
    // missed, and a wake-up without a result goes back to waiting for the rest of the time.
    if (!outcome->done.wait_for(
            lock, std::chrono::duration<double>(gQYTokenWaitLimit.load()), [&] { return outcome->finished; })) {
        getLogHandle().error("### Request QY token for %{private}@ timed out\n", cacheName);
        return deliver(std::nullopt, std::nullopt, static_cast<int32_t>(kYBIdentityVornikIDUnknownError));
    }
    return deliver(outcome->altDSID, outcome->token, outcome->status);
}

// Forgets tokens so that the next request has to fetch a new one. Without a name the in-memory map
// is emptied and the tokens kept with the accounts stay. With a name both places are cleared for
// the account it leads to; clearing just the map would let copyQYTokenForVornikID pick the old
// token up from the account.
void removeQYTokenCacheEntry(const std::optional<std::string>& accountName)
{
    if (!accountName) {
        getLogHandle().log("Removing all QY token cache entries\n");
        std::lock_guard lock(gTokenMutex);
        gTokenCache.clear();
        return;
    }
    getLogHandle().log("Removing QY token cache entry for %{private}@\n", *accountName);
    int32_t status = 0;
    const auto account = _VornikIDAuthAccountForVornikID(accountName, &status);
    if (!account || account->username().empty()) {
        getLogHandle().log("### Remove QY token cache entry failed: %d\n",
            account ? static_cast<int32_t>(kYBIdentityVornikIDInvalidAccountOrPasswordErr) : status);
        return;
    }
    {
        // The lock covers the erase alone and is released before the calls into the account store.
        std::lock_guard lock(gTokenMutex);
        gTokenCache.erase(account->username());
    }
    getLogHandle().log("Removing Account token cache entry for %{private}@\n", account->username());
    auto& store = RBAccountManager::sharedInstance().accountStore();
    BSErrorRef error;
    if (!store.setCredential(std::nullopt, account, kQYTokenService, &error))
        getLogHandle().log("### Remove Account token cache entry for %{private}@ failed: %@\n", account->username(),
            printValue(error));
    const std::string name = account->username();
    // The callback has its own copy of the name, so it does not depend on this function still
    // running. The outcome of the save is logged and not reported to the caller.
    store.saveAccount(account, [name](bool success, BSErrorRef saveError) {
        if (success)
            getLogHandle().log("Saved Account '%{private}@ for token remove\n", name);
        else
            getLogHandle().log(
                "### Save Account %{private}@ for token remove failed: %@\n", name, printValue(saveError));
    });
}

// Doubles the delay with each attempt, up to kVornikIDThrottleMaximum. A new name starts at 1
// second, and further calls give 2, 4 and 8. With a counter of 4, the call at second 100 stores 8
// as the counter and 108 as the start time. This function records the delay and refuses nothing;
// the copy functions below make it readable.
void updateThrottle(const std::optional<std::string>& accountName)
{
    if (!accountName) {
        getLogHandle().error("### Updated throttle with NULL VornikID?\n");
        return;
    }
    std::lock_guard lock(gThrottleMutex);
    BSValue& entry = gThrottle[*accountName];
    // operator[] has just created a blank value for a new name. It has to become a dictionary
    // before its keys are read and set.
    if (!entry.isDictionary()) entry = BSValue::dictionary();
    const int64_t old = entry.get("counter").asInt64().value_or(0);
    const int64_t counter = std::min<int64_t>(old > 0 ? old * 2 : 1, kVornikIDThrottleMaximum);
    entry.set("counter", counter);
    entry.set("startTime", nowSeconds() + static_cast<double>(counter));
    getLogHandle().log("Updated throttle for '%{private}@': %ld -> %ld seconds\n", *accountName, static_cast<long>(old),
        static_cast<long>(counter));
}

// Replaces the entry whatever the counter was. A later updateThrottle doubles the counter and cuts
// it back to the maximum, so the delay stays there until resetThrottle removes the entry.
void setThrottleToMax(const std::optional<std::string>& accountName)
{
    if (!accountName) return;
    std::lock_guard lock(gThrottleMutex);
    BSValue& entry = gThrottle[*accountName];
    entry = BSValue::dictionary({{"counter", kVornikIDThrottleMaximum},
        {"startTime", nowSeconds() + static_cast<double>(kVornikIDThrottleMaximum)}});
    getLogHandle().log("Updated throttle to max for '%{private}@': %ld seconds\n", *accountName,
        static_cast<long>(kVornikIDThrottleMaximum));
}

// Removing the entry rather than setting it to zero makes the next updateThrottle start again at 1
// second. Without a name the entries of all accounts go.
void resetThrottle(const std::optional<std::string>& accountName)
{
    std::lock_guard lock(gThrottleMutex);
    if (!accountName) {
        getLogHandle().log("Reset throttle for '%{private}@'\n", std::string("(all)"));
        gThrottle.clear();
        return;
    }
    getLogHandle().log("Reset throttle for '%{private}@'\n", *accountName);
    gThrottle.erase(*accountName);
}

// Gives the moment from which a request is due. No name or no entry yields the current time. A
// start time that has passed is returned as it is, so the result can lie in the past and callers
// should compare it with now.
BSDate copyThrottleNextTime(const std::optional<std::string>& accountName)
{
    const BSDate now = BSDate::now();
    if (!accountName) {
        getLogHandle().error("### Copy throttle time with NULL VornikID?\n");
        return now;
    }
    double start = 0;
    {
        std::lock_guard lock(gThrottleMutex);
        if (auto found = gThrottle.find(*accountName); found != gThrottle.end())
            start = found->second.get("startTime").asDouble().value_or(0);
    }
    const BSDate next = start == 0 ? now : BSDate(start);
    getLogHandle().log("Next time for '%{private}@': %{public}@ in %f seconds\n", *accountName, next.description(),
        next.timeIntervalSinceDate(now));
    return next;
}

// The current delay in seconds, or 0 when there is no name or no entry.
int64_t copyThrottleCounter(const std::optional<std::string>& accountName)
{
    if (!accountName) return 0;
    std::lock_guard lock(gThrottleMutex);
    auto found = gThrottle.find(*accountName);
    return found == gThrottle.end() ? 0 : found->second.get("counter").asInt64().value_or(0);
}

// The name is used exactly as given and not resolved to an account, so an entry is found and
// removed just by the same spelling. A newer reply replaces the older one.
void addMyInfoCacheEntry(const std::optional<std::string>& accountName, const BSValue& reply)
{
    if (!accountName) return;
    getLogHandle().log("Adding MyInfo cache entry for '%{private}@' : %{private}@\n", *accountName, printValue(reply));
    std::lock_guard lock(gMyInfoMutex);
    gMyInfoCache[*accountName] = reply;
}

void removeMyInfoCacheEntry(const std::optional<std::string>& accountName)
{
    std::lock_guard lock(gMyInfoMutex);
    if (!accountName) {
        getLogHandle().log("Removing all MyInfo cache entries'\n");
        gMyInfoCache.clear();
        return;
    }
    getLogHandle().log("Removing MyInfo cache entry for '%{private}@'\n", *accountName);
    gMyInfoCache.erase(*accountName);
}

// Returns a copy, so the caller can use it after the lock is gone. A missing name and a name
// without an entry give the same status.
std::optional<BSValue> copyMyInfoCacheEntry(const std::optional<std::string>& accountName, int32_t* status)
{
    std::optional<BSValue> result;
    if (accountName) {
        std::lock_guard lock(gMyInfoMutex);
        if (auto found = gMyInfoCache.find(*accountName); found != gMyInfoCache.end()) result = found->second;
    }
    if (status) *status = result ? 0 : static_cast<int32_t>(kYBIdentityUnknownAccountErr);
    return result;
}

std::optional<std::string> copyUniqueDeviceID()
{
    auto identifier = SNCopyUniqueDeviceID();
    if (!identifier) getLogHandle().error("### Get UDID failed\n");
    return identifier;
}

// Puts the agent's bundle identifier in place of each placeholder in the device description. A
// description without the placeholder is returned as it is.
std::optional<std::string> copyClientInfoHeaderValue()
{
    std::string description = RBDevice::currentDevice().serverFriendlyDescription();
    const std::string placeholder = "$(BundleIdentifier)";
    // The search goes on behind the inserted text and not inside it. sizeof counts the closing
    // zero, hence the minus one: the identifier has 47 characters, so after a hit at position 10
    // the next search starts at 57.
    for (size_t at = 0; (at = description.find(placeholder, at)) != std::string::npos;
         at += sizeof kAgentBundleIdentifier - 1)
        description.replace(at, placeholder.size(), kAgentBundleIdentifier);
    return description;
}

std::optional<std::string> copyPrimaryAccountUsername()
{
    return RBAccountManager::sharedInstance().primaryAccountUsername();
}

bool isSetupAssistantNeeded() { return SVSetupAssistantNeedsToRun(); }

// Each cache is cleared under its own lock, with one lock released before the next is taken, so no
// lock order arises. An empty argument makes readSwitch consult the preference again at its next
// call. The wait limit and the completion observer are left as they are.
void VornikIDCachesResetForTesting(std::optional<bool> useQYTokens, std::optional<bool> cacheMyInfo)
{
    {
        std::lock_guard lock(gTokenMutex);
        gTokenCache.clear();
    }
    {
        std::lock_guard lock(gMyInfoMutex);
        gMyInfoCache.clear();
    }
    {
        std::lock_guard lock(gThrottleMutex);
        gThrottle.clear();
    }
    gLastUserCancel.store(0);
    std::lock_guard lock(gSwitchMutex);
    gUseQYTokens = useQYTokens;
    gCacheMyInfo = cacheMyInfo;
}

// An empty value brings the default limit back. The limit is read when a request begins to wait,
// so calls that are already waiting keep the one they started with.
void VornikIDSetQYTokenWaitLimitForTesting(std::optional<double> seconds)
{
    gQYTokenWaitLimit.store(seconds.value_or(kVornikIDQYTokenWaitLimit));
}

// An empty function turns the observer off, as the completion tests it before the call. It runs on
// the completion's thread, after the waiter has been notified.
void VornikIDSetQYTokenCompletionObserverForTesting(std::function<void()> observer)
{
    std::lock_guard lock(gObserverMutex);
    gCompletionObserver = std::move(observer);
}
