/*
 * Runs a small HTTPS account service for a test and lets the test steer and observe it through
 * files. The authority class makes the certificates with the openssl tool on first use. The server
 * object writes its script, forks python3 with the certificate paths and reads the port from the
 * child's standard output. From then on the test replaces the script file and reads the request
 * log in the same temporary directory. A failed start leaves the port empty, so check running()
 * before using url().
 */
#pragma once

// A local account server for tests (tests/account_server.py, Python's standard library) on
// 127.0.0.1 with a certificate of a throw-away authority. Each test starts its own server and
// it stops with the object. Point the agent at it with the meta-information "ServerURL" and
// trust the authority with ZOVIDA_TLS_CA_FILE (VornikIDTestAuthority::caFile()).

#include "BSNoDestructor.h"
#include "BSTestSupport.h"
#include "BSValue.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// One authority and one server certificate (for 127.0.0.1) per test process, plus a second
// authority that did not sign it.
class VornikIDTestAuthority final {
public:
    static const VornikIDTestAuthority& shared()
    {
        static const BSNoDestructor<VornikIDTestAuthority> authority;
        return *authority;
    }
    [[nodiscard]] std::string caFile() const { return path("ca.pem"); }
    [[nodiscard]] std::string otherCAFile() const { return path("other.pem"); }
    [[nodiscard]] std::string serverCertificate() const { return path("server.pem"); }
    [[nodiscard]] std::string serverKey() const { return path("server.key"); }
    [[nodiscard]] std::string path(const char* name) const { return (_directory / name).string(); }
    [[nodiscard]] bool ready() const { return _ready; }

private:
    friend class BSNoDestructor<VornikIDTestAuthority>; // shared()
    VornikIDTestAuthority()
    {
        char pattern[] = "/tmp/vornikid-ca-XXXXXX";
        _directory = mkdtemp(pattern);
        const std::string d = _directory.string();
        auto run = [](const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; };
        // The temporary stream closes at the end of this statement, so the file is complete before
        // openssl reads it. Clients connect by address, so the certificate needs an IP entry.
        std::ofstream(d + "/ext.cnf") << "subjectAltName=IP:127.0.0.1\n";
        // The order matters: the last command signs the server's request with the root's key, so
        // both must exist by then. The chain stops at the first failure and leaves _ready false.
        _ready = run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=TestAccountRoot -keyout " + d
                     + "/ca.key -out " + d + "/ca.pem")
            && run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=OtherRoot -keyout " + d
                + "/other.key -out " + d + "/other.pem")
            && run("openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout " + d + "/server.key -out " + d
                + "/server.csr")
            && run("openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d
                + "/ca.key -CAcreateserial -days 2 -extfile " + d + "/ext.cnf -out " + d + "/server.pem");
        // atexit takes a plain function pointer, so the lambda can capture nothing and finds the
        // directory through shared().
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(shared()._directory, ignored);
        });
    }
    std::filesystem::path _directory;
    bool _ready = false;
};

class VornikIDAccountServer final {
public:
    explicit VornikIDAccountServer(const BSValue& script = BSValue::dictionary())
        : _directory("account-server")
    {
        // The script must be in place before the child starts. Either return below leaves _pid at
        // -1 and _port empty.
        setScript(script);
        const auto& authority = VornikIDTestAuthority::shared();
        if (!authority.ready()) return;
        int pipeFds[2];
        if (pipe(pipeFds) != 0) return;
        const std::string server = std::string(ZOVIDA_TEST_SOURCE_DIR) + "/auth-agent/tests/account_server.py";
        const std::string scriptPath = this->scriptPath();
        const std::string logPath = this->logPath();
        _pid = fork();
        if (_pid == 0) {
            dup2(pipeFds[1], 1);
            close(pipeFds[0]);
            execlp("python3", "python3", server.c_str(), "--cert", authority.serverCertificate().c_str(), "--key",
                authority.serverKey().c_str(), "--script", scriptPath.c_str(), "--log", logPath.c_str(), nullptr);
            // Reached only when python3 can't be started. _exit skips the exit handlers, one of
            // which would delete the parent's authority directory.
            _exit(127);
        }
        // With the parent's copy of the write end closed, a child that dies gives end of file
        // instead of a read that blocks for good.
        close(pipeFds[1]);
        pollfd readable{pipeFds[0], POLLIN, 0};
        char buffer[32] = {};
        int ready = -1;
        do ready = poll(&readable, 1, 20000);
        while (ready < 0 && errno == EINTR);
        // Up to the line's end: the port may come in more than one piece.
        size_t used = 0;
        // The last byte of the buffer stays zero as the terminator. A count of 0 means the output
        // has ended, and the loop gives up.
        while (_pid > 0 && ready == 1 && used < sizeof buffer - 1 && !memchr(buffer, '\n', used)) {
            const ssize_t count = read(pipeFds[0], buffer + used, sizeof buffer - 1 - used);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) break;
            used += static_cast<size_t>(count);
        }
        // Only a complete line counts: "43210" with its line end gives that port, while "432"
        // without one leaves _port empty.
        if (memchr(buffer, '\n', used)) _port = std::string(buffer, strcspn(buffer, "\n"));
        close(pipeFds[0]);
    }

    ~VornikIDAccountServer()
    {
        // Without this test a failed start would pass -1 to kill, which signals every process the
        // user may signal. The wait reaps the child before _directory is destroyed.
        if (_pid > 0) {
            kill(_pid, SIGTERM);
            waitpid(_pid, nullptr, 0);
        }
    }

    VornikIDAccountServer(const VornikIDAccountServer&) = delete;
    VornikIDAccountServer& operator=(const VornikIDAccountServer&) = delete;

    [[nodiscard]] bool running() const { return !_port.empty(); }
    [[nodiscard]] std::string url(const std::string& path = "/dsservices/dsxmlrpc") const
    {
        return "https://127.0.0.1:" + _port + path;
    }
    // Takes effect with the next request.
    void setScript(const BSValue& script) const
    {
        // rename replaces the file in one step within the same directory, so the server reads
        // either the old script or the new one, not half of one.
        const std::string temporary = scriptPath() + ".new";
        std::ofstream(temporary) << script.toJSON().value_or("{}");
        std::filesystem::rename(temporary, scriptPath());
    }
    // Every request so far, in order: {"method", "verb", "path", "headers", "params"}.
    [[nodiscard]] std::vector<BSValue> requests() const
    {
        std::vector<BSValue> result;
        std::ifstream log(logPath());
        for (std::string line; std::getline(log, line);) {
            // Lines that don't parse are left out, so a line still being written is missing here
            // but can appear in a later call.
            if (auto value = BSValue::fromJSON(line)) result.push_back(std::move(*value));
        }
        return result;
    }
    [[nodiscard]] std::vector<BSValue> requests(const std::string& verb) const
    {
        std::vector<BSValue> result;
        for (auto& request : requests()) {
            if (request.get("verb").asString() == verb) result.push_back(request);
        }
        return result;
    }

private:
    [[nodiscard]] std::string scriptPath() const { return (_directory.path() / "script.json").string(); }
    [[nodiscard]] std::string logPath() const { return (_directory.path() / "requests.jsonl").string(); }

    BSTestTemporaryDirectory _directory;
    pid_t _pid = -1;
    std::string _port;
};
