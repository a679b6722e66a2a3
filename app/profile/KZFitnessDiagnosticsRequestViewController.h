#pragma once

#include "QSViewController.h"
#include "TKAlertController.h"

#include <memory>

// The prompt that asks once whether health and activity data may go into the device's
// diagnostics submissions. The answer is the device-management service's setting.
class KZFitnessDiagnosticsRequestViewController : public TKAlertController {
public:
    KZFitnessDiagnosticsRequestViewController();

    // No in the store demonstration mode or when device management forbids diagnostic
    // submission; otherwise yes until the health-data submission setting has been set.
    [[nodiscard]] static bool needsRequestedPermission();
    [[nodiscard]] static std::shared_ptr<KZFitnessDiagnosticsRequestViewController>
    fitnessDiagnosticsRequestViewController();

    void viewDidLoad() override;
    // Presents the more-information text from the root screen of the first window.
    static void _showDataCollectionAdditionalInfo();
};

// The more-information text; its done button brings the prompt back.
class KZFitnessDiagnosticsRequestTextViewController : public QSViewController {
public:
    KZFitnessDiagnosticsRequestTextViewController();
    void loadView() override;
    void viewDidLoad() override;
    void createTextView();
    void createDismissButton();
    void dismissButtonPressed();
};
