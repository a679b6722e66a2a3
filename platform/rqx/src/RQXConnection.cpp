/*
 * Runs one end of a message connection over a stream socket. After resume(), a reader thread turns
 * incoming bytes into frames and routes each one: a reply goes to the entry in `pending` that
 * carries its id, anything else goes to the event handler on the target queue. Senders write whole
 * frames from their own threads under `writeMutex`, and requests register in `pending` before they
 * are written. Every ending, whether from the peer, a failed write or cancel(), leads to
 * State::finish(), which fails the open requests, delivers one last error event and then closes
 * the socket. Where both locks are held, `writeMutex` is taken before `mutex`.
 */
#include "RQXConnection.h"

#include "BSNoDestructor.h"
#include "DQQueue.h"
#include "DQThread.h"
#include "RQXError.h"
#include "RQXInternal.h"
#include "RQXOwnedThread.h"
#include "RQXServiceDirectory.h"
#include "RQXTransaction.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Shared by all connections of the process. It starts at 1 because id 0 stands for "none":
// sendMessage() takes a `replyTo` of 0 as no reply, and RQXCreateReply() refuses a request id of
// 0.
std::atomic<uint64_t> nextMessageId{1};

struct PendingReply {
    std::shared_ptr<DQQueue> queue;
    RQXConnection::ReplyHandler handler;
    // Set for synchronous waits instead of a handler.
    std::shared_ptr<struct SyncWaiter> waiter;
};

// Owned jointly by the waiting call and its PendingReply, so a reply that comes after the wait
// timed out still writes into live memory.
struct SyncWaiter {
    std::mutex mutex;
    std::condition_variable condition;
    std::optional<RQXValue> reply;
};

// Answers one request, either by waking its synchronous waiter or by queueing its handler. The
// handler is moved out of `pending`, so an entry must be delivered once only.
void deliverReply(PendingReply& pending, const RQXValue& reply)
{
    if (pending.waiter) {
        std::lock_guard lock(pending.waiter->mutex);
        pending.waiter->reply = reply;
        pending.waiter->condition.notify_all();
        return;
    }
    if (pending.handler && pending.queue) {
        // Begun before the block is queued and ended after the handler, so the time spent waiting
        // in the queue counts as work too.
        RQXTransactionBegin();
        pending.queue->async([handler = std::move(pending.handler), reply] {
            handler(reply);
            RQXTransactionEnd();
        });
    }
}

} // namespace

// Loops because send() may take only part of the data: of 10 bytes it may accept 4, and the next
// round sends the other 6. After a failure an unknown part of the frame may be out, so the stream
// can't carry another frame; callers shut the socket down.
bool RQXWriteAll(int fd, const uint8_t* bytes, size_t size)
{
    while (size > 0) {
        // Without MSG_NOSIGNAL, writing to a peer that has gone would raise SIGPIPE, which ends
        // the process by default.
        ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Expects a blocking socket: on a non-blocking one, EAGAIN would count as a failure here. End of
// file after some of the bytes also returns false.
bool RQXReadExactly(int fd, uint8_t* bytes, size_t size)
{
    while (size > 0) {
        ssize_t n = ::recv(fd, bytes, size, 0);
        if (n == 0) return false;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

namespace {

// Bytes of messages that are being read or wait for their handler, over all connections of the
// process. A frame is admitted whole before its body is read, so frames that are admitted can
// always finish; the first frame is admitted whatever its size.
class InFlightBudget final {
public:
    static InFlightBudget& shared()
    {
        static BSNoDestructor<InFlightBudget> budget; // never destroyed: readers may outlive statics
        return *budget;
    }

    // Blocks until the frame fits. With 10 MiB in use and a limit of 16 MiB, a frame of 8 MiB
    // waits until use falls to 8 MiB or less. The test for zero lets a frame larger than the limit
    // in once nothing else is held.
    void acquire(size_t bytes)
    {
        std::unique_lock lock(_mutex);
        _available.wait(lock, [&] { return _used == 0 || _used + bytes <= kRQXMaxBytesInFlight; });
        _used += bytes;
    }

    void release(size_t bytes)
    {
        std::lock_guard lock(_mutex);
        _used -= bytes;
        // Wakes all waiters because they ask for different sizes; a single one woken might still
        // not fit while another would.
        _available.notify_all();
    }

private:
    std::mutex _mutex;
    std::condition_variable _available;
    size_t _used = 0;
};

// Reads the body of a frame into `bytes` (which holds its header), growing the buffer only as
// bytes arrive: a declared length costs nothing until the peer sends it. A peer that stops in
// the middle of a frame for `kRQXFrameStallSeconds` is given up on.
[[nodiscard]] bool readBody(int fd, std::vector<uint8_t>& bytes, size_t total, BSErrorRef* error)
{
    constexpr size_t kChunk = 64 * 1024;
    // `filled` counts the bytes received, while `bytes.size()` is the room allocated so far; they
    // differ while a chunk is partly read.
    size_t filled = bytes.size();
    while (filled < total) {
        // Grows by 65,536 bytes, or by just what is left: with 10,000 bytes to go, the buffer
        // grows by 10,000 and ends at exactly `total`.
        if (filled == bytes.size()) bytes.resize(std::min(total, filled + kChunk));
        // Most bodies are already here with their header: read first, wait only for the rest.
        const ssize_t n = ::recv(fd, bytes.data() + filled, bytes.size() - filled, MSG_DONTWAIT);
        if (n > 0) {
            filled += static_cast<size_t>(n);
            continue;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
        pollfd watch{fd, POLLIN, 0};
        // The timeout starts afresh with each wait, so it limits silence and not the time for the
        // whole frame: a slow peer that keeps sending is kept. A hang-up also ends the wait, and
        // the next recv() then reports it.
        const int ready = ::poll(&watch, 1, kRQXFrameStallSeconds * 1000);
        if (ready < 0 && errno == EINTR) continue;
        // Only a stall sets the error here. A plain end or a socket failure leaves it alone, and
        // readLoop() relies on that difference to choose its final event.
        if (ready == 0 && error)
            *error = RQXMakeError(RQXErrorCodePeerStalled, "peer stalled in the middle of a frame");
        if (ready <= 0) return false;
    }
    return true;
}

} // namespace

std::optional<RQXFrame> RQXReadFrame(int fd, BSErrorRef* error,
    const std::function<std::shared_ptr<void>(const RQXFrameHead&)>& admit, std::shared_ptr<void>* admission)
{
    std::vector<uint8_t> bytes(kRQXFrameHeaderSize);
    // The first 4 bytes are enough for RQXFrameTotalSize(), so a refused length is found before
    // the rest of the header is read.
    if (!RQXReadExactly(fd, bytes.data(), 4)) return std::nullopt;
    const size_t total = RQXFrameTotalSize(bytes.data());
    if (total == 0) {
        if (error) *error = RQXMakeError(RQXErrorCodeMalformed, "frame length out of range");
        return std::nullopt;
    }
    if (!RQXReadExactly(fd, bytes.data() + 4, kRQXFrameHeaderSize - 4)) return std::nullopt;
    if (admit) {
        // `admit` may block. Meanwhile the body stays in the socket buffer, and once that is full
        // the peer's own writes have to wait.
        auto held = admit(RQXFrameHead{total, static_cast<RQXFrameKind>(bytes[5])});
        // Handed over before the body is read, so the room is the caller's to drop even when the
        // body fails. Without `admission`, the room is given back at the end of this block.
        if (admission) *admission = std::move(held);
    }
    if (!readBody(fd, bytes, total, error)) return std::nullopt;
    return RQXDecodeFrame(bytes.data(), bytes.size(), error);
}

// Shared by the connection object, the reader thread and queued events, so it can outlive the
// RQXConnection. `mutex` guards the pending map, the handler and the flags that change, and is not
// held while handlers run.
struct RQXConnection::State {
    std::mutex mutex;
    // -1 when connecting failed or the socket has been closed.
    int fd = -1;
    bool accepted = false;
    bool resumed = false;
    bool finished = false; // the error event has been decided
    bool cancelled = false;
    std::string serviceName;
    pid_t pid = -1;
    uid_t uid = static_cast<uid_t>(-1);
    gid_t gid = static_cast<gid_t>(-1);
    std::shared_ptr<DQQueue> targetQueue;
    EventHandler handler;
    // Keyed by the id of the request frame. The reader removes an entry when its reply comes, and
    // finish() takes all that are left, so no entry is answered twice.
    std::map<uint64_t, PendingReply> pending;
    // Held for a whole frame, so that frames from different threads don't mix in the stream. It
    // also keeps finish() from closing `fd` during a write.
    std::mutex writeMutex;
    bool handlesOnReader = false;

    // Call with `mutex` held. The serial queue is made on first need, so a connection that was
    // given its own queue never creates one.
    std::shared_ptr<DQQueue> queue()
    {
        if (!targetQueue) targetQueue = DQQueue::createSerial("rqx.connection");
        return targetQueue;
    }

    // The kernel recorded these when the socket was connected, so later changes in the peer don't
    // show. If the call fails, the ids stay at -1.
    void readCredentials()
    {
        struct ucred cred { };
        socklen_t length = sizeof cred;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0) {
            pid = cred.pid;
            uid = cred.uid;
            gid = cred.gid;
        }
    }

    // Bytes of this connection's messages that wait for their handler or are being read.
    size_t inFlight = 0;
    std::condition_variable inFlightDone;

    // Holds room for a message until its handler returned: at most
    // `kRQXMaxBytesInFlightPerConnection` per connection (or one message of any size), and the
    // process-wide budget. Replies answer our own requests and need no room.
    std::shared_ptr<void> admit(const RQXFrameHead& head)
    {
        // A handler keeps its room until it returns, and it may itself be waiting for a reply;
        // making that reply wait for room could hold up both.
        if (head.kind == RQXFrameKind::Reply) return nullptr;
        const size_t bytes = head.totalSize;
        {
            std::unique_lock lock(mutex);
            inFlightDone.wait(
                lock, [&] { return inFlight == 0 || inFlight + bytes <= kRQXMaxBytesInFlightPerConnection; });
            inFlight += bytes;
        }
        // Taken after `mutex` is released, since this can block for long and senders and finishing
        // handlers need that lock.
        InFlightBudget::shared().acquire(bytes);
        // Points to no object: the deleter is what matters, and it runs when the last copy goes,
        // even for a null pointer. So don't test the result for null to learn whether room is
        // held. The captured state stays alive until then.
        return std::shared_ptr<void>(nullptr, [self = shared_from_self(), bytes](void*) {
            InFlightBudget::shared().release(bytes);
            // The deleter locks `mutex`, so a hold must not be dropped by a thread that has it
            // locked.
            std::lock_guard lock(self->mutex);
            self->inFlight -= bytes;
            self->inFlightDone.notify_all();
        });
    }

    // Runs on the reader thread until the socket ends.
    static void readLoop(const std::shared_ptr<State>& state)
    {
        BSErrorRef why;
        RQXValue errorEvent = RQXErrorConnectionInvalid();
        const auto admit = [&](const RQXFrameHead& head) { return state->admit(head); };
        for (;;) {
            // Declared outside the block that locks `mutex` below: when a frame fails after
            // admission, the lock is released first and the room after it, as the deleter needs
            // the same lock.
            std::shared_ptr<void> admission;
            // cancel() and the destructor shut a resumed socket down instead of closing it. The
            // read then returns end of file, and the loop leaves through the `!frame` branch.
            auto frame = RQXReadFrame(state->fd, &why, admit, &admission);
            if (!frame) {
                std::lock_guard lock(state->mutex);
                // A client whose service went away may connect again later; a peer that broke
                // the framing or an accepted peer that left is simply gone.
                if (!state->cancelled && !state->accepted && !why) errorEvent = RQXErrorConnectionInterrupted();
                break;
            }
            if (frame->kind == RQXFrameKind::Reply) {
                // The entry is taken out under the lock but answered after it, so deliverReply()
                // runs without `mutex`.
                PendingReply pending;
                {
                    std::lock_guard lock(state->mutex);
                    auto it = state->pending.find(frame->replyTo);
                    if (it == state->pending.end()) continue; // a late reply to a request nobody waits for any more
                    pending = std::move(it->second);
                    state->pending.erase(it);
                }
                deliverReply(pending, frame->body);
                continue;
            }
            RQXValue message = std::move(frame->body);
            // Lets RQXCreateReply() address the answer. One-way messages aren't given an id.
            if (frame->kind == RQXFrameKind::Request) RQXValueWireAccess::setRequestId(message, frame->id);
            state->deliverEvent(message, false, std::move(admission));
        }
        state->finish(errorEvent);
        state->reader.end();
    }

    void deliverEvent(const RQXValue& event, bool last = false, std::shared_ptr<void> hold = nullptr)
    {
        std::shared_ptr<DQQueue> target;
        bool here = false;
        {
            // Only the choice is made under the lock. RQXDeliverEvent() locks `mutex` itself and
            // may run the handler on this very thread.
            std::lock_guard lock(mutex);
            target = queue();
            // The last event is always queued, because finish() can also run on the thread that
            // called resume() or cancel().
            here = handlesOnReader && !last;
        }
        RQXDeliverEvent(target, shared_from_self(), event, last, std::move(hold), here);
    }

    std::shared_ptr<State> shared_from_self();
    // Weak, since a strong reference from the state to itself would never let it be freed.
    // makeState() sets it before any event can be delivered.
    std::weak_ptr<State> self;
    // Ends with the socket.
    RQXOwnedThread reader;

    // Answers the open requests first, then queues the final event, then closes. `finished` lets
    // just one caller through, so the handler gets one last event however many ways the connection
    // ends.
    void finish(const RQXValue& errorEvent)
    {
        std::map<uint64_t, PendingReply> orphans;
        {
            std::lock_guard lock(mutex);
            if (finished) return;
            finished = true;
            // sendRequest() tests `finished` and adds its entry under this same lock, so nothing
            // can enter the map after the swap and stay without an answer.
            orphans.swap(pending);
        }
        for (auto& [id, reply] : orphans) deliverReply(reply, errorEvent);
        deliverEvent(errorEvent, true);
        // Close only once nobody can write any more.
        std::lock_guard writeLock(writeMutex);
        // A sender that copied `fd` still holds `writeMutex`, so its write ends before the close.
        // Otherwise the number could be reused and the frame could land in some other file.
        std::lock_guard lock(mutex);
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
};

std::shared_ptr<RQXConnection::State> RQXConnection::State::shared_from_self() { return self.lock(); }

namespace {

// `fd` may be -1. The connection is still created, and its handler hears of the failure after
// resume().
std::shared_ptr<RQXConnection::State> makeState(int fd)
{
    auto state = std::make_shared<RQXConnection::State>();
    state->self = state;
    state->fd = fd;
    return state;
}

int connectTo(const sockaddr_un& address, socklen_t length)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) return fd;
        if (errno != EINTR) break;
    }
    ::close(fd);
    return -1;
}

} // namespace

RQXConnection::RQXConnection(Passkey, std::shared_ptr<State> state)
    : _state(std::move(state))
{
}

RQXConnection::~RQXConnection()
{
    // Nobody can send any more; let the reader end and report.
    std::lock_guard lock(_state->mutex);
    // Wakes the reader, which holds its own reference to the state and can still run finish()
    // after this object is gone.
    if (_state->fd >= 0 && !_state->finished) ::shutdown(_state->fd, SHUT_RDWR);
    // Before resume() there is no reader to close the socket, so it is closed here, with no event.
    if (!_state->resumed && _state->fd >= 0) {
        ::close(_state->fd);
        _state->fd = -1;
    }
}

// Never returns null: an unusable name or a refused connection gives a connection without a
// socket, whose first and last event is the invalid error.
std::shared_ptr<RQXConnection> RQXConnection::createForService(const std::string& serviceName)
{
    int fd = -1;
    std::string path = RQXServicePath(serviceName);
    if (!path.empty()) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        fd = connectTo(address, sizeof address);
    }
    auto state = makeState(fd);
    state->serviceName = serviceName;
    auto connection = std::make_shared<RQXConnection>(Passkey(), state);
    if (fd >= 0) state->readCredentials();
    return connection;
}

std::shared_ptr<RQXConnection> RQXConnection::createForEndpoint(const std::string& endpoint)
{
    int fd = -1;
    // An anonymous endpoint is a name in the abstract socket namespace: "@" and the name.
    if (endpoint.size() > 1 && endpoint[0] == '@' && endpoint.size() < sizeof(sockaddr_un::sun_path)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // An abstract name starts with a zero byte, which the zeroed address already has at
        // sun_path[0]; it takes the place of the "@".
        std::memcpy(address.sun_path + 1, endpoint.data() + 1, endpoint.size() - 1);
        // Counts just the bytes of the name, because trailing zeros would be part of an abstract
        // name. For "@ab", 2 bytes are copied and the length is the offset of sun_path plus 3.
        fd = connectTo(address, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + endpoint.size()));
    }
    auto state = makeState(fd);
    auto connection = std::make_shared<RQXConnection>(Passkey(), state);
    if (fd >= 0) state->readCredentials();
    return connection;
}

// The new connection takes over `fd`. Marked as accepted, it ends with the invalid error, never
// the interrupted one.
std::shared_ptr<RQXConnection> RQXConnection::_createAccepted(int fd)
{
    auto state = makeState(fd);
    state->accepted = true;
    state->readCredentials();
    auto connection = std::make_shared<RQXConnection>(Passkey(), state);
    return connection;
}

// Applies to events delivered from now on; those already queued stay where they are. Replies
// requested without a queue of their own use this one too.
void RQXConnection::setTargetQueue(std::shared_ptr<DQQueue> queue)
{
    std::lock_guard lock(_state->mutex);
    _state->targetQueue = std::move(queue);
}

// Takes effect when the target queue is serial and not the main queue. The handler then blocks the
// reader, so it must not call sendMessageWithReplySync() on the same connection: the thread that
// would read the reply is the one waiting.
void RQXConnection::setHandlesMessagesOnReader(bool onReader)
{
    std::lock_guard lock(_state->mutex);
    _state->handlesOnReader = onReader;
}

// The handler is looked up when an event runs, not when it is queued, so a new one also gets
// events that are already waiting.
void RQXConnection::setEventHandler(EventHandler handler)
{
    std::lock_guard lock(_state->mutex);
    _state->handler = std::move(handler);
}

void RQXConnection::resume()
{
    {
        std::lock_guard lock(_state->mutex);
        if (_state->resumed) return;
        _state->resumed = true;
    }
    // Without a socket no reader is started; the error still arrives through the queue, not from
    // within this call.
    if (_state->fd < 0) {
        _state->finish(RQXErrorConnectionInvalid());
        return;
    }
    _state->reader.keep(DQStartThread("rqx.reader", [state = _state] { State::readLoop(state); }));
}

void RQXConnection::cancel()
{
    bool resumed;
    {
        std::lock_guard lock(_state->mutex);
        if (_state->cancelled) return;
        _state->cancelled = true;
        resumed = _state->resumed;
        // `cancelled` is set first, so the reader that this wakes reports the invalid error
        // instead of an interruption. It then does the closing itself.
        if (_state->fd >= 0 && resumed) ::shutdown(_state->fd, SHUT_RDWR);
    }
    if (!resumed) _state->finish(RQXErrorConnectionInvalid());
}

// Reports nothing to the caller: a message is dropped when it can't be encoded, before resume(),
// or after the connection finished.
void RQXConnection::sendMessage(const RQXValue& message)
{
    RQXFrame frame;
    frame.id = nextMessageId++;
    frame.body = message;
    // A value made by RQXCreateReply() carries the id of its request, which turns this frame into
    // a reply.
    if (uint64_t replyTo = RQXValueWireAccess::replyTo(message)) {
        frame.kind = RQXFrameKind::Reply;
        frame.replyTo = replyTo;
    }
    auto bytes = RQXEncodeFrame(frame);
    if (!bytes) return;
    std::lock_guard writeLock(_state->writeMutex);
    int fd;
    {
        std::lock_guard lock(_state->mutex);
        if (!_state->resumed || _state->finished) return;
        // Stays valid after `mutex` is released, as finish() needs `writeMutex` to close it.
        fd = _state->fd;
    }
    // The frame may be cut off in the middle, so the connection can't go on. The shutdown makes
    // the reader end it.
    if (fd >= 0 && !RQXWriteAll(fd, bytes->data(), bytes->size())) ::shutdown(fd, SHUT_RDWR);
}

namespace {

// Registers `pending` and sends the request; on any failure hands `pending` the invalid error.
void sendRequest(RQXConnection::State& state, const RQXValue& message, PendingReply pending)
{
    RQXFrame frame;
    frame.kind = RQXFrameKind::Request;
    frame.id = nextMessageId++;
    frame.body = message;
    auto bytes = RQXEncodeFrame(frame);
    if (!bytes) {
        // Only this request fails; the connection stays usable.
        deliverReply(pending, RQXValue::error("Message cannot be encoded"));
        return;
    }
    std::lock_guard writeLock(state.writeMutex);
    int fd = -1;
    {
        std::lock_guard lock(state.mutex);
        if (state.resumed && !state.finished && state.fd >= 0) {
            fd = state.fd;
            // Registered before the write, because the reply can arrive before RQXWriteAll()
            // returns, and the reader drops replies that have no entry.
            state.pending.emplace(frame.id, std::move(pending));
        }
    }
    if (fd < 0) {
        // `pending` was moved from only where `fd` was set, so it is still whole here.
        deliverReply(pending, RQXErrorConnectionInvalid());
        return;
    }
    if (!RQXWriteAll(fd, bytes->data(), bytes->size())) ::shutdown(fd, SHUT_RDWR); // the reader fails the pending reply
}

} // namespace

void RQXConnection::sendMessageWithReply(const RQXValue& message, std::shared_ptr<DQQueue> queue, ReplyHandler handler)
{
    PendingReply pending;
    {
        std::lock_guard lock(_state->mutex);
        pending.queue = queue ? std::move(queue) : _state->queue();
    }
    pending.handler = std::move(handler);
    sendRequest(*_state, message, std::move(pending));
}

// Returns an error value, not an exception, when sending fails, the connection ends or time runs
// out. A failure within sendRequest() has filled `reply` before the wait starts, so the predicate
// holds at once.
RQXValue RQXConnection::sendMessageWithReplySync(const RQXValue& message, double timeoutSeconds)
{
    auto waiter = std::make_shared<SyncWaiter>();
    PendingReply pending;
    pending.waiter = waiter;
    sendRequest(*_state, message, std::move(pending));
    std::unique_lock lock(waiter->mutex);
    auto ready = [&] { return waiter->reply.has_value(); };
    // Zero or a negative timeout waits until the reply comes or finish() fails the request.
    if (timeoutSeconds > 0) {
        // After a timeout the entry stays in `pending` until a late reply or the end of the
        // connection removes it.
        if (!waiter->condition.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), ready))
            return RQXValue::error("Timed out waiting for the reply");
    } else {
        waiter->condition.wait(lock, ready);
    }
    return *waiter->reply;
}

// Read once at creation, -1 without a socket.
pid_t RQXConnection::peerPid() const { return _state->pid; }
uid_t RQXConnection::peerUid() const { return _state->uid; }
gid_t RQXConnection::peerGid() const { return _state->gid; }
const std::string& RQXConnection::serviceName() const { return _state->serviceName; }

// For a request with id 7, the result is a dictionary with `replyTo` 7. sendMessage() sends it as
// a reply frame, and the requester finds entry 7 in its own pending map. A message that asked for
// no reply gives an empty value.
RQXValue RQXCreateReply(const RQXValue& request)
{
    const uint64_t id = RQXValueWireAccess::requestId(request);
    if (id == 0 || !request.isDictionary()) return {};
    RQXValue reply = RQXValue::dictionary();
    RQXValueWireAccess::setReplyTo(reply, id);
    return reply;
}
