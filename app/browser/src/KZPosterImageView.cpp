#include "KZPosterImageView.h"

#include "KZPlayButton.h"
#include "TKActivityIndicatorView.h"
#include "TKLayoutConstraint.h"
#include "TKScreen.h"

KZPosterImageView::KZPosterImageView()
    : TKImageView(TKRectZero)
{
    commonInit();
}

KZPosterImageView::KZPosterImageView(const TKRect& frame)
    : TKImageView(frame)
{
    commonInit();
}

KZPosterImageView::KZPosterImageView(TKImageRef image, TKImageRef highlightedImage)
    : TKImageView(std::move(image))
{
    setHighlightedImage(std::move(highlightedImage));
    commonInit();
}

void KZPosterImageView::commonInit()
{
    setClipsToBounds(true);
    layer().setCornerRadius(10);
    layer().setMasksToBounds(true);
    layer().setShouldRasterize(true);
    _displayState = 0;
    setupSubviews();
    _updateViewsForDisplayState();
}

void KZPosterImageView::setupSubviews()
{
    if (!_playButton) {
        _playButton = std::make_shared<KZPlayButton>();
        _playButton->setTranslatesAutoresizingMaskIntoConstraints(false);
        _playButton->setUserInteractionEnabled(true);
        addSubview(_playButton);
        _playButton->centerXAnchor().constraintEqualToAnchor(centerXAnchor())->setActive(true);
        _playButton->centerYAnchor().constraintEqualToAnchor(centerYAnchor())->setActive(true);
    }
    if (!_activityIndicator) {
        _activityIndicator = std::make_shared<TKActivityIndicatorView>(TKActivityIndicatorViewStyleWhiteLarge);
        _activityIndicator->setTranslatesAutoresizingMaskIntoConstraints(false);
        _activityIndicator->setHidesWhenStopped(true);
        addSubview(_activityIndicator);
        _activityIndicator->centerXAnchor().constraintEqualToAnchor(centerXAnchor())->setActive(true);
        _activityIndicator->centerYAnchor().constraintEqualToAnchor(centerYAnchor())->setActive(true);
    }
}

void KZPosterImageView::setDisplayState(int64_t displayState)
{
    _displayState = displayState;
    _updateViewsForDisplayState();
}

void KZPosterImageView::didMoveToWindow()
{
    TKImageView::didMoveToWindow();
    _updateViewsForDisplayState();
}

void KZPosterImageView::_updateViewsForDisplayState()
{
    const bool loading = _displayState == 1;
    _playButton->setHidden(loading);
    if (loading) {
        _activityIndicator->startAnimating();
    } else {
        _activityIndicator->stopAnimating();
    }
    setUserInteractionEnabled(!loading);
}
