#pragma once

#include "BSNotificationCenter.h"

#include <memory>

class QSUILandscapeTransition;
class TKViewController;

// What a landscape transition asks the screen it belongs to, on the main queue.
class QSUILandscapeTransitionDelegate {
public:
    virtual ~QSUILandscapeTransitionDelegate() = default;
    [[nodiscard]] virtual bool shouldTransitionToLandscapeViewControllerWithTransition(
        QSUILandscapeTransition& transition)
        = 0;
    // A new landscape screen for each turn.
    [[nodiscard]] virtual std::shared_ptr<TKViewController> landscapeViewControllerForLandscapeTransition(
        QSUILandscapeTransition& transition)
        = 0;
};

// Presents a landscape screen over a portrait one when the device turns to landscape, and
// dismisses it when it turns back, through the toolkit's orientation changes. Nothing happens
// while the portrait screen is not in a window or already presents something.
class QSUILandscapeTransition final : public std::enable_shared_from_this<QSUILandscapeTransition> {
public:
    [[nodiscard]] static std::shared_ptr<QSUILandscapeTransition> create(
        const std::shared_ptr<TKViewController>& presentingViewController,
        const std::shared_ptr<QSUILandscapeTransitionDelegate>& delegate);
    ~QSUILandscapeTransition();
    QSUILandscapeTransition(const QSUILandscapeTransition&) = delete;
    QSUILandscapeTransition& operator=(const QSUILandscapeTransition&) = delete;

    [[nodiscard]] std::shared_ptr<QSUILandscapeTransitionDelegate> delegate() const { return _delegate.lock(); }
    [[nodiscard]] std::shared_ptr<TKViewController> landscapeViewController() const
    {
        return _landscapeViewController.lock();
    }
    [[nodiscard]] bool isPresentingLandscape() const { return !_landscapeViewController.expired(); }

    // Reacts to an orientation (QSUILandscapeTransition listens for the toolkit's changes).
    void _orientationDidChange(int64_t orientation);

private:
    QSUILandscapeTransition() = default;
    std::weak_ptr<TKViewController> _presenting;
    std::weak_ptr<QSUILandscapeTransitionDelegate> _delegate;
    std::weak_ptr<TKViewController> _landscapeViewController;
    BSNotificationObserverToken _token{};
};
