/*
 * Builds workout samples and renders them as text. The shortest factory forwards to the one taking
 * a duration, and the other two call the constructor directly, so the duration rule lives in the
 * constructor alone. A duration of 0 passed down this chain means that it is to be taken from the
 * dates.
 */
#include "QSWorkout.h"

#include "QSUUIDSupport.h"

// A positive duration is kept even when it disagrees with the dates. Otherwise the span between
// the dates is used, with 0 as the floor: start 100 and end 160 give 60, while end 40 gives 0.
QSWorkout::QSWorkout(QSWorkoutActivityType activityType, BSDate startDate, BSDate endDate, double duration,
    std::vector<QSWorkoutEvent> events, std::optional<QSQuantity> totalEnergyBurned,
    std::optional<QSQuantity> totalDistance, std::optional<QSDevice> device, BSValue metadata)
    : QSSample(QSObjectType::workoutType(), startDate, endDate, std::move(device), std::move(metadata))
    , _activityType(activityType)
    , _duration(duration > 0 ? duration : std::max(0.0, endDate - startDate))
    , _workoutEvents(std::move(events))
    , _totalEnergyBurned(std::move(totalEnergyBurned))
    , _totalDistance(std::move(totalDistance))
{
}

std::shared_ptr<QSWorkout> QSWorkout::workoutWithActivityType(
    QSWorkoutActivityType activityType, BSDate startDate, BSDate endDate)
{
    return workoutWithActivityType(activityType, startDate, endDate, 0, std::nullopt, std::nullopt, BSValue());
}

std::shared_ptr<QSWorkout> QSWorkout::workoutWithActivityType(QSWorkoutActivityType activityType, BSDate startDate,
    BSDate endDate, double duration, std::optional<QSQuantity> totalEnergyBurned,
    std::optional<QSQuantity> totalDistance, BSValue metadata)
{
    return std::make_shared<QSWorkout>(activityType, startDate, endDate, duration, std::vector<QSWorkoutEvent>{},
        std::move(totalEnergyBurned), std::move(totalDistance), std::nullopt, std::move(metadata));
}

// Takes no duration, so the full span between the dates counts; workoutEvents are stored but do
// not shorten it.
std::shared_ptr<QSWorkout> QSWorkout::workoutWithActivityType(QSWorkoutActivityType activityType, BSDate startDate,
    BSDate endDate, std::vector<QSWorkoutEvent> workoutEvents, std::optional<QSQuantity> totalEnergyBurned,
    std::optional<QSQuantity> totalDistance, std::optional<QSDevice> device, BSValue metadata)
{
    return std::make_shared<QSWorkout>(activityType, startDate, endDate, 0, std::move(workoutEvents),
        std::move(totalEnergyBurned), std::move(totalDistance), std::move(device), std::move(metadata));
}

std::string QSWorkout::description() const
{
    return "<QSWorkout " + QSUUIDString(UUID()) + " " + _QSWorkoutActivityNameForActivityType(_activityType) + " "
        + std::to_string(_duration) + " s>";
}
