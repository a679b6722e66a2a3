// The real Pellamon program, started as a child process with its own service directory.

#include "BSTestSupport.h"
#include "DQQueue.h"
#include "DQThread.h"
#include "RQXConnection.h"
#include "RQXJSON.h"
#include "RQXTestProcess.h"
#include "RQXWire.h"
#include "VornikIDAuthenticationKeys.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

// These are std::string objects so that paths can be joined from them and the Case tables can hold
// references to them for the whole run.
const std::string kAuth = kVornikIDAuthenticationServiceName;
const std::string kCheck = kVornikIDCheckPasswordServiceName;

// Gives each test a private folder with its own services and output directories, and runs real
// agents against it. Tests start an agent, wait with serviceAnswers until it replies, and then
// talk to it through rqx-send, the client library or a bare socket. Agents are owned by the
// fixture and end in TearDown at the latest.
class PellamonTest : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name into this buffer, so it must be a writable array and not a
        // pointer to a literal. The short path also helps the socket names fit into sun_path.
        char pattern[] = "/tmp/pellamon-test-XXXXXX";
        ASSERT_TRUE(::mkdtemp(pattern));
        root = pattern;
        services = root / "services";
        output = root / "output";
        std::filesystem::create_directory(services);
        std::filesystem::create_directory(output);
        ::chmod(services.c_str(), 0700);
        ::chmod(output.c_str(), 0777);
        // Set in the test process itself, because serviceAnswers uses RQXConnection here and not
        // in a child. Children get the same folder through options().
        environment = std::make_unique<BSTestScopedEnvironment>("RQX_SERVICE_DIR", services.string());
    }

    void TearDown() override
    {
        // The agents go first, while their folders still exist. The error code overload of
        // remove_all then keeps a failed clean-up from throwing out of the fixture.
        processes.clear();
        environment.reset();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    RQXTestProcess::Options options() const
    {
        RQXTestProcess::Options o;
        o.outputDirectory = output;
        o.environment["RQX_SERVICE_DIR"] = services.string();
        return o;
    }

    RQXTestProcess& start(std::vector<std::string> arguments, RQXTestProcess::Options o)
    {
        arguments.insert(arguments.begin(), RQXTestProgramPath("Pellamon").string());
        // The vector holds pointers, so a reference returned earlier stays valid when another
        // start makes the vector grow.
        processes.push_back(std::make_unique<RQXTestProcess>(std::move(arguments), std::move(o)));
        return *processes.back();
    }

    RQXTestProcess& start(std::vector<std::string> arguments = {}) { return start(std::move(arguments), options()); }

    // Each try opens a new connection and waits up to 5 s for its reply, within 20 s overall. Any
    // dictionary counts, even one that reports a failure, since the question is only whether the
    // service is up.
    bool serviceAnswers(const std::string& service)
    {
        return BSTestWaiter().waitUntil(
            [&] {
                auto connection = RQXConnection::createForService(service);
                connection->setEventHandler([](const RQXValue&) {});
                connection->resume();
                RQXValue reply
                    = connection->sendMessageWithReplySync(RQXValue::dictionary({{"command", RQXValue::int64(1)}}), 5);
                connection->cancel();
                return reply.isDictionary();
            },
            20);
    }

    bool socketExists(const std::string& service) const { return std::filesystem::exists(services / service); }

    // rqx-send as people use it: the reply parsed back from its JSON output.
    RQXTestRunResult send(const std::string& service, const std::string& json)
    {
        return RQXTestRun({RQXTestProgramPath("rqx-send").string(), service, json}, options());
    }

    // rqx-send exits with 0 when a reply came, also when that reply says "success": false. The
    // status checked here is about the transport; what the agent decided is for the caller to
    // check.
    RQXValue sendAndParse(const std::string& service, const std::string& json)
    {
        auto result = send(service, json);
        EXPECT_EQ(result.status, 0) << result.errorOutput;
        auto value = RQXValueFromJSON(result.output);
        return value ? *value : RQXValue();
    }

    std::filesystem::path root;
    std::filesystem::path services;
    std::filesystem::path output;
    std::unique_ptr<BSTestScopedEnvironment> environment;
    std::vector<std::unique_ptr<RQXTestProcess>> processes;
};

// One request over a plain socket, without the client library's checks of the directory.
RQXValue rawRequest(const std::string& path, const RQXValue& message)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and at most size minus one bytes are copied, so the path is
    // terminated even if it is cut.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return {};
    }
    RQXFrame frame;
    frame.kind = RQXFrameKind::Request;
    frame.id = 1;
    frame.body = message;
    auto bytes = RQXEncodeFrame(frame);
    ::send(fd, bytes->data(), bytes->size(), MSG_NOSIGNAL);
    std::vector<uint8_t> reply(4);
    RQXValue result;
    // A frame starts with a 4-byte length, so these bytes are read first and tell how much to wait
    // for. MSG_WAITALL keeps a reply that arrives in pieces from being taken for a short one.
    if (::recv(fd, reply.data(), 4, MSG_WAITALL) == 4) {
        const size_t total = RQXFrameTotalSize(reply.data());
        reply.resize(total);
        // The check for more than 4 comes first because total - 4 is unsigned and would wrap to a
        // huge size. A short or undecodable reply leaves result at its default, which the caller
        // sees as no dictionary.
        if (total > 4 && ::recv(fd, reply.data() + 4, total - 4, MSG_WAITALL) == ssize_t(total - 4))
            if (auto decoded = RQXDecodeFrame(reply.data(), reply.size())) result = decoded->body;
    }
    ::close(fd);
    return result;
}

} // namespace

// Without a service option the agent opens authentication. Naming --checkpassword alone opens just
// that one, naming both opens both, and -s puts another name in place of the standard ones.
TEST_F(PellamonTest, StartUpTableOpensTheRightServices)
{
    struct Case {
        std::vector<std::string> arguments;
        bool authentication;
        bool checkPassword;
    };
    const Case cases[] = {
        {{"--noprefsfile"}, true, false},
        {{"--noprefsfile", "--checkpassword"}, false, true},
        {{"--noprefsfile", "-c", "--authentication"}, true, true},
        {{"--noprefsfile", "ServerURL=https://a.example/x=y"}, true, false},
        {{"--noprefsfile", "-s", "other.auth.name"}, false, false},
    };
    for (const Case& c : cases) {
        auto& process = start(c.arguments);
        // The service that must open answers; then the other one must not exist.
        const std::string& probe = c.authentication ? kAuth : c.checkPassword ? kCheck : std::string("other.auth.name");
        ASSERT_TRUE(serviceAnswers(probe)) << testing::PrintToString(c.arguments) << process.standardError();
        EXPECT_EQ(socketExists(kAuth), c.authentication) << testing::PrintToString(c.arguments);
        EXPECT_EQ(socketExists(kCheck), c.checkPassword) << testing::PrintToString(c.arguments);
        process.signal(SIGTERM);
        EXPECT_TRUE(process.waitForExit(10));
        // Socket files left in the folder would make socketExists report a service of the previous
        // case as open, so the folder is emptied before the next start.
        for (const auto& entry : std::filesystem::directory_iterator(services)) std::filesystem::remove(entry.path());
    }
}

// A wrong option must stop the program before it opens a service, hence the check that no socket
// exists. Status 2 sets this apart from status 1, used when no service could be opened.
TEST_F(PellamonTest, UnknownOptionPrintsUsageAndExits2)
{
    auto& process = start({"--bogus"});
    EXPECT_EQ(process.waitForExit(20), 2);
    EXPECT_NE(process.standardError().find("usage: Pellamon [--checkpassword] [--authentication]"), std::string::npos)
        << process.standardError();
    EXPECT_NE(process.standardError().find("--bogus"), std::string::npos) << process.standardError();
    EXPECT_FALSE(socketExists(kAuth));
}

// Out of descriptors the sanitizers' own memory probe (it needs a pipe) fails and reports a
// call on a good object as one on a bad one: the agent's part is never to let a flood of peers
// take every descriptor. With 64 of them and 150 peers holding connections and sending garbage,
// the agent refuses the surplus, keeps working, reports nothing and stops cleanly.
TEST_F(PellamonTest, AFloodOfPeersNeverRunsTheAgentOutOfDescriptors)
{
    // The start helper cannot be used, as it puts Pellamon itself first. The shell lowers the
    // limit and then replaces itself through exec, so signals and exit status belong to the agent
    // and not to a shell around it.
    processes.push_back(std::make_unique<RQXTestProcess>(
        std::vector<std::string>{
            "/bin/sh", "-c", "ulimit -n 64 && exec '" + RQXTestProgramPath("Pellamon").string() + "' --noprefsfile"},
        options()));
    auto& process = *processes.back();
    ASSERT_TRUE(serviceAnswers(kAuth)) << process.standardError();
    std::vector<int> peers;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (services / kAuth).string();
    // Strictly less leaves room for the terminating zero, which the copy below includes with its
    // size() + 1.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    for (int i = 0; i < 150; ++i) {
        const int peer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(peer, 0);
        if (::connect(peer, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(peer);
            // A peer that cannot connect is simply left out: the test needs a crowd beyond the
            // limit, not exactly 150 connections.
            continue;
        }
        peers.push_back(peer);
    }
    const char garbage[16] = {};
    // Some peers have already been turned away at this point. MSG_NOSIGNAL makes writing to them
    // an ignored error instead of a SIGPIPE that would end the test program.
    for (const int peer : peers) (void)::send(peer, garbage, sizeof garbage, MSG_NOSIGNAL);
    // The agent answers the refusal it logs once the surplus arrived.
    EXPECT_TRUE(BSTestWaiter().waitUntil(
        [&] { return process.standardError().find("Too many connections") != std::string::npos; }, 20.0))
        << process.standardError();
    // The crowd has to leave before the next probe, since a connection made while the places are
    // taken could be refused as one too many.
    for (const int peer : peers) ::close(peer);
    EXPECT_TRUE(serviceAnswers(kAuth)) << process.standardError();
    EXPECT_TRUE(process.isRunning());
    process.signal(SIGTERM);
    EXPECT_EQ(process.waitForExit(20), 0);
    EXPECT_EQ(process.standardError().find("runtime error"), std::string::npos) << process.standardError();
    EXPECT_EQ(process.standardError().find("Sanitizer"), std::string::npos) << process.standardError();
}

// The rows of the table run in order against one agent and build on each other, so their order is
// part of the test.
TEST_F(PellamonTest, RqxSendReachesBothServices)
{
    auto& process = start({"--noprefsfile", "--checkpassword", "--authentication"});
    ASSERT_TRUE(serviceAnswers(kAuth)) << process.standardError();
    ASSERT_TRUE(serviceAnswers(kCheck)) << process.standardError();

    // Without an errorCode the reply must have no "error" key at all. With one, the error must be
    // in YBIdentityErrorDomain and carry exactly that code, while kAnyError accepts whatever error
    // dictionary comes.
    struct Case {
        const std::string& service;
        const char* json;
        bool success;
        std::optional<int64_t> errorCode;
    };
    constexpr int64_t kAnyError = INT64_MIN;
    const Case cases[] = {
        {kAuth, R"({"command":1})", true, std::nullopt},
        {kAuth, R"({"command":255})", true, std::nullopt},
        {kAuth, R"({})", false, std::nullopt},
        {kAuth, R"({"command":4660})", false, std::nullopt},
        {kAuth, R"({"command":400})", false, std::nullopt},
        {kAuth, R"({"command":256})", false, std::nullopt},
        {kAuth, R"({"command":254,"domain":"Certificates","key":"DefaultRelaunchInterval"})", false, std::nullopt},
        // No account server: the add is left to the scheduled check, the account stays and
        // answers with what is stored until it is forgotten.
        {kAuth, R"({"command":336})", false, -107},
        {kAuth, R"({"command":288,"VornikID":"Ann@Example.com","password":"pw"})", true, std::nullopt},
        {kAuth, R"({"command":304,"VornikID":"ann@example.com"})", true, std::nullopt},
        {kAuth, R"({"command":336})", true, std::nullopt},
        {kAuth, R"({"command":352,"VornikID":"ann@example.com"})", true, std::nullopt},
        {kAuth, R"({"command":352,"VornikID":"ann@example.com"})", false, -108},
        {kAuth, R"({"command":336})", false, -107},
        {kCheck, R"({"command":1})", true, std::nullopt},
        {kCheck, R"({"command":288})", false, std::nullopt},
        {kCheck, R"({"command":384,"VornikID":"ann@example.com"})", false, std::nullopt},
        {kCheck, R"({"command":400})", false, std::nullopt},
    };
    for (const Case& c : cases) {
        RQXValue reply = sendAndParse(c.service, c.json);
        ASSERT_TRUE(reply.isDictionary()) << c.json;
        // The fallback is the opposite of what is expected, so a reply without "success" fails the
        // check whichever way the row goes.
        EXPECT_EQ(reply["success"].boolValue(!c.success), c.success) << c.json;
        // This comparison must come before the next branch, because the marker is a stored value
        // too and would otherwise be compared as a real code. An empty errorCode is equal to no
        // number and ends in the last branch.
        if (c.errorCode == kAnyError) {
            EXPECT_TRUE(reply["error"].isDictionary()) << c.json;
        } else if (c.errorCode) {
            EXPECT_EQ(reply["error"]["Domain"].stringValue(), "YBIdentityErrorDomain") << c.json;
            EXPECT_EQ(reply["error"]["Code"].int64Value(), *c.errorCode) << c.json;
        } else {
            EXPECT_FALSE(reply.contains("error")) << c.json;
        }
    }
    RQXValue status = sendAndParse(kAuth, R"({"command":1296})");
    EXPECT_TRUE(status["success"].boolValue());
    // The pid in the reply is compared with the child's own, which shows that the answer came from
    // the agent this test started.
    EXPECT_EQ(status["status"]["pid"].int64Value(), processes.front()->pid());
    EXPECT_TRUE(status["status"].contains("LaunchTime"));
    EXPECT_TRUE(status["status"].contains("NextLaunchTime"));
}

TEST_F(PellamonTest, TerminateServerEndsWithStatusZeroAndNoReply)
{
    auto& process = start({"--noprefsfile"});
    ASSERT_TRUE(serviceAnswers(kAuth));
    auto result = send(kAuth, R"({"command":39321})");
    // rqx-send reports a connection that ends without an answer as status 1, so the 1 belongs to
    // the client and the 0 below to the agent.
    EXPECT_EQ(result.status, 1) << "no reply is sent";
    EXPECT_EQ(process.waitForExit(20), 0);
}

// Unlike command 39321, this way of ending the agent must deliver its reply first.
TEST_F(PellamonTest, StatusWithTerminateOptionRepliesThenExits)
{
    auto& process = start({"--noprefsfile"});
    ASSERT_TRUE(serviceAnswers(kAuth));
    RQXValue reply
        = sendAndParse(kAuth, R"({"command":1296,"options":{"VornikIDAuthenticationStatusTerminateServer":true}})");
    EXPECT_TRUE(reply["success"].boolValue());
    // With the terminate option the status holds a single entry, without the pid and launch times
    // that a plain 1296 returns.
    EXPECT_EQ(reply["status"].dictionaryValue().size(), 1u);
    EXPECT_TRUE(reply["status"]["DeviceUnlockedSinceBoot"].boolValue());
    EXPECT_EQ(process.waitForExit(20), 0);
}

TEST_F(PellamonTest, InterruptSignalKeepsItRunning)
{
    auto& process = start({"--noprefsfile"});
    ASSERT_TRUE(serviceAnswers(kAuth));
    process.signal(SIGINT);
    // The result of the wait is not used here: the expectation below looks for the same text again
    // and decides.
    BSTestWaiter().waitUntil(
        [&] { return process.standardError().find("Interrupt: writing the account database") != std::string::npos; },
        20);
    EXPECT_NE(process.standardError().find("Interrupt: writing the account database"), std::string::npos);
    // A log line alone would not show that the agent survived, so it must still be running and
    // also answer a new request.
    EXPECT_TRUE(process.isRunning());
    EXPECT_TRUE(sendAndParse(kAuth, R"({"command":1})")["success"].boolValue());
}

TEST_F(PellamonTest, BrokenFramesAreRefusedWithoutACrash)
{
    auto& process = start({"--noprefsfile"});
    ASSERT_TRUE(serviceAnswers(kAuth));
    const std::string path = (services / kAuth).string();
    // The first entry declares 0x7FFFFFFF bytes, about 2 GiB, and sends none of them. The second
    // has a true length, as 21 bytes follow its prefix, so the length check alone cannot refuse
    // it.
    std::vector<std::vector<uint8_t>> garbage = {
        {0x7F, 0xFF, 0xFF, 0xFF},
        {0, 0, 0, 21, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 77},
    };
    // A message nested far deeper than allowed.
    std::vector<uint8_t> deep
        = {0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 11, 0, 0, 0, 1, 0, 0, 0, 1, 'a'};
    // Each round adds five bytes: 10 opens an array and the next four say that it has one element,
    // which is the following round's array. The byte 1 pushed after the loop is the null in the
    // innermost one.
    for (int i = 0; i < 100; ++i) deep.insert(deep.end(), {10, 0, 0, 0, 1});
    deep.push_back(1);
    // The length can be filled in only now that the size is known, and it leaves out its own four
    // bytes. 34 bytes of start, 500 of arrays and one null make 535, so the prefix says 531,
    // written high byte first as 0, 0, 2, 19.
    const uint32_t length = uint32_t(deep.size() - 4);
    deep[0] = uint8_t(length >> 24), deep[1] = uint8_t(length >> 16), deep[2] = uint8_t(length >> 8),
    deep[3] = uint8_t(length);
    garbage.push_back(deep);
    for (const auto& bytes : garbage) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        char byte;
        // The read blocks until the agent closes the connection. That shows as 0 or, after a
        // reset, as -1, while a value of 1 would mean that the agent answered the broken frame.
        EXPECT_LE(::recv(fd, &byte, 1, 0), 0) << "the agent hangs up on a broken frame";
        ::close(fd);
    }
    EXPECT_TRUE(process.isRunning());
    EXPECT_TRUE(sendAndParse(kAuth, R"({"command":1})")["success"].boolValue());
}

// Three commands carry the same secret, each in a different field, so that each place where a
// request is logged gets a chance to leak it.
TEST_F(PellamonTest, SecretsNeverReachTheLogs)
{
    auto o = options();
    // At debug level the agent writes its most detailed log, which is where a secret would be most
    // likely to appear.
    o.environment["ZOVIDA_LOG_LEVEL"] = "debug";
    auto& process = start({"--noprefsfile"}, o);
    ASSERT_TRUE(serviceAnswers(kAuth));
    sendAndParse(kAuth, R"({"command":288,"VornikID":"ann@example.com","password":"hunter2-secret"})");
    sendAndParse(kAuth, R"({"command":1281,"VornikID":"ann@example.com","options":{"password":"hunter2-secret"}})");
    sendAndParse(kAuth, R"({"command":384,"VornikID":"ann@example.com","hashedpassword":"hunter2-secret"})");
    process.signal(SIGTERM);
    // The log is read after the agent has ended, so lines written during shutdown are searched
    // too.
    process.waitForExit(10);
    const std::string log = process.standardError();
    // These two finds show that the commands were really logged; in an empty log the searches for
    // secrets below would pass without proving anything. 0x501 is 1281, the second command sent
    // above.
    EXPECT_NE(log.find("Auth Command 0x501 (CheckAccount)"), std::string::npos) << log;
    EXPECT_NE(log.find("QY token"), std::string::npos) << log;
    // Searching for just the start of the password also catches a log line that cuts it short.
    EXPECT_EQ(log.find("hunter2"), std::string::npos) << log;
    EXPECT_EQ(log.find("ann@example.com"), std::string::npos) << log;
}

// The credential check: the agent runs as "nobody" and the test, as root, can still reach its
// socket; the agent must refuse every request of a peer that is not its own user.
TEST_F(PellamonTest, RequestFromAnotherUserIsRefused)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the agent as another user";
    const uid_t nobody = 65534;
    // Both folders were made by root for root alone, so the agent running as nobody could not
    // reach or fill them without a change of owner. The test keeps its access because root is not
    // bound by the mode.
    ASSERT_EQ(::chown(services.c_str(), nobody, nobody), 0);
    ASSERT_EQ(::chown(root.c_str(), nobody, nobody), 0);
    auto o = options();
    o.uid = nobody;
    o.gid = nobody;
    o.environment["HOME"] = root.string();
    o.environment["ASAN_OPTIONS"] = "detect_leaks=0";
    auto& process = start({"--noprefsfile"}, o);
    // The usual serviceAnswers probe is no use here, because the client library checks the folder,
    // which now belongs to someone else. The test waits for the socket file and then sends its
    // request with rawRequest.
    ASSERT_TRUE(BSTestWaiter().waitUntil([&] { return socketExists(kAuth); }, 20)) << process.standardError();

    // The directory is the agent's own: mode 0700, owned by nobody.
    struct stat info { };
    ASSERT_EQ(::stat(services.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    RQXValue reply;
    // The socket file can exist a moment before the agent accepts connections, so the request is
    // repeated until a reply arrives.
    ASSERT_TRUE(BSTestWaiter().waitUntil(
        [&] {
            reply = rawRequest((services / kAuth).string(), RQXValue::dictionary({{"command", RQXValue::int64(1)}}));
            return reply.isDictionary();
        },
        20))
        << process.standardError();
    // The fallback of true makes a reply without "success" fail here: the refusal has to be
    // stated, with code -100.
    EXPECT_FALSE(reply["success"].boolValue(true));
    EXPECT_EQ(reply["error"]["Code"].int64Value(), -100);
    EXPECT_TRUE(BSTestWaiter().waitUntil(
        [&] { return process.standardError().find("Refused command 0x1 from PID") != std::string::npos; }, 20))
        << process.standardError();
}

// -------------------------------------------------------------------------------------------------
// Under load, at a stop, against hostile clients

namespace {

// Returns a connected descriptor that the caller must close, or -1 with nothing left open.
int rawConnect(const std::filesystem::path& path)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The peak resident memory of a process, from its own accounting.
long peakResidentKilobytes(pid_t pid)
{
    // VmHWM is the highest resident size so far and does not fall when memory is given back. In
    // "VmHWM:   51200 kB" the substring skips the six characters of the name, and stol passes over
    // the blanks and stops at the unit, giving 51200. If the line cannot be found the result is
    // -1.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

long threadCount(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0) return std::stol(line.substr(8));
    return -1;
}

// A 4 MiB request frame whose body is {"a": [null, null, ...]}: one byte a value on the wire.
std::vector<uint8_t> frameOfNulls()
{
    std::vector<uint8_t> frame
        = {0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 11, 0, 0, 0, 1, 0, 0, 0, 1, 'a', 10};
    // The start takes 35 bytes and the count itself 4, so the nulls fill exactly what remains up
    // to kRQXMaxMessageSize. For 4 MiB that is 4194304 - 39 = 4194265 nulls.
    const uint32_t count = uint32_t(kRQXMaxMessageSize - frame.size() - 4);
    for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(uint8_t(count >> shift));
    frame.insert(frame.end(), count, 1);
    // Written last, when the frame is complete: 4194304 - 4 = 4194300, or 0x3FFFFC, the same
    // length that the connections sending only a prefix declare in the memory test.
    const uint32_t length = uint32_t(frame.size() - 4);
    for (int i = 0; i < 4; ++i) frame[size_t(i)] = uint8_t(length >> (24 - 8 * i));
    return frame;
}

} // namespace

// Every client of a crowd that asks the account store at once is answered, however many more
// there are than worker threads.
TEST_F(PellamonTest, ThreeHundredSimultaneousClientsAreAllAnswered)
{
    start({"--noprefsfile"});
    ASSERT_TRUE(serviceAnswers(kAuth));
    constexpr int kClients = 300;
    std::vector<std::shared_ptr<RQXConnection>> connections;
    // The connections are all opened before the first message goes out, so the requests arrive
    // close together and not one behind the other.
    for (int i = 0; i < kClients; ++i) {
        connections.push_back(RQXConnection::createForService(kAuth));
        connections.back()->setEventHandler([](const RQXValue&) {});
        connections.back()->resume();
    }
    // The counter is shared with the reply handlers and not a local they refer to, because a reply
    // may still arrive after the wait has timed out and the test has returned.
    auto answered = std::make_shared<std::atomic<int>>(0);
    for (auto& connection : connections) {
        connection->sendMessageWithReply(RQXValue::dictionary({{"command", RQXValue::int64(336)}}), DQQueue::global(),
            [answered](const RQXValue& reply) {
                if (reply.isDictionary()) ++*answered;
            });
    }
    EXPECT_TRUE(BSTestWaiter().waitUntil([&] { return *answered == kClients; }, 30))
        << *answered << " of " << kClients << " answered";
    for (auto& connection : connections) connection->cancel();
}

// What a client declares costs the agent nothing it did not send: peak memory stays within
// 64 MB of the idle agent for frames of nulls and for connections that send a length only.
TEST_F(PellamonTest, MemoryFollowsWhatClientsSendNotWhatTheyDeclare)
{
#if defined(__SANITIZE_THREAD__)
    // Under the thread checker the agent's memory is mostly the checker's shadow memory.
    GTEST_SKIP() << "not meaningful under ThreadSanitizer";
#endif
    const std::vector<uint8_t> nulls = frameOfNulls();
    const uint8_t lengthOnly[4] = {0, 0x3F, 0xFF, 0xFC}; // the largest frame there may be
    struct Case {
        const char* name;
        int connections;
        bool wholeFrame;
    };
    const Case cases[] = {
        {"one frame of nulls", 1, true},
        {"four frames of nulls at once", 4, true},
        {"200 connections that send a 4 MiB length only", 200, false},
    };
    // Each case gets a new agent, since a peak reached in one case would stay in the figures and
    // hide the growth of the next.
    for (const Case& c : cases) {
        auto o = options();
        // Allocations filled whole, so that what is allocated is also resident where it is measured.
        o.environment["ASAN_OPTIONS"] = "detect_leaks=0:quarantine_size_mb=8:max_malloc_fill_size=8388608";
        auto& process = start({"--noprefsfile"}, o);
        ASSERT_TRUE(serviceAnswers(kAuth)) << c.name;
        // The baseline is taken once the agent answers and before the first raw connection, so the
        // cost of starting up is not charged to the clients.
        const long idle = peakResidentKilobytes(process.pid());
        std::vector<int> fds;
        for (int i = 0; i < c.connections; ++i) fds.push_back(rawConnect(services / kAuth));
        std::vector<DQThread> senders;
        for (int fd : fds) {
            ASSERT_GE(fd, 0) << c.name;
            if (!c.wholeFrame) {
                ::send(fd, lengthOnly, sizeof lengthOnly, MSG_NOSIGNAL);
                continue;
            }
            // Sending 4 MiB blocks until the agent reads it, so each sender needs its own thread
            // for the four frames to be under way together.
            senders.emplace_back(DQStartThread("test.worker", [fd, &nulls] {
                ::send(fd, nulls.data(), nulls.size(), MSG_NOSIGNAL);
                // Waiting for the hang-up makes the join below mean that the agent is done with
                // the frame, so the peak is measured after the work and not during it.
                char byte;
                (void)::recv(fd, &byte, 1, 0); // the agent refuses the frame and hangs up
            }));
        }
        for (auto& sender : senders) sender.join();
        // Every open connection has its reader (a thread of its own), past the length by now;
        // the refused frames were read whole before the agent hung up. It still serves.
        if (!c.wholeFrame) {
            // One reader thread per open connection means that a count of at least 200 shows all
            // of these connections being served at the same time.
            EXPECT_TRUE(BSTestWaiter().waitUntil([&] { return threadCount(process.pid()) >= c.connections; }, 20))
                << c.name;
        }
        EXPECT_TRUE(sendAndParse(kAuth, R"({"command":1})")["success"].boolValue()) << c.name;
        const long peak = peakResidentKilobytes(process.pid());
        // Both figures are in kB, so 64 * 1024 is 64 MB. Reserving the declared size for 200
        // connections of 4 MiB each would come to 800 MiB, far beyond that limit.
        EXPECT_LT(peak - idle, 64 * 1024) << c.name << ": " << idle << " kB idle, " << peak << " kB at the peak";
        for (int fd : fds) ::close(fd);
        process.signal(SIGKILL);
        (void)process.waitForExit(10);
    }
}

// A stop (SIGTERM) right after an acknowledged change writes it, as SIGINT does.
TEST_F(PellamonTest, TerminateSignalWritesThePendingChange)
{
    auto o = options();
    // Both agents in this test get the same config, data and keychain folders, which is how the
    // second can find what the first wrote. They also run without --noprefsfile, since the account
    // has to be stored in a file.
    o.environment["XDG_CONFIG_HOME"] = (root / "config").string();
    o.environment["XDG_DATA_HOME"] = (root / "data").string();
    o.environment["ZOVIDA_KEYCHAIN_DIR"] = (root / "keychain").string();
    auto& first = start({}, o);
    ASSERT_TRUE(serviceAnswers(kAuth)) << first.standardError();
    // No account server: the add fails, but the account is stored for the scheduled check.
    (void)send(kAuth, R"({"command":288,"VornikID":"ann@example.com","password":"pw"})");
    // Confirms that the agent holds the account before it is stopped. Otherwise a failure after
    // the restart could also mean that the add had never been taken.
    ASSERT_TRUE(sendAndParse(kAuth, R"({"command":304,"VornikID":"ann@example.com"})")["success"].boolValue());
    first.signal(SIGTERM);
    // The first agent must be gone before the second starts, as both use the same socket path and
    // the same store.
    EXPECT_EQ(first.waitForExit(20), 0) << first.standardError();
    EXPECT_NE(first.standardError().find("Terminated: writing the account database"), std::string::npos)
        << first.standardError();

    auto& second = start({}, o);
    ASSERT_TRUE(serviceAnswers(kAuth)) << second.standardError();
    // The account is not added again, so the second agent can know it only from what the first
    // wrote while stopping.
    EXPECT_TRUE(sendAndParse(kAuth, R"({"command":304,"VornikID":"ann@example.com"})")["success"].boolValue())
        << second.standardError();
}

// Failed requests for names a client makes up leave nothing behind in the account store.
TEST_F(PellamonTest, FailedFindsForMadeUpNamesStoreNothing)
{
    auto o = options();
    o.environment["XDG_CONFIG_HOME"] = (root / "config").string();
    o.environment["XDG_DATA_HOME"] = (root / "data").string();
    o.environment["ZOVIDA_KEYCHAIN_DIR"] = (root / "keychain").string();
    auto& process = start({}, o);
    ASSERT_TRUE(serviceAnswers(kAuth)) << process.standardError();
    for (int i = 0; i < 40; ++i) {
        // The number in front makes each name different, so the store could not merge them into
        // one entry. Each is a little over 20000 bytes long.
        const std::string name = std::to_string(i) + std::string(20000, 'x') + "@example.com";
        EXPECT_FALSE(sendAndParse(kAuth, R"({"command":304,"VornikID":")" + name + R"("})")["success"].boolValue(true));
    }
    process.signal(SIGINT); // writes the store and runs on
    ASSERT_TRUE(BSTestWaiter().waitUntil(
        [&] { return process.standardError().find("Interrupt: writing") != std::string::npos; }, 20));
    ASSERT_TRUE(sendAndParse(kAuth, R"({"command":1})")["success"].boolValue());
    std::uintmax_t stored = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / "config"))
        if (entry.is_regular_file()) stored += entry.file_size();
    // Forty stored names would take over 800000 bytes and four already more than the 65536
    // allowed, while the agent's ordinary files still have room below the limit.
    EXPECT_LT(stored, 64u * 1024u) << "bytes under the configuration folder";
}

TEST_F(PellamonTest, AnAgentThatCannotOpenItsOnlyServiceExitsNonZero)
{
    // A service folder open to others is refused, so no listener can be made.
    const auto open = root / "open";
    std::filesystem::create_directory(open);
    ::chmod(open.c_str(), 0777);
    auto o = options();
    // Replaces the fixture's private folder for this one agent, so the refusal comes from the mode
    // 0777 and not from a missing directory.
    o.environment["RQX_SERVICE_DIR"] = open.string();
    auto& process = start({"--noprefsfile"}, o);
    // The agent has to end by itself here. One that kept running without a service could not be
    // reached or told to stop by a client.
    EXPECT_EQ(process.waitForExit(20), 1) << process.standardError();
    EXPECT_NE(process.standardError().find("No service could be opened"), std::string::npos) << process.standardError();
}
