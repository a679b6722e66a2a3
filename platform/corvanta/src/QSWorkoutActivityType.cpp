/*
 * Answers questions about workout activity numbers from one table, which a macro fills from a
 * separate list. Lookups by number share one search helper, and a number that is not in the table
 * comes back as false, null or an empty string instead of an error.
 */
#include "QSWorkoutActivityType.h"

#include <map>

namespace {

struct QSWorkoutActivity {
    const char* name;
    int64_t distanceTypeCode;
    bool deprecated;
};

// The table is built on the first call and not changed afterwards, so pointers into it stay valid.
// The map sorts by number, which both range functions below rely on.
const std::map<uint64_t, QSWorkoutActivity>& QSWorkoutActivities()
{
    static const std::map<uint64_t, QSWorkoutActivity> activities = {
#define QS_WORKOUT_ACTIVITY(number, name, distance, deprecated)                                                        \
    {number, {"QSWorkoutActivityType" #name, distance, deprecated}},
#include "data/QSWorkoutActivityTypes.def"
#undef QS_WORKOUT_ACTIVITY
    };
    return activities;
}

const QSWorkoutActivity* QSFindActivity(uint64_t activityType)
{
    const auto& activities = QSWorkoutActivities();
    auto found = activities.find(activityType);
    return found == activities.end() ? nullptr : &found->second;
}

} // namespace

uint64_t _QSWorkoutActivityFirstType() { return QSWorkoutActivities().begin()->first; }

// Finds the end of the first unbroken run, not the highest number: entries 1, 2, 3 and 3000 would
// give 3.
uint64_t _QSWorkoutActivityLastDefinedType()
{
    uint64_t last = _QSWorkoutActivityFirstType();
    for (const auto& [number, activity] : QSWorkoutActivities()) {
        if (number != last && number != last + 1) {
            break;
        }
        last = number;
    }
    return last;
}

bool _QSWorkoutActivityTypeIsValid(uint64_t activityType) { return QSFindActivity(activityType) != nullptr; }

bool _QSWorkoutActivityTypeIsDeprecated(uint64_t activityType)
{
    const auto* activity = QSFindActivity(activityType);
    return activity && activity->deprecated;
}

// Null also results when the code belongs to a type that is not a quantity type, because the cast
// then fails.
QSQuantityTypeRef _QSWorkoutDistanceTypeForActivityType(uint64_t activityType)
{
    const auto* activity = QSFindActivity(activityType);
    if (!activity || activity->distanceTypeCode == 0) {
        return nullptr;
    }
    return std::dynamic_pointer_cast<const QSQuantityType>(QSObjectType::dataTypeWithCode(activity->distanceTypeCode));
}

std::string _QSWorkoutActivityNameForActivityType(uint64_t activityType)
{
    const auto* activity = QSFindActivity(activityType);
    return activity ? activity->name : std::string();
}
