#pragma once

#include "TKImageView.h"

#include <cstdint>
#include <memory>

class KZPlayButton;
class TKActivityIndicatorView;

// A video poster with its play button in the middle; while loading (display state 1) a spinner
// instead of the button, and touches are ignored. Callers attach their action to the button.
class KZPosterImageView final : public TKImageView {
public:
    // A view adds its subviews once it is owned: the poster is made through these.
    [[nodiscard]] static std::shared_ptr<KZPosterImageView> create();
    [[nodiscard]] static std::shared_ptr<KZPosterImageView> createWithFrame(const TKRect& frame);
    [[nodiscard]] static std::shared_ptr<KZPosterImageView> createWithImage(
        TKImageRef image, TKImageRef highlightedImage = nullptr);
    explicit KZPosterImageView(const TKRect& frame);

    [[nodiscard]] int64_t displayState() const { return _displayState; }
    void setDisplayState(int64_t displayState);
    [[nodiscard]] const std::shared_ptr<KZPlayButton>& playButton() const { return _playButton; }
    [[nodiscard]] const std::shared_ptr<TKActivityIndicatorView>& activityIndicator() const
    {
        return _activityIndicator;
    }

    void didMoveToWindow() override;
    void layoutSubviews() override;

private:
    void commonInit();
    void setupSubviews();
    void _updateViewsForDisplayState();

    int64_t _displayState = 0;
    std::shared_ptr<KZPlayButton> _playButton;
    std::shared_ptr<TKActivityIndicatorView> _activityIndicator;
};
