#pragma once

#include "QSNavigationController.h"

#include <memory>

class KZTodayTabViewController;

// The Today tab's stack: the pushes and pops between the month calendar and the day pages
// cross-fade (the root animates them); every other one slides as usual.
class _KZTodayNavigationController final : public QSNavigationController {
public:
    _KZTodayNavigationController(
        const std::shared_ptr<TKViewController>& rootViewController, KZTodayTabViewController* root);

    void pushViewController(const std::shared_ptr<TKViewController>& controller, bool animated) override;
    std::shared_ptr<TKViewController> popViewControllerAnimated(bool animated) override;

private:
    KZTodayTabViewController* _root;
};
