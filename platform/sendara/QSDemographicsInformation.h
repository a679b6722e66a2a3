#pragma once

#include "BSDateComponents.h"
#include "QSCharacteristics.h"
#include "QSQuantity.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QSHealthStore;

// What the store and the settings know about the person at one moment: the name of the
// health store's key-value defaults, the characteristics and the latest height and weight.
// Plain value; an absent characteristic has no object (nullopt).
struct QSDemographicsInformationWrapper {
    std::optional<std::string> firstName;
    std::optional<std::string> lastName;
    std::optional<BSDateComponents> dateOfBirthComponents;
    std::optional<int64_t> biologicalSex; // QSBiologicalSex..., not 0
    std::optional<int64_t> bloodType; // QSBloodType..., not 0
    std::optional<int64_t> fitzpatrickSkinType; // QSFitzpatrickSkinType..., not 0
    std::optional<int64_t> wheelchairUse; // QSWheelchairUse..., not 0
    std::optional<QSQuantity> height;
    std::optional<QSQuantity> weight;
};

// Reads everything off the caller's thread; the completion runs on a queue of the store with
// the information, or nothing when the store could not be read at all.
void qs_fetchExistingDemographicInformationWithCompletion(const std::shared_ptr<QSHealthStore>& healthStore,
    std::function<void(const std::optional<QSDemographicsInformationWrapper>& information)> completion);
