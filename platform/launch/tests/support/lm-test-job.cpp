// A job for the launch manager's tests: serves the services named on its command line and
// answers every request with {"pid": <its pid>}. Requests may carry "interval" (seconds for
// LMSetStartInterval), "exit" (a status to exit with after the reply) and "stopTakes" (seconds
// the job then needs after SIGTERM before it exits 0, as a job writing what it holds would).

#include "BSRunLoop.h"
#include "DQQueue.h"
#include "DQSignalSource.h"
#include "LMLaunch.h"
#include "RQXConnection.h"
#include "RQXListener.h"
#include "RQXTransaction.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <signal.h>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv)
{
    auto signals = DQSignalSource::create({SIGTERM});
    auto stopTakes = std::make_shared<double>(0);
    signals->resume([stopTakes](int) {
        DQQueue::main()->after(*stopTakes, [] {
            std::fprintf(stderr, "lm-test-job: stopped after SIGTERM\n");
            std::exit(0);
        });
    });
    RQXTrackActivity();
    std::vector<std::shared_ptr<RQXListener>> listeners;
    for (int i = 1; i < argc; ++i) {
        BSErrorRef error;
        auto listener = RQXListener::create(argv[i], DQQueue::main(), &error);
        if (!listener) {
            std::fprintf(stderr, "lm-test-job: %s\n", error->localizedDescription().c_str());
            return 1;
        }
        std::weak_ptr<RQXListener> weak = listener;
        listener->setEventHandler([weak, stopTakes](const RQXValue& event) {
            if (event == RQXErrorTerminationImminent()) {
                std::fprintf(stderr, "lm-test-job: termination imminent\n");
                if (auto l = weak.lock()) l->cancel();
                return;
            }
            auto connection = event.connectionValue();
            if (!connection) return;
            connection->setEventHandler([connection, stopTakes](const RQXValue& message) {
                if (!message.isDictionary()) return;
                if (auto seconds = message.int64ForKey("stopTakes")) *stopTakes = static_cast<double>(*seconds);
                if (auto seconds = message.int64ForKey("interval"))
                    LMSetStartInterval(kLMStartIntervalKey, static_cast<uint64_t>(*seconds));
                RQXValue reply = RQXCreateReply(message);
                reply.set("pid", RQXValue::int64(::getpid()));
                connection->sendMessage(reply);
                if (auto status = message.int64ForKey("exit")) std::exit(static_cast<int>(*status));
            });
            connection->resume();
        });
        listener->resume();
        listeners.push_back(listener);
    }
    BSRunLoop::main().run();
    return 0;
}
