#include "TKApplication.h"

#include "BSRunLoop.h"
#include "DQQueue.h"
#include "TKScreen.h"
#include "TKScript.h"
#include "TKView.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace {

std::map<std::string, TKApplicationDelegateFactory>& registry()
{
    static std::map<std::string, TKApplicationDelegateFactory> factories;
    return factories;
}
std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

struct Options {
    bool headless = false;
    std::string script;
    std::string screenshots = ".";
    std::string error;
};

Options parseOptions(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* name) -> std::string {
            if (i + 1 >= argc) {
                o.error = std::string(name) + " needs a value";
                return {};
            }
            return argv[++i];
        };
        if (a == "--headless")
            o.headless = true;
        else if (a == "--script")
            o.script = value("--script");
        else if (a == "--screenshots")
            o.screenshots = value("--screenshots");
        else if (a == "--screen") {
            std::string screen = value("--screen");
            double w = 0, h = 0, s = 2;
            if (std::sscanf(screen.c_str(), "%lfx%lf@%lf", &w, &h, &s) < 2 || w <= 0 || h <= 0 || s <= 0) {
                o.error = "--screen takes WIDTHxHEIGHT[@SCALE]";
            } else {
                TKScreen::mainScreen()->setSize({w, h});
                TKScreen::mainScreen()->setScale(s);
            }
        }
    }
    if (!o.script.empty() && !o.headless) o.error = "--script needs --headless";
    return o;
}

} // namespace

void TKRegisterApplicationDelegateClass(const std::string& name, TKApplicationDelegateFactory factory)
{
    std::lock_guard lock(registryMutex());
    registry()[name] = std::move(factory);
}

std::shared_ptr<TKApplicationDelegate> TKMakeApplicationDelegate(const std::string& name)
{
    TKApplicationDelegateFactory factory;
    {
        std::lock_guard lock(registryMutex());
        auto it = registry().find(name);
        if (it == registry().end()) return nullptr;
        factory = it->second;
    }
    return factory();
}

int TKApplicationMain(int argc, char** argv, const char*, const char* delegateClassName)
{
    Options options = parseOptions(argc, argv);
    if (!options.error.empty()) {
        std::fprintf(stderr, "%s: %s\n", argc > 0 ? argv[0] : "application", options.error.c_str());
        return 2;
    }
    auto delegate = TKMakeApplicationDelegate(delegateClassName ? delegateClassName : "");
    if (!delegate) {
        std::fprintf(stderr, "%s: no application delegate class named \"%s\"\n", argc > 0 ? argv[0] : "application",
            delegateClassName ? delegateClassName : "");
        return 2;
    }
    std::optional<TKScript> script;
    if (!options.script.empty()) {
        std::string error;
        script = TKScript::load(options.script, &error);
        if (!script) {
            std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
            return 2;
        }
    }

    // SIGINT and SIGTERM end the run loop from a thread of their own.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([signals] {
        int received = 0;
        sigwait(&signals, &received);
        BSRunLoop::main().stop();
    }).detach();

    auto app = TKApplication::sharedApplication();
    app->setDelegate(delegate);
    app->_launch(BSValue::dictionary());

    int status = 0;
    if (options.headless && !script) {
        // Headless without a script: launch, let the interface settle, end.
        DQQueue::main()->async([] {
            TKDriver().settle();
            BSRunLoop::main().stop();
        });
    }
    if (script) {
        std::filesystem::path screenshots = options.screenshots;
        DQQueue::main()->async([&status, &script, screenshots, program = std::string(argv[0])] {
            TKDriver driver;
            std::string error;
            if (!script->run(driver, screenshots, &error)) {
                std::fprintf(stderr, "%s: script failed at %s\n", program.c_str(), error.c_str());
                status = 1;
            }
            BSRunLoop::main().stop();
        });
    }
    BSRunLoop::main().run();
    app->_terminate();
    BSRunLoop::main().runOnce(0);
    return status;
}
