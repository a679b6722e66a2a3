/*
 * Keeps a list of callbacks, each paired with a mask of events, beside the enabled, selected and
 * highlighted flags that a control is drawn from. Both ways of registering end in `addAction`,
 * since `addTarget` merely wraps a member function in a closure. The flag setters store the value
 * and ask for a redraw; they send no events themselves.
 */
#pragma once

#include "TKView.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// One bit per event, so a single registration can cover several: touch down with value changed is
// 1 | 4096 = 4097.
enum TKControlEvents : uint64_t {
    TKControlEventTouchDown = 1 << 0,
    TKControlEventTouchUpInside = 1 << 6,
    TKControlEventValueChanged = 1 << 12,
    TKControlEventPrimaryActionTriggered = 1 << 13,
    TKControlEventEditingDidBegin = 1 << 16,
    TKControlEventEditingChanged = 1 << 17,
    TKControlEventEditingDidEnd = 1 << 18,
    TKControlEventEditingDidEndOnExit = 1 << 19,
    TKControlEventAllEvents = 0xFFFFFFFF,
};

// Normal is the absence of bits, so test it with ==, not &. Highlighted and selected together give
// 1 | 4 = 5.
enum TKControlState : uint64_t {
    TKControlStateNormal = 0,
    TKControlStateHighlighted = 1 << 0,
    TKControlStateDisabled = 1 << 1,
    TKControlStateSelected = 1 << 2,
};

enum TKControlContentHorizontalAlignment : int64_t {
    TKControlContentHorizontalAlignmentCenter = 0,
    TKControlContentHorizontalAlignmentLeft = 1,
    TKControlContentHorizontalAlignmentRight = 2,
    TKControlContentHorizontalAlignmentFill = 3,
};

// A view that turns touches into actions for events (target-action).
class TKControl : public TKView {
public:
    using Action = std::function<void(const std::shared_ptr<TKControl>& sender)>;

    explicit TKControl(const TKRect& frame = TKRectZero);

    void addAction(Action action, uint64_t events);
    // `method` on `target` (held weakly) with the sender.
    template <class T, class Sender = TKControl>
    void addTarget(const std::shared_ptr<T>& target, void (T::*method)(const std::shared_ptr<Sender>&), uint64_t events)
    {
        std::weak_ptr<T> weak = target;
        addAction(
            [weak, method](const std::shared_ptr<TKControl>& sender) {
                // A target that has gone makes the call do nothing, though its entry stays in the
                // list. The cast to `Sender` is unchecked, so `Sender` must be a class the control
                // really has.
                if (auto strong = weak.lock()) (strong.get()->*method)(std::static_pointer_cast<Sender>(sender));
            },
            events);
    }
    // Drops every entry whatever its event mask, including those added through `addTarget`.
    void removeAllActions() { _actions.clear(); }
    void sendActionsForControlEvents(uint64_t events);
    [[nodiscard]] uint64_t allControlEvents() const;

    [[nodiscard]] bool isEnabled() const { return _enabled; }
    virtual void setEnabled(bool enabled)
    {
        _enabled = enabled;
        setNeedsDisplay();
    }
    [[nodiscard]] bool isSelected() const { return _selected; }
    virtual void setSelected(bool selected)
    {
        _selected = selected;
        setNeedsDisplay();
    }
    [[nodiscard]] bool isHighlighted() const { return _highlighted; }
    virtual void setHighlighted(bool highlighted)
    {
        _highlighted = highlighted;
        setNeedsDisplay();
    }
    [[nodiscard]] uint64_t state() const;
    [[nodiscard]] TKControlContentHorizontalAlignment contentHorizontalAlignment() const
    {
        return _horizontalAlignment;
    }
    void setContentHorizontalAlignment(TKControlContentHorizontalAlignment a)
    {
        // Alignment affects where content is placed, hence a layout pass rather than just a
        // redraw.
        _horizontalAlignment = a;
        setNeedsLayout();
    }

    // A tap: touch down, then touch up inside. Subclasses add value changes.
    bool _handleTap(TKPoint point) override;

private:
    // The control owns the closure, so an action that captures a strong reference to its own
    // control keeps that control alive until the actions are removed.
    struct Entry {
        Action action;
        uint64_t events;
    };
    std::vector<Entry> _actions;
    bool _enabled = true;
    bool _selected = false;
    bool _highlighted = false;
    TKControlContentHorizontalAlignment _horizontalAlignment = TKControlContentHorizontalAlignmentCenter;
};
