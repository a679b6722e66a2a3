#include "KZRireriZataCategoryVideoTableViewCell.h"

#include "KZPlayButton.h"
#include "KZPosterImageView.h"
#include "QSViewAdditions.h"
#include "TKImage.h"
#include "TKLayoutConstraint.h"
#include "TKScreen.h"

KZRireriZataCategoryVideoTableViewCell::KZRireriZataCategoryVideoTableViewCell(TKImageRef videoImage, const std::string& reuseIdentifier)
    : TKTableViewCell(TKTableViewCellStyleDefault, reuseIdentifier)
    , _videoPosterImage(std::move(videoImage))
{
    _setupUI();
}

void KZRireriZataCategoryVideoTableViewCell::_setupUI()
{
    setupVideoPosterImageButtonWithContentWidth(TKScreen::mainScreen()->bounds().size.width - 40);
    contentView()->bottomAnchor().constraintEqualToAnchor(_videoPosterImageView->bottomAnchor(), 20)->setActive(true);
    setNeedsLayout();
    setSelectionStyle(TKTableViewCellSelectionStyleNone);
}

void KZRireriZataCategoryVideoTableViewCell::setupVideoPosterImageButtonWithContentWidth(double width)
{
    _videoPosterImageView = KZPosterImageView::create();
    auto poster = _videoPosterImageView;
    poster->setTranslatesAutoresizingMaskIntoConstraints(false);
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
    poster->playButton()->addAction(
        [this](const std::shared_ptr<TKControl>& sender) { playButtonTapped(sender); }, TKControlEventTouchUpInside);
    auto content = contentView();
    content->addSubview(poster);
    poster->heightAnchor().constraintEqualToConstant(qs_scaledImageViewHeightWithScaledWidth(*poster, width))->setActive(true);
    poster->topAnchor().constraintEqualToAnchor(content->topAnchor(), 20)->setActive(true);
    poster->leadingAnchor().constraintEqualToAnchor(content->leadingAnchor(), 20)->setActive(true);
    poster->trailingAnchor().constraintEqualToAnchor(content->trailingAnchor(), -20)->setActive(true);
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
