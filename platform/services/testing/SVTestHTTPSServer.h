/*
 * Runs a Python HTTPS server as a child process and talks to it through files in a temporary
 * directory: the routes go out in a script file and the requests come back in a log. The
 * constructor writes the routes, forks, then waits on a pipe for the line with the port. If a step
 * fails the port stays empty, so a test must check running() before it uses url(). The
 * certificates are made once per process with the openssl tool and shared by the instances.
 */
#pragma once

// A local HTTPS server for tests (testing/https_server.py) on 127.0.0.1 with a certificate of a
// throw-away authority made for the test process. Point ZOVIDA_TLS_CA_FILE at caFile() to trust
// it. The server stops with the object.

#include "BSTestSupport.h"
#include "BSValue.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

class SVTestHTTPSServer final {
public:
    static const std::string& caFile() { return authority().ca; }

    explicit SVTestHTTPSServer(const BSValue& routes = BSValue::dictionary())
        : _directory("https-server")
    {
        setRoutes(routes);
        const auto& keys = authority();
        if (!keys.ready) return;
        int fds[2];
        if (pipe(fds) != 0) return;
        const std::string script = std::string(ZOVIDA_TEST_SOURCE_DIR) + "/platform/services/testing/https_server.py";
        // These strings are built before the fork, so the child allocates nothing between fork and
        // exec. That matters when other threads of the parent hold the allocator's lock at that
        // moment.
        const std::string scriptPath = this->scriptPath(), logPath = this->logPath();
        _pid = fork();
        if (_pid == 0) {
            // Standard output of the child becomes the write end of the pipe, which is how the
            // port line reaches the parent.
            dup2(fds[1], 1);
            close(fds[0]);
            execlp("python3", "python3", script.c_str(), "--cert", keys.cert.c_str(), "--key", keys.key.c_str(),
                "--script", scriptPath.c_str(), "--log", logPath.c_str(), nullptr);
            // _exit skips the atexit handlers inherited from the parent, one of which would delete
            // the certificate directory the parent still uses.
            _exit(127);
        }
        // The parent has to give up its own write end, or read would not see the end of file when
        // the child dies early.
        close(fds[1]);
        std::string line;
        pollfd readable{fds[0], POLLIN, 0};
        while (line.find('\n') == std::string::npos) {
            // The 20 seconds apply to each wait for more bytes, not to the whole line. The line
            // may come in pieces: "84" and then "43\n" give port 8443.
            int ready = poll(&readable, 1, 20000);
            if (ready < 0 && errno == EINTR) continue;
            if (ready != 1) break;
            char buffer[32];
            const ssize_t count = read(fds[0], buffer, sizeof buffer);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) break;
            line.append(buffer, size_t(count));
        }
        close(fds[0]);
        if (line.find('\n') != std::string::npos) _port = line.substr(0, line.find('\n'));
    }
    ~SVTestHTTPSServer()
    {
        // A failed or skipped fork leaves -1 here, and kill with -1 would signal each process the
        // user may signal.
        if (_pid > 0) {
            kill(_pid, SIGTERM);
            // Waits until the child is gone, before _directory, which holds its files, is
            // destroyed.
            waitpid(_pid, nullptr, 0);
        }
    }
    SVTestHTTPSServer(const SVTestHTTPSServer&) = delete;
    SVTestHTTPSServer& operator=(const SVTestHTTPSServer&) = delete;

    [[nodiscard]] bool running() const { return !_port.empty(); }
    [[nodiscard]] std::string url(const std::string& path = "") const { return "https://127.0.0.1:" + _port + path; }
    // {path: {"status", "body", "delay"}}; takes effect with the next request.
    void setRoutes(const BSValue& routes) const
    {
        BSValue script = BSValue::dictionary();
        script.set("routes", routes);
        // The text is written beside the script and renamed over it, so a reader finds either the
        // old script or the new one, whole. The temporary stream is closed, and so flushed, at the
        // end of this statement, ahead of the rename.
        std::ofstream(scriptPath() + ".new") << script.toJSON().value_or("{}");
        std::filesystem::rename(scriptPath() + ".new", scriptPath());
    }
    // Every request so far: {"path", "query"}.
    [[nodiscard]] std::vector<BSValue> requests() const
    {
        std::vector<BSValue> result;
        std::ifstream log(logPath());
        for (std::string line; std::getline(log, line);) {
            // A line that does not parse, such as one only half written so far, is left out.
            if (auto value = BSValue::fromJSON(line)) result.push_back(*value);
        }
        return result;
    }

private:
    struct Authority {
        std::string ca, cert, key;
        bool ready = false;
    };
    static const Authority& authority()
    {
        static const Authority* made = [] {
            auto* result = new Authority();
            char pattern[] = "/tmp/sv-https-ca-XXXXXX";
            const std::string d = mkdtemp(pattern);
            auto run
                = [](const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; };
            std::ofstream(d + "/ext.cnf") << "subjectAltName=IP:127.0.0.1\n";
            // The commands depend on each other and stop at the first failure: the authority, then
            // the server's key and request, then the certificate signed by the authority. The
            // extension file adds the address as a subject alternative name, against which clients
            // check a URL with an IP address.
            result->ready = run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=TestLookupRoot -keyout "
                                + d + "/ca.key -out " + d + "/ca.pem")
                && run("openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout " + d + "/server.key -out " + d
                    + "/server.csr")
                && run("openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d
                    + "/ca.key -CAcreateserial -days 2 -extfile " + d + "/ext.cnf -out " + d + "/server.pem");
            result->ca = d + "/ca.pem";
            result->cert = d + "/server.pem";
            result->key = d + "/server.key";
            // The handler below captures nothing, so it needs a static copy of the path. Being
            // constructed before the handler is registered, the string is destroyed only after the
            // handler has run.
            static std::string directory = d;
            std::atexit([] {
                std::error_code ignored;
                std::filesystem::remove_all(directory, ignored);
            });
            return result;
        }();
        return *made;
    }
    [[nodiscard]] std::string scriptPath() const { return (_directory.path() / "script.json").string(); }
    [[nodiscard]] std::string logPath() const { return (_directory.path() / "requests.jsonl").string(); }

    BSTestTemporaryDirectory _directory;
    pid_t _pid = -1;
    std::string _port;
};
