/*
 * Shows a rounded poster image with a play button or a spinner centred on it, depending on one
 * integer display state. The factory functions construct the object and then run commonInit, which
 * creates both child views and applies state 0. From then on setDisplayState and each window
 * change go through _updateViewsForDisplayState, the one place that turns the state into
 * visibility and touch handling.
 */
#include "KZPosterImageView.h"

#include "KZPlayButton.h"
#include "TKActivityIndicatorView.h"
#include "TKLayoutConstraint.h"
#include "TKScreen.h"

KZPosterImageView::KZPosterImageView(const TKRect& frame)
    : TKImageView(frame)
{
}

std::shared_ptr<KZPosterImageView> KZPosterImageView::create() { return createWithFrame(TKRectZero); }

std::shared_ptr<KZPosterImageView> KZPosterImageView::createWithFrame(const TKRect& frame)
{
    // Construction alone leaves the child views unset. Layout and state updates dereference them
    // unchecked, so commonInit has to run before the poster is handed out.
    auto poster = std::make_shared<KZPosterImageView>(frame);
    poster->commonInit();
    return poster;
}

std::shared_ptr<KZPosterImageView> KZPosterImageView::createWithImage(TKImageRef image, TKImageRef highlightedImage)
{
    auto poster = std::make_shared<KZPosterImageView>(TKRectZero);
    poster->setImage(std::move(image));
    poster->setHighlightedImage(std::move(highlightedImage));
    poster->commonInit();
    return poster;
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
        _playButton->setUserInteractionEnabled(true);
        addSubview(_playButton);
    }
    if (!_activityIndicator) {
        _activityIndicator = std::make_shared<TKActivityIndicatorView>(TKActivityIndicatorViewStyleWhiteLarge);
        _activityIndicator->setHidesWhenStopped(true);
        addSubview(_activityIndicator);
    }
}

void KZPosterImageView::layoutSubviews()
{
    TKImageView::layoutSubviews();
    // Both centred on the poster.
    const TKRect b = bounds();
    const TKPoint centre{b.size.width / 2, b.size.height / 2};
    const TKSize button = _playButton->intrinsicSize();
    // On a 320 by 180 poster, a 44 by 44 button gets its origin at 138, 68.
    _playButton->setFrame({{centre.x - button.width / 2, centre.y - button.height / 2}, button});
    const TKSize spinner = _activityIndicator->sizeThatFits(b.size);
    _activityIndicator->setFrame({{centre.x - spinner.width / 2, centre.y - spinner.height / 2}, spinner});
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
    // Only 1 means loading; any other value shows the play button and stops the spinner, which
    // then hides itself.
    const bool loading = _displayState == 1;
    _playButton->setHidden(loading);
    if (loading) {
        _activityIndicator->startAnimating();
    } else {
        _activityIndicator->stopAnimating();
    }
    // The whole poster stops taking touches while loading, not just the hidden button.
    setUserInteractionEnabled(!loading);
}
