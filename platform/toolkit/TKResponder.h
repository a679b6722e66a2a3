#pragma once

#include <memory>
#include <string_view>

class TKUserActivity;

// The base of everything that takes part in the responder chain (views, view controllers,
// the application and its delegate).
class TKResponder {
public:
    virtual ~TKResponder();

    // The next object up the chain: a view's view controller or superview, a controller's
    // view's superview, the window's application.
    [[nodiscard]] virtual std::shared_ptr<TKResponder> nextResponder() const { return nullptr; }
    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    [[nodiscard]] bool isFirstResponder() const;

    // The user activity this responder keeps current (state handed to the system).
    [[nodiscard]] const std::shared_ptr<TKUserActivity>& userActivity() const { return _userActivity; }
    void setUserActivity(std::shared_ptr<TKUserActivity> activity) { _userActivity = std::move(activity); }

    // Text typed by the driver while this responder is first (text fields).
    virtual void insertText(const std::string_view&) { }

private:
    std::shared_ptr<TKUserActivity> _userActivity;
};

// The current first responder, or null (main thread).
TKResponder* TKResponderFirst();
