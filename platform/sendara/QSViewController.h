#pragma once

#include "TKViewController.h"

// Base of the framework's and the application's screens: portrait only, the system background.
class QSViewController : public TKViewController {
public:
    QSViewController();
    void loadView() override;
    [[nodiscard]] uint64_t supportedInterfaceOrientations() const override;
};
