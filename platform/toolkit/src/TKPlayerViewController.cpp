/*
 * Shows a player's position and duration as one line of text over a black view, and plays or
 * pauses on a tap. The player's periodic observer, its item's status handler, a tap and the view's
 * appearance lead to _refresh(), which rebuilds the text from the player's present state, so no
 * playback state is copied here. Observing needs a loaded view: loadView() starts it for a player
 * set earlier, setPlayer() for one set later.
 */
#include "TKPlayerViewController.h"

#include "TKGestureRecognizer.h"
#include "TKLabel.h"
#include "TKScreen.h"

#include <cmath>

namespace {
// Seconds are rounded down and hours appear when there are some: 75.9 gives "1:15" and 3725 gives
// "1:02:05".
std::string clockText(double seconds)
{
    // Tested before the cast below, because turning an infinity or NaN into an integer is
    // undefined.
    if (!std::isfinite(seconds)) return "Live";
    auto total = static_cast<int64_t>(std::floor(std::max(0.0, seconds)));
    int64_t s = total % 60, m = (total / 60) % 60, h = total / 3600;
    std::string out = h > 0 ? std::to_string(h) + ":" + (m < 10 ? "0" : "") + std::to_string(m) : std::to_string(m);
    return out + ":" + (s < 10 ? "0" : "") + std::to_string(s);
}
} // namespace

void TKPlaybackControlsController::autoplay(const std::shared_ptr<void>&)
{
    if (auto& player = _owner.player()) player->play();
}

void TKPlaybackControlsController::togglePlayback(const std::shared_ptr<void>&)
{
    auto& player = _owner.player();
    if (!player) return;
    // Rate 0 counts as paused; at other rates, slow ones included, the tap pauses.
    if (player->rate() == 0)
        player->play();
    else
        player->pause();
}

TKPlayerViewController::TKPlayerViewController() = default;

TKPlayerViewController::~TKPlayerViewController()
{
    if (_player && _periodic) _player->removeTimeObserver(_periodic);
}

void TKPlayerViewController::setPlayer(std::shared_ptr<TKPlayer> player)
{
    // The observer's number belongs to the old player, so it is removed before _player changes.
    // Zeroing it lets _observe() register on the new player.
    if (_player && _periodic) _player->removeTimeObserver(_periodic);
    _periodic = 0;
    _player = std::move(player);
    if (isViewLoaded()) {
        _observe();
        _refresh();
    }
}

void TKPlayerViewController::setShowsPlaybackControls(bool shows)
{
    // Kept even before the label exists; loadView() applies it when it builds the label.
    _showsControls = shows;
    if (_timeLabel) _timeLabel->setHidden(!shows);
}

void TKPlayerViewController::loadView()
{
    auto v = std::make_shared<TKView>(TKScreen::mainScreen()->bounds());
    v->setAutoresizingMask(TKViewAutoresizingFlexibleWidth | TKViewAutoresizingFlexibleHeight);
    v->setBackgroundColor(TKColor::blackColor());
    setView(v);
    TKRect b = v->bounds();
    _timeLabel = TKView::make<TKLabel>(TKRectMake(16, b.size.height - 60, b.size.width - 32, 24));
    _timeLabel->setAutoresizingMask(TKViewAutoresizingFlexibleWidth | TKViewAutoresizingFlexibleTopMargin);
    _timeLabel->setTextColor(TKColor::whiteColor());
    _timeLabel->setTextAlignment(TKTextAlignmentCenter);
    _timeLabel->setHidden(!_showsControls);
    v->addSubview(_timeLabel);
    // Weak, so the view's recognizer does not keep alive the controller that holds the view.
    // shared_from_this() needs the controller to be owned by a shared_ptr.
    std::weak_ptr<TKPlayerViewController> weak = std::static_pointer_cast<TKPlayerViewController>(shared_from_this());
    v->addGestureRecognizer(TKTapGestureRecognizer([weak](TKGestureRecognizer&) {
        if (auto self = weak.lock()) {
            self->_controls.togglePlayback();
            self->_refresh();
        }
    }));
    _observe();
    _refresh();
}

void TKPlayerViewController::_observe()
{
    // A nonzero _periodic means the observer is in place, so a repeated call adds no second one.
    if (!_player || _periodic) return;
    std::weak_ptr<TKPlayerViewController> weak = std::static_pointer_cast<TKPlayerViewController>(shared_from_this());
    _periodic
        = _player->addPeriodicTimeObserverForInterval(TKMediaTimeMake(1, 1), DQQueue::main(), [weak](TKMediaTime) {
              if (auto self = weak.lock()) self->_refresh();
          });
    if (auto item = _player->currentItem()) {
        item->setStatusHandler([weak](TKPlayerItem&) {
            if (auto self = weak.lock()) self->_refresh();
        });
    }
}

void TKPlayerViewController::viewWillAppear(bool animated)
{
    TKViewController::viewWillAppear(animated);
    _refresh();
}

void TKPlayerViewController::viewDidDisappear(bool animated)
{
    TKViewController::viewDidDisappear(animated);
    // Appearing again refreshes the text but does not resume playback.
    if (_player) _player->pause();
}

std::string TKPlayerViewController::_statusText() const
{
    // The order matters: times are read once the item has neither failed nor is still unknown.
    // Position 5.4 and duration 75 then give "0:05 / 1:15".
    if (!_player || !_player->currentItem()) return "";
    auto& item = _player->currentItem();
    if (item->status() == TKPlayerItemStatusFailed)
        return item->error() ? item->error()->localizedDescription() : "Cannot play";
    if (item->status() == TKPlayerItemStatusUnknown) return "Loading";
    return clockText(TKMediaTimeGetSeconds(_player->currentTime())) + " / "
        + clockText(TKMediaTimeGetSeconds(item->duration()));
}

void TKPlayerViewController::_refresh()
{
    if (_timeLabel) _timeLabel->setText(_statusText());
}
