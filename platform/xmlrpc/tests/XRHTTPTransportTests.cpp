/*
 * Exercises XRHTTPPost against a real HTTPS server on the loopback address. The suite setup
 * creates certificates with the openssl command, starts a Python server in a child process and
 * reads the port it chose from a pipe; the tests then build their URLs from that shared base
 * address. The server echoes selected request headers and the body, so a test can see from the
 * reply what was sent. Running it needs openssl and python3 on the path.
 */
#include "XRHTTPTransport.h"

#include "BSTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A local HTTPS server (the standard library's) with a certificate from a throw-away authority.
const char* kServer = R"PY(
import http.server, ssl, sys, time
class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args): pass
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get('Content-Length', '0')))
        if self.path == '/redirect':
            self.send_response(302); self.send_header('Location', '/ok'); self.send_header('Content-Length', '0'); self.end_headers(); return
        if self.path == '/slow':
            time.sleep(3)
        reply = (self.headers.get('Content-Type', '') + '|' + self.headers.get('X-Test', '') + '|' + self.headers.get('Cookie', '') + '|').encode() + body
        self.send_response(200); self.send_header('Content-Length', str(len(reply))); self.send_header('Set-Cookie', 'a=b'); self.end_headers(); self.wfile.write(reply)
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
)PY";

// Returns the raw status from std::system, where 0 means the command succeeded. Its output is
// discarded, so a failed setup step shows only as a non-zero status.
int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

class XRHTTPTransportTest : public ::testing::Test {
protected:
    // Runs once for the suite, in a fixed order: the authority must exist before it can sign the
    // server's request, and the signed certificate before the server starts. A failed ASSERT
    // leaves the function at once, with the later static fields still at their defaults.
    static void SetUpTestSuite()
    {
        _directory = new BSTestTemporaryDirectory("xr-tls");
        const std::string d = _directory->path().string();
        const std::string subject = "-subj /CN=";
        ASSERT_EQ(run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 " + subject + "TestRoot -keyout " + d
                      + "/ca.key -out " + d + "/ca.pem"),
            0);
        // A second root that signs nothing here, so trusting it alone must make the server's
        // certificate fail verification.
        ASSERT_EQ(run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 " + subject + "OtherRoot -keyout " + d
                      + "/other.key -out " + d + "/other.pem"),
            0);
        ASSERT_EQ(run("openssl req -newkey rsa:2048 -nodes " + subject + "127.0.0.1 -keyout " + d + "/server.key -out "
                      + d + "/server.csr"),
            0);
        // The tests connect by IP address, so the certificate has to list that address as a
        // subject alternative name for the host check to match.
        std::ofstream(d + "/ext.cnf") << "subjectAltName=IP:127.0.0.1\n";
        ASSERT_EQ(run("openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d
                      + "/ca.key -CAcreateserial -days 2 -extfile " + d + "/ext.cnf -out " + d + "/server.pem"),
            0);
        std::ofstream(d + "/server.py") << kServer;
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        _server = fork();
        ASSERT_GE(_server, 0);
        if (_server == 0) {
            // The server prints its port to standard output, which now leads into the pipe. It
            // binds to port 0, so the system picks a free port and test runs do not collide.
            dup2(pipeFds[1], 1);
            close(pipeFds[0]);
            execlp("python3", "python3", (d + "/server.py").c_str(), (d + "/server.pem").c_str(),
                (d + "/server.key").c_str(), nullptr);
            // Reached only if python3 could not be started. _exit skips the exit handlers and
            // stream buffers copied from the parent, which would otherwise run twice.
            _exit(127);
        }
        // The parent has to drop its own write end: if the child dies early, the pipe then reports
        // end of file, and the read below returns 0 and fails the setup instead of blocking.
        close(pipeFds[1]);
        pollfd readable{pipeFds[0], POLLIN, 0};
        ASSERT_EQ(poll(&readable, 1, 20000), 1) << "server did not start";
        char buffer[32] = {};
        // One byte is left unread so that the zeroed buffer stays terminated for strcspn below.
        ASSERT_GT(read(pipeFds[0], buffer, sizeof buffer - 1), 0);
        // The read end stays open while the server runs, so a late write of the server never
        // meets a closed pipe.
        _serverOutput = pipeFds[0];
        const std::string port(buffer, strcspn(buffer, "\n"));
        ASSERT_FALSE(port.empty());
        ASSERT_EQ(port.find_first_not_of("0123456789"), std::string::npos) << port;
        _base = "https://127.0.0.1:" + port;
    }

    static void TearDownTestSuite()
    {
        // The check matters because _server stays -1 if setup ended before the fork, and kill with
        // -1 would signal every process the user may signal. Waiting afterwards reaps the child.
        if (_server > 0) {
            kill(_server, SIGTERM);
            waitpid(_server, nullptr, 0);
        }
        if (_serverOutput >= 0) {
            close(_serverOutput);
        }
        delete _directory;
    }

    static XRHTTPOptions trusting(const char* authority = "ca.pem", double timeout = 5)
    {
        XRHTTPOptions options;
        options.authorityFile = (_directory->path() / authority).string();
        options.timeoutSeconds = timeout;
        return options;
    }

    static inline BSTestTemporaryDirectory* _directory = nullptr;
    static inline pid_t _server = -1;
    static inline int _serverOutput = -1;
    static inline std::string _base;
};

} // namespace

TEST_F(XRHTTPTransportTest, PostsWithHeadersToATrustedServerAndKeepsNoCookies)
{
    // Each 200 reply sets the cookie a=b, and the server echoes the Cookie header as its third
    // field. Only the second round can show a kept cookie: the field must still be empty, as in
    // "text/xml|yes||<x/>".
    for (int i = 0; i < 2; ++i) {
        BSErrorRef error;
        auto response
            = XRHTTPPost(_base + "/ok", {{"Content-Type", "text/xml"}, {"X-Test", "yes"}}, "<x/>", trusting(), &error);
        ASSERT_TRUE(response.has_value()) << (error ? error->localizedDescription() : "");
        EXPECT_EQ(response->statusCode, 200);
        EXPECT_EQ(response->body, "text/xml|yes||<x/>");
    }
}

TEST_F(XRHTTPTransportTest, RefusesWhatItCannotVerifyOrFollow)
{
    BSErrorRef error;
    EXPECT_FALSE(XRHTTPPost(_base + "/ok", {}, "", trusting("other.pem"), &error).has_value());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), XRTransportErrorDomain);

    // The error is cleared before this call so that the one left by the previous call cannot
    // satisfy the check.
    error = nullptr;
    std::string plain = _base;
    // Replaces the five letters of "https" with "http", keeping the host and port.
    plain.replace(0, 5, "http");
    EXPECT_FALSE(XRHTTPPost(plain + "/ok", {}, "", trusting(), &error).has_value());
    EXPECT_NE(error, nullptr);

    // The redirect itself comes back as the response. Had it been followed to /ok, the status
    // would be 200.
    auto redirect = XRHTTPPost(_base + "/redirect", {}, "", trusting(), &error);
    ASSERT_TRUE(redirect.has_value());
    EXPECT_EQ(redirect->statusCode, 302);

    error = nullptr;
    // The server sleeps three seconds on this path, so a limit of one second runs out first.
    EXPECT_FALSE(XRHTTPPost(_base + "/slow", {}, "", trusting("ca.pem", 1), &error).has_value());
    EXPECT_NE(error, nullptr);
}
