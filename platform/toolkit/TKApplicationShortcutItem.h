/*
 * Holds the data of one quick action as a value that can't change after construction: the
 * constructor moves its five arguments into private members, and there are no setters. A shared
 * item can therefore be handed to the application delegate's shortcut callback without one holder
 * altering what another sees.
 */
#pragma once

#include "BSValue.h"

#include <memory>
#include <string>

// A home-screen quick action.
class TKApplicationShortcutItem final {
public:
    TKApplicationShortcutItem(std::string type, std::string localizedTitle, std::string localizedSubtitle = "",
        std::string iconName = "", BSValue userInfo = BSValue())
        : _type(std::move(type))
        , _title(std::move(localizedTitle))
        , _subtitle(std::move(localizedSubtitle))
        , _iconName(std::move(iconName))
        , _userInfo(std::move(userInfo))
    {
    }

    // This and the getters below return references into the item, so they must not outlive it.
    [[nodiscard]] const std::string& type() const { return _type; }
    [[nodiscard]] const std::string& localizedTitle() const { return _title; }
    [[nodiscard]] const std::string& localizedSubtitle() const { return _subtitle; }
    [[nodiscard]] const std::string& iconName() const { return _iconName; }
    [[nodiscard]] const BSValue& userInfo() const { return _userInfo; }

private:
    std::string _type, _title, _subtitle, _iconName;
    BSValue _userInfo;
};

using TKApplicationShortcutItemRef = std::shared_ptr<TKApplicationShortcutItem>;
