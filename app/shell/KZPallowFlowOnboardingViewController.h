#pragma once

#include "QSViewController.h"

#include <memory>

class KZControllerManager;
class TKButton;

// The first screen of the first-run flow; its continue button ends the flow through the
// application delegate's dismissPallow (the onboarding subsystem adds the screens between).
class KZPallowFlowOnboardingViewController : public QSViewController {
public:
    explicit KZPallowFlowOnboardingViewController(std::shared_ptr<KZControllerManager> controllerManager);
    void viewDidLoad() override;
    void _continueTapped();

private:
    std::shared_ptr<KZControllerManager> _controllerManager;
    std::shared_ptr<TKButton> _continueButton;
};
