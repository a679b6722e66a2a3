/*
 * Stacks a picture and a name label for use above a table. The frames come from one width-based
 * calculation that returns a value and moves no view, so measuring and placing can share it and
 * agree on the height.
 */
#pragma once

#include "TKView.h"

#include <memory>
#include <string>

class TKLabel;

// The profile's table header: the person's picture above their name.
class KZProfileHeaderView : public TKView {
public:
    [[nodiscard]] static std::shared_ptr<KZProfileHeaderView> create(const TKRect& frame = TKRectZero);

    [[nodiscard]] const std::shared_ptr<TKView>& avatarView() const { return _avatarView; }
    void setAvatarView(const std::shared_ptr<TKView>& avatarView);
    [[nodiscard]] const std::shared_ptr<TKLabel>& nameLabel() const { return _nameLabel; }
    void setFirstName(const std::string& firstName, const std::string& lastName);
    // Hiding the name is separate from its text, so the name can be set while it is hidden.
    [[nodiscard]] bool isNameHidden() const;
    void setNameHidden(bool hidden);

    void layoutSubviews() override;
    [[nodiscard]] TKSize sizeThatFits(TKSize size) const override;

    explicit KZProfileHeaderView(const TKRect& frame);

private:
    struct Layout {
        TKRect avatarFrame = TKRectZero;
        TKRect nameFrame = TKRectZero;
    };
    // Const and free of side effects on the members themselves, so it can be called for a width
    // that the view does not have yet.
    [[nodiscard]] Layout _layoutForWidth(TKFloat width) const;

    std::shared_ptr<TKView> _avatarView;
    std::shared_ptr<TKLabel> _nameLabel;
};
