/*
 * Represents a workout as a sample that adds an activity type, a duration, events and optional
 * energy and distance totals. Callers build one through the workoutWithActivityType overloads,
 * which hand back a shared pointer, and read it through const accessors. No setters are declared
 * here, so these values are supplied at construction.
 */
#pragma once

#include "QSQuantity.h"
#include "QSSample.h"
#include "QSWorkoutActivityType.h"

#include <optional>
#include <vector>

// Numbering starts at 1, so a zeroed value matches no event type.
enum QSWorkoutEventType : int64_t {
    QSWorkoutEventTypePause = 1,
    QSWorkoutEventTypeResume = 2,
    QSWorkoutEventTypeLap = 3,
    QSWorkoutEventTypeMarker = 4,
    QSWorkoutEventTypeMotionPaused = 5,
    QSWorkoutEventTypeMotionResumed = 6,
};

// Marks one instant, not a span: a pause and its resume are two separate events.
struct QSWorkoutEvent {
    QSWorkoutEventType type;
    BSDate date;
    bool operator==(const QSWorkoutEvent&) const = default;
};

// One workout. Samples recorded during it are attached with the store's addSamples(); they are
// found again with QSQuery::predicateForObjectsFromWorkout.
class QSWorkout final : public QSSample {
public:
    [[nodiscard]] static std::shared_ptr<QSWorkout> workoutWithActivityType(
        QSWorkoutActivityType activityType, BSDate startDate, BSDate endDate);
    // A duration of 0 is taken from the dates.
    [[nodiscard]] static std::shared_ptr<QSWorkout> workoutWithActivityType(QSWorkoutActivityType activityType,
        BSDate startDate, BSDate endDate, double duration, std::optional<QSQuantity> totalEnergyBurned,
        std::optional<QSQuantity> totalDistance, BSValue metadata);
    // Takes events and a device but no duration; the overload above takes a duration but neither
    // of those.
    [[nodiscard]] static std::shared_ptr<QSWorkout> workoutWithActivityType(QSWorkoutActivityType activityType,
        BSDate startDate, BSDate endDate, std::vector<QSWorkoutEvent> workoutEvents,
        std::optional<QSQuantity> totalEnergyBurned, std::optional<QSQuantity> totalDistance,
        std::optional<QSDevice> device, BSValue metadata);

    [[nodiscard]] QSWorkoutActivityType workoutActivityType() const { return _activityType; }
    // Seconds.
    [[nodiscard]] double duration() const { return _duration; }
    // nullopt means no total is held, which differs from a total of zero.
    [[nodiscard]] const std::optional<QSQuantity>& totalEnergyBurned() const { return _totalEnergyBurned; }
    [[nodiscard]] const std::optional<QSQuantity>& totalDistance() const { return _totalDistance; }
    // Refers to the workout's own vector, so it must not outlive the workout.
    [[nodiscard]] const std::vector<QSWorkoutEvent>& workoutEvents() const { return _workoutEvents; }
    [[nodiscard]] std::string description() const override;

    // Accepts a duration and events together, which none of the factories does.
    QSWorkout(QSWorkoutActivityType activityType, BSDate startDate, BSDate endDate, double duration,
        std::vector<QSWorkoutEvent> events, std::optional<QSQuantity> totalEnergyBurned,
        std::optional<QSQuantity> totalDistance, std::optional<QSDevice> device, BSValue metadata);

private:
    QSWorkoutActivityType _activityType;
    // Stored separately, so duration() does not recompute it from the dates.
    double _duration;
    std::vector<QSWorkoutEvent> _workoutEvents;
    std::optional<QSQuantity> _totalEnergyBurned;
    std::optional<QSQuantity> _totalDistance;
};
