/*
 * Holds the content of a navigation bar as plain values and reports edits through one callback.
 * Each setter with its body here stores the new value and then calls `_changed`, which runs the
 * handler synchronously if one is installed. The handler gets no arguments, so whoever installs it
 * has to read the getters again to learn what is different.
 */
#pragma once

#include "TKBarButtonItem.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// A forward declaration is enough because only a `shared_ptr` is held; callers that use the view
// itself need its full header.
class TKView;

// What a navigation bar shows for one controller: title or title view, bar button items on
// either side, the back button.
class TKNavigationItem final {
public:
    explicit TKNavigationItem(std::string title = "")
        : _title(std::move(title))
    {
    }

    [[nodiscard]] const std::string& title() const { return _title; }
    void setTitle(const std::string& title)
    {
        // Stored before `_changed` runs, so a handler that reads `title()` sees the new text.
        // Equal values are not filtered out: setting the same title twice notifies twice.
        _title = title;
        _changed();
    }
    [[nodiscard]] const std::shared_ptr<TKView>& titleView() const { return _titleView; }
    void setTitleView(std::shared_ptr<TKView> view)
    {
        _titleView = std::move(view);
        _changed();
    }
    [[nodiscard]] const std::string& prompt() const { return _prompt; }
    void setPrompt(std::string prompt)
    {
        _prompt = std::move(prompt);
        _changed();
    }

    // Returned by value, since the empty case has no element to refer to. With items {a, b} this
    // gives a; b is reached only through `leftBarButtonItems`.
    [[nodiscard]] TKBarButtonItemRef leftBarButtonItem() const { return _left.empty() ? nullptr : _left.front(); }
    void setLeftBarButtonItem(TKBarButtonItemRef item, bool animated = false);
    [[nodiscard]] const std::vector<TKBarButtonItemRef>& leftBarButtonItems() const { return _left; }
    void setLeftBarButtonItems(std::vector<TKBarButtonItemRef> items, bool animated = false);
    [[nodiscard]] TKBarButtonItemRef rightBarButtonItem() const { return _right.empty() ? nullptr : _right.front(); }
    void setRightBarButtonItem(TKBarButtonItemRef item, bool animated = false);
    [[nodiscard]] const std::vector<TKBarButtonItemRef>& rightBarButtonItems() const { return _right; }
    void setRightBarButtonItems(std::vector<TKBarButtonItemRef> items, bool animated = false);
    // Shown for this item's controller on the next screen's back button.
    [[nodiscard]] const TKBarButtonItemRef& backBarButtonItem() const { return _back; }
    void setBackBarButtonItem(TKBarButtonItemRef item)
    {
        _back = std::move(item);
        _changed();
    }
    [[nodiscard]] bool hidesBackButton() const { return _hidesBackButton; }
    void setHidesBackButton(bool hides, bool animated = false);
    [[nodiscard]] bool leftItemsSupplementBackButton() const { return _supplement; }
    void setLeftItemsSupplementBackButton(bool supplement)
    {
        _supplement = supplement;
        _changed();
    }

    // Toolkit internal.
    void _setChangeHandler(std::function<void()> handler) { _onChange = std::move(handler); }

private:
    void _changed()
    {
        // Empty until `_setChangeHandler` is called; edits made before that are kept but announced
        // to nobody.
        if (_onChange) _onChange();
    }

    std::string _title;
    std::shared_ptr<TKView> _titleView;
    std::string _prompt;
    std::vector<TKBarButtonItemRef> _left, _right;
    TKBarButtonItemRef _back;
    bool _hidesBackButton = false;
    bool _supplement = false;
    // A single slot: installing another handler replaces the previous one.
    std::function<void()> _onChange;
};

using TKNavigationItemRef = std::shared_ptr<TKNavigationItem>;
