#pragma once

#include "TKPlayer.h"
#include "TKViewController.h"

#include <memory>

class TKLabel;
class TKPlayerViewController;

// The player screen's controls: what its play button and auto-play do.
class TKPlaybackControlsController final {
public:
    explicit TKPlaybackControlsController(TKPlayerViewController& owner)
        : _owner(owner)
    {
    }
    // Starts playing as soon as the item can (the sender is unused).
    void autoplay(const std::shared_ptr<void>& sender = nullptr);
    void togglePlayback(const std::shared_ptr<void>& sender = nullptr);

private:
    TKPlayerViewController& _owner;
};

// A full-screen player for a TKPlayer: black, the item's time and length at the bottom, a
// tap toggles playback. It shows a failed item's error instead.
class TKPlayerViewController : public TKViewController {
public:
    TKPlayerViewController();
    ~TKPlayerViewController() override;

    [[nodiscard]] const std::shared_ptr<TKPlayer>& player() const { return _player; }
    void setPlayer(std::shared_ptr<TKPlayer> player);
    [[nodiscard]] bool showsPlaybackControls() const { return _showsControls; }
    void setShowsPlaybackControls(bool shows);
    [[nodiscard]] TKPlaybackControlsController& playbackControlsController() { return _controls; }

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    // What the time label shows now ("0:12 / 1:30"; the error text of a failed item).
    [[nodiscard]] std::string _statusText() const;

private:
    void _refresh();
    void _observe();

    std::shared_ptr<TKPlayer> _player;
    std::shared_ptr<TKLabel> _timeLabel;
    TKPlaybackControlsController _controls{*this};
    TKPlayerTimeObserverToken _periodic = 0;
    bool _showsControls = true;
};
