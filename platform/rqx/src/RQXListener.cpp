/*
 * Accepts peers on a Unix socket and passes each one to the event handler as a connection value.
 * The socket is inherited from the launch manager, bound to a service path, or given a random
 * abstract name; makeListener() adds the shared state, a wake pipe and an entry in the
 * process-wide registry. resume() starts a thread that polls the socket and the pipe. cancel()
 * writes to the pipe, and that thread then runs finish(), which closes everything and delivers the
 * last event; without a resume(), cancel() runs finish() itself.
 */
#include "RQXListener.h"

#include "BSLog.h"
#include "BSNoDestructor.h"
#include "DQQueue.h"
#include "DQThread.h"
#include "RQXConnection.h"
#include "RQXError.h"
#include "RQXInternal.h"
#include "RQXOwnedThread.h"
#include "RQXServiceDirectory.h"
#include "RQXTransaction.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <random>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

// How long a listener that ran out of descriptors (or memory) stops accepting.
constexpr int kAcceptBackoffMilliseconds = 100;

// The lowest descriptor a new peer may not take: past it the process keeps the rest for the
// work in hand (files, pipes, the sanitizers' own memory probes), so that a flood of peers
// never runs it out of descriptors.
int peerDescriptorCeiling()
{
    rlimit limit{};
    // With no known limit, 1,048,576 serves as the ceiling.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1 << 20;
    const auto soft = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
    // Keeps back 64 descriptors, or a quarter of a small limit: 1024 gives 960, and 100 gives 75.
    return soft - std::min(64, soft / 4);
}

const BSLog& listenerLog()
{
    static const BSNoDestructor<BSLog> log("com.zovida.rqx", "Listener");
    return *log;
}

} // namespace

// Shared by the listener, its accept thread and queued events. The registry holds it weakly.
struct RQXListener::State {
    std::mutex mutex;
    int fd = -1;
    // Both ends of the pipe that wakes the accept thread: poll() can't see the `cancelled` flag,
    // but it sees a byte here.
    int wakeRead = -1;
    int wakeWrite = -1;
    bool inherited = false;
    bool resumed = false;
    bool cancelled = false;
    bool finished = false;
    std::string serviceName;
    std::string socketPath; // unlinked at the end when we bound it
    std::string endpoint;
    std::shared_ptr<DQQueue> queue;
    EventHandler handler;

    // Call without `mutex`, which RQXDeliverEvent() locks, and while the caller holds a reference
    // to the state, as `selfRef` is only weak.
    void deliver(const RQXValue& event, bool last) { RQXDeliverEvent(queue, selfRef.lock(), event, last); }

    static void acceptLoop(const std::shared_ptr<State>& state)
    {
        pollfd fds[2] = {{state->fd, POLLIN, 0}, {state->wakeRead, POLLIN, 0}};
        // Limits the log to one line per shortage. Only a peer that is kept resets it.
        bool loggedExhaustion = false;
        bool backingOff = false;
        for (;;) {
            // Out of descriptors, the pending connection stays readable: watch only the wake
            // pipe for a moment instead of spinning on it.
            fds[0].fd = backingOff ? -1 : state->fd;
            fds[0].revents = 0;
            // poll() skips an entry whose descriptor is -1, so a pause lasts 100 ms unless a
            // cancel ends it early. Otherwise the wait has no limit.
            int n = ::poll(fds, 2, backingOff ? kAcceptBackoffMilliseconds : -1);
            backingOff = false;
            if (n < 0) {
                if (errno == EINTR) continue;
                break;
            }
            // Tested before the socket, so a cancel wins over peers that are still waiting.
            if (fds[1].revents != 0) break;
            if (fds[0].revents & (POLLERR | POLLNVAL)) break;
            // Also the way out of a pause: the timeout leaves no events, and the next round
            // watches the socket again.
            if (!(fds[0].revents & POLLIN)) continue;
            int client = ::accept4(state->fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                // The peer may have left between poll() and accept4(). The listening socket is
                // non-blocking, so this returns instead of hanging where a cancel couldn't reach
                // it.
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) continue;
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    if (!loggedExhaustion) {
                        loggedExhaustion = true;
                        listenerLog().error("Cannot accept on %{public}s: %{public}s; pausing new connections",
                            state->endpointName(), std::strerror(errno));
                    }
                    backingOff = true;
                    continue;
                }
                break;
            }
            // Descriptors are handed out lowest first: one this high means nearly all are taken.
            // The peer is let go at once (it sees the connection end) rather than left waiting.
            if (client >= peerDescriptorCeiling()) {
                ::close(client);
                if (!loggedExhaustion) {
                    loggedExhaustion = true;
                    listenerLog().error(
                        "Too many connections on %{public}s; refusing new ones until some end", state->endpointName());
                }
                continue;
            }
            loggedExhaustion = false;
            // Accepted sockets inherit O_NONBLOCK on some systems; readers expect blocking ones.
            int flags = ::fcntl(client, F_GETFL);
            if (flags >= 0) ::fcntl(client, F_SETFL, flags & ~O_NONBLOCK);
            // The connection isn't resumed yet, so nothing is read from the peer until the handler
            // calls resume() on it.
            state->deliver(RQXValue::connection(RQXConnection::_createAccepted(client)), false);
        }
        state->finish();
        state->acceptor.end();
    }

    // Takes `mutex`, so it must not be called with the lock held.
    std::string endpointName()
    {
        std::lock_guard lock(mutex);
        return serviceName.empty() ? endpoint : serviceName;
    }

    // Runs its body once. The event is delivered after the block, since delivery takes `mutex`
    // again.
    void finish()
    {
        {
            std::lock_guard lock(mutex);
            if (finished) return;
            finished = true;
            if (fd >= 0) ::close(fd);
            fd = -1;
            // Empty for inherited and anonymous sockets, so only a path bound by this process is
            // removed.
            if (!socketPath.empty()) ::unlink(socketPath.c_str());
            if (wakeRead >= 0) ::close(wakeRead);
            if (wakeWrite >= 0) ::close(wakeWrite);
            // cancel() tests `wakeWrite` under the same lock, so it can't write to a number that
            // was closed and reused.
            wakeRead = wakeWrite = -1;
        }
        deliver(RQXErrorConnectionInvalid(), true);
    }

    std::weak_ptr<State> selfRef;
    // Ends after the cancel.
    RQXOwnedThread acceptor;
};

namespace {

std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Guarded by registryMutex(). The entries are weak so that the list keeps no listener alive;
// expired ones are removed when the next listener is made.
std::vector<std::weak_ptr<RQXListener::State>>& registry()
{
    static std::vector<std::weak_ptr<RQXListener::State>> listeners;
    return listeners;
}

struct InheritedSockets {
    std::vector<std::pair<std::string, int>> byName;
};

// Reads the environment of systemd-style socket activation once, on first use, and keeps the
// result for the life of the process.
const InheritedSockets& inheritedSockets()
{
    static const InheritedSockets sockets = [] {
        InheritedSockets result;
        const char* pidText = std::getenv("LISTEN_PID");
        const char* countText = std::getenv("LISTEN_FDS");
        if (!pidText || !countText) return result;
        // The variables can be passed on to child processes; they count only for the process they
        // name.
        if (std::strtol(pidText, nullptr, 10) != static_cast<long>(::getpid())) return result;
        const long count = std::strtol(countText, nullptr, 10);
        if (count <= 0 || count > 64) return result;
        std::vector<std::string> names;
        if (const char* namesText = std::getenv("LISTEN_FDNAMES")) {
            std::string all = namesText;
            size_t start = 0;
            // An empty part is kept as an empty name, so "a::b" gives three names and each stays
            // in line with its descriptor.
            for (;;) {
                size_t colon = all.find(':', start);
                names.push_back(all.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
                if (colon == std::string::npos) break;
                start = colon + 1;
            }
        }
        for (long i = 0; i < count; ++i) {
            // Passed descriptors start at 3, right after the standard streams.
            const int fd = 3 + static_cast<int>(i);
            struct stat info { };
            // Skipping a descriptor doesn't shift the names, because they are looked up by `i`.
            if (::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) continue;
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            result.byName.emplace_back(static_cast<size_t>(i) < names.size() ? names[i] : std::string(), fd);
        }
        return result;
    }();
    return sockets;
}

// Takes over `fd` only on success. On null the caller still owns it and must close it.
std::shared_ptr<RQXListener> makeListener(int fd, std::shared_ptr<DQQueue> queue, BSErrorRef* error)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        if (error) *error = RQXMakeError(RQXErrorCodeCannotListen, std::string("pipe: ") + std::strerror(errno));
        return nullptr;
    }
    auto state = std::make_shared<RQXListener::State>();
    state->selfRef = state;
    state->fd = fd;
    state->wakeRead = pipeFds[0];
    state->wakeWrite = pipeFds[1];
    state->queue = queue ? std::move(queue) : DQQueue::createSerial("rqx.listener");
    {
        std::lock_guard lock(registryMutex());
        auto& all = registry();
        std::erase_if(all, [](const auto& weak) { return weak.expired(); });
        all.push_back(state);
    }
    RQXLaunchChannelStart();
    return std::make_shared<RQXListener>(RQXListener::Passkey(), state);
}

} // namespace

// The descriptor still belongs to the table, so users work on a duplicate. With equal names, the
// first one wins.
int RQXInheritedListenerFd(const std::string& serviceName)
{
    for (const auto& [name, fd] : inheritedSockets().byName)
        if (name == serviceName) return fd;
    return -1;
}

RQXListener::RQXListener(Passkey, std::shared_ptr<State> state)
    : _state(std::move(state))
{
}

// The accept thread has its own reference to the state, so it can finish after the listener is
// gone.
RQXListener::~RQXListener() { cancel(); }

std::shared_ptr<RQXListener> RQXListener::create(
    const std::string& serviceName, std::shared_ptr<DQQueue> queue, BSErrorRef* error)
{
    if (!RQXIsValidServiceName(serviceName)) {
        if (error) *error = RQXMakeError(RQXErrorCodeInvalidServiceName, "not a valid service name: " + serviceName);
        return nullptr;
    }
    if (int inherited = RQXInheritedListenerFd(serviceName); inherited >= 0) {
        // The launch manager keeps its own copy of this socket: never unlink or shut it down.
        const int fd = ::fcntl(inherited, F_DUPFD_CLOEXEC, 3);
        if (fd < 0) {
            if (error) *error = RQXMakeError(RQXErrorCodeCannotListen, std::string("dup: ") + std::strerror(errno));
            return nullptr;
        }
        // The accept loop needs a non-blocking socket. This flag belongs to the open socket, not
        // to the descriptor, so all duplicates share it.
        int flags = ::fcntl(fd, F_GETFL);
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        auto listener = makeListener(fd, std::move(queue), error);
        if (!listener) {
            ::close(fd);
            return nullptr;
        }
        // Set without the lock, as the accept thread starts only in resume().
        listener->_state->serviceName = serviceName;
        listener->_state->inherited = true;
        return listener;
    }
    std::string path = RQXServicePath(serviceName, error);
    if (path.empty()) return nullptr;
    const int fd = RQXBindServiceSocket(path, error);
    if (fd < 0) return nullptr;
    auto listener = makeListener(fd, std::move(queue), error);
    if (!listener) {
        ::close(fd);
        ::unlink(path.c_str());
        return nullptr;
    }
    listener->_state->serviceName = serviceName;
    // This is what makes finish() unlink the path. The inherited branch leaves it empty.
    listener->_state->socketPath = path;
    return listener;
}

std::shared_ptr<RQXListener> RQXListener::createAnonymous(std::shared_ptr<DQQueue> queue, BSErrorRef* error)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        if (error) *error = RQXMakeError(RQXErrorCodeCannotListen, std::string("socket: ") + std::strerror(errno));
        return nullptr;
    }
    // A random name in the abstract namespace; only its holder knows it.
    std::random_device random;
    // Large enough: 14 characters of prefix, up to 10 digits of process id, a hyphen and 16 hex
    // digits make 41, plus the terminating zero.
    char name[48];
    std::snprintf(name, sizeof name, "rqx-anonymous-%d-%08x%08x", static_cast<int>(::getpid()), random(), random());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t nameLength = std::strlen(name);
    // The first byte of sun_path stays zero, which marks the name as abstract.
    std::memcpy(address.sun_path + 1, name, nameLength);
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + nameLength);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 128) != 0) {
        // The message is built before close(), which could change errno.
        if (error)
            *error = RQXMakeError(RQXErrorCodeCannotListen, std::string("cannot listen: ") + std::strerror(errno));
        ::close(fd);
        return nullptr;
    }
    auto listener = makeListener(fd, std::move(queue), error);
    if (!listener) {
        ::close(fd);
        return nullptr;
    }
    // The form that RQXConnection::createForEndpoint() accepts, with "@" in place of the zero
    // byte.
    listener->_state->endpoint = std::string("@") + name;
    return listener;
}

void RQXListener::setEventHandler(EventHandler handler)
{
    std::lock_guard lock(_state->mutex);
    _state->handler = std::move(handler);
}

// Does nothing on a second call or after cancel().
void RQXListener::resume()
{
    {
        std::lock_guard lock(_state->mutex);
        if (_state->resumed || _state->cancelled) return;
        _state->resumed = true;
    }
    _state->acceptor.keep(DQStartThread("rqx.listener", [state = _state] { State::acceptLoop(state); }));
}

void RQXListener::cancel()
{
    bool resumed;
    {
        std::lock_guard lock(_state->mutex);
        if (_state->cancelled) return;
        _state->cancelled = true;
        resumed = _state->resumed;
        // Written under the lock, so finish() can't close the pipe in between. `cancelled` lets
        // this happen once, so the pipe can't fill up.
        if (resumed && _state->wakeWrite >= 0) {
            const char byte = 1;
            [[maybe_unused]] ssize_t n = ::write(_state->wakeWrite, &byte, 1);
        }
    }
    if (!resumed) _state->finish();
}

const std::string& RQXListener::serviceName() const { return _state->serviceName; }

// An anonymous listener gives its "@" name, any other its service name.
std::string RQXListener::endpoint() const { return _state->endpoint.empty() ? _state->serviceName : _state->endpoint; }

bool RQXListener::isInherited() const { return _state->inherited; }

// Gathers strong references first and delivers after the registry lock is released, so the states
// stay alive and the two locks are never nested. The event isn't the last one: the handler stays
// and the listener goes on accepting.
void RQXListener::_announceTerminationImminent()
{
    std::vector<std::shared_ptr<State>> live;
    {
        std::lock_guard lock(registryMutex());
        for (const auto& weak : registry())
            if (auto state = weak.lock()) live.push_back(std::move(state));
    }
    for (const auto& state : live) {
        bool active;
        {
            std::lock_guard lock(state->mutex);
            // A listener that isn't resumed, or has already finished, is passed over.
            active = state->resumed && !state->finished;
        }
        if (active) state->deliver(RQXErrorTerminationImminent(), false);
    }
}
