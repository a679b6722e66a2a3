#pragma once

#include "BSNotificationCenter.h"
#include "BSURL.h"
#include "BSValue.h"
#include "TKApplicationDelegate.h"
#include "TKApplicationShortcutItem.h"
#include "TKInterfaceOrientation.h"
#include "TKResponder.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TKWindow;

enum TKApplicationState : int64_t {
    TKApplicationStateActive = 0,
    TKApplicationStateInactive = 1,
    TKApplicationStateBackground = 2,
};

using TKBackgroundTaskIdentifier = uint64_t;
inline constexpr TKBackgroundTaskIdentifier TKBackgroundTaskInvalid = 0;

extern const BSNotificationName TKApplicationDidFinishLaunchingNotification;
extern const BSNotificationName TKApplicationDidBecomeActiveNotification;
extern const BSNotificationName TKApplicationWillResignActiveNotification;
extern const BSNotificationName TKApplicationDidEnterBackgroundNotification;
extern const BSNotificationName TKApplicationWillEnterForegroundNotification;
extern const BSNotificationName TKApplicationWillTerminateNotification;
extern const BSNotificationName TKDeviceOrientationDidChangeNotification;

// The running application: its delegate, windows, state, shortcut items, background tasks,
// the store-demonstration and launch-snapshot flags of the platform's behaviour settings.
// One per process, used on the main thread.
class TKApplication final : public TKResponder, public std::enable_shared_from_this<TKApplication> {
public:
    [[nodiscard]] static std::shared_ptr<TKApplication> sharedApplication();

    [[nodiscard]] std::shared_ptr<TKApplicationDelegate> delegate() const { return _delegate; }
    void setDelegate(std::shared_ptr<TKApplicationDelegate> delegate) { _delegate = std::move(delegate); }
    [[nodiscard]] std::shared_ptr<TKWindow> keyWindow() const { return _keyWindow.lock(); }
    [[nodiscard]] std::vector<std::shared_ptr<TKWindow>> windows() const;
    [[nodiscard]] TKApplicationState applicationState() const { return _state; }

    // Behaviour settings: ZOVIDA_STORE_DEMO_MODE and ZOVIDA_LAUNCH_SNAPSHOT ("1"/"YES"/"true")
    // in the environment, or the setters (tests, the driver).
    [[nodiscard]] bool isRunningInStoreDemoMode() const { return _storeDemoMode; }
    void _setRunningInStoreDemoMode(bool demo) { _storeDemoMode = demo; }
    // Whether the platform started the process only to take its launch snapshot.
    [[nodiscard]] bool makeInterfaceForLaunchImage() const { return _launchSnapshot; }
    void _setMakeInterfaceForLaunchImage(bool snapshot) { _launchSnapshot = snapshot; }

    // Dynamic home-screen shortcut items.
    [[nodiscard]] const std::vector<TKApplicationShortcutItemRef>& shortcutItems() const { return _shortcutItems; }
    void setShortcutItems(std::vector<TKApplicationShortcutItemRef> items) { _shortcutItems = std::move(items); }

    // Background tasks: while one runs the application may keep working in the background;
    // when the background time (`setBackgroundTimeAllowance`, 180 s by default, on BSClock)
    // runs out in the background, each task's expiry handler runs once on the main queue.
    TKBackgroundTaskIdentifier beginBackgroundTaskWithName(
        const std::string& name, std::function<void()> expirationHandler);
    void endBackgroundTask(TKBackgroundTaskIdentifier identifier);
    [[nodiscard]] size_t _runningBackgroundTaskCount() const { return _backgroundTasks.size(); }
    [[nodiscard]] std::vector<std::string> _runningBackgroundTaskNames() const;
    void setBackgroundTimeAllowance(double seconds) { _backgroundAllowance = seconds; }
    [[nodiscard]] double backgroundTimeRemaining() const;

    // Opens a URL: the application's own schemes go to its delegate; anything else is
    // recorded (`_openedURLs`) and refused, there being no other application here.
    void openURL(const BSURL& url, const BSValue& options, std::function<void(bool)> completion = nullptr);
    [[nodiscard]] bool canOpenURL(const BSURL& url) const;
    void _setOwnURLSchemes(std::vector<std::string> schemes) { _ownSchemes = std::move(schemes); }
    [[nodiscard]] const std::vector<std::string>& _openedURLs() const { return _opened; }

    // The interface's orientation, and the device's: a turn of the device is told to everyone
    // (TKDeviceOrientationDidChangeNotification) and the interface follows it when the top
    // controller supports it.
    [[nodiscard]] TKInterfaceOrientation statusBarOrientation() const { return _orientation; }
    [[nodiscard]] TKInterfaceOrientation deviceOrientation() const { return _deviceOrientation; }
    void rotateIfNeeded(TKInterfaceOrientation orientation);
    // Turns the interface to what the top controller of the key window supports: the device's
    // orientation when it may, else (when the current one is not supported) the first it
    // supports. Run when a presentation changes the top controller.
    void _attemptRotationToDeviceOrientation();
    // Performance-test reporting (application-testing interface).
    void startedTest(const std::string& name);
    void finishedTest(const std::string& name, const BSValue& extraResults = BSValue());
    [[nodiscard]] const std::vector<std::string>& _testLog() const { return _tests; }

    // Where the application keeps its files: BSFileManager's data directory of the
    // application identifier; the share sheet's outbox and saved state live inside.
    [[nodiscard]] std::filesystem::path dataDirectory() const;
    [[nodiscard]] std::filesystem::path outboxDirectory() const;
    [[nodiscard]] std::filesystem::path savedStateFile() const;

    // Life cycle, driven by TKApplicationMain, the driver and tests.
    bool _launch(const BSValue& launchOptions);
    void _becomeActive();
    void _enterBackground();
    void _enterForeground();
    void _terminate();
    // State restoration: encodes every controller with a restoration identifier under its
    // path of identifiers; restores them at the next launch.
    bool _saveApplicationState();
    bool _restoreApplicationState();
    // Continues a kept user activity (by title or type) as the system would.
    bool _continueUserActivity(const std::shared_ptr<TKUserActivity>& activity);
    bool _performShortcut(const std::string& type);

    void _setKeyWindow(const std::shared_ptr<TKWindow>& window);
    void _resetForTesting();

    std::shared_ptr<TKResponder> nextResponder() const override { return _delegate; }

    TKApplication() = default;

private:
    void _scheduleBackgroundExpiry();

    std::shared_ptr<TKApplicationDelegate> _delegate;
    std::weak_ptr<TKWindow> _keyWindow;
    std::vector<std::weak_ptr<TKWindow>> _windows;
    TKApplicationState _state = TKApplicationStateInactive;
    bool _storeDemoMode = false;
    bool _launchSnapshot = false;
    std::vector<TKApplicationShortcutItemRef> _shortcutItems;
    struct BackgroundTask {
        std::string name;
        std::function<void()> expiration;
    };
    std::map<TKBackgroundTaskIdentifier, BackgroundTask> _backgroundTasks;
    TKBackgroundTaskIdentifier _nextTask = 1;
    double _backgroundAllowance = 180;
    double _backgroundSince = 0;
    uint64_t _backgroundGeneration = 0;
    std::vector<std::string> _ownSchemes;
    std::vector<std::string> _opened;
    void _setInterfaceOrientation(TKInterfaceOrientation orientation);

    TKInterfaceOrientation _orientation = TKInterfaceOrientationPortrait;
    TKInterfaceOrientation _deviceOrientation = TKInterfaceOrientationPortrait;
    std::vector<std::string> _tests;
};

// Runs the application: makes the delegate of `delegateClassName` (registered with
// TK_REGISTER_APPLICATION_DELEGATE), launches, and runs the main run loop for the life of
// the process. With `--headless --script FILE [--screenshots DIR]` it runs the script and
// returns when it ends (non-zero when a step failed). `principalClassName` is accepted for
// form; there is only one application class.
int TKApplicationMain(int argc, char** argv, const char* principalClassName, const char* delegateClassName);

using TKApplicationDelegateFactory = std::function<std::shared_ptr<TKApplicationDelegate>()>;
void TKRegisterApplicationDelegateClass(const std::string& name, TKApplicationDelegateFactory factory);
[[nodiscard]] std::shared_ptr<TKApplicationDelegate> TKMakeApplicationDelegate(const std::string& name);

#define TK_REGISTER_APPLICATION_DELEGATE(Class)                                                                        \
    static const bool _tkRegistered_##Class = [] {                                                                     \
        TKRegisterApplicationDelegateClass(#Class, [] { return std::make_shared<Class>(); });                          \
        return true;                                                                                                   \
    }()
