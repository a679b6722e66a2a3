#pragma once

#include "QSObjectType.h"

#include <cstdint>
#include <string>

// The workout activity catalogue (data/QSWorkoutActivityTypes.def).
enum QSWorkoutActivityType : uint64_t {
#define QS_WORKOUT_ACTIVITY(number, name, distance, deprecated) QSWorkoutActivityType##name = number,
#include "data/QSWorkoutActivityTypes.def"
#undef QS_WORKOUT_ACTIVITY
};

// First and last numbers of the contiguous catalogue (3000, other, lies outside it).
[[nodiscard]] uint64_t _QSWorkoutActivityFirstType();
[[nodiscard]] uint64_t _QSWorkoutActivityLastDefinedType();
[[nodiscard]] bool _QSWorkoutActivityTypeIsValid(uint64_t activityType);
[[nodiscard]] bool _QSWorkoutActivityTypeIsDeprecated(uint64_t activityType);
// The quantity type that measures the activity's distance, or nullptr.
[[nodiscard]] QSQuantityTypeRef _QSWorkoutDistanceTypeForActivityType(uint64_t activityType);
// "QSWorkoutActivityTypeRunning"; empty for an unknown number.
[[nodiscard]] std::string _QSWorkoutActivityNameForActivityType(uint64_t activityType);
