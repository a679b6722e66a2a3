/*
 * Declares a modal alert and the actions it offers. The caller creates the alert, adds actions and
 * text fields, and presents it; an answer then arrives through one of the two tap methods, by
 * title or by action. The alert shares ownership of its actions and fields, so callers may keep
 * pointers to them, for instance to read a field's text in a handler.
 */
#pragma once

#include "TKTextField.h"
#include "TKViewController.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

enum TKAlertControllerStyle : int64_t {
    TKAlertControllerStyleActionSheet = 0,
    TKAlertControllerStyleAlert = 1,
};

enum TKAlertActionStyle : int64_t {
    TKAlertActionStyleDefault = 0,
    TKAlertActionStyleCancel = 1,
    TKAlertActionStyleDestructive = 2,
};

// One choice in an alert. The alert owns its actions and each action owns its handler, so a
// handler that captures the alert by shared pointer forms a cycle; capture it weakly instead.
class TKAlertAction final : public std::enable_shared_from_this<TKAlertAction> {
public:
    using Handler = std::function<void(const std::shared_ptr<TKAlertAction>&)>;

    TKAlertAction(std::string title, TKAlertActionStyle style, Handler handler)
        : _title(std::move(title))
        , _style(style)
        , _handler(std::move(handler))
    {
    }
    static std::shared_ptr<TKAlertAction> actionWithTitle(std::string title, TKAlertActionStyle style, Handler handler)
    {
        return std::make_shared<TKAlertAction>(std::move(title), style, std::move(handler));
    }

    [[nodiscard]] const std::string& title() const { return _title; }
    [[nodiscard]] TKAlertActionStyle style() const { return _style; }
    [[nodiscard]] bool isEnabled() const { return _enabled; }
    // Changes the flag only. An action has no link back to its alert, so nothing is redrawn from
    // here.
    void setEnabled(bool enabled) { _enabled = enabled; }
    // The handler may be an empty function, and calling an empty one throws, so test it first. The
    // reference is valid only as long as the action lives.
    [[nodiscard]] const Handler& _handler_() const { return _handler; }

private:
    std::string _title;
    TKAlertActionStyle _style;
    Handler _handler;
    bool _enabled = true;
};

using TKAlertActionRef = std::shared_ptr<TKAlertAction>;

// An alert or action sheet, presented modally over what is on screen (which stays visible).
// A tap on an action dismisses the alert and then runs the action's handler, once: after the
// first answer the alert takes no more.
class TKAlertController : public TKViewController {
public:
    TKAlertController(std::string title, std::string message, TKAlertControllerStyle style);
    static std::shared_ptr<TKAlertController> alertControllerWithTitle(
        std::string title, std::string message, TKAlertControllerStyle style);

    void addAction(const std::shared_ptr<TKAlertAction>& action);
    [[nodiscard]] const std::vector<std::shared_ptr<TKAlertAction>>& actions() const { return _actions; }
    [[nodiscard]] std::shared_ptr<TKAlertAction> preferredAction() const { return _preferred; }
    // Only stores the pointer: it does not add the action to the list, so addAction is needed as
    // well.
    void setPreferredAction(const std::shared_ptr<TKAlertAction>& action) { _preferred = action; }
    void addTextFieldWithConfigurationHandler(
        const std::function<void(const std::shared_ptr<TKTextField>&)>& configure);
    [[nodiscard]] const std::vector<std::shared_ptr<TKTextField>>& textFields() const { return _textFields; }
    [[nodiscard]] const std::string& message() const { return _message; }
    // The text is stored first because _rebuild takes no arguments and can only pick it up from
    // the member.
    void setMessage(std::string message)
    {
        _message = std::move(message);
        _rebuild();
    }
    void setTitle(const std::string& title) override;
    [[nodiscard]] TKAlertControllerStyle preferredStyle() const { return _style; }

    // The driver's (and a person's) answer. False when no enabled action has that title or
    // the alert was answered already.
    bool _tapActionWithTitle(const std::string& title);
    // Takes the action itself, which tells apart two actions that share a title.
    bool _tapAction(const std::shared_ptr<TKAlertAction>& action);

    void loadView() override;
    void _viewDidLayout() override;
    // A bit mask, not a single orientation. It matters while the alert is the top controller,
    // because the application turns the interface only to what that controller supports.
    [[nodiscard]] uint64_t supportedInterfaceOrientations() const override
    {
        return TKInterfaceOrientationMaskAllButUpsideDown;
    }

private:
    void _rebuild();

    std::string _message;
    TKAlertControllerStyle _style;
    std::vector<std::shared_ptr<TKAlertAction>> _actions;
    std::shared_ptr<TKAlertAction> _preferred;
    std::vector<std::shared_ptr<TKTextField>> _textFields;
    std::shared_ptr<TKView> _box;
    // Marks the alert as used up after its first answer, so asking again takes a new controller.
    bool _answered = false;
};

using TKAlertControllerRef = std::shared_ptr<TKAlertController>;
