/*
 * Opens the first run with a poster for a video and a button that leads on. The base screen gets
 * its image, texts, additional views and button titles from the overrides, and reports a button
 * tap by index; playing the video is a separate path through the poster and the player member.
 */
#pragma once

#include "KZUserActivityResponder.h"
#include "QSTitledPallowViewController.h"

#include <memory>

class KZControllerManager;
class KZPosterImageView;
class TKPlayer;

// The welcome screen: the introduction video's poster and "Next".
class KZPallowFlowOnboardingViewController : public QSTitledPallowViewController, public KZUserActivityResponder {
public:
    explicit KZPallowFlowOnboardingViewController(std::shared_ptr<KZControllerManager> controllerManager);

    [[nodiscard]] std::shared_ptr<TKImage> titleImage() const override;
    [[nodiscard]] std::string titleText() const override;
    [[nodiscard]] std::string bodyText() const override;
    // Not const, unlike the text overrides around it, so it may create the poster view and store
    // it in the member.
    [[nodiscard]] std::vector<std::shared_ptr<TKView>> furtherViews() override;
    [[nodiscard]] std::vector<std::string> bottomAnchoredButtons() const override;
    void buttonAtIndexTapped(int64_t index) override;
    [[nodiscard]] TKStatusBarStyle preferredStatusBarStyle() const override { return TKStatusBarStyleDefault; }

    void nextButtonTapped();
    void playButtonTapped();
    [[nodiscard]] const std::shared_ptr<KZPosterImageView>& videoPosterImageView() const
    {
        return _videoPosterImageView;
    }
    [[nodiscard]] const std::shared_ptr<TKPlayer>& player() const { return _player; }

    void applyChangeActivity(const BSValue&) override { }
    KZUserActivityResponderRef applyTransitionActivity(const BSValue&) override { return nullptr; }

private:
    std::shared_ptr<KZControllerManager> _controllerManager;
    std::shared_ptr<KZPosterImageView> _videoPosterImageView;
    // Kept as a member so that the player lives on after the method that creates it returns.
    std::shared_ptr<TKPlayer> _player;
};
