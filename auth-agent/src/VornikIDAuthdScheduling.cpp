/*
 * Decides when accounts are next checked and when the agent should be launched again.
 * startAccountCheckTimer publishes a semaphore and starts the check loop on its own serial queue;
 * the loop sleeps on that semaphore until an account is due or wakeAccountChecker signals it.
 * Before each sleep it records a launch date, so the agent can be ended while idle and brought
 * back. The semaphore pointer is guarded by a mutex, while the pending launch date belongs to the
 * main queue.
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
#include <thread>
#include <unistd.h>

using namespace VornikIDAuthdDetail;

namespace {

// One day in seconds.
constexpr double kFirstUnlockWait = 86400;
// 14 days in seconds (14 * 86400), used when no interval is stored.
constexpr double kDefaultRelaunchInterval = 1209600;
// About 317 years, in effect no launch date.
constexpr double kNoDateLaunchDelay = 10000000000.0;
// The largest 32-bit unsigned value; longer intervals are cut to it before being handed to
// launchd.
constexpr double kMaximumStartInterval = 4294967295.0;

// The check loop's state.
std::shared_ptr<DQSemaphore>& checkerSemaphore()
{
    // Null until startAccountCheckTimer has run. Read and set it only with checkerMutex held.
    static std::shared_ptr<DQSemaphore> semaphore;
    return semaphore;
}

std::mutex checkerMutex;

std::optional<BSDate>& pendingLaunchDate()
{
    static std::optional<BSDate> date; // main queue only
    return date;
}

double defaultRelaunchInterval()
{
    auto value = __VornikIDDBCopyMetaInfoValue(
        std::nullopt, std::nullopt, kVornikIDMetaInfoDefaultRelaunchIntervalKey, std::nullopt);
    if (!value) return kDefaultRelaunchInterval;
    // A stored value that is not a number counts as 0, which makes the loop wait just its minimum.
    return value->isNumber() ? value->doubleValue() : 0;
}

} // namespace

// -------------------------------------------------------------------------------------------------
// Relaunch timing and the check loop

std::optional<BSDate> VornikIDPendingLaunchDate() { return pendingLaunchDate(); }

// Returns before the date is set, as the work is queued on the main queue. The transaction opened
// here is closed on both ways out of the block, so the agent is not ended with a date still
// queued.
int setNextLaunchDate(std::optional<BSDate> date, bool forced)
{
    RQXTransactionBegin();
    DQQueue::main()->async([date, forced] {
        const BSDate now = BSDate::now();
        const double requested = date && date->timeIntervalSinceReferenceDate() > 0
            ? date->timeIntervalSinceReferenceDate()
            : now.timeIntervalSinceReferenceDate() + kNoDateLaunchDelay;
        auto& pending = pendingLaunchDate();
        // Unforced calls can only bring the launch forward: with one pending in 100 seconds, a
        // request for 200 is dropped and one for 50 replaces it.
        if (!forced && pending && requested > pending->timeIntervalSinceReferenceDate()) {
            RQXTransactionEnd();
            return;
        }
        const double interval = requested - now.timeIntervalSinceReferenceDate();
        // A date already past leaves nothing pending and sets no start interval.
        pending.reset();
        if (interval >= 0) {
            pending = now + interval;
            LMSetStartInterval(kLMStartIntervalKey, static_cast<uint64_t>(std::min(interval, kMaximumStartInterval)));
        }
        RQXTransactionEnd();
    });
    return 0;
}

void VornikIDAuthdDetail::sleepOnClock(double seconds)
{
    // Nothing signals it: the wait ends at its time-out, which the clock measures, as the
    // check loop's waits do.
    DQSemaphore elapsed(0);
    (void)elapsed.wait(seconds);
}

// Does nothing before the loop has been set up. A signal sent while the loop is busy is kept by
// the semaphore and ends its next wait.
void wakeAccountChecker()
{
    std::lock_guard lock(checkerMutex);
    if (auto& semaphore = checkerSemaphore()) semaphore->signal();
}

// Only the first call counts; later ones are ignored, arguments included. The semaphore is
// published before the loop is queued, because the loop picks it up when it starts.
void startAccountCheckTimer(double minimumWait, double firstDelay)
{
    static std::once_flag once;
    std::call_once(once, [&] {
        auto semaphore = std::make_shared<DQSemaphore>(0);
        {
            std::lock_guard lock(checkerMutex);
            checkerSemaphore() = semaphore;
        }
        __VornikIDDBSetCheckerSemaphore(semaphore);
        // Needs a queue of its own, as the loop occupies it for the life of the process.
        static const auto queue = DQQueue::createSerial("accountCheckDispatch");
        queue->after(std::max(firstDelay, 0.0), [minimumWait] { scheduledAccountCheckDispatcher(minimumWait); });
    });
}

// Lists only accounts that have a next action time: with times 300, 120 and none, two names come
// back and `earliest` is 120. An empty list means nothing is due, nullopt that the names could not
// be read.
std::optional<BSValue> copyAccountsWithNextActionTimes(std::optional<BSDate>* earliest)
{
    if (earliest) earliest->reset();
    std::optional<BSValue> names;
    if (!__VornikIDDBCopyVornikIDs(&names, nullptr) || !names || !names->isArray()) return std::nullopt;
    BSValue::Array result;
    for (const BSValue& name : names->requireArray()) {
        if (!name.isString()) continue;
        std::optional<BSDate> next;
        if (copyNextActionTime(name.requireString(), &next) && next) {
            result.push_back(name);
            if (earliest && (!*earliest || *next < **earliest)) *earliest = next;
        }
    }
    return BSValue(std::move(result));
}

// Replaces the pending date only if some account has an action ahead, but writes the database out
// in either case. The date is merely queued on return, so a caller about to exit must let the main
// queue run first.
void flushAndScheduleNextLaunch()
{
    std::optional<BSDate> earliest;
    auto accounts = copyAccountsWithNextActionTimes(&earliest);
    if (accounts && accounts->size() > 0 && earliest) setNextLaunchDate(earliest, true);
    __VornikIDDBSynchronize();
}

// The check loop itself; it never returns.
void scheduledAccountCheckDispatcher(double minimumWait)
{
    minimumWait = std::max(minimumWait, 0.0);
    std::shared_ptr<DQSemaphore> semaphore;
    {
        std::lock_guard lock(checkerMutex);
        semaphore = checkerSemaphore();
    }
    // The loop holds a transaction while it works and closes it while it waits, so that an
    // idle agent may be ended; the launch date set before each wait brings it back.
    if (!VornikIDDeviceUnlockedSinceBoot()) {
        // The first unlock wakes the loop; the registration is dropped once it fired.
        auto token = std::make_shared<std::optional<NTNotifyToken>>();
        // Registering on the main queue, where the handler also runs, ensures the token is stored
        // before the handler can look at it.
        DQQueue::main()->sync([&] {
            *token = NTNotifyRegisterDispatch(
                kLockvaneLockStatusNotifyToken, DQQueue::main(), [semaphore, token](NTNotifyToken) {
                    semaphore->signal();
                    if (*token) {
                        NTNotifyCancel(**token);
                        token->reset();
                    }
                });
        });
        // Tests the state again after each wake, since wakeAccountChecker signals the same
        // semaphore and a day may pass without an unlock.
        while (!VornikIDDeviceUnlockedSinceBoot()) {
            setNextLaunchDate(BSDate::now() + kFirstUnlockWait, true);
            (void)semaphore->wait(kFirstUnlockWait);
        }
    }
    RQXTransactionBegin();
    for (;;) {
        std::optional<BSDate> earliest;
        // Dirty accounts go first and count as due now; only without any does the loop look at
        // next action times.
        std::optional<BSValue> accounts = __VornikIDDBCopyDirtyAccounts(true, true);
        if (accounts && accounts->size() > 0)
            earliest = BSDate::now();
        else
            accounts = copyAccountsWithNextActionTimes(&earliest);

        if (isVornikIDAuthenticationSupported() && accounts && accounts->size() > 0 && earliest) {
            // Bounded on both sides: an action 20 days off waits the default 14, and one already
            // overdue waits `minimumWait`, which also spaces out repeated rounds.
            double wait = std::min(earliest->timeIntervalSinceNow(), defaultRelaunchInterval());
            wait = std::max(wait, minimumWait);
            if (wait > 0) {
                setNextLaunchDate(earliest, true);
                // Each wait sits between this end and the begin after it; the pair must stay
                // balanced.
                RQXTransactionEnd();
                (void)semaphore->wait(wait);
                RQXTransactionBegin();
            }
            // The list dates from before the wait, and each name on it is checked, not just the
            // one due first.
            for (const BSValue& name : accounts->requireArray()) {
                if (!name.isString()) continue;
                VORNIKID_LOG(5, "Doing account check for " << copyMaskedAccountName(name.requireString()) << ".");
                fetchValidationRecordForAccount(
                    name.requireString(), BSValue::dictionary({{kVornikIDOptionCheckNetworkKey, true}}));
            }
            continue;
        }
        // Nothing to check, or no device support: the wait below has no time-out, so only a signal
        // continues it, and the clean-up runs after that wake.
        setNextLaunchDate(BSDate::now() + defaultRelaunchInterval(), true);
        RQXTransactionEnd();
        semaphore->wait();
        RQXTransactionBegin();
        __VornikIDCleanupAccountsAndCertificates();
    }
}
