/*
 * Passes messages between processes of one user over Unix sockets. A connection listens on a
 * socket named after its port and publishes its topics in a file beside it; QPNDeliverMessage
 * reads those files, sends the message to each port that wants the topic and counts the
 * acknowledgements. The listening thread checks what arrives and hands it to the delegate on the
 * connection's queue. create() is what starts listening; shutdown(), also run by the destructor,
 * stops the thread before it removes the files and closes the descriptors. The mutex guards the
 * topics and the delegate.
 */
#include "QPNConnection.h"

#include "BSFileManager.h"
#include "SVRuntimeDirectory.h"

#include <openssl/sha.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr size_t kMaximumMessage = 64 * 1024;

// The port becomes part of file names, so a slash would point elsewhere. The length of the whole
// path is checked separately in socketAddress.
bool validPort(const std::string& port)
{
    return !port.empty() && port.size() < 80 && port.front() != '.' && port.find('/') == std::string::npos;
}

bool socketAddress(const std::string& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // An equal length is refused too, which leaves a byte for the terminating NUL that the memset
    // put there.
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size());
    return true;
}

bool readAll(int fd, std::string& out)
{
    char buffer[4096];
    for (;;) {
        pollfd readable{fd, POLLIN, 0};
        // The two seconds apply to each wait for data, not to the message as a whole.
        if (::poll(&readable, 1, 2000) != 1) {
            return false;
        }
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        // There is no length prefix: the end of the stream ends the message, so the sender has to
        // shut down its writing side.
        if (n == 0) {
            return true;
        }
        out.append(buffer, size_t(n));
        // Checked after appending, so the text can pass the limit by at most one buffer before it
        // is refused.
        if (out.size() > kMaximumMessage) {
            return false;
        }
    }
}

std::string machineIdentifier()
{
    std::ifstream in("/etc/machine-id");
    std::string identifier;
    in >> identifier;
    return identifier;
}

} // namespace

std::string QPNServiceDirectory()
{
    const std::filesystem::path directory = SVRuntimeDirectory() / "qpn";
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    ::chmod(directory.c_str(), 0700);
    return directory.string();
}

std::shared_ptr<QPNConnection> QPNConnection::create(
    std::string environmentName, std::string namedDelegatePort, std::shared_ptr<BSExecutor> queue)
{
    std::shared_ptr<QPNConnection> connection(
        new QPNConnection(std::move(environmentName), std::move(namedDelegatePort), std::move(queue)));
    // A connection that could not listen is still returned, but without a thread and so without
    // incoming messages.
    if (connection->_listen()) {
        // The thread is joined in shutdown(), which the destructor calls, so the raw pointer
        // outlives it.
        connection->_thread = DQStartThread("qpn.listen", [raw = connection.get()] { raw->_run(); });
    }
    return connection;
}

QPNConnection::QPNConnection(std::string environmentName, std::string port, std::shared_ptr<BSExecutor> queue)
    : _environmentName(std::move(environmentName))
    , _port(std::move(port))
    , _queue(std::move(queue))
{
}

QPNConnection::~QPNConnection() { shutdown(); }

bool QPNConnection::_listen()
{
    // If a later step fails, the pipe's descriptors stay in _wakeFds and are closed by shutdown().
    if (!validPort(_port) || ::pipe2(_wakeFds, O_CLOEXEC) != 0) {
        return false;
    }
    // A socket file already at this path would make bind() fail, so it is unlinked before binding.
    const std::string path = QPNServiceDirectory() + "/" + _port + ".sock";
    sockaddr_un address;
    if (!socketAddress(path, address)) {
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    ::unlink(path.c_str());
    // bind() creates the socket file with a mode limited by the umask. The umask belongs to the
    // whole process, so it is narrowed just around this call and then restored.
    const mode_t previous = ::umask(077);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 16) == 0;
    ::umask(previous);
    if (!bound) {
        ::close(fd);
        return false;
    }
    _listenFd = fd;
    return true;
}

void QPNConnection::_run()
{
    for (;;) {
        // The second descriptor is the read end of the pipe. The poll has no timeout, so a byte
        // written by shutdown() is what ends an idle wait.
        pollfd fds[2] = {{_listenFd, POLLIN, 0}, {_wakeFds[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[1].revents || _shutdown) {
            return;
        }
        if (fds[0].revents & POLLIN) {
            const int client = ::accept4(_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                // Clients are served one after another on this thread; a slow sender holds up the
                // next one.
                _receive(client);
                ::close(client);
            }
        }
    }
}

void QPNConnection::_receive(int fd)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // The kernel supplies the peer's credentials; a process of another user is dropped before
    // anything is read.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || credentials.uid != ::getuid()) {
        return;
    }
    std::string text;
    if (!readAll(fd, text)) {
        return;
    }
    auto message = BSValue::fromJSON(text);
    if (!message || !message->get("topic").isString()) {
        return;
    }
    const std::string topic = message->get("topic").stringValue();
    {
        std::lock_guard lock(_mutex);
        // The sender worked from the topics file, which may be older than this list. Returning
        // without the acknowledgement keeps the sender from counting this port.
        if (std::find(_topics.begin(), _topics.end(), topic) == _topics.end()) {
            return;
        }
    }
    // Sent before the delegate runs: it says the message was accepted, not that it was handled.
    const char ok = 1;
    (void)::write(fd, &ok, 1);
    QPNIncomingMessage incoming(topic, message->get("userInfo"));
    // Capturing `this` works because _deliver holds a strong reference to the connection while it
    // runs the call.
    _deliver(
        [this, incoming](QPNConnectionDelegate& delegate) { delegate.didReceiveIncomingMessage(*this, incoming); });
}

void QPNConnection::_deliver(std::function<void(QPNConnectionDelegate&)> call)
{
    // A weak reference, so queued calls do not keep a released connection alive; they find it gone
    // and do nothing.
    std::weak_ptr<QPNConnection> weakSelf = weak_from_this();
    _queue->execute([weakSelf, call = std::move(call)] {
        auto self = weakSelf.lock();
        if (!self || self->_shutdown) {
            return;
        }
        std::shared_ptr<QPNConnectionDelegate> delegate;
        {
            std::lock_guard lock(self->_mutex);
            // The delegate is fetched when the call runs, so one replaced in the meantime gets
            // nothing. It is called outside the lock and may therefore set topics or the delegate
            // itself.
            delegate = self->_delegate.lock();
        }
        if (delegate) {
            call(*delegate);
        }
    });
}

void QPNConnection::setDelegate(std::weak_ptr<QPNConnectionDelegate> delegate)
{
    {
        std::lock_guard lock(_mutex);
        _delegate = std::move(delegate);
    }
    if (isListening()) {
        const BSData token = _token("");
        _deliver([this, token](QPNConnectionDelegate& target) { target.didReceivePublicToken(*this, token); });
    }
}

void QPNConnection::setEnabledTopics(std::vector<std::string> topics)
{
    {
        std::lock_guard lock(_mutex);
        _topics = std::move(topics);
    }
    // Called after the lock is released, because _publishTopics takes the same mutex.
    _publishTopics();
}

std::vector<std::string> QPNConnection::enabledTopics() const
{
    std::lock_guard lock(_mutex);
    return _topics;
}

void QPNConnection::_publishTopics()
{
    if (!isListening() || _shutdown) {
        return;
    }
    const std::string path = QPNServiceDirectory() + "/" + _port + ".topics";
    std::string contents;
    {
        std::lock_guard lock(_mutex);
        for (const auto& topic : _topics) {
            // One topic per line, the form QPNDeliverMessage reads back with getline.
            contents += topic + "\n";
        }
    }
    // Through a temporary of its own: two processes of the port (a restarted agent beside the
    // one ending) must not share one temporary name, and a failed write is no crash.
    (void)BSFileManager::defaultManager().writeAtomically(path, std::string_view(contents), 0600);
}

BSData QPNConnection::_token(const std::string& topic) const
{
    // The token is a SHA-256 digest of these parts, so the same inputs give the same token after a
    // restart and nothing needs storing. The line breaks keep "ab" and "c" apart from "a" and
    // "bc".
    const std::string seed = machineIdentifier() + "\n" + _environmentName + "\n" + _port + "\n" + topic;
    BSData digest(SHA256_DIGEST_LENGTH);
    SHA256(reinterpret_cast<const unsigned char*>(seed.data()), seed.size(), digest.data());
    return digest;
}

void QPNConnection::requestTokenForTopic(const std::string& topic, const std::string& identifier)
{
    if (!isListening()) {
        return;
    }
    // The identifier goes into the seed with the topic, so two identifiers on one topic get
    // different tokens.
    const BSData token = _token(topic + "\n" + identifier);
    _deliver([this, token, topic, identifier](
                 QPNConnectionDelegate& delegate) { delegate.didReceiveToken(*this, token, topic, identifier); });
}

void QPNConnection::shutdown()
{
    // The exchange lets only the first call through, so an explicit shutdown followed by the
    // destructor cleans up once.
    if (_shutdown.exchange(true)) {
        return;
    }
    if (_wakeFds[1] >= 0) {
        const char wake = 1;
        (void)::write(_wakeFds[1], &wake, 1);
    }
    // On the thread itself the queues join it once it ended.
    _thread.join();
    if (_listenFd >= 0) {
        const std::string base = QPNServiceDirectory() + "/" + _port;
        ::unlink((base + ".sock").c_str());
        ::unlink((base + ".topics").c_str());
        ::close(_listenFd);
        _listenFd = -1;
    }
    for (int& fd : _wakeFds) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
}

// Returns how many ports acknowledged the message, 0 when none did, and -1 when the directory
// cannot be listed or the message cannot be written as JSON.
int QPNDeliverMessage(const std::string& topic, const BSValue& userInfo)
{
    std::error_code error;
    std::filesystem::directory_iterator entries(QPNServiceDirectory(), error);
    if (error) {
        return -1;
    }
    const auto text = BSValue::dictionary({{"topic", topic}, {"userInfo", userInfo}}).toJSON(BSJSONTypedValues);
    if (!text) {
        return -1;
    }
    int delivered = 0;
    for (const auto& entry : entries) {
        if (entry.path().extension() != ".topics") {
            continue;
        }
        std::ifstream topics(entry.path());
        std::string line;
        bool wanted = false;
        while (std::getline(topics, line)) {
            // Whole lines are compared, so a topic that is merely the beginning of another does
            // not match.
            wanted = wanted || line == topic;
        }
        if (!wanted) {
            continue;
        }
        std::filesystem::path socketPath = entry.path();
        // Only the last extension is replaced: "com.example.agent.topics" leads to
        // "com.example.agent.sock".
        socketPath.replace_extension(".sock");
        sockaddr_un address;
        if (!socketAddress(socketPath.string(), address)) {
            continue;
        }
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            continue;
        }
        // Shutting down the writing side marks the end of the message for the receiver. A port
        // whose process is gone fails at connect and does not keep the others from being tried.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
            && ::write(fd, text->data(), text->size()) == ssize_t(text->size()) && ::shutdown(fd, SHUT_WR) == 0) {
            pollfd readable{fd, POLLIN, 0};
            char ok = 0;
            // Waits up to two seconds for each port. A receiver that refuses the message closes
            // without writing, so the read returns 0 and the port is not counted.
            if (::poll(&readable, 1, 2000) == 1 && ::read(fd, &ok, 1) == 1 && ok == 1) {
                ++delivered;
            }
        }
        ::close(fd);
    }
    return delivered;
}
