// rqx-send SERVICE 'JSON': sends one request to a named service and prints the reply as JSON.
// Exit status: 0 with a reply, 1 when the service cannot be reached or the connection fails,
// 2 on a usage error or JSON that is not a dictionary.

#include "BSProgramHelp.h"
#include "RQXConnection.h"
#include "RQXJSON.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace {

constexpr BSProgramHelp kHelp{"rqx-send", "[--timeout SECONDS] [--no-reply] SERVICE 'JSON'",
    "Sends one request, the JSON dictionary JSON, to the local service named SERVICE and prints\n"
    "its reply as JSON. Exit status: 0 with a reply, 1 when the service cannot be reached or the\n"
    "connection fails, 2 for a wrong command line or JSON that is not a dictionary.",
    "  --timeout SECONDS           how long to wait for the reply (default 30)\n"
    "  --no-reply                  send and end without waiting for a reply\n"};

} // namespace

int main(int argc, char** argv)
{
    double timeout = 30;
    bool wantReply = true;
    int i = 1;
    for (; i < argc; ++i) {
        if (BSIsHelpArgument(argv[i])) {
            return BSPrintProgramHelp(kHelp);
        } else if (std::strcmp(argv[i], "--timeout") == 0 && i + 1 < argc) {
            char* end = nullptr;
            timeout = std::strtod(argv[++i], &end);
            if (end == argv[i] || *end != '\0' || !(timeout > 0))
                return BSPrintUsageError(kHelp, "--timeout takes a positive number of seconds");
        } else if (std::strcmp(argv[i], "--no-reply") == 0) {
            wantReply = false;
        } else if (argv[i][0] == '-') {
            return BSPrintUsageError(kHelp, std::string("unknown option ") + argv[i]);
        } else {
            break;
        }
    }
    if (argc - i != 2)
        return BSPrintUsageError(kHelp, argc - i < 2 ? "a service and a message are needed" : "too many arguments");
    const std::string service = argv[i];
    BSErrorRef error;
    auto message = RQXValueFromJSON(argv[i + 1], &error);
    if (!message || !message->isDictionary()) {
        const std::string why = error ? error->localizedDescription() : std::string();
        std::fprintf(stderr, "rqx-send: the message must be a JSON object%s%s\n", why.empty() ? "" : ": ", why.c_str());
        return 2;
    }
    // The connection's last event (after cancel) is awaited, so nothing is left in flight at exit.
    struct Ended {
        std::mutex mutex;
        std::condition_variable condition;
        bool ended = false;
    };
    auto ended = std::make_shared<Ended>();
    auto connection = RQXConnection::createForService(service);
    connection->setEventHandler([ended](const RQXValue& event) {
        if (!event.isError()) return;
        std::lock_guard lock(ended->mutex);
        ended->ended = true;
        ended->condition.notify_all();
    });
    connection->resume();
    auto finish = [&] {
        connection->cancel();
        std::unique_lock lock(ended->mutex);
        ended->condition.wait_for(lock, std::chrono::seconds(5), [&] { return ended->ended; });
    };
    if (!wantReply) {
        // A Unix-domain send lands in the peer's queue at once; closing now loses nothing.
        connection->sendMessage(*message);
        finish();
        return 0;
    }
    RQXValue reply = connection->sendMessageWithReplySync(*message, timeout);
    finish();
    if (reply.isError()) {
        std::fprintf(stderr, "rqx-send: %s: %s\n", service.c_str(), reply.errorDescription().c_str());
        return 1;
    }
    std::printf("%s\n", RQXValueToJSON(reply).c_str());
    return 0;
}
