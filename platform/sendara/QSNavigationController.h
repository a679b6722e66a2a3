#pragma once

#include "TKBarButtonItem.h"
#include "TKNavigationController.h"

#include <memory>

// Told when the user taps the profile button of a navigation bar.
class QSProfileIconObserver {
public:
    virtual ~QSProfileIconObserver() = default;
    virtual void didTapProfileIcon() = 0;
};

// The profile button ("profile" image of the framework) that screens put at the right of their
// navigation bar; a tap tells its observer (held weakly).
class QSProfileBarButtonItem final : public TKBarButtonItem {
public:
    QSProfileBarButtonItem();
    [[nodiscard]] static std::shared_ptr<QSProfileBarButtonItem> create();

    [[nodiscard]] std::shared_ptr<QSProfileIconObserver> profileIconObserver() const { return _observer.lock(); }
    void setProfileIconObserver(const std::shared_ptr<QSProfileIconObserver>& observer) { _observer = observer; }
    // What a tap does.
    void _profileIconTapped() const;

private:
    std::weak_ptr<QSProfileIconObserver> _observer;
};

// A navigation controller in the framework's style that keeps one profile button shared by the
// screens of its stack.
class QSNavigationController : public TKNavigationController {
public:
    QSNavigationController();
    explicit QSNavigationController(const std::shared_ptr<TKViewController>& rootViewController);

    // Made on first use; the same item afterwards.
    [[nodiscard]] std::shared_ptr<QSProfileBarButtonItem> commonProfileBarButtonItem();

private:
    std::shared_ptr<QSProfileBarButtonItem> _commonProfileBarButtonItem;
};
