/*
 * Shows a video poster with a play button and takes its height from the poster's proportions. The
 * constructor builds the poster once, for a width guessed from the screen; layoutSubviews and
 * sizeThatFits then work from the real width. Both use the same 20-point margins and must be
 * changed together. Taps are handed to a block set by the owner.
 */
#include "KZRireriZataCategoryVideoTableViewCell.h"

#include "KZPlayButton.h"
#include "KZPosterImageView.h"
#include "QSViewAdditions.h"
#include "TKImage.h"
#include "TKLayoutConstraint.h"
#include "TKScreen.h"

#include <algorithm>

KZRireriZataCategoryVideoTableViewCell::KZRireriZataCategoryVideoTableViewCell(
    TKImageRef videoImage, const std::string& reuseIdentifier)
    : TKTableViewCell(TKTableViewCellStyleDefault, reuseIdentifier)
    , _videoPosterImage(std::move(videoImage))
{
    _setupUI();
}

void KZRireriZataCategoryVideoTableViewCell::_setupUI()
{
    // The 40 is the two side margins, so a 375-point screen gives a first poster width of 335.
    // layoutSubviews replaces this once the cell has its real size.
    setupVideoPosterImageButtonWithContentWidth(TKScreen::mainScreen()->bounds().size.width - 40);
    setNeedsLayout();
    setSelectionStyle(TKTableViewCellSelectionStyleNone);
}

void KZRireriZataCategoryVideoTableViewCell::setupVideoPosterImageButtonWithContentWidth(double width)
{
    _videoPosterImageView = KZPosterImageView::create();
    auto poster = _videoPosterImageView;
    poster->setClipsToBounds(true);
    poster->layer().setCornerRadius(10);
    poster->layer().setMasksToBounds(true);
    poster->layer().setShouldRasterize(true);
    poster->setContentCompressionResistancePriority(751, TKLayoutConstraintAxisVertical);
    poster->setImage(_videoPosterImage);
    poster->setContentMode(TKViewContentModeScaleAspectFill);
    if (poster->effectiveUserInterfaceLayoutDirection() == TKUserInterfaceLayoutDirectionRightToLeft) {
        poster->setTransform(TKAffineTransformMakeScale(-1, 1));
    }
    // The closure holds a raw pointer to the cell, so the button must not send actions after the
    // cell is gone.
    poster->playButton()->addAction(
        [this](const std::shared_ptr<TKControl>& sender) { playButtonTapped(sender); }, TKControlEventTouchUpInside);
    contentView()->addSubview(poster);
    _posterHeight = qs_scaledImageViewHeightWithScaledWidth(*poster, width);
    poster->setFrame({{20, 20}, {width, _posterHeight}});
}

void KZRireriZataCategoryVideoTableViewCell::layoutSubviews()
{
    TKTableViewCell::layoutSubviews();
    // 20 points from the top and both sides, the poster's own proportions, 20 below it.
    const double width = std::max(0.0, contentView()->bounds().size.width - 40);
    _videoPosterImageView->setFrame(
        {{20, 20}, {width, qs_scaledImageViewHeightWithScaledWidth(*_videoPosterImageView, width)}});
}

TKSize KZRireriZataCategoryVideoTableViewCell::sizeThatFits(TKSize size) const
{
    // A proposed width of half TKFloatMax or more counts as unbounded, and the current width is
    // used instead. The clamp keeps narrow cells from going negative: a width of 30 gives 0, not
    // -10.
    const double width = std::max(0.0, (size.width < TKFloatMax / 2 ? size.width : bounds().size.width) - 40);
    return {size.width, 20 + qs_scaledImageViewHeightWithScaledWidth(*_videoPosterImageView, width) + 20};
}

void KZRireriZataCategoryVideoTableViewCell::playButtonTapped(const std::shared_ptr<TKControl>&)
{
    if (_playButtonTappedBlock) _playButtonTappedBlock();
}

void KZRireriZataCategoryVideoTableViewCell::setState(int64_t state)
{
    _state = state;
    _videoPosterImageView->setDisplayState(state);
}
