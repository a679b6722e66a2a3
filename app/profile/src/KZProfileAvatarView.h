#pragma once

#include "PCContactStore.h"
#include "TKView.h"

#include <memory>
#include <optional>

class TKImage;

// The person's picture in a circle, or their initials on grey when the card has no picture
// (the avatar of the contacts store's own card).
class KZProfileAvatarView final : public TKView {
public:
    KZProfileAvatarView();
    void setContact(const std::optional<PCContact>& contact);
    [[nodiscard]] const std::shared_ptr<TKImage>& image() const { return _image; }
    [[nodiscard]] const std::string& initials() const { return _initials; }
    void drawRect(const TKRect& rect) override;
    // The keys the avatar needs of a card.
    [[nodiscard]] static std::vector<std::string> descriptorForRequiredKeys();

protected:
    [[nodiscard]] bool _drawsContent() const override { return true; }

private:
    std::shared_ptr<TKImage> _image;
    std::string _initials;
};
