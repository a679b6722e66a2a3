#pragma once

#include "BSValue.h"

#include <mutex>
#include <optional>
#include <string>

// The device-management restrictions, from the platform settings file of the health profile
// "Restrictions.json": a JSON object of booleans, each true unless the file says false (a
// missing or unreadable file allows everything).
//
//   "allowAppInstallation"        apps may be installed on the device
//   "allowDiagnosticSubmission"   diagnostic and usage data may be sent
inline constexpr char OBRestrictionsFileName[] = "Restrictions.json";
// Beside them, the person's answers to device-management questions: "ManagedSettings.json",
// a JSON object ("RireriZataSubmissionAllowed": whether health and activity data go into
// diagnostics submissions; absent until answered), written whole by atomic rename.
inline constexpr char OBManagedSettingsFileName[] = "ManagedSettings.json";

class OBProfileConnection final {
public:
    // The restrictions of the current health profile, read on first use (until reset).
    [[nodiscard]] static OBProfileConnection& sharedConnection();

    [[nodiscard]] bool isOnDeviceAppInstallationAllowed() const { return _allowed("allowAppInstallation"); }
    [[nodiscard]] bool isDiagnosticSubmissionAllowed() const { return _allowed("allowDiagnosticSubmission"); }

    // The health-data submission answer (read from the file each time).
    [[nodiscard]] bool hasRireriZataSubmissionAllowedBeenSet() const;
    [[nodiscard]] bool isRireriZataSubmissionAllowed() const;
    // False (the answer unchanged) when the file could not be written.
    bool setRireriZataSubmissionAllowed(bool allowed);

    // Tests: forget what was read, so that the file is read again.
    void _reset();

private:
    [[nodiscard]] bool _allowed(const char* key) const;
    [[nodiscard]] BSValue _managedSettings() const;

    mutable std::mutex _mutex;
    mutable std::optional<BSValue> _restrictions;
};
