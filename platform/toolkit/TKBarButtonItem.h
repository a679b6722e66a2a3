/*
 * Describes a bar button by its content, style and action, on top of the title, image and enabled
 * state it inherits. Setting the style, custom view or tint calls the inherited `_changed()`,
 * which lets the bar showing the item react. The action is one slot shared by the constructors,
 * `setAction` and `setTarget`, so the last one set wins.
 */
#pragma once

#include "TKBarItem.h"
#include "TKColor.h"

#include <functional>
#include <memory>

class TKView;

enum TKBarButtonItemStyle : int64_t {
    TKBarButtonItemStylePlain = 0,
    TKBarButtonItemStyleBordered = 1,
    TKBarButtonItemStyleDone = 2,
};

// The numbering has a gap: 7 and 8 name no item, so the values can't serve as indexes into a dense
// table.
enum TKBarButtonSystemItem : int64_t {
    TKBarButtonSystemItemDone = 0,
    TKBarButtonSystemItemCancel = 1,
    TKBarButtonSystemItemEdit = 2,
    TKBarButtonSystemItemSave = 3,
    TKBarButtonSystemItemAdd = 4,
    TKBarButtonSystemItemFlexibleSpace = 5,
    TKBarButtonSystemItemFixedSpace = 6,
    TKBarButtonSystemItemAction = 9,
};

// A button in a navigation bar or toolbar: a title, an image or a custom view, and an action
// that gets the item.
class TKBarButtonItem : public TKBarItem {
public:
    using Action = std::function<void(const std::shared_ptr<TKBarButtonItem>&)>;

    TKBarButtonItem() = default;
    TKBarButtonItem(const std::string& title, TKBarButtonItemStyle style, Action action);
    TKBarButtonItem(TKImageRef image, TKBarButtonItemStyle style, Action action);
    TKBarButtonItem(TKBarButtonSystemItem systemItem, Action action);
    explicit TKBarButtonItem(std::shared_ptr<TKView> customView);

    // The target-action form: `method` is called on `target` (held weakly) with the item.
    template <class T>
    void setTarget(const std::shared_ptr<T>& target, void (T::*method)(const std::shared_ptr<TKBarButtonItem>&))
    {
        std::weak_ptr<T> weak = target;
        // Capturing the weak pointer keeps the item from owning its target, which may itself own
        // the item. Once the target is gone the call does nothing, yet `hasAction()` stays true
        // because the lambda is still stored.
        _action = [weak, method](const std::shared_ptr<TKBarButtonItem>& item) {
            if (auto strong = weak.lock()) (strong.get()->*method)(item);
        };
    }
    void setAction(Action action) { _action = std::move(action); }
    [[nodiscard]] bool hasAction() const { return static_cast<bool>(_action); }

    [[nodiscard]] TKBarButtonItemStyle style() const { return _style; }
    void setStyle(TKBarButtonItemStyle style)
    {
        _style = style;
        _changed();
    }
    [[nodiscard]] const std::shared_ptr<TKView>& customView() const { return _customView; }
    void setCustomView(std::shared_ptr<TKView> view)
    {
        _customView = std::move(view);
        _changed();
    }
    [[nodiscard]] const TKColorRef& tintColor() const { return _tintColor; }
    void setTintColor(TKColorRef color)
    {
        _tintColor = std::move(color);
        _changed();
    }
    [[nodiscard]] double width() const { return _width; }
    void setWidth(double width) { _width = width; }
    [[nodiscard]] bool _isSystemItem() const { return _systemItem >= 0; }
    // Meaningful only when `_isSystemItem()` is true; otherwise this casts the -1 marker, which is
    // no enumerator.
    [[nodiscard]] TKBarButtonSystemItem _system() const { return static_cast<TKBarButtonSystemItem>(_systemItem); }

    // What a tap on the item does.
    void _perform();

private:
    TKBarButtonItemStyle _style = TKBarButtonItemStylePlain;
    // -1 marks an item not made from a system item; 0 can't, since it is
    // `TKBarButtonSystemItemDone`.
    int64_t _systemItem = -1;
    std::shared_ptr<TKView> _customView;
    TKColorRef _tintColor;
    double _width = 0;
    Action _action;
};

using TKBarButtonItemRef = std::shared_ptr<TKBarButtonItem>;
