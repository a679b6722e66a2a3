// A job for the launch manager's tests: serves the services named on its command line and
// answers every request with {"pid": <its pid>}. Requests may carry "interval" (seconds for
// LMSetStartInterval) and "exit" (a status to exit with after the reply).

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "BSRunLoop.h"
#include "DQQueue.h"
#include "LMLaunch.h"
#include "RQXConnection.h"
#include "RQXListener.h"
#include "RQXTransaction.h"

int main(int argc, char** argv)
{
    RQXTrackActivity();
    std::vector<std::shared_ptr<RQXListener>> listeners;
    for (int i = 1; i < argc; ++i) {
        std::string error;
        auto listener = RQXListener::create(argv[i], DQQueue::main(), &error);
        if (!listener) {
            std::fprintf(stderr, "lm-test-job: %s\n", error.c_str());
            return 1;
        }
        std::weak_ptr<RQXListener> weak = listener;
        listener->setEventHandler([weak](const RQXValue& event) {
            if (event == RQXErrorTerminationImminent()) {
                std::fprintf(stderr, "lm-test-job: termination imminent\n");
                if (auto l = weak.lock())
                    l->cancel();
                return;
            }
            auto connection = event.connectionValue();
            if (!connection)
                return;
            connection->setEventHandler([connection](const RQXValue& message) {
                if (!message.isDictionary())
                    return;
                if (auto seconds = message.int64ForKey("interval"))
                    LMSetStartInterval(kLMStartIntervalKey, static_cast<uint64_t>(*seconds));
                RQXValue reply = RQXCreateReply(message);
                reply.set("pid", RQXValue::int64(::getpid()));
                connection->sendMessage(reply);
                if (auto status = message.int64ForKey("exit"))
                    std::exit(static_cast<int>(*status));
            });
            connection->resume();
        });
        listener->resume();
        listeners.push_back(listener);
    }
    BSRunLoop::main().run();
    return 0;
}
