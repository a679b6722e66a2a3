/*
 * Holds what one tab shows, as data and not as a view; each setter stores its value and then calls
 * `_changed()`.
 */
#pragma once

#include "TKBarItem.h"

#include <memory>
#include <optional>
#include <string>

// The values have gaps (3, 4, 6 and 7 have no name), so do not loop over the range or renumber.
enum TKTabBarSystemItem : int64_t {
    TKTabBarSystemItemMore = 0,
    TKTabBarSystemItemFavorites = 1,
    TKTabBarSystemItemFeatured = 2,
    TKTabBarSystemItemHistory = 5,
    TKTabBarSystemItemSearch = 8,
};

// One tab: title, image (template, tinted), image when selected, badge.
class TKTabBarItem : public TKBarItem {
public:
    TKTabBarItem() = default;
    TKTabBarItem(const std::string& title, TKImageRef image, TKImageRef selectedImage);
    // The third argument picks the constructor: an integer is a tag, an image is the selected
    // image.
    TKTabBarItem(const std::string& title, TKImageRef image, int64_t tag);

    [[nodiscard]] const TKImageRef& selectedImage() const { return _selectedImage; }
    void setSelectedImage(TKImageRef image)
    {
        _selectedImage = std::move(image);
        _changed();
    }
    // nullopt is distinct from an empty string, which is still a value.
    [[nodiscard]] const std::optional<std::string>& badgeValue() const { return _badgeValue; }
    void setBadgeValue(std::optional<std::string> badge)
    {
        _badgeValue = std::move(badge);
        _changed();
    }

private:
    TKImageRef _selectedImage;
    std::optional<std::string> _badgeValue;
};

using TKTabBarItemRef = std::shared_ptr<TKTabBarItem>;
