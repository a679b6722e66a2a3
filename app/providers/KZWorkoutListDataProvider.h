/*
 * Shows workouts on top of the base class's paging, live updates and deletion, adding its own
 * sample types, section title and row text.
 */
#pragma once

#include "KZNumberFormatters.h"
#include "KZSampleListDataProvider.h"

// The workouts, each row its duration.
class KZWorkoutListDataProvider final : public KZSampleListDataProvider {
public:
    using KZSampleListDataProvider::KZSampleListDataProvider;

    [[nodiscard]] std::vector<QSSampleTypeRef> sampleTypes() const override;
    [[nodiscard]] std::optional<std::string> titleForSection(
        KZDataListViewController* controller, uint64_t section) override;
    // Implements the base's one pure virtual method, which makes this class instantiable.
    [[nodiscard]] std::string textForObject(
        KZDataListViewController* controller, const KZDataListObject& object) override;
    // One for the whole process.
    [[nodiscard]] static const KZWorkoutDurationNumberFormatter& timePeriodFormatter();
};
