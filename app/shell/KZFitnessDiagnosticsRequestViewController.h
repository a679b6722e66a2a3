#pragma once

#include <memory>

class TKAlertController;

// The diagnostics-consent prompt.
class KZFitnessDiagnosticsRequestViewController final {
public:
    // No in store-demonstration mode or when device management forbids submission
    // ("allowDiagnosticSubmission" false in the profile's Restrictions.json); otherwise yes until the user answered.
    [[nodiscard]] static bool needsRequestedPermission();
    // The consent alert; its answers set the health-data submission setting.
    [[nodiscard]] static std::shared_ptr<TKAlertController> fitnessDiagnosticsRequestViewController();
    // The health-data submission setting: absent until answered.
    [[nodiscard]] static bool _hasHealthDataSubmissionSetting();
    static void _setHealthDataSubmissionAllowed(bool allowed);
};
