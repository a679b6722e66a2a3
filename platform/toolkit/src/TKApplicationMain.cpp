/*
 * Runs a toolkit program from its command line to its exit status. Delegate factories are kept by
 * name behind a mutex; the entry point parses the arguments, makes the delegate, loads an optional
 * script, installs signal handling, opens a window unless headless, launches the application and
 * then blocks in the main run loop. Headless work is queued before the loop starts and stops the
 * loop itself when done, while a signal can stop it sooner. Afterwards the application terminates
 * before the display closes.
 */
#include "BSRunLoop.h"
#include "DQQueue.h"
#include "DQSignalSource.h"
#include "TKApplication.h"
#include "TKDesktopDisplay.h"
#include "TKDriver.h"
#include "TKScreen.h"
#include "TKScript.h"
#include "TKView.h"

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

namespace {

// A function-local static is built on first use, so a delegate class can register from a static
// initializer in another source file, whatever order those initializers run in.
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

// A non-empty error marks the command line as wrong; the other fields may then be only partly
// filled in. An empty script means that none was asked for.
struct Options {
    bool help = false;
    bool headless = false;
    std::string script;
    std::string screenshots = ".";
    // --screen: the size in points and, when given, the scale.
    std::optional<TKSize> screenSize;
    // 0 means that no scale was given.
    double screenScale = 0;
    std::string error;
};

// What every program started here answers to --help (and prints with a wrong command line).
void printUsage(FILE* out, const std::string& program)
{
    std::fprintf(out,
        "usage: %s [--headless [--script FILE [--screenshots DIR]]] [--screen WIDTHxHEIGHT[@SCALE]]\n"
        "       [--open-url URL] [--shortcut TYPE] [--continue-activity FILE]\n"
        "\n"
        "Without --headless the application opens in a window on the desktop and runs until the\n"
        "window is closed (or SIGINT/SIGTERM); it needs a display (DISPLAY or WAYLAND_DISPLAY).\n"
        "\n"
        "  --headless                  run without a window (no display needed); without a script\n"
        "                              launch, let the interface settle and exit\n"
        "  --script FILE               with --headless: run the steps of FILE, then exit (0: every\n"
        "                              step succeeded, 1: a step failed, 2: a wrong command line)\n"
        "  --screenshots DIR           where a script's screenshots go (default: the current folder)\n"
        "  --screen WIDTHxHEIGHT[@S]   the screen in points and its scale (default 375x667; scale 2\n"
        "                              headless, in a window from the display's DPI)\n"
        "  --open-url URL              hand the link URL to the application after launch\n"
        "  --shortcut TYPE             perform the home-screen shortcut TYPE after launch\n"
        "  --continue-activity FILE    continue the user activity in the property list FILE\n"
        "  --help                      show this and exit\n"
        "\n"
        "In the window the mouse is a finger: click to tap, hold to long-press, drag, flick to\n"
        "scroll on, a quick sideways stroke to swipe. The wheel and the arrow keys scroll, typing\n"
        "goes to the text field being edited (Tab: the next one), Escape goes back, Ctrl+Left and\n"
        "Ctrl+Right turn the device.\n",
        program.c_str());
}

Options parseOptions(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc && o.error.empty(); ++i) {
        std::string a = argv[i];
        // Takes the next argument by advancing the loop's own index, so the value is not parsed
        // again as an option. It is taken as it stands: in "--script --headless" the file name is
        // "--headless". With no argument left it sets the error, which ends the loop.
        auto value = [&](const char* name) -> std::string {
            if (i + 1 >= argc) {
                o.error = std::string(name) + " needs a value";
                return {};
            }
            return argv[++i];
        };
        if (a == "--help" || a == "-h")
            o.help = true;
        else if (a == "--headless")
            o.headless = true;
        else if (a == "--script")
            o.script = value("--script");
        else if (a == "--screenshots")
            o.screenshots = value("--screenshots");
        else if (a == "--screen") {
            std::string screen = value("--screen");
            double w = 0, h = 0, s = 0;
            // The result counts the numbers read: "375x667" gives 2, "375x667@3" gives 3 and "375"
            // gives 1, which is refused. A scale is checked only when it was read, since s
            // otherwise keeps its initial 0.
            int read = std::sscanf(screen.c_str(), "%lfx%lf@%lf", &w, &h, &s);
            if (read < 2 || w <= 0 || h <= 0 || (read == 3 && s <= 0)) {
                o.error = "--screen takes WIDTHxHEIGHT[@SCALE]";
            } else {
                o.screenSize = TKSize{w, h};
                o.screenScale = read == 3 ? s : 0;
            }
        } else if (a == "--open-url" || a == "--shortcut" || a == "--continue-activity") {
            // The program's entry hands these to the delegate once the application launched.
            (void)value(a.c_str());
        } else if (a.size() > 1 && a[0] == '-' && a[1] != '-' && std::isupper(static_cast<unsigned char>(a[1]))) {
            // A launch argument of the program's own ("-KZViewDemo").
        } else {
            o.error = "unknown option " + a;
        }
    }
    // Checked after the loop so that --script may come before --headless. An earlier error is
    // kept, as it is the first thing to correct.
    if (o.error.empty() && !o.script.empty() && !o.headless) o.error = "--script needs --headless";
    return o;
}

} // namespace

void TKRegisterApplicationDelegateClass(const std::string& name, TKApplicationDelegateFactory factory)
{
    std::lock_guard lock(registryMutex());
    // A second registration under the same name replaces the first.
    registry()[name] = std::move(factory);
}

// Returns null for a name that was not registered.
std::shared_ptr<TKApplicationDelegate> TKMakeApplicationDelegate(const std::string& name)
{
    TKApplicationDelegateFactory factory;
    {
        std::lock_guard lock(registryMutex());
        auto it = registry().find(name);
        if (it == registry().end()) return nullptr;
        // The factory is copied under the lock and called after its release. A factory that
        // registers or makes another delegate would otherwise lock the same non-recursive mutex
        // twice.
        factory = it->second;
    }
    return factory();
}

// Returns 2 when the command line, the delegate name or the script file is unusable, 1 when signal
// handling or the display cannot be set up, a script fails or a headless run is stopped, and 0
// otherwise. The third parameter is ignored.
int TKApplicationMain(int argc, char** argv, const char*, const char* delegateClassName)
{
    const std::string program = argc > 0 ? argv[0] : "application";
    Options options = parseOptions(argc, argv);
    // Errors come before help, so "--help --bogus" prints the usage to stderr and returns 2.
    if (!options.error.empty()) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), options.error.c_str());
        printUsage(stderr, std::filesystem::path(program).filename().string());
        return 2;
    }
    if (options.help) {
        printUsage(stdout, std::filesystem::path(program).filename().string());
        return 0;
    }
    auto delegate = TKMakeApplicationDelegate(delegateClassName ? delegateClassName : "");
    if (!delegate) {
        std::fprintf(stderr, "%s: no application delegate class named \"%s\"\n", argc > 0 ? argv[0] : "application",
            delegateClassName ? delegateClassName : "");
        return 2;
    }
    // Declared at function level because the block queued further down refers to it. Loading it
    // this early reports a bad script before any display opens or the application launches.
    std::optional<TKScript> script;
    if (!options.script.empty()) {
        BSErrorRef error;
        script = TKScript::load(options.script, &error);
        if (!script) {
            std::fprintf(stderr, "%s: %s\n", argv[0], error->localizedDescription().c_str());
            return 2;
        }
    }

    // SIGINT and SIGTERM stop: a script step ends at once and no later one runs. Every signal
    // counts, also one during the script or the shutdown. Made before the display starts
    // threads of its own, so that none of them takes the signals.
    BSErrorRef signalError;
    auto signals = DQSignalSource::create({SIGINT, SIGTERM}, &signalError);
    if (!signals) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), signalError->localizedDescription().c_str());
        return 1;
    }
    // Work that holds the main queue must not hold a stop: the process ends half a second after
    // the signal if the main queue has not taken it by then.
    signals->setExitDeadline({SIGINT, SIGTERM}, 0.5);
    // Both calls are needed: requestStop() leaves the mark that is read back after the loop to
    // choose the exit status, and stop() makes the loop return.
    signals->resume([](int) {
        TKDriver::requestStop();
        BSRunLoop::main().stop();
    });

    auto screen = TKScreen::mainScreen();
    if (options.screenSize) screen->setSize(*options.screenSize);
    // Only a headless run sets the scale here. With a window the value goes to the display when it
    // opens, as 0 if the user gave none.
    if (options.headless && options.screenScale > 0) screen->setScale(options.screenScale);
    const char* report = std::getenv("ZOVIDA_REPORT_FRAME_TIMES");
    const bool reportsFrameTimes = report && std::string(report) == "1";
    // Stays null when headless; the later steps test it to tell the two modes apart.
    std::shared_ptr<TKDesktopDisplay> display;
    if (!options.headless) {
        BSErrorRef error;
        display
            = TKDesktopDisplay::open(std::filesystem::path(program).filename().string(), options.screenScale, &error);
        if (!display) {
            std::fprintf(stderr, "%s: %s; run with --headless to use it without a window\n", program.c_str(),
                error->localizedDescription().c_str());
            return 1;
        }
        display->setReportsFrameTimes(reportsFrameTimes);
    }

    auto app = TKApplication::sharedApplication();
    // The delegate has to be in place before the launch, which is when the application first needs
    // it.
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
    if (script && reportsFrameTimes) {
        // Headless, each step's frames: from the step to its first frame and to the first frame
        // of the still picture (a benchmark reads these; a screenshot's own cost is not in them).
        script->setStepTimesHandler([name = std::filesystem::path(program).filename().string()](
                                        const TKScript::Step& step, const TKDriverFrameTimes& times) {
            // The times are in seconds and printed in milliseconds: 0.0125 appears as 12.50 ms.
            std::fprintf(stderr, "%s: line %d: %s: still frame %.2f ms, first frame %.2f ms, %d frames\n", name.c_str(),
                step.line, step.text.c_str(), times.stillFrame * 1000, times.firstFrame * 1000, times.frames);
        });
    }
    if (script) {
        std::filesystem::path screenshots = options.screenshots;
        // status and script are captured by reference. That holds because both are locals of this
        // function, which outlive the run and the last pass of the loop. The folder and the
        // program name are copied.
        DQQueue::main()->async([&status, &script, screenshots, program = std::string(argv[0])] {
            TKDriver driver;
            BSErrorRef error;
            if (!script->run(driver, screenshots, &error)) {
                std::fprintf(
                    stderr, "%s: script failed at %s\n", program.c_str(), error->localizedDescription().c_str());
                status = 1;
            }
            // Reached after success and failure alike; without it a finished script would leave
            // the process waiting in the loop.
            BSRunLoop::main().stop();
        });
    }
    if (display) BSRunLoop::main().setEventSource(display);
    BSRunLoop::main().run();
    // The loop lets go of the display before the display is closed.
    BSRunLoop::main().setEventSource(nullptr);
    // A stopped headless run reports 1 even if no step failed. In a window a signal is a normal
    // way to quit, and the status stays 0.
    if (options.headless && TKDriver::isStopRequested()) {
        status = 1; // stopped before the work was done
    }
    app->_terminate();
    // One more pass after termination lets work that it queued run while the display is still
    // open.
    BSRunLoop::main().runOnce(0);
    if (display) display->close();
    return status;
}
