/*
 * Keeps a playback position by calculation: an anchor time plus the monotonic time passed since,
 * multiplied by the rate. Loading an item fetches its playlist on a separate thread and brings the
 * duration back to the main queue, where the item becomes ready or failed. Changes to the item,
 * rate, position or observers go through _reschedule, which sets new timers for observers and for
 * the end; a generation number makes the older timers do nothing. The player's state has no lock
 * and the timers use it on the main queue, so calls to the player belong there too.
 */
#include "TKPlayer.h"

#include "BSClock.h"
#include "BSValue.h"
#include "DQThread.h"

#include <algorithm>
#include <cmath>

const BSNotificationName TKPlayerItemDidPlayToEndTimeNotification = "TKPlayerItemDidPlayToEndTimeNotification";
const BSNotificationName TKPlayerItemFailedToPlayToEndTimeNotification
    = "TKPlayerItemFailedToPlayToEndTimeNotification";

namespace {

// The playlist transfers under way. The process's end stops them (a transfer notices within
// about a second) and waits for them.
struct TKPlaylistLoads {
    // Declared before threads so that it is destroyed after them: running transfers hold its
    // address until they are joined.
    std::atomic<bool> ending{false};
    DQThreadOwner threads; // joined after the destructor's body, which has set `ending`
    ~TKPlaylistLoads() { ending = true; }
};

TKPlaylistLoads& playlistLoads()
{
    // Created on first use and destroyed at the end of the process, so the reference that
    // transfers capture outlives them.
    static TKPlaylistLoads loads;
    return loads;
}

} // namespace

// MARK: - Asset and item

TKMediaTime TKAsset::duration() const
{
    std::lock_guard lock(_mutex);
    return _duration;
}

void TKAsset::_setDuration(TKMediaTime duration)
{
    std::lock_guard lock(_mutex);
    _duration = duration;
}

std::shared_ptr<TKPlayerItem> TKPlayerItem::playerItemWithURL(const std::string& url)
{
    return std::make_shared<TKPlayerItem>(std::make_shared<TKAsset>(url));
}

TKMediaTime TKPlayerItem::duration() const
{
    // The asset's duration counts only once the item is ready; until then, and after a failure, it
    // is invalid.
    return _status == TKPlayerItemStatusReadyToPlay ? _asset->duration() : TKMediaTimeInvalid;
}

// Settles the item's state once its playlist has arrived or failed. Error and status are stored
// first, so that both the failure notification and the handler after it see the final state.
void TKPlayerItem::_loaded(std::shared_ptr<const BSError> error)
{
    _error = std::move(error);
    _status = _error ? TKPlayerItemStatusFailed : TKPlayerItemStatusReadyToPlay;
    if (_status == TKPlayerItemStatusFailed) {
        BSNotificationCenter::defaultCenter().post(TKPlayerItemFailedToPlayToEndTimeNotification, shared_from_this(),
            BSValue::dictionary({{"error", BSValue(_error->localizedDescription())}}));
    }
    if (_statusHandler) {
        // Calls a copy, so the handler may replace or clear _statusHandler while it runs.
        auto handler = _statusHandler;
        handler(*this);
    }
}

// MARK: - Player

std::shared_ptr<TKPlayer> TKPlayer::playerWithURL(const std::string& url)
{
    return playerWithPlayerItem(TKPlayerItem::playerItemWithURL(url));
}

std::shared_ptr<TKPlayer> TKPlayer::playerWithPlayerItem(std::shared_ptr<TKPlayerItem> item)
{
    auto player = std::shared_ptr<TKPlayer>(new TKPlayer());
    player->_item = std::move(item);
    // _attach takes a weak reference to the player, which exists only once a shared_ptr owns it,
    // so this cannot move into the constructor.
    player->_attach();
    return player;
}

TKPlayer::~TKPlayer() = default;

// Starts the new item at zero but keeps the rate, so a playing player goes on with it as soon as
// it is ready. _reschedule silences the timers of the previous item.
void TKPlayer::replaceCurrentItemWithPlayerItem(std::shared_ptr<TKPlayerItem> item)
{
    _item = std::move(item);
    _anchorTime = 0;
    _anchorClock = BSClock::monotonic();
    _attach();
    _reschedule();
}

// Starts loading an item that has not been loaded yet; one that is ready or failed is left as it
// is. Only weak references go along, so a transfer keeps neither player nor item alive.
void TKPlayer::_attach()
{
    auto item = _item;
    if (!item || item->status() != TKPlayerItemStatusUnknown) return;
    std::weak_ptr<TKPlayer> weak = weak_from_this();
    std::weak_ptr<TKPlayerItem> weakItem = item;
    std::string url = item->asset()->URL();
    // The transfer blocks, so it runs on a thread of its own (whose end also frees the TLS
    // library's per-thread state); the result comes back to the main queue.
    auto& loads = playlistLoads();
    loads.threads.start("tk.playlist", [weak, weakItem, url, &loads] {
        TKPlaylistInfo info = TKLoadPlaylist(url, &loads.ending);
        DQQueue::main()->async([weak, weakItem, info] {
            auto item = weakItem.lock();
            // An item attached twice before loading has two transfers; the first result counts and
            // the second is dropped here.
            if (!item || item->status() != TKPlayerItemStatusUnknown) return;
            // The duration goes in before _loaded, whose handler may already ask a ready item for
            // it.
            if (!info.error) item->asset()->_setDuration(info.duration);
            item->_loaded(info.error);
            // The item may have been replaced during the transfer. If it is still current, its
            // clock starts now, so the time spent loading does not count as played.
            if (auto player = weak.lock(); player && player->_item == item) {
                player->_anchorClock = BSClock::monotonic();
                player->_reschedule();
            }
        });
    });
}

double TKPlayer::_durationSeconds() const
{
    if (!_item) return 0;
    TKMediaTime d = _item->duration();
    return d.isValid() ? TKMediaTimeGetSeconds(d) : 0;
}

// The position now: anchored at 10, 4 seconds ago, at rate 1.5, it is 16. It stays between zero
// and the end, with no upper limit for an infinite duration. Until the item is ready the end is 0,
// and so is the result.
double TKPlayer::_seconds() const
{
    bool playing = _rate != 0 && _item && _item->status() == TKPlayerItemStatusReadyToPlay;
    double t = _anchorTime + (playing ? (BSClock::monotonic() - _anchorClock) * _rate : 0);
    double end = _durationSeconds();
    return std::clamp(t, 0.0, std::isinf(end) ? t : end);
}

TKMediaTime TKPlayer::currentTime() const { return TKMediaTimeMakeWithSeconds(_seconds(), 600); }

void TKPlayer::setRate(double rate)
{
    // The time so far has to be counted at the old rate and from the old clock, so the position is
    // taken before either changes.
    _anchorTime = _seconds();
    _anchorClock = BSClock::monotonic();
    // Negative rates become 0, which is a pause.
    _rate = std::max(0.0, rate);
    _reschedule();
}

void TKPlayer::seekToTime(const TKMediaTime& time)
{
    double end = _durationSeconds();
    double t = std::max(0.0, TKMediaTimeGetSeconds(time));
    // Only a known, finite length limits the target; otherwise it is just kept from going below
    // zero.
    if (!std::isnan(t)) _anchorTime = end > 0 && !std::isinf(end) ? std::min(t, end) : t;
    _anchorClock = BSClock::monotonic();
    _reschedule();
}

// Replaces all timers with new ones for the present position and rate. Old timers are not
// cancelled: they still fire, find another generation and return.
void TKPlayer::_reschedule()
{
    // Raised before the early return, so a pause or a missing item also silences the pending
    // timers.
    uint64_t generation = ++_generation;
    if (_rate == 0 || !_item || _item->status() != TKPlayerItemStatusReadyToPlay) return;
    double now = _seconds();
    double end = _durationSeconds();
    std::weak_ptr<TKPlayer> weak = weak_from_this();
    for (auto& [token, observer] : _observers) {
        auto queue = observer.queue ? observer.queue : DQQueue::main();
        if (observer.boundary) {
            for (double t : observer.times) {
                // Takes only times after the current position and not past the end, so a time just
                // reached does not fire twice.
                if (t <= now || (!std::isinf(end) && t > end)) continue;
                TKPlayerTimeObserverToken id = token;
                // Media time becomes waiting time through the rate: 6 seconds ahead at rate 2 is a
                // wait of 3. The observer is looked up again on firing, since it may have been
                // removed.
                DQQueue::main()->after((t - now) / _rate, [weak, generation, id, queue] {
                    auto self = weak.lock();
                    if (!self || self->_generation != generation) return;
                    auto it = self->_observers.find(id);
                    if (it == self->_observers.end()) return;
                    auto block = it->second.boundary;
                    queue->async(block);
                });
            }
        } else if (observer.periodic && observer.interval > 0) {
            // The next multiple of the interval, then again from there.
            double next = (std::floor(now / observer.interval) + 1) * observer.interval;
            TKPlayerTimeObserverToken id = token;
            // The pending block keeps the schedule; the schedule refers to itself weakly.
            auto schedule = std::make_shared<std::function<void(double)>>();
            std::weak_ptr<std::function<void(double)>> weakSchedule = schedule;
            *schedule = [weak, generation, id, queue, weakSchedule](double at) {
                auto self = weak.lock();
                auto schedule = weakSchedule.lock();
                if (!self || !schedule) return;
                // The delay comes from the actual position, so a late timer shortens the next wait
                // and delays do not add up. The rate is not zero here, because a pause raises the
                // generation and the chain stops before this call.
                double delay = std::max(0.0, (at - self->_seconds()) / self->_rate);
                DQQueue::main()->after(delay, [weak, generation, id, queue, schedule, at] {
                    auto self = weak.lock();
                    if (!self || self->_generation != generation) return;
                    auto it = self->_observers.find(id);
                    if (it == self->_observers.end()) return;
                    auto block = it->second.periodic;
                    TKMediaTime time = self->currentTime();
                    queue->async([block, time] { block(time); });
                    double end = self->_durationSeconds();
                    // Steps from the planned time, not the actual one: with an interval of 0.5 and
                    // a start at 1.2, the times are 1.5, 2.0, 2.5 and so on up to the end.
                    double following = at + it->second.interval;
                    if (std::isinf(end) || following <= end) (*schedule)(following);
                });
            };
            (*schedule)(next);
        }
    }
    // An endless stream gets no end timer. Starting at the very end gives a delay of 0 and reports
    // the end again.
    if (!std::isinf(end)) {
        DQQueue::main()->after(std::max(0.0, (end - now) / _rate), [weak, generation] {
            if (auto self = weak.lock()) self->_reachedEnd(generation);
        });
    }
}

// Stops exactly at the end, whatever the timer's delay, and raises the generation so that leftover
// observer timers do nothing. The notification comes last, so its receivers see a stopped player
// and may seek or restart it.
void TKPlayer::_reachedEnd(uint64_t generation)
{
    if (_generation != generation || !_item) return;
    _anchorTime = _durationSeconds();
    _anchorClock = BSClock::monotonic();
    _rate = 0;
    ++_generation;
    BSNotificationCenter::defaultCenter().post(TKPlayerItemDidPlayToEndTimeNotification, _item);
}

// Invalid and indefinite times are dropped, as they have no place on the timeline. The others are
// kept after firing, so they fire again if playback passes them after a seek back.
TKPlayerTimeObserverToken TKPlayer::addBoundaryTimeObserverForTimes(
    const std::vector<TKMediaTime>& times, std::shared_ptr<DQQueue> queue, std::function<void()> block)
{
    Observer o;
    for (auto& t : times) {
        if (t.isValid() && !t.isIndefinite()) o.times.push_back(TKMediaTimeGetSeconds(t));
    }
    o.queue = std::move(queue);
    o.boundary = std::move(block);
    TKPlayerTimeObserverToken token = _nextToken++;
    _observers[token] = std::move(o);
    _reschedule();
    return token;
}

TKPlayerTimeObserverToken TKPlayer::addPeriodicTimeObserverForInterval(
    const TKMediaTime& interval, std::shared_ptr<DQQueue> queue, std::function<void(TKMediaTime)> block)
{
    Observer o;
    // A negative interval becomes 0. Such an observer still gets a token, but _reschedule sets no
    // timer for it.
    o.interval = std::max(0.0, TKMediaTimeGetSeconds(interval));
    o.queue = std::move(queue);
    o.periodic = std::move(block);
    TKPlayerTimeObserverToken token = _nextToken++;
    _observers[token] = std::move(o);
    _reschedule();
    return token;
}

// Stops future calls; a block already handed to the observer's queue can still run afterwards.
void TKPlayer::removeTimeObserver(TKPlayerTimeObserverToken token)
{
    _observers.erase(token);
    _reschedule();
}
