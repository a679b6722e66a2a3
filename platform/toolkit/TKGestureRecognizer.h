#pragma once

#include "TKGeometry.h"

#include <cstdint>
#include <functional>
#include <memory>

class TKView;

enum TKGestureRecognizerState : int64_t {
    TKGestureRecognizerStatePossible = 0,
    TKGestureRecognizerStateBegan = 1,
    TKGestureRecognizerStateChanged = 2,
    TKGestureRecognizerStateEnded = 3,
    TKGestureRecognizerStateCancelled = 4,
    TKGestureRecognizerStateFailed = 5,
};

enum TKSwipeGestureRecognizerDirection : uint64_t {
    TKSwipeGestureRecognizerDirectionRight = 1 << 0,
    TKSwipeGestureRecognizerDirectionLeft = 1 << 1,
    TKSwipeGestureRecognizerDirectionUp = 1 << 2,
    TKSwipeGestureRecognizerDirectionDown = 1 << 3,
};

// Recognises one kind of gesture on its view and calls its action. The driver delivers
// gestures whole (a tap, a long press, a drag of some distance, a swipe).
class TKGestureRecognizer {
public:
    enum Kind { KindTap, KindLongPress, KindPan, KindSwipe };
    using Action = std::function<void(TKGestureRecognizer&)>;

    TKGestureRecognizer(Kind kind, Action action)
        : _kind(kind)
        , _action(std::move(action))
    {
    }
    virtual ~TKGestureRecognizer() = default;

    [[nodiscard]] Kind kind() const { return _kind; }
    [[nodiscard]] std::shared_ptr<TKView> view() const { return _view.lock(); }
    [[nodiscard]] TKGestureRecognizerState state() const { return _state; }
    [[nodiscard]] bool isEnabled() const { return _enabled; }
    // Disabling a recognizer in the middle of its gesture cancels the gesture.
    void setEnabled(bool enabled);
    // Where the gesture is, in `view`'s coordinates (the recognizer's view when null).
    [[nodiscard]] TKPoint locationInView(const TKView* view) const;
    // Pan: the distance moved so far, in the recognizer's view.
    [[nodiscard]] TKPoint translationInView(const TKView*) const { return _translation; }
    [[nodiscard]] uint64_t direction() const { return _direction; }
    void setDirection(uint64_t direction) { _direction = direction; }
    [[nodiscard]] int64_t numberOfTapsRequired() const { return _taps; }
    void setNumberOfTapsRequired(int64_t taps) { _taps = taps; }
    [[nodiscard]] double minimumPressDuration() const { return _minimumPressDuration; }
    void setMinimumPressDuration(double seconds) { _minimumPressDuration = seconds; }

    // Toolkit internal: the driver's delivery.
    void _setView(const std::shared_ptr<TKView>& view) { _view = view; }
    void _fire(TKGestureRecognizerState state, TKPoint location, TKPoint translation = {});

private:
    Kind _kind;
    Action _action;
    std::weak_ptr<TKView> _view;
    TKGestureRecognizerState _state = TKGestureRecognizerStatePossible;
    bool _enabled = true;
    TKPoint _location{};
    TKPoint _translation{};
    uint64_t _direction = TKSwipeGestureRecognizerDirectionRight;
    int64_t _taps = 1;
    double _minimumPressDuration = 0.5;
};

inline std::shared_ptr<TKGestureRecognizer> TKTapGestureRecognizer(TKGestureRecognizer::Action action)
{
    return std::make_shared<TKGestureRecognizer>(TKGestureRecognizer::KindTap, std::move(action));
}
inline std::shared_ptr<TKGestureRecognizer> TKLongPressGestureRecognizer(TKGestureRecognizer::Action action)
{
    return std::make_shared<TKGestureRecognizer>(TKGestureRecognizer::KindLongPress, std::move(action));
}
inline std::shared_ptr<TKGestureRecognizer> TKPanGestureRecognizer(TKGestureRecognizer::Action action)
{
    return std::make_shared<TKGestureRecognizer>(TKGestureRecognizer::KindPan, std::move(action));
}
inline std::shared_ptr<TKGestureRecognizer> TKSwipeGestureRecognizer(
    TKGestureRecognizer::Action action, uint64_t direction)
{
    auto r = std::make_shared<TKGestureRecognizer>(TKGestureRecognizer::KindSwipe, std::move(action));
    r->setDirection(direction);
    return r;
}
