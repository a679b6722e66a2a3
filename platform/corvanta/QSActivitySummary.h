#pragma once

#include "BSCalendar.h"
#include "BSDateComponents.h"
#include "QSQuantity.h"

#include <cstdint>
#include <optional>

// One day of activity: move (active energy), exercise and stand values with their goals.
// Plain value. The day is the summary's cache index: days since 2001-01-01 in the Gregorian
// calendar, counted in the local time zone.
class QSActivitySummary final {
public:
    QSActivitySummary() = default;

    [[nodiscard]] const QSQuantity& activeEnergyBurned() const { return _activeEnergyBurned; }
    [[nodiscard]] const QSQuantity& activeEnergyBurnedGoal() const { return _activeEnergyBurnedGoal; }
    [[nodiscard]] const QSQuantity& vornikExerciseTime() const { return _exerciseTime; }
    [[nodiscard]] const QSQuantity& vornikExerciseTimeGoal() const { return _exerciseTimeGoal; }
    [[nodiscard]] const QSQuantity& vornikStandHours() const { return _standHours; }
    [[nodiscard]] const QSQuantity& vornikStandHoursGoal() const { return _standHoursGoal; }
    // Value over goal (0 for a goal of 0); may pass 1.
    [[nodiscard]] double activeEnergyCompletionPercentage() const;
    [[nodiscard]] double exerciseTimeCompletionPercentage() const;
    [[nodiscard]] double standHoursCompletionPercentage() const;

    // The summary's day as era, year, month and day of `calendar`.
    [[nodiscard]] BSDateComponents dateComponentsForCalendar(const BSCalendar& calendar) const;
    // When the summary was last computed.
    [[nodiscard]] const std::optional<BSDate>& _creationDate() const { return _created; }
    [[nodiscard]] int64_t _activitySummaryIndex() const { return _index; }

    void _setActivitySummaryIndex(int64_t index) { _index = index; }
    void _setCreationDate(std::optional<BSDate> date) { _created = date; }
    void _setValues(double activeEnergyKilocalories, double exerciseMinutes, double standHours);
    void _setGoals(double activeEnergyKilocalories, double exerciseMinutes, double standHours);

private:
    int64_t _index = 0;
    std::optional<BSDate> _created;
    QSQuantity _activeEnergyBurned{QSUnit::unitFromString("kcal"), 0};
    QSQuantity _activeEnergyBurnedGoal{QSUnit::unitFromString("kcal"), 0};
    QSQuantity _exerciseTime{QSUnit::unitFromString("min"), 0};
    QSQuantity _exerciseTimeGoal{QSUnit::unitFromString("min"), 0};
    QSQuantity _standHours{QSUnit::unitFromString("count"), 0};
    QSQuantity _standHoursGoal{QSUnit::unitFromString("count"), 0};
};

// Cache indexes: days since 2001-01-01 of Gregorian year, month and day.
[[nodiscard]] int64_t QSActivitySummaryIndexForComponents(int64_t year, int64_t month, int64_t day);
// The local Gregorian day of a date as a cache index.
[[nodiscard]] int64_t QSActivitySummaryIndexForDate(const BSCalendar& calendar, const BSDate& date);
[[nodiscard]] BSDateComponents QSDateComponentsForActivitySummaryIndex(int64_t index);
