#pragma once

#include "BSError.h"
#include "BSURL.h"
#include "BSValue.h"
#include "TKApplicationShortcutItem.h"
#include "TKCoder.h"
#include "TKResponder.h"
#include "TKUserActivity.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TKApplication;
class TKWindow;

// Launch-option keys (values in the launch-options dictionary handed to the delegate).
extern const std::string TKApplicationLaunchOptionsURLKey; // string
extern const std::string TKApplicationLaunchOptionsShortcutItemKey; // shortcut type
extern const std::string TKApplicationLaunchOptionsUserActivityTypeKey; // activity type
// Open-URL option keys.
extern const std::string TKApplicationOpenURLOptionsSourceApplicationKey;
extern const std::string TKApplicationOpenURLOptionsOpenInPlaceKey;

// The application's delegate: what the process is told about its life. Every operation has a
// default that does what a delegate without it would.
class TKApplicationDelegate : public TKResponder {
public:
    using RestorationHandler = std::function<void(const std::vector<std::shared_ptr<TKResponder>>&)>;

    virtual bool willFinishLaunchingWithOptions(TKApplication&, const BSValue&) { return true; }
    virtual bool didFinishLaunchingWithOptions(TKApplication&, const BSValue&) { return true; }
    virtual bool openURL(TKApplication&, const BSURL&, const BSValue&) { return false; }
    virtual bool willContinueUserActivityWithType(TKApplication&, const std::string&) { return false; }
    virtual bool continueUserActivity(TKApplication&, const std::shared_ptr<TKUserActivity>&, RestorationHandler)
    {
        return false;
    }
    virtual void didFailToContinueUserActivityWithType(
        TKApplication&, const std::string&, const std::shared_ptr<const BSError>&)
    {
    }
    virtual void performActionForShortcutItem(
        TKApplication&, const std::shared_ptr<TKApplicationShortcutItem>&, std::function<void(bool)> completion)
    {
        if (completion) completion(false);
    }
    virtual bool shouldSaveApplicationState(TKApplication&, TKCoder&) { return false; }
    virtual bool shouldRestoreApplicationState(TKApplication&, const TKCoder&) { return false; }
    virtual void applicationDidBecomeActive(TKApplication&) { }
    virtual void applicationWillResignActive(TKApplication&) { }
    virtual void applicationDidEnterBackground(TKApplication&) { }
    virtual void applicationWillEnterForeground(TKApplication&) { }
    virtual void applicationWillTerminate(TKApplication&) { }

    // The delegate's window property.
    [[nodiscard]] virtual std::shared_ptr<TKWindow> window() const { return _window; }
    virtual void setWindow(std::shared_ptr<TKWindow> window) { _window = std::move(window); }

private:
    std::shared_ptr<TKWindow> _window;
};

// The platform's application-testing callback, adopted by delegates that run named tests.
class TKApplicationTesting {
public:
    virtual ~TKApplicationTesting() = default;
    virtual bool runTest(TKApplication& application, const std::string& testName, const BSValue& options) = 0;
};
