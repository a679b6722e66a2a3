/*
 * Fills in bar items and records which of them sit on each side of a navigation item. The
 * constructors store title and image through the base class, and _perform() runs a bar button's
 * action. The navigation item's setters replace state and then call _changed(), in that order, so
 * whatever reacts sees the new values.
 */
#include "TKBarButtonItem.h"
#include "TKNavigationItem.h"
#include "TKTabBarItem.h"

TKBarButtonItem::TKBarButtonItem(const std::string& title, TKBarButtonItemStyle style, Action action)
    : _style(style)
    , _action(std::move(action))
{
    TKBarItem::setTitle(title);
}

TKBarButtonItem::TKBarButtonItem(TKImageRef image, TKBarButtonItemStyle style, Action action)
    : _style(style)
    , _action(std::move(action))
{
    TKBarItem::setImage(std::move(image));
}

TKBarButtonItem::TKBarButtonItem(TKBarButtonSystemItem systemItem, Action action)
    : _systemItem(systemItem)
    , _action(std::move(action))
{
    static const char* const titles[] = {"Done", "Cancel", "Edit", "Save", "+", "", "", "", "", "Share"};
    // The enum value indexes the table directly, so the range test must match its ten entries and
    // their order; a value outside 0 to 9 sets no title.
    if (systemItem >= 0 && systemItem < 10) TKBarItem::setTitle(titles[systemItem]);
    if (systemItem == TKBarButtonSystemItemDone || systemItem == TKBarButtonSystemItemSave)
        _style = TKBarButtonItemStyleDone;
}

TKBarButtonItem::TKBarButtonItem(std::shared_ptr<TKView> customView)
    : _customView(std::move(customView))
{
}

void TKBarButtonItem::_perform()
{
    if (!isEnabled() || !_action) return;
    auto self = std::static_pointer_cast<TKBarButtonItem>(shared_from_this());
    // The handler may replace or release this item's action while it runs, so a local copy is
    // called, and self keeps the item alive until it returns.
    auto action = _action;
    action(self);
}

TKTabBarItem::TKTabBarItem(const std::string& title, TKImageRef image, TKImageRef selectedImage)
    : _selectedImage(std::move(selectedImage))
{
    TKBarItem::setTitle(title);
    TKBarItem::setImage(std::move(image));
}

TKTabBarItem::TKTabBarItem(const std::string& title, TKImageRef image, int64_t tag)
{
    TKBarItem::setTitle(title);
    TKBarItem::setImage(std::move(image));
    setTag(tag);
}

void TKNavigationItem::setLeftBarButtonItem(TKBarButtonItemRef item, bool)
{
    _left.clear();
    // A null item leaves the side empty instead of storing a null entry.
    if (item) _left.push_back(std::move(item));
    _changed();
}
void TKNavigationItem::setLeftBarButtonItems(std::vector<TKBarButtonItemRef> items, bool)
{
    _left = std::move(items);
    _changed();
}
void TKNavigationItem::setRightBarButtonItem(TKBarButtonItemRef item, bool)
{
    _right.clear();
    if (item) _right.push_back(std::move(item));
    _changed();
}
void TKNavigationItem::setRightBarButtonItems(std::vector<TKBarButtonItemRef> items, bool)
{
    _right = std::move(items);
    _changed();
}
void TKNavigationItem::setHidesBackButton(bool hides, bool)
{
    _hidesBackButton = hides;
    _changed();
}
