#pragma once

#include "BSDate.h"
#include "BSDateComponents.h"
#include "BSValue.h"
#include "QSQuantity.h"

#include <optional>
#include <string>
#include <vector>

// An emergency contact of the Medical ID.
struct _QSEmergencyContact {
    std::string name;
    std::string phoneNumber;
    std::string relationship;
    bool operator==(const _QSEmergencyContact&) const = default;
};

// The Medical ID: what the lock screen shows in an emergency. Plain value; the store keeps it
// as a property list ("MedicalIDData.archive").
struct _QSMedicalIDData {
    std::optional<std::string> name;
    std::optional<BSDateComponents> gregorianBirthday; // year, month, day
    std::optional<QSQuantity> height;
    std::optional<QSQuantity> weight;
    int64_t bloodType = 0; // QSBloodType...
    std::optional<bool> isOrganDonor;
    std::optional<std::string> medicalConditions;
    std::optional<std::string> medicalNotes;
    std::optional<std::string> allergyInfo;
    std::optional<std::string> medicationInfo;
    std::vector<_QSEmergencyContact> emergencyContacts;
    bool shareDuringEmergency = true;
    std::optional<BSDate> dateSaved;

    // The property list form and back (nullopt for a malformed list).
    [[nodiscard]] BSValue _propertyList() const;
    [[nodiscard]] static std::optional<_QSMedicalIDData> _fromPropertyList(const BSValue& value);
};
