/*
 * Runs the life of the application and passes its events to the delegate and, for state changes,
 * to the notification center. _launch, _enterBackground, _enterForeground and _terminate move the
 * state and fix the order of delegate calls, notifications and the saving or restoring of state.
 * Saving and restoring walk the same controller tree and match controllers by their path of
 * identifiers. The rest keeps the windows, the background tasks with their time limit, the opening
 * of URLs and the interface orientation, which follows the device as far as the top controller
 * allows.
 */
#include "TKApplication.h"

#include "BSClock.h"
#include "BSFileManager.h"
#include "BSLog.h"
#include "BSUserDefaults.h"
#include "DQQueue.h"
#include "TKScreen.h"
#include "TKViewController.h"
#include "TKWindow.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

const std::string TKApplicationLaunchOptionsURLKey = "TKApplicationLaunchOptionsURLKey";
const std::string TKApplicationLaunchOptionsShortcutItemKey = "TKApplicationLaunchOptionsShortcutItemKey";
const std::string TKApplicationLaunchOptionsUserActivityTypeKey = "TKApplicationLaunchOptionsUserActivityTypeKey";
const std::string TKApplicationOpenURLOptionsSourceApplicationKey = "TKApplicationOpenURLOptionsSourceApplicationKey";
const std::string TKApplicationOpenURLOptionsOpenInPlaceKey = "TKApplicationOpenURLOptionsOpenInPlaceKey";

const BSNotificationName TKApplicationDidFinishLaunchingNotification = "TKApplicationDidFinishLaunchingNotification";
const BSNotificationName TKApplicationDidBecomeActiveNotification = "TKApplicationDidBecomeActiveNotification";
const BSNotificationName TKApplicationWillResignActiveNotification = "TKApplicationWillResignActiveNotification";
const BSNotificationName TKApplicationDidEnterBackgroundNotification = "TKApplicationDidEnterBackgroundNotification";
const BSNotificationName TKApplicationWillEnterForegroundNotification = "TKApplicationWillEnterForegroundNotification";
const BSNotificationName TKApplicationWillTerminateNotification = "TKApplicationWillTerminateNotification";
const BSNotificationName TKDeviceOrientationDidChangeNotification = "TKDeviceOrientationDidChangeNotification";

namespace {

const BSLog& appLog()
{
    static const BSLog log("com.zovida.toolkit", "Application");
    return log;
}

// True for exactly these four spellings; an unset variable or any other text, such as "TRUE", is
// false.
bool envFlag(const char* name)
{
    const char* value = std::getenv(name);
    if (!value) return false;
    std::string v = value;
    return v == "1" || v == "YES" || v == "yes" || v == "true";
}

// Keys this class adds to the saved state beside the delegate's own values. A file whose version
// differs from kStateVersion is ignored on restore, so raise the number when the layout changes.
const char* const kStateVersionKey = "TKApplicationStateVersion";
const char* const kControllersKey = "TKRestorableControllers";
constexpr int64_t kStateVersion = 1;

// Every controller reachable from the window's root (children and presented ones) with its
// path of restoration identifiers.
void walkRestorable(const std::shared_ptr<TKViewController>& vc, const std::string& parentPath,
    const std::function<void(const std::shared_ptr<TKViewController>&, const std::string&)>& visit)
{
    if (!vc) return;
    std::string path = parentPath;
    // A controller without an identifier is not visited but its descendants are, under the
    // unchanged path: "tabs", an unnamed controller and "list" give "tabs/list". Siblings with
    // equal identifiers share one path and so one entry.
    if (!vc->restorationIdentifier().empty()) {
        path = parentPath.empty() ? vc->restorationIdentifier() : parentPath + "/" + vc->restorationIdentifier();
        visit(vc, path);
    }
    for (auto& child : vc->childViewControllers()) walkRestorable(child, path, visit);
    // Follows a presented controller only from the one that presented it, so it is not walked
    // again from another controller that also reports it.
    if (auto presented = vc->presentedViewController(); presented && presented->presentingViewController() == vc)
        walkRestorable(presented, path, visit);
}

} // namespace

std::shared_ptr<TKApplication> TKApplication::sharedApplication()
{
    // Made on the first call, and the environment is read only then; changing the variables later
    // has no effect.
    static auto application = [] {
        auto app = std::make_shared<TKApplication>();
        app->_storeDemoMode = envFlag("ZOVIDA_STORE_DEMO_MODE");
        app->_launchSnapshot = envFlag("ZOVIDA_LAUNCH_SNAPSHOT");
        return app;
    }();
    return application;
}

// The windows still alive. The list holds weak references, so a window nobody else owns drops out
// by itself. The window made key last comes last.
std::vector<std::shared_ptr<TKWindow>> TKApplication::windows() const
{
    std::vector<std::shared_ptr<TKWindow>> result;
    for (auto& w : _windows)
        if (auto strong = w.lock()) result.push_back(strong);
    return result;
}

void TKApplication::_setKeyWindow(const std::shared_ptr<TKWindow>& window)
{
    _keyWindow = window;
    // Removes dead entries and an earlier entry of this window, so that it appears once and at the
    // end.
    _windows.erase(
        std::remove_if(_windows.begin(), _windows.end(), [&](auto& w) { return w.expired() || w.lock() == window; }),
        _windows.end());
    _windows.push_back(window);
}

// MARK: - Background tasks

TKBackgroundTaskIdentifier TKApplication::beginBackgroundTaskWithName(
    const std::string& name, std::function<void()> expiration)
{
    TKBackgroundTaskIdentifier id = _nextTask++;
    _backgroundTasks[id] = {name, std::move(expiration)};
    return id;
}

void TKApplication::endBackgroundTask(TKBackgroundTaskIdentifier identifier)
{
    if (identifier == TKBackgroundTaskInvalid) return;
    // Ending a task twice, or one never begun, is logged and otherwise harmless; the invalid
    // identifier above is accepted silently.
    if (_backgroundTasks.erase(identifier) == 0)
        appLog().info("Ending background task %llu, which is not running", static_cast<unsigned long long>(identifier));
}

std::vector<std::string> TKApplication::_runningBackgroundTaskNames() const
{
    std::vector<std::string> names;
    for (auto& [id, task] : _backgroundTasks) names.push_back(task.name);
    return names;
}

// Unlimited outside the background. In it, the allowance less the time since entering, but not
// below zero: with an allowance of 30, the result is 18 after 12 have passed.
double TKApplication::backgroundTimeRemaining() const
{
    if (_state != TKApplicationStateBackground) return TKFloatMax;
    return std::max(0.0, _backgroundAllowance - (BSClock::monotonic() - _backgroundSince));
}

// Starts the countdown for one stay in the background. When it runs out and the application is
// still in that same stay, the expiration handlers of the remaining tasks are called.
void TKApplication::_scheduleBackgroundExpiry()
{
    // Tells this stay from later ones, as the timer is not cancelled. If it starts as 5, returning
    // to the foreground makes it 6 and the next stay 7, so the first timer finds 7 instead of 5
    // and does nothing.
    uint64_t generation = ++_backgroundGeneration;
    _backgroundSince = BSClock::monotonic();
    std::weak_ptr<TKApplication> weak = shared_from_this();
    DQQueue::main()->after(_backgroundAllowance, [weak, generation] {
        auto app = weak.lock();
        if (!app || app->_state != TKApplicationStateBackground || app->_backgroundGeneration != generation) return;
        // Each task's handler once; a handler normally ends its task.
        std::vector<std::function<void()>> handlers;
        // The handlers are copied out first because one that ends its task erases it from the map,
        // which must not happen during a loop over that map.
        for (auto& [id, task] : app->_backgroundTasks)
            if (task.expiration) handlers.push_back(task.expiration);
        // Cleared before any handler runs, so none can be called a second time. The tasks
        // themselves stay listed until they are ended.
        for (auto& [id, task] : app->_backgroundTasks) task.expiration = nullptr;
        for (auto& h : handlers) h();
    });
}

// MARK: - URLs

bool TKApplication::canOpenURL(const BSURL& url) const
{
    return std::find(_ownSchemes.begin(), _ownSchemes.end(), url.scheme()) != _ownSchemes.end() || url.isFileURL();
}

// Records the URL at once and hands it to the delegate in a later turn of the main queue, so the
// caller never gets the delegate's answer inside this call. A URL of a foreign scheme is only
// recorded, and its completion gets false.
void TKApplication::openURL(const BSURL& url, const BSValue& options, std::function<void(bool)> completion)
{
    _opened.push_back(url.absoluteString());
    bool own = std::find(_ownSchemes.begin(), _ownSchemes.end(), url.scheme()) != _ownSchemes.end();
    std::weak_ptr<TKApplication> weak = shared_from_this();
    DQQueue::main()->async([weak, url, options, own, completion] {
        auto app = weak.lock();
        bool handled = false;
        if (app && own && app->_delegate) handled = app->_delegate->openURL(*app, url, options);
        if (completion) completion(handled);
    });
}

// MARK: - Orientation and tests

void TKApplication::rotateIfNeeded(TKInterfaceOrientation orientation)
{
    // Unknown says nothing about how to turn, so the last known orientation stays.
    if (orientation == TKInterfaceOrientationUnknown) return;
    if (orientation != _deviceOrientation) {
        _deviceOrientation = orientation;
        BSNotificationCenter::defaultCenter().post(TKDeviceOrientationDidChangeNotification,
            BSValue::dictionary({{"orientation", static_cast<int64_t>(orientation)}}));
    }
    // Tried even when the device has not moved, since the top controller may have changed and
    // allow other orientations than before.
    _attemptRotationToDeviceOrientation();
}

// Chooses the interface orientation from the device and the top controller. The device wins if the
// controller supports its orientation and autorotates; otherwise the present one stays if
// supported, and failing that the first supported one of a fixed list is taken.
void TKApplication::_attemptRotationToDeviceOrientation()
{
    auto window = keyWindow();
    auto top = window ? window->_topViewController() : nullptr;
    // Without a controller to ask, the interface simply follows the device.
    if (!top) {
        _setInterfaceOrientation(_deviceOrientation);
        return;
    }
    const uint64_t mask = top->supportedInterfaceOrientations();
    // The mask has one bit for each orientation, at the position of its value: an orientation of
    // value 3 is tested with 1 << 3, which is 8.
    const auto supports = [mask](TKInterfaceOrientation o) { return (mask & (uint64_t{1} << o)) != 0; };
    if (supports(_deviceOrientation) && top->shouldAutorotate()) {
        _setInterfaceOrientation(_deviceOrientation);
        return;
    }
    if (supports(_orientation)) return;
    // A screen that cannot be shown the way the interface stands turns it, whatever the device.
    for (auto o : {TKInterfaceOrientationPortrait, TKInterfaceOrientationLandscapeRight,
             TKInterfaceOrientationLandscapeLeft, TKInterfaceOrientationPortraitUpsideDown}) {
        if (supports(o)) {
            _setInterfaceOrientation(o);
            return;
        }
    }
}

void TKApplication::_setInterfaceOrientation(TKInterfaceOrientation orientation)
{
    if (orientation == _orientation) return;
    bool wasLandscape = TKInterfaceOrientationIsLandscape(_orientation);
    _orientation = orientation;
    bool landscape = TKInterfaceOrientationIsLandscape(orientation);
    // A turn between the two landscape or the two portrait orientations leaves the screen's size
    // as it is, so the windows need not be told.
    if (landscape == wasLandscape) return;
    // The screen must change first, because the windows take their new size from it.
    TKScreen::mainScreen()->_setLandscape(landscape);
    for (auto& w : windows()) w->_screenBoundsDidChange(0.3);
}

void TKApplication::startedTest(const std::string& name) { _tests.push_back("started " + name); }
void TKApplication::finishedTest(const std::string& name, const BSValue&) { _tests.push_back("finished " + name); }

// MARK: - Files

std::filesystem::path TKApplication::dataDirectory() const
{
    std::string id = BSUserDefaults::applicationIdentifier();
    // The identifier selects the data folder, so an empty or invalid one is replaced by a fixed
    // name.
    if (id.empty() || !BSFileManager::isValidApplicationID(id)) id = "com.zovida.application";
    return BSFileManager::defaultManager().applicationDataDirectory(id);
}

std::filesystem::path TKApplication::outboxDirectory() const { return dataDirectory() / "Outbox"; }
std::filesystem::path TKApplication::savedStateFile() const
{
    return dataDirectory() / "Saved Application State" / "state.plist";
}

// MARK: - Life cycle

bool TKApplication::_launch(const BSValue& launchOptions)
{
    _state = TKApplicationStateInactive;
    // An own reference, so that the calls below reach the same delegate even if the member is
    // replaced during one of them.
    auto delegate = _delegate;
    if (!delegate) return false;
    TKUserActivity::_setIndexFile(dataDirectory() / "Indexed Activities.plist");
    bool willOK = delegate->willFinishLaunchingWithOptions(*this, launchOptions);
    // Restoring sits between the two delegate calls: the window and its root controller must exist
    // by the end of the first, or nothing is restored, and the second already sees the restored
    // controllers.
    _restoreApplicationState();
    bool didOK = delegate->didFinishLaunchingWithOptions(*this, launchOptions);
    BSNotificationCenter::defaultCenter().post(TKApplicationDidFinishLaunchingNotification);
    if (willOK && didOK) {
        if (const auto* options = launchOptions.dictionaryPointer()) {
            if (const auto* url = options->find(TKApplicationLaunchOptionsURLKey)) {
                // Text that is no valid URL is skipped. The delegate is called directly here, so
                // it has handled the URL before the application becomes active.
                if (auto parsed = BSURL::URLWithString(url->stringValue()))
                    delegate->openURL(*this, *parsed, BSValue::dictionary());
            }
            if (const auto* shortcut = options->find(TKApplicationLaunchOptionsShortcutItemKey))
                _performShortcut(shortcut->stringValue());
        }
    }
    _becomeActive();
    return willOK && didOK;
}

void TKApplication::_becomeActive()
{
    _state = TKApplicationStateActive;
    if (_delegate) _delegate->applicationDidBecomeActive(*this);
    BSNotificationCenter::defaultCenter().post(TKApplicationDidBecomeActiveNotification);
}

// Does nothing when already in the background, so the notifications and the countdown are not
// repeated.
void TKApplication::_enterBackground()
{
    if (_state == TKApplicationStateBackground) return;
    // The delegate hears of giving up the active state before the state changes, and in each step
    // it is told before the notification goes out.
    if (_delegate) _delegate->applicationWillResignActive(*this);
    BSNotificationCenter::defaultCenter().post(TKApplicationWillResignActiveNotification);
    _state = TKApplicationStateBackground;
    if (_delegate) _delegate->applicationDidEnterBackground(*this);
    BSNotificationCenter::defaultCenter().post(TKApplicationDidEnterBackgroundNotification);
    // Saved only after the delegate and the observers have run, so changes they make on the way to
    // the background are included.
    _saveApplicationState();
    _scheduleBackgroundExpiry();
}

void TKApplication::_enterForeground()
{
    if (_state != TKApplicationStateBackground) return;
    // Makes the pending expiry timer stale, so it cannot fire its handlers during a later stay in
    // the background.
    ++_backgroundGeneration;
    // Passes through inactive on the way back, so the delegate's foreground call runs before the
    // application counts as active.
    _state = TKApplicationStateInactive;
    if (_delegate) _delegate->applicationWillEnterForeground(*this);
    BSNotificationCenter::defaultCenter().post(TKApplicationWillEnterForegroundNotification);
    _becomeActive();
}

void TKApplication::_terminate()
{
    // Entering the background has saved the state already, so it is saved here only when that step
    // was passed over.
    if (_state != TKApplicationStateBackground) _saveApplicationState();
    if (_delegate) _delegate->applicationWillTerminate(*this);
    BSNotificationCenter::defaultCenter().post(TKApplicationWillTerminateNotification);
}

// Writes the delegate's values and those of each restorable controller to one property list file.
// Returns false when there is no delegate, key window or root controller, when the delegate
// declines, or when encoding or writing fails; the last two are logged.
bool TKApplication::_saveApplicationState()
{
    auto window = keyWindow();
    if (!_delegate || !window || !window->rootViewController()) return false;
    TKCoder coder;
    if (!_delegate->shouldSaveApplicationState(*this, coder)) return false;
    BSValue controllers = BSValue::dictionary();
    walkRestorable(
        window->rootViewController(), "", [&](const std::shared_ptr<TKViewController>& vc, const std::string& path) {
            // Each controller gets a coder of its own, so equal keys in two controllers do not
            // clash. The values are stored under the path, for example "tabs/list".
            TKCoder own;
            vc->encodeRestorableStateWithCoder(own);
            controllers.set(path, own.values());
        });
    BSValue state = coder.values();
    // Set after the delegate's values, so these two keys hold what this class needs even if the
    // delegate used the same names.
    state.set(kStateVersionKey, kStateVersion);
    state.set(kControllersKey, controllers);
    auto data = state.toPropertyList(BSPropertyListXMLFormat);
    if (!data) {
        appLog().error("Application state holds values that are no property list; not saved");
        return false;
    }
    auto file = savedStateFile();
    auto& fm = BSFileManager::defaultManager();
    // A folder that cannot be made fails the write below, which is reported.
    (void)fm.createDirectory(file.parent_path(), true, 0700);
    // Mode 0600 leaves the file readable and writable by its owner alone, as the state may hold
    // what the user was doing.
    if (!fm.writeAtomically(file, std::span<const uint8_t>(data->data(), data->size()), 0600)) {
        appLog().error("Could not write the application state to %{public}@", file.string());
        return false;
    }
    return true;
}

// The counterpart of _saveApplicationState. Returns true if at least one controller was given its
// state back.
bool TKApplication::_restoreApplicationState()
{
    auto file = savedStateFile();
    std::error_code ec;
    // No saved file is the normal case on a first launch, so it is not logged.
    if (!_delegate || !std::filesystem::is_regular_file(file, ec)) return false;
    std::string bytes;
    {
        FILE* f = std::fopen(file.c_str(), "rb");
        if (!f) return false;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
        std::fclose(f);
    }
    auto state = BSValue::fromPropertyList(std::string_view(bytes));
    // Checked before anything is decoded, so neither the delegate nor a controller sees values in
    // a layout they do not know.
    if (!state || !state->isDictionary()
        || state->requireDictionary().get(kStateVersionKey).int64Value(0) != kStateVersion) {
        appLog().info("Saved application state is unreadable or of another version; ignored");
        return false;
    }
    TKCoder coder(*state);
    if (!_delegate->shouldRestoreApplicationState(*this, coder)) return false;
    // During launch the window may not have been made key yet, so the delegate's own window is
    // asked for first.
    auto window = _delegate->window() ? _delegate->window() : keyWindow();
    if (!window || !window->rootViewController()) return false;
    // A reference into `state`, which therefore has to stay alive and unchanged until the walk is
    // done.
    const BSValue& controllers = state->requireDictionary().get(kControllersKey);
    std::vector<std::shared_ptr<TKViewController>> restored;
    walkRestorable(
        window->rootViewController(), "", [&](const std::shared_ptr<TKViewController>& vc, const std::string& path) {
            const auto* dict = controllers.dictionaryPointer();
            const BSValue* entry = dict ? dict->find(path) : nullptr;
            // A controller that was not there when the state was saved has no entry and keeps its
            // initial state.
            if (!entry) return;
            vc->decodeRestorableStateWithCoder(TKCoder(*entry));
            restored.push_back(vc);
        });
    // A second pass, so each controller is told only after all of them have decoded and can rely
    // on the others.
    for (auto& vc : restored) vc->applicationFinishedRestoringState();
    return !restored.empty();
}

// Hands an activity to the delegate and returns its answer. An activity that lacks required user
// info is reported to the delegate as failed instead.
bool TKApplication::_continueUserActivity(const std::shared_ptr<TKUserActivity>& activity)
{
    if (!_delegate || !activity) return false;
    if (!_delegate->willContinueUserActivityWithType(*this, activity->activityType())) {
        // A delegate that does not say it will continue still gets the activity, as the
        // platform hands it over regardless.
    }
    if (!activity->hasRequiredUserInfo()) {
        auto error = std::make_shared<const BSError>("TKUserActivityErrorDomain", 4608, BSValue::dictionary());
        _delegate->didFailToContinueUserActivityWithType(*this, activity->activityType(), error);
        return false;
    }
    // The responders the delegate passes to this handler are ignored.
    return _delegate->continueUserActivity(*this, activity, [](const std::vector<std::shared_ptr<TKResponder>>&) {});
}

bool TKApplication::_performShortcut(const std::string& type)
{
    if (!_delegate) return false;
    // Stands in when no registered item has this type, with the type as its second argument too. A
    // registered item replaces it below, the last one if several share the type.
    auto item = std::make_shared<TKApplicationShortcutItem>(type, type);
    for (auto& existing : _shortcutItems)
        if (existing->type() == type) item = existing;
    bool handled = false;
    _delegate->performActionForShortcutItem(*this, item, [&handled](bool succeeded) { handled = succeeded; });
    return handled;
}

// Brings the shared application back to its starting state between tests, as the one instance
// lives as long as the process. Task identifiers go on counting, so one from before the reset does
// not match a new task.
void TKApplication::_resetForTesting()
{
    _delegate.reset();
    _keyWindow.reset();
    _windows.clear();
    _state = TKApplicationStateInactive;
    _shortcutItems.clear();
    _backgroundTasks.clear();
    _opened.clear();
    _tests.clear();
    _ownSchemes.clear();
    // An expiry timer still waiting from an earlier test finds another generation and does
    // nothing.
    ++_backgroundGeneration;
    // The screen is turned back directly, since the list of windows is already empty and there is
    // none to tell. This must come before the orientation is overwritten.
    if (TKInterfaceOrientationIsLandscape(_orientation)) TKScreen::mainScreen()->_setLandscape(false);
    _orientation = TKInterfaceOrientationPortrait;
    _deviceOrientation = TKInterfaceOrientationPortrait;
    TKUserActivity::_resetSystemState();
}
