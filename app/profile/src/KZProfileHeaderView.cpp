/*
 * Stacks an optional avatar above a centred name and reports the height the pair needs. Placing
 * and measuring both go through _layoutForWidth, so the reported height matches what
 * layoutSubviews sets.
 */
#include "KZProfileHeaderView.h"

#include "QSPersonNameComponents.h"
#include "TKFont.h"
#include "TKLabel.h"

#include <algorithm>

namespace {

constexpr TKFloat KZAvatarSide = 86;
constexpr TKFloat KZHeaderBottomMargin = 24;

} // namespace

KZProfileHeaderView::KZProfileHeaderView(const TKRect& frame)
    : TKView(frame)
{
}

// Use this rather than the constructor, which leaves the name label unset although the other
// methods use it without a check.
std::shared_ptr<KZProfileHeaderView> KZProfileHeaderView::create(const TKRect& frame)
{
    auto header = std::make_shared<KZProfileHeaderView>(frame);
    header->_nameLabel = std::make_shared<TKLabel>();
    header->_nameLabel->setFont(TKFont::systemFontOfSize(28));
    header->_nameLabel->setTextAlignment(TKTextAlignmentCenter);
    header->_nameLabel->setAdjustsFontSizeToFitWidth(true);
    header->addSubview(header->_nameLabel);
    return header;
}

void KZProfileHeaderView::setAvatarView(const std::shared_ptr<TKView>& avatarView)
{
    // Setting the same view again must not take it out and put it back.
    if (avatarView == _avatarView) return;
    if (_avatarView) _avatarView->removeFromSuperview();
    _avatarView = avatarView;
    if (_avatarView) addSubview(_avatarView);
    setNeedsLayout();
}

void KZProfileHeaderView::setFirstName(const std::string& firstName, const std::string& lastName)
{
    _nameLabel->setText(QSLocalizedStringFromPersonNameComponents({firstName, lastName}));
    setNeedsLayout();
}

bool KZProfileHeaderView::isNameHidden() const { return _nameLabel->isHidden(); }

void KZProfileHeaderView::setNameHidden(bool hidden) { _nameLabel->setHidden(hidden); }

// For a width of 320 the avatar starts at (320 - 86) / 2 = 117 and the label is 300 wide. The
// label is lowered so that its first baseline sits 29 points under the avatar: with a baseline
// offset of 20, top is 86 + 9 = 95. An offset above 29 adds nothing, so the label never overlaps
// the avatar. Without an avatar the label starts at 10.
KZProfileHeaderView::Layout KZProfileHeaderView::_layoutForWidth(TKFloat width) const
{
    Layout layout;
    const TKSize fitted = _nameLabel->sizeThatFits({width - 20, 1e6});
    TKFloat top = 10;
    if (_avatarView) {
        layout.avatarFrame = {{(width - KZAvatarSide) * 0.5, 0}, {KZAvatarSide, KZAvatarSide}};
        top = KZAvatarSide + std::max<TKFloat>(0, 29 - _nameLabel->_firstBaselineOffsetFromTop());
    }
    layout.nameFrame = {{10, top}, {width - 20, fitted.height}};
    return layout;
}

void KZProfileHeaderView::layoutSubviews()
{
    TKView::layoutSubviews();
    const Layout layout = _layoutForWidth(bounds().size.width);
    if (_avatarView) _avatarView->setFrame(layout.avatarFrame);
    _nameLabel->setFrame(layout.nameFrame);
}

// A hidden name takes no room: the height is then 86 + 24 = 110 with an avatar and 24 without.
// Hiding the name does not resize the header, so its owner has to measure again.
TKSize KZProfileHeaderView::sizeThatFits(TKSize size) const
{
    const Layout layout = _layoutForWidth(size.width);
    const TKFloat height = isNameHidden()
        ? (_avatarView ? layout.avatarFrame.origin.y + layout.avatarFrame.size.height : 0) + KZHeaderBottomMargin
        : layout.nameFrame.origin.y + layout.nameFrame.size.height + KZHeaderBottomMargin;
    return {size.width, height};
}
