/*
 * Builds and runs an alert or an action sheet from a title, a message, actions and text fields.
 * These are only stored until the view is loaded; from then on each change goes through _rebuild,
 * which makes the box and its subviews anew, and _viewDidLayout gives them their frames. A tap on
 * a button ends in _tapAction, which accepts one answer, dismisses the alert and then runs the
 * action's handler.
 */
#include "TKAlertController.h"

#include "TKButton.h"
#include "TKLabel.h"
#include "TKScreen.h"

#include <algorithm>

namespace {
constexpr double kAlertWidth = 270;
constexpr double kButtonHeight = 44;
constexpr double kSheetMargin = 8;

// A button that carries its action, so the tap handler can read it from the sender and needs no
// lookup by title or position.
class TKAlertButton final : public TKButton {
public:
    explicit TKAlertButton(std::shared_ptr<TKAlertAction> action)
        : TKButton(TKButtonTypeSystem)
        , action(std::move(action))
    {
    }
    std::shared_ptr<TKAlertAction> action;
};
} // namespace

TKAlertController::TKAlertController(std::string title, std::string message, TKAlertControllerStyle style)
    : _message(std::move(message))
    , _style(style)
{
    // The base setter is called directly because the one of this class also rebuilds the box,
    // which has no place during construction.
    TKViewController::setTitle(title);
    setModalPresentationStyle(TKModalPresentationCustom);
    setModalTransitionStyle(TKModalTransitionStyleCrossDissolve);
}

std::shared_ptr<TKAlertController> TKAlertController::alertControllerWithTitle(
    std::string title, std::string message, TKAlertControllerStyle style)
{
    return std::make_shared<TKAlertController>(std::move(title), std::move(message), style);
}

void TKAlertController::setTitle(const std::string& title)
{
    TKViewController::setTitle(title);
    _rebuild();
}

void TKAlertController::addAction(const std::shared_ptr<TKAlertAction>& action)
{
    if (!action) return;
    _actions.push_back(action);
    _rebuild();
}

void TKAlertController::addTextFieldWithConfigurationHandler(
    const std::function<void(const std::shared_ptr<TKTextField>&)>& configure)
{
    if (_style != TKAlertControllerStyleAlert) return; // only alerts take text fields
    auto field = std::make_shared<TKTextField>(TKRect{{0, 0}, {kAlertWidth - 32, 28}});
    field->setBorderStyle(TKTextBorderStyleRoundedRect);
    field->setFont(TKFont::systemFontOfSize(13));
    // The caller's settings come after the defaults above and so override them.
    if (configure) configure(field);
    _textFields.push_back(field);
    _rebuild();
}

// Answers with the first action of that title. When that one is disabled the result is false, and
// later actions of the same title are not tried.
bool TKAlertController::_tapActionWithTitle(const std::string& title)
{
    for (auto& action : _actions) {
        if (action->title() == title) return _tapAction(action);
    }
    return false;
}

// Returns true if the tap was taken: the alert is unanswered and the action is not null and
// enabled. The enabled state is asked of the action itself, since the button only copied it when
// the box was built.
bool TKAlertController::_tapAction(const std::shared_ptr<TKAlertAction>& action)
{
    if (_answered || !action || !action->isEnabled()) return false;
    _answered = true;
    // The handler runs once the alert has gone.
    dismissViewControllerAnimated(true, [action] {
        if (action->_handler_()) action->_handler_()(action);
    });
    return true;
}

void TKAlertController::loadView()
{
    auto v = std::make_shared<TKView>(TKScreen::mainScreen()->bounds());
    v->setBackgroundColor(TKColor::colorWithWhite(0, 0.4));
    v->setAutoresizingMask(TKViewAutoresizingFlexibleWidth | TKViewAutoresizingFlexibleHeight);
    setView(v);
    _rebuild();
}

// Replaces the whole box with one made from the current title, message, fields and actions. Does
// nothing before the view is loaded; loadView calls it once the view is set.
void TKAlertController::_rebuild()
{
    auto root = viewIfLoaded();
    if (!root) return;
    if (_box) _box->removeFromSuperview();
    _box = std::make_shared<TKView>();
    _box->setBackgroundColor(TKColor::colorWithWhite(0.97, 1));
    _box->layer().setCornerRadius(13);
    _box->setClipsToBounds(true);
    root->addSubview(_box);
    if (!title().empty()) {
        auto label = std::make_shared<TKLabel>();
        label->setText(title());
        label->setFont(TKFont::systemFontOfSize(17, TKFontWeightSemibold));
        label->setNumberOfLines(0);
        label->setTextAlignment(TKTextAlignmentCenter);
        // Tags tell _viewDidLayout what a subview is: 1 for the title, 2 for the message, 100 for
        // a button.
        label->setTag(1);
        _box->addSubview(label);
    }
    if (!_message.empty()) {
        auto label = std::make_shared<TKLabel>();
        label->setText(_message);
        label->setFont(TKFont::systemFontOfSize(13));
        label->setNumberOfLines(0);
        label->setTextAlignment(TKTextAlignmentCenter);
        label->setTag(2);
        _box->addSubview(label);
    }
    // The same field objects go into each new box, so what they hold outlives a rebuild.
    for (auto& field : _textFields) _box->addSubview(field);
    // The buttons end up owned by this controller through the box, so their closures must not own
    // it in turn.
    std::weak_ptr<TKAlertController> weak = std::static_pointer_cast<TKAlertController>(shared_from_this());
    // Cancel goes last in a sheet and on the left of two alert buttons.
    std::vector<std::shared_ptr<TKAlertAction>> ordered;
    for (auto& a : _actions)
        if (a->style() != TKAlertActionStyleCancel) ordered.push_back(a);
    // Second pass, for the cancel actions. An alert with OK and Cancel gives Cancel, OK; with
    // three actions, or in a sheet, Cancel follows the others.
    for (auto& a : _actions) {
        if (a->style() != TKAlertActionStyleCancel) continue;
        if (_style == TKAlertControllerStyleAlert && _actions.size() == 2)
            ordered.insert(ordered.begin(), a);
        else
            ordered.push_back(a);
    }
    for (auto& action : ordered) {
        auto button = std::make_shared<TKAlertButton>(action);
        button->setTitle(action->title());
        bool bold = action->style() == TKAlertActionStyleCancel || action == _preferred;
        button->titleLabel()->setFont(TKFont::systemFontOfSize(17, bold ? TKFontWeightSemibold : TKFontWeightRegular));
        if (action->style() == TKAlertActionStyleDestructive) button->setTitleColor(TKColor::systemRedColor());
        button->setEnabled(action->isEnabled());
        button->setAccessibilityLabel(action->title());
        button->addAction(
            [weak](const std::shared_ptr<TKControl>& sender) {
                auto alert = weak.lock();
                // The cast holds because this closure is only added to TKAlertButton objects.
                auto b = std::static_pointer_cast<TKAlertButton>(sender);
                if (alert) alert->_tapAction(b->action);
            },
            TKControlEventTouchUpInside);
        button->setTag(100);
        _box->addSubview(button);
    }
    // The new box has no frame yet; the layout pass leads to _viewDidLayout, which sets it.
    root->setNeedsLayout();
}

// Places the contents from top to bottom with y as the running height, then sizes the box to it.
// In an alert with a title 20 high, a message 16 high and two buttons, y goes 20, 44, 64, then 80
// after the padding and 124 after the buttons. In a view of 320 by 568 the box then sits at (25,
// 222).
void TKAlertController::_viewDidLayout()
{
    auto root = viewIfLoaded();
    if (!root || !_box) return;
    TKRect b = root->bounds();
    bool sheet = _style == TKAlertControllerStyleActionSheet;
    double width = sheet ? b.size.width - 2 * kSheetMargin : kAlertWidth;
    double y = 0;
    bool hasText = false;
    for (auto& sub : _box->subviews()) {
        if (sub->tag() == 1 || sub->tag() == 2) {
            // The top margin is added once, before whichever text comes first, so an alert without
            // texts has none.
            if (!hasText) y += 20;
            hasText = true;
            TKSize s = sub->sizeThatFits({width - 32, TKFloatMax});
            sub->setFrame({{16, y}, {width - 32, s.height}});
            y += s.height + 4;
        }
    }
    for (auto& field : _textFields) {
        y += 8;
        field->setFrame({{16, y}, {width - 32, 28}});
        y += 28;
    }
    if (hasText || !_textFields.empty()) y += 16;
    std::vector<std::shared_ptr<TKView>> buttons;
    for (auto& sub : _box->subviews())
        if (sub->tag() == 100) buttons.push_back(sub);
    // Only an alert with exactly two buttons sets them side by side, each 135 wide; otherwise they
    // are stacked at full width.
    if (!sheet && buttons.size() == 2) {
        for (size_t i = 0; i < 2; ++i)
            buttons[i]->setFrame({{width / 2 * static_cast<double>(i), y}, {width / 2, kButtonHeight}});
        y += kButtonHeight;
    } else {
        for (auto& button : buttons) {
            button->setFrame({{0, y}, {width, kButtonHeight}});
            y += kButtonHeight;
        }
    }
    if (sheet)
        _box->setFrame({{kSheetMargin, b.size.height - y - kSheetMargin}, {width, y}});
    else
        _box->setFrame({{(b.size.width - width) / 2, (b.size.height - y) / 2}, {width, y}});
}
