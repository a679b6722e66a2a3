#pragma once

#include "TKTabBarController.h"

// The application's tab bar in the framework's style (the health key colour as tint).
class QSTabBarController : public TKTabBarController {
public:
    QSTabBarController();
    void viewDidLoad() override;
    [[nodiscard]] uint64_t supportedInterfaceOrientations() const override;
};
