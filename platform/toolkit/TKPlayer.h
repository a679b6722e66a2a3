#pragma once

#include "BSError.h"
#include "BSNotificationCenter.h"
#include "DQQueue.h"
#include "TKMediaTime.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Posted on the main queue with the item as object when it has played to its end.
extern const BSNotificationName TKPlayerItemDidPlayToEndTimeNotification; // "TKPlayerItemDidPlayToEndTimeNotification"
// Posted with the item as object when its stream cannot be loaded; user info "error" holds
// the error's description.
extern const BSNotificationName TKPlayerItemFailedToPlayToEndTimeNotification;

// A media stream at a URL. For an HLS playlist ("#EXTM3U") the length is the sum of its
// segments' durations (of the first variant, for a master playlist); a playlist without an
// end marker is live (indefinite length). Loaded with libcurl over http or https.
class TKAsset final {
public:
    explicit TKAsset(std::string url)
        : _url(std::move(url))
    {
    }
    [[nodiscard]] const std::string& URL() const { return _url; }
    // Invalid until loaded.
    [[nodiscard]] TKMediaTime duration() const;

    // Toolkit internal.
    void _setDuration(TKMediaTime duration);

private:
    std::string _url;
    mutable std::mutex _mutex;
    TKMediaTime _duration = TKMediaTimeInvalid;
};

enum TKPlayerItemStatus : int64_t {
    TKPlayerItemStatusUnknown = 0,
    TKPlayerItemStatusReadyToPlay = 1,
    TKPlayerItemStatusFailed = 2,
};

class TKPlayerItem final : public std::enable_shared_from_this<TKPlayerItem> {
public:
    explicit TKPlayerItem(std::shared_ptr<TKAsset> asset)
        : _asset(std::move(asset))
    {
    }
    static std::shared_ptr<TKPlayerItem> playerItemWithURL(const std::string& url);

    [[nodiscard]] const std::shared_ptr<TKAsset>& asset() const { return _asset; }
    [[nodiscard]] TKPlayerItemStatus status() const { return _status; }
    // Why the item failed (status failed).
    [[nodiscard]] const std::shared_ptr<const BSError>& error() const { return _error; }
    // The asset's length once ready; invalid before.
    [[nodiscard]] TKMediaTime duration() const;
    // Called on the main queue when the status changes.
    void setStatusHandler(std::function<void(TKPlayerItem&)> handler) { _statusHandler = std::move(handler); }

    // Toolkit internal: the load finished (main queue).
    void _loaded(std::shared_ptr<const BSError> error);

private:
    std::shared_ptr<TKAsset> _asset;
    TKPlayerItemStatus _status = TKPlayerItemStatusUnknown;
    std::shared_ptr<const BSError> _error;
    std::function<void(TKPlayerItem&)> _statusHandler;
};

using TKPlayerTimeObserverToken = uint64_t;

// Plays an item on the clock (BSClock's monotonic time; no decoding): the current time runs
// from 0 to the item's duration at `rate`, boundary-time observers are called on their queue
// as the time passes them, and at the end the item's did-play-to-end notification is posted
// and the rate drops to 0. Main thread.
class TKPlayer final : public std::enable_shared_from_this<TKPlayer> {
public:
    // Starts loading the item's stream.
    static std::shared_ptr<TKPlayer> playerWithURL(const std::string& url);
    static std::shared_ptr<TKPlayer> playerWithPlayerItem(std::shared_ptr<TKPlayerItem> item);
    ~TKPlayer();

    [[nodiscard]] const std::shared_ptr<TKPlayerItem>& currentItem() const { return _item; }
    void replaceCurrentItemWithPlayerItem(std::shared_ptr<TKPlayerItem> item);
    [[nodiscard]] double rate() const { return _rate; }
    void setRate(double rate);
    // Playing waits for the item to become ready.
    void play() { setRate(1); }
    void pause() { setRate(0); }
    [[nodiscard]] TKMediaTime currentTime() const;
    void seekToTime(const TKMediaTime& time);

    // `block` runs on `queue` (main when null) each time playback passes one of `times`.
    TKPlayerTimeObserverToken addBoundaryTimeObserverForTimes(
        const std::vector<TKMediaTime>& times, std::shared_ptr<DQQueue> queue, std::function<void()> block);
    // `block(current time)` every `interval` while playing.
    TKPlayerTimeObserverToken addPeriodicTimeObserverForInterval(
        const TKMediaTime& interval, std::shared_ptr<DQQueue> queue, std::function<void(TKMediaTime)> block);
    void removeTimeObserver(TKPlayerTimeObserverToken token);

private:
    TKPlayer() = default;
    struct Observer {
        std::vector<double> times; // boundary times in seconds
        double interval = 0; // periodic
        std::shared_ptr<DQQueue> queue;
        std::function<void()> boundary;
        std::function<void(TKMediaTime)> periodic;
    };
    void _attach();
    void _reschedule();
    [[nodiscard]] double _seconds() const;
    [[nodiscard]] double _durationSeconds() const;
    void _reachedEnd(uint64_t generation);

    std::shared_ptr<TKPlayerItem> _item;
    double _rate = 0;
    double _anchorTime = 0; // media seconds at `_anchorClock`
    double _anchorClock = 0; // monotonic seconds
    uint64_t _generation = 0; // bumped whenever scheduled callbacks go stale
    TKPlayerTimeObserverToken _nextToken = 1;
    std::map<TKPlayerTimeObserverToken, Observer> _observers;
};

using TKPlayerRef = std::shared_ptr<TKPlayer>;

// Toolkit internal: loads an HLS playlist (following a master playlist to its first
// variant) and answers its length; an error for a failed transfer, an HTTP status of 400 or
// more, or a body that is not a playlist. Blocking; at most 1 MB per playlist. Setting
// `*cancelled` stops a transfer under way within about a second, with an error.
struct TKPlaylistInfo {
    TKMediaTime duration = TKMediaTimeInvalid;
    std::shared_ptr<const BSError> error;
};
TKPlaylistInfo TKLoadPlaylist(const std::string& url, const std::atomic<bool>* cancelled = nullptr);
// Parses playlist text; `variant` is set to the first variant's URI of a master playlist.
TKPlaylistInfo TKParsePlaylist(const std::string& text, std::string* variant);
