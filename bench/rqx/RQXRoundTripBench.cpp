// One request of a client to the agent and its reply, beside a bare client and echo over the
// same kind of socket with the same frame, in interleaved pairs. Goal: vs_bare at most 2.5.
#include "BSRunLoop.h"
#include "DQQueue.h"
#include "DQThread.h"
#include "RQXConnection.h"
#include "RQXWire.h"
#include "VornikIDAuthd.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

// A stream socket may accept only part of the bytes, so the loop sends the rest from where the
// last call stopped: 100 bytes taken as 60 leave 40 for the next pass. A size of zero succeeds
// without a call.
bool writeAll(int fd, const uint8_t* bytes, size_t size)
{
    while (size > 0) {
        // Without MSG_NOSIGNAL, writing to a closed peer would raise SIGPIPE, which by default
        // ends the process; with it the call returns an error and the caller gets false.
        const ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Fills the buffer exactly or fails. End of stream (recv returning 0) counts as failure even
// between frames, which is how the echo thread learns that its client has gone.
bool readAll(int fd, uint8_t* bytes, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::recv(fd, bytes, size, 0);
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Reads one frame whole into `bytes`.
bool readFrame(int fd, std::vector<uint8_t>& bytes)
{
    // The first four bytes give the frame's whole length, and that length includes them: a total
    // of 100 leaves 96 to read at offset 4.
    bytes.resize(4);
    if (!readAll(fd, bytes.data(), 4)) return false;
    const size_t total = RQXFrameTotalSize(bytes.data());
    // A total below 4 would make the unsigned `total - 4` wrap to a huge count. Exactly 4 is a
    // frame with nothing more to read.
    if (total < 4) return false;
    bytes.resize(total);
    return readAll(fd, bytes.data() + 4, total - 4);
}

// A thread that sends every frame it reads straight back, and the client end of its socket.
class BareEcho final {
public:
    // The socket is listening before the thread starts and the client connects, so the connection
    // can wait in the backlog until the thread reaches accept.
    explicit BareEcho(const std::string& path)
    {
        _listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ::unlink(path.c_str());
        if (::bind(_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
            || ::listen(_listener, 1) != 0)
            return;
        _thread = DQStartThread("bench.echo", [this] {
            const int peer = ::accept(_listener, nullptr, nullptr);
            std::vector<uint8_t> frame;
            while (peer >= 0 && readFrame(peer, frame) && writeAll(peer, frame.data(), frame.size())) { }
            if (peer >= 0) ::close(peer);
        });
        _client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(_client, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(_client);
            // The value -1 makes roundTrip fail at once and keeps the destructor from closing the
            // descriptor again.
            _client = -1;
        }
    }

    // The client end must close before the join: its closing ends the thread's blocked read, and
    // with it the echo loop. Joining first would wait forever.
    ~BareEcho()
    {
        if (_client >= 0) ::close(_client);
        _thread.join();
        ::close(_listener);
    }

    // Sends the frame and waits for as many bytes as the reply's own length announces; the
    // contents are not compared. The reply buffer is a member so that its storage is reused
    // between trips.
    bool roundTrip(const std::vector<uint8_t>& frame)
    {
        return _client >= 0 && writeAll(_client, frame.data(), frame.size()) && readFrame(_client, _reply);
    }

private:
    int _listener = -1;
    int _client = -1;
    DQThread _thread;
    std::vector<uint8_t> _reply;
};

double secondsSince(std::chrono::steady_clock::time_point started)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// A request that does nothing but be answered.
RQXValue nullRequest() { return RQXValue::dictionary({{"command", RQXValue::int64(255)}}); }

void agent_round_trip_vs_bare_echo(benchmark::State& state)
{
    // The process id keeps the sockets of two runs at the same time apart.
    const std::filesystem::path directory
        = std::filesystem::temp_directory_path() / ("rqx-round-trip-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    std::filesystem::permissions(directory, std::filesystem::perms::owner_all);
    ::setenv("RQX_SERVICE_DIR", directory.c_str(), 1);
    const std::string service = "bench.rqx.round-trip";
    if (!startAuthenticationService(service, DQQueue::main())) {
        state.SkipWithError("the agent's service did not start");
        return;
    }
    auto connection = RQXConnection::createForService(service);
    connection->setEventHandler([](const RQXValue&) {});
    connection->resume();
    // The listener hands the connection over on the main queue: let it, before waiting here.
    bool answered = false;
    connection->sendMessageWithReply(nullRequest(), DQQueue::main(), [&](const RQXValue&) { answered = true; });
    if (!BSRunLoop::main().runUntil([&] { return answered; }, 20)) {
        state.SkipWithError("the agent did not answer");
        return;
    }

    // The same body as the agent's requests, encoded once here, so the bare side's time holds only
    // socket traffic and the thread switches, no encoding.
    RQXFrame frame;
    frame.kind = RQXFrameKind::Request;
    frame.id = 1;
    frame.body = nullRequest();
    const std::vector<uint8_t> bytes = RQXEncodeFrame(frame).value_or(std::vector<uint8_t>{});
    {
        // The echo lives in this inner scope so that its thread is joined and its sockets are
        // closed before the directory is removed.
        BareEcho echo((directory / "bare-echo").string());
        double agentSeconds = 0;
        double bareSeconds = 0;
        for (auto _ : state) {
            auto started = std::chrono::steady_clock::now();
            // Building the request falls inside the agent's time, as does everything the
            // connection does to send it and decode the reply.
            const RQXValue reply = connection->sendMessageWithReplySync(nullRequest(), 20);
            agentSeconds += secondsSince(started);
            if (!reply["success"].boolValue()) {
                state.SkipWithError("the agent refused the request");
                break;
            }
            started = std::chrono::steady_clock::now();
            if (!echo.roundTrip(bytes)) {
                state.SkipWithError("the bare echo failed");
                break;
            }
            bareSeconds += secondsSince(started);
        }
        // At least 1, so the divisions below hold even when no iteration ran. For example, 0.25 s
        // over 5000 iterations gives 50 us.
        const auto iterations = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
        state.counters["agent_us"] = agentSeconds * 1e6 / iterations;
        state.counters["bare_us"] = bareSeconds * 1e6 / iterations;
        // A ratio of the two totals, not a mean of each pair's ratio, so one slow pair weighs only
        // by its time.
        state.counters["vs_bare"] = bareSeconds > 0 ? agentSeconds / bareSeconds : 0;
    }
    connection->cancel();
    BSRunLoop::main().runFor(0.05);
    std::filesystem::remove_all(directory);
}
// The benchmark's own time covers a whole pair, so the counters are what tell the two sides apart.
// Real time is used because much of each trip is spent waiting for other threads.
BENCHMARK(agent_round_trip_vs_bare_echo)->Unit(benchmark::kMicrosecond)->Iterations(5000)->UseRealTime();

} // namespace
