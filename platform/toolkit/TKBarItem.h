/*
 * Keeps the state common to items shown in bars and reports visible changes through a single
 * callback. The setters for title, image and enabled state store first and then call `_changed()`,
 * so the handler reads the new value; the tag and accessibility label change silently.
 */
#pragma once

#include "TKImage.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// What bar button items and tab bar items share.
class TKBarItem : public std::enable_shared_from_this<TKBarItem> {
public:
    virtual ~TKBarItem() = default;

    [[nodiscard]] const std::string& title() const { return _title; }
    virtual void setTitle(const std::string& title)
    {
        _title = title;
        _changed();
    }
    [[nodiscard]] const TKImageRef& image() const { return _image; }
    virtual void setImage(TKImageRef image)
    {
        _image = std::move(image);
        _changed();
    }
    [[nodiscard]] bool isEnabled() const { return _enabled; }
    void setEnabled(bool enabled)
    {
        _enabled = enabled;
        _changed();
    }
    [[nodiscard]] int64_t tag() const { return _tag; }
    void setTag(int64_t tag) { _tag = tag; }
    [[nodiscard]] const std::string& accessibilityLabel() const { return _accessibilityLabel; }
    void setAccessibilityLabel(std::string label) { _accessibilityLabel = std::move(label); }

    // Toolkit internal: the bar showing the item redraws when it changes.
    void _setChangeHandler(std::function<void()> handler) { _onChange = std::move(handler); }

protected:
    // Runs even when a setter stored an equal value. An item without a handler skips the call,
    // since calling an empty `std::function` would throw.
    void _changed()
    {
        if (_onChange) _onChange();
    }

private:
    std::string _title;
    TKImageRef _image;
    bool _enabled = true;
    int64_t _tag = 0;
    std::string _accessibilityLabel;
    std::function<void()> _onChange;
};
