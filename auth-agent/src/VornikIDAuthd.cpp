/*
 * Starts the agent process and keeps it running. The command line is parsed first, then signals,
 * preferences and keychain use are set up, the requested services are opened, and the main run
 * loop takes over. Signal handling must be in place before any thread starts, and the preferences
 * domain is chosen before meta-information values are written to the account database. The process
 * ends through exitNow, which does not write the database itself, so the SIGTERM handler does that
 * first.
 */
#include "VornikIDAuthd.h"

#include "BSNoDestructor.h"
#include "BSProgramHelp.h"
#include "BSRunLoop.h"
#include "DQQueue.h"
#include "DQSemaphore.h"
#include "DQSignalSource.h"
#include "LMLaunch.h"
#include "LVLockState.h"
#include "NTNotify.h"
#include "RQXConnection.h"
#include "RQXHelpers.h"
#include "RQXListener.h"
#include "RQXTransaction.h"
#include "RQXWire.h"
#include "VornikIDAuthdPrivate.h"
#include "VornikIDAuthenticationDB.h"
#include "VornikIDAuthenticationImpl.h"
#include "VornikIDAuthenticationKeys.h"
#include "VornikIDKeychainItems.h"
#include "VornikIDLogging.h"
#include "VornikIDPreferenceKeys.h"
#include "VornikIDValueHelpers.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <getopt.h>
#include <iomanip>
#include <mutex>
#include <signal.h>
#include <sstream>
#include <unistd.h>

using namespace VornikIDAuthdDetail;

namespace {

constexpr double kStartLaunchDelay = 30;

constexpr BSProgramHelp kHelp{"Pellamon",
    "[--checkpassword] [--authentication] [--authServiceName NAME] [--leaks] [--prefsFile DOMAIN]...\n"
    "       [--noprefsfile] [KEY=VALUE]...",
    "The account agent: serves the account authentication and password-check services on their\n"
    "local sockets (itself or under the launch manager), keeps the account database and checks\n"
    "the accounts it holds. Runs until SIGTERM (SIGINT writes the database and runs on).\n"
    "Exit status: 0 after SIGTERM, 1 when no service it was asked for could be opened, 2 for a\n"
    "wrong command line.",
    "  --checkpassword             serve the password-check service\n"
    "  --authentication            serve the authentication service (the default unless\n"
    "                              --checkpassword is given or more than one word follows)\n"
    "  --authServiceName NAME      the authentication service under another name\n"
    "  --leaks                     mark every account for validation and check them soon\n"
    "  --prefsFile DOMAIN          the preferences domain to use (may repeat)\n"
    "  --noprefsfile               keep no preferences file and no keychain items\n"
    "  KEY=VALUE                   set a meta-information value of the account database\n"};

// SIGINT writes the account database and the agent runs on; SIGTERM (the stop of systemd, a
// logout, the launch manager's own shutdown) writes it too and ends, so that no acknowledged
// change is lost. Both are main-queue work, taken by the process's one signal source.
void startSignalSource()
{
    // Static, because the source has to outlive this call to go on delivering signals.
    static BSNoDestructor<std::shared_ptr<DQSignalSource>> source;
    BSErrorRef error;
    *source = DQSignalSource::create({SIGINT, SIGTERM}, &error);
    if (!*source) {
        VORNIKID_LOG(3, "Cannot take signals: " << error->localizedDescription());
        return;
    }
    (*source)->resume([](int signal) {
        if (signal == SIGTERM) {
            VORNIKID_LOG(5, "Terminated: writing the account database");
            __VornikIDDBSynchronize();
            exitNow(0);
        }
        VORNIKID_LOG(5, "Interrupt: writing the account database");
        __VornikIDDBSynchronize();
    });
}

} // namespace

// Flushes the stdio streams and ends the process without running static destructors or atexit
// handlers, which other threads still at work could otherwise collide with. Changes to the account
// database must be written before the call.
void VornikIDAuthdDetail::exitNow(int status)
{
    std::fflush(nullptr);
    std::_Exit(status);
}

// -------------------------------------------------------------------------------------------------
// Start-up

BSDate VornikIDLaunchTime()
{
    // Fixed by the first call, which is why VornikIDAuthdMain calls it early and throws the result
    // away.
    static const BSDate launchTime = BSDate::now();
    return launchTime;
}

VornikIDAuthdOptions VornikIDAuthdParseCommandLine(int argc, char** argv)
{
    static const struct option longOptions[] = {
        {"checkpassword", no_argument, nullptr, 'c'},
        {"authentication", no_argument, nullptr, 'a'},
        {"authServiceName", required_argument, nullptr, 's'},
        {"leaks", no_argument, nullptr, 'l'},
        {"prefsFile", required_argument, nullptr, 'f'},
        {"noprefsfile", no_argument, nullptr, 'F'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    VornikIDAuthdOptions options;
    optind = 0; // a full reset, so the parser can run more than once in a process
    // Keeps getopt_long from printing its own message; VornikIDAuthdMain reports the error with
    // the program's usage text.
    opterr = 0;
    int ch;
    while ((ch = ::getopt_long(argc, argv, "cas:lf:Fh", longOptions, nullptr)) != -1) {
        switch (ch) {
        case 'h': options.help = true; return options;
        case 'c': options.checkPassword = true; break;
        case 'a': options.authentication = true; break;
        case 's': options.authServiceName = optarg; break;
        case 'l': options.leaks = true; break;
        case 'f': options.prefsFiles.emplace_back(optarg); break;
        case 'F': options.noPrefsFile = true; break;
        default:
            options.usageError = true;
            options.unexpectedCharacter = ch;
            options.unexpectedIndex = optind;
            return options;
        }
    }
    // GNU getopt_long moves plain words behind the options, so they are collected here even when
    // they stood between options. Words without an equals sign are kept too and count in the
    // service choice below.
    for (int i = optind; i < argc; ++i) options.words.emplace_back(argv[i]);
    return options;
}

// No arguments, or a single word such as a=1, open the service; two words, or --checkpassword
// alone, do not. An explicit --authentication opens it in every case, also together with
// --checkpassword.
bool VornikIDAuthdOpensAuthenticationService(const VornikIDAuthdOptions& options)
{
    return options.authentication || (!options.checkPassword && options.words.size() <= 1);
}

std::vector<std::pair<std::string, std::string>> VornikIDAuthdMetaInfoSettings(const std::vector<std::string>& words)
{
    std::vector<std::pair<std::string, std::string>> settings;
    for (const std::string& word : words) {
        // Splits at the first equals sign, so a=b=c gives the key a and the value b=c, and a=
        // gives an empty value. Words without the sign or with invalid UTF-8 are skipped silently.
        const size_t eq = word.find('=');
        if (eq == std::string::npos) continue;
        std::string key = word.substr(0, eq);
        std::string value = word.substr(eq + 1);
        if (!RQXIsValidUTF8(key.data(), key.size()) || !RQXIsValidUTF8(value.data(), value.size())) continue;
        settings.emplace_back(std::move(key), std::move(value));
    }
    return settings;
}

void VornikIDAuthdMain(int argc, char** argv)
{
    // The command line first: help and a wrong option answer before the agent starts anything.
    const VornikIDAuthdOptions options = VornikIDAuthdParseCommandLine(argc, argv);
    if (options.help) exitNow(BSPrintProgramHelp(kHelp));
    if (options.usageError) {
        // The parser's index points past the word it rejected, hence the step back. With three
        // arguments and an index of 3, argv[2] is named; the clamp keeps the program name out of
        // the message.
        const int index = std::clamp(options.unexpectedIndex - 1, 1, std::max(argc - 1, 1));
        exitNow(BSPrintUsageError(
            kHelp, std::string("unknown or incomplete option ") + (index < argc && argv[index] ? argv[index] : "")));
    }

    // Before anything starts a thread: every thread must leave these signals to the source.
    startSignalSource();
    (void)VornikIDLaunchTime();
    getLogHandle().log("Started");
    VornikIDOpenTextLog();

    for (const std::string& domain : options.prefsFiles) __VornikIDDBSetPreferencesDomain(domain.c_str());

    VornikIDKeychainConfigure();
    // Both switches are set before the loop below writes the first values, so --noprefsfile
    // already applies to them.
    __VornikIDDBSetUsePreferences(!options.noPrefsFile);
    setKeychainEnabled(!options.noPrefsFile);
    for (const auto& [key, value] : VornikIDAuthdMetaInfoSettings(options.words))
        __VornikIDDBSetMetaInfoValue(std::nullopt, key.c_str(), BSValue(value));

    RQXTrackActivity();

    int servicesAsked = 0;
    int servicesOpen = 0;
    if (VornikIDAuthdOpensAuthenticationService(options)) {
        setNextLaunchDate(BSDate::now() + kStartLaunchDelay, true);
        startAccountCheckTimer(15, 10);
        ++servicesAsked;
        servicesOpen += startAuthenticationService(options.authServiceName, DQQueue::main()) ? 1 : 0;
    }
    if (options.checkPassword) {
        ++servicesAsked;
        servicesOpen += startCheckPasswordService(kVornikIDCheckPasswordServiceName, DQQueue::main()) ? 1 : 0;
    }
    // One open service is enough to go on: with two asked for and one open, the agent runs. When
    // none was asked for, as with two words and no option, this is not a failure either.
    if (servicesAsked > 0 && servicesOpen == 0) {
        // Nothing to serve: a launch manager or systemd must see the failure.
        VORNIKID_LOG(3, "No service could be opened; exiting");
        exitNow(1);
    }
    if (options.leaks) {
        std::optional<BSValue> names;
        if (__VornikIDDBCopyVornikIDs(&names, nullptr) && names && names->isArray())
            for (const BSValue& name : names->requireArray())
                if (name.isString())
                    __VornikIDDBSetAccountValue(
                        name.requireString(), kVornikIDAccountForceValidationKey, BSValue(true), true);
        startAccountCheckTimer(5, 0);
        if (auto anonymous = RQXListener::createAnonymous(DQQueue::global(DQQueuePriorityDefault))) {
            // The handler belongs to the listener, so a strong reference in it would keep the
            // listener alive for good.
            std::weak_ptr<RQXListener> weak = anonymous;
            anonymous->setEventHandler([weak](const RQXValue& event) {
                handleAuthenticationListenerEvent(event, [weak] {
                    // The listener works on a global queue, while the list of listeners is changed
                    // on the main one.
                    DQQueue::main()->async([weak] {
                        auto listener = weak.lock();
                        if (!listener) return;
                        listener->cancel();
                        std::erase(otherListeners(), listener);
                    });
                });
            });
            anonymous->resume();
            // The list holds the listener once this block ends, as the handler has only weak
            // references to it.
            otherListeners().push_back(anonymous);
        }
        sleepOnClock(1);
    }
    if (isPushAgentEnabled()) activatePushAgent();

    BSRunLoop::main().run();
    exitNow(0);
}
