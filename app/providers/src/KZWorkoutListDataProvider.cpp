/*
 * Lists workouts under a single title and shows the duration of each as its row text.
 */
#include "KZWorkoutListDataProvider.h"

#include "KZFormatting.h"
#include "KZShellBundle.h"
#include "QSWorkout.h"

std::vector<QSSampleTypeRef> KZWorkoutListDataProvider::sampleTypes() const { return {QSObjectType::workoutType()}; }

std::optional<std::string> KZWorkoutListDataProvider::titleForSection(KZDataListViewController*, uint64_t)
{
    // The title is left empty while no samples are held, so an empty list has no heading.
    return samples().count() == 0 ? std::string() : KZLocalizedString("WORKOUTS");
}

std::string KZWorkoutListDataProvider::textForObject(KZDataListViewController*, const KZDataListObject& object)
{
    const auto* sample = std::get_if<QSSampleRef>(&object);
    // The cast gives null both for a null sample and for one that is not a workout, so one check
    // covers both.
    auto workout = sample ? std::dynamic_pointer_cast<const QSWorkout>(*sample) : nullptr;
    if (!workout) return KZNoDataString();
    return timePeriodFormatter().stringFromNumber(workout->duration(), nullptr, nullptr).value_or(KZNoDataString());
}

const KZWorkoutDurationNumberFormatter& KZWorkoutListDataProvider::timePeriodFormatter()
{
    // Built on first use and shared by all rows; being const, it cannot be altered by a caller.
    static const KZWorkoutDurationNumberFormatter formatter;
    return formatter;
}
