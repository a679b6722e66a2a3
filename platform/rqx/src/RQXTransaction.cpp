/*
 * Counts open transactions and reports over a socket named by an environment variable when the
 * process turns busy or idle. Reports start only once tracking is switched on, and only changes
 * between zero and one transaction send anything. A reader thread waits on the same socket for a
 * termination request, has the listeners announce it, then acknowledges. One mutex covers the
 * count, the tracking flag and the records sent about them, so their order matches the order of
 * changes.
 */
#include "RQXTransaction.h"

#include "BSNoDestructor.h"
#include "DQThread.h"
#include "RQXInternal.h"
#include "RQXListener.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Recursive because the reader thread holds it while announcing termination, and a transaction
// begun during that locks it again.
std::recursive_mutex& stateMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

int64_t transactionCount = 0; // guarded by stateMutex
bool tracking = false; // guarded by stateMutex

int controlFd()
{
    // Looked up once; later changes to the environment have no effect. Text such as "12x", a
    // number out of range or a descriptor that is no socket gives -1, meaning no channel.
    static const int fd = [] {
        const char* text = std::getenv("LAUNCH_CONTROL_FD");
        if (!text || !*text) return -1;
        char* end = nullptr;
        long value = std::strtol(text, &end, 10);
        if (*end != '\0' || value < 0 || value > 65535) return -1;
        const int candidate = static_cast<int>(value);
        struct stat info { };
        if (::fstat(candidate, &info) != 0 || !S_ISSOCK(info.st_mode)) return -1;
        ::fcntl(candidate, F_SETFD, FD_CLOEXEC);
        return candidate;
    }();
    return fd;
}

bool sendRecord(std::string_view record)
{
    const int fd = controlFd();
    if (fd < 0) return false;
    for (;;) {
        // Does not wait, since callers may hold stateMutex; a full socket buffer returns false and
        // the record is dropped.
        ssize_t n = ::send(fd, record.data(), record.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) return true;
        if (errno != EINTR) return false;
    }
}

void readControlRecords(int fd)
{
    char buffer[256];
    for (;;) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return; // the launch manager went away
        std::string_view record(buffer, static_cast<size_t>(n));
        if (record == "terminate") {
            std::lock_guard lock(stateMutex());
            // The listeners' handlers are queued (each inside a transaction) before the
            // acknowledgement, so the launch manager sees "busy" first when any will run.
            RQXListener::_announceTerminationImminent();
            sendRecord("ack");
        }
    }
}

} // namespace

void RQXLaunchChannelStart()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const int fd = controlFd();
        // The launch manager's channel is read for the life of the process.
        if (fd >= 0) {
            static BSNoDestructor<DQThread> reader(DQStartThread("rqx.launch", [fd] { readControlRecords(fd); }));
        }
    });
}

void RQXTransactionBegin()
{
    std::lock_guard lock(stateMutex());
    // Two nested begins and their ends send one "busy" and one "idle".
    if (++transactionCount == 1 && tracking) sendRecord("busy");
}

void RQXTransactionEnd()
{
    std::lock_guard lock(stateMutex());
    if (transactionCount == 0) return; // an unbalanced end; never go below zero
    if (--transactionCount == 0 && tracking) sendRecord("idle");
}

int64_t RQXTransactionCount()
{
    std::lock_guard lock(stateMutex());
    return transactionCount;
}

void RQXTrackActivity()
{
    RQXLaunchChannelStart();
    std::lock_guard lock(stateMutex());
    // Repeated calls send nothing more.
    if (tracking) return;
    tracking = true;
    // Transactions begun before tracking were counted silently, so the current state is reported
    // now.
    sendRecord(transactionCount > 0 ? "busy" : "idle");
}

bool RQXIsTrackingActivity()
{
    std::lock_guard lock(stateMutex());
    return tracking;
}

bool RQXLaunchChannelAvailable() { return controlFd() >= 0; }

bool RQXLaunchChannelSend(std::string_view record) { return sendRecord(record); }
