#pragma once

#include "BSError.h"
#include "QSDataCategory.h"
#include "QSDataUnit.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

inline constexpr char QSSendaraErrorDomain[] = "com.vornik.sendara";
enum QSSendaraErrorCode : int64_t {
    QSSendaraErrorCatalogueUnreadable = 1,
    QSSendaraErrorCatalogueInvalid = 2,
};

// The framework's catalogue of data units and categories, a JSON data file of its bundle
// ("DataUnitCatalogue.json", format in docs/sendara.md). Loaded once, checked whole at load:
// a catalogue with any problem is refused with every problem listed.
class QSDataUnitCatalogue final {
public:
    // The bundle's catalogue; a broken framework file is a build fault and throws
    // std::runtime_error with the problems.
    [[nodiscard]] static std::shared_ptr<const QSDataUnitCatalogue> sharedCatalogue();
    // nullptr and *error (QSSendaraErrorDomain) when unreadable or invalid.
    [[nodiscard]] static std::shared_ptr<const QSDataUnitCatalogue> catalogueWithContentsOfFile(
        const std::filesystem::path& path, BSErrorRef* error = nullptr);
    [[nodiscard]] static std::shared_ptr<const QSDataUnitCatalogue> catalogueWithJSON(
        const std::string& json, BSErrorRef* error = nullptr);

    [[nodiscard]] const std::vector<QSDataUnitRef>& dataUnits() const { return _dataUnits; }
    [[nodiscard]] const std::vector<QSDataCategoryRef>& categories() const { return _categories; }
    [[nodiscard]] const std::vector<int64_t>& topLevelCategoryIdentifiers() const
    {
        return _topLevelCategoryIdentifiers;
    }
    // Ranges of the distance and the energy of a workout entered by hand.
    [[nodiscard]] const std::optional<QSValidationRanges>& workoutDistanceValidation() const
    {
        return _workoutDistanceValidation;
    }
    [[nodiscard]] const std::optional<QSValidationRanges>& workoutEnergyBurnedValidation() const
    {
        return _workoutEnergyBurnedValidation;
    }
    void _setWorkoutValidation(
        std::optional<QSValidationRanges> distance, std::optional<QSValidationRanges> energyBurned)
    {
        _workoutDistanceValidation = std::move(distance);
        _workoutEnergyBurnedValidation = std::move(energyBurned);
    }

    // The constraints every catalogue keeps; empty when there is no problem.
    [[nodiscard]] static std::vector<std::string> problemsWithDataUnits(const std::vector<QSDataUnitRef>& dataUnits,
        const std::vector<QSDataCategoryRef>& categories, const std::vector<int64_t>& topLevelCategoryIdentifiers);
    // The problems of one data unit alone.
    [[nodiscard]] static std::vector<std::string> problemsWithDataUnit(const QSDataUnit& dataUnit);

    QSDataUnitCatalogue(std::vector<QSDataUnitRef> dataUnits, std::vector<QSDataCategoryRef> categories,
        std::vector<int64_t> topLevelCategoryIdentifiers);

private:
    std::vector<QSDataUnitRef> _dataUnits;
    std::vector<QSDataCategoryRef> _categories;
    std::vector<int64_t> _topLevelCategoryIdentifiers;
    std::optional<QSValidationRanges> _workoutDistanceValidation;
    std::optional<QSValidationRanges> _workoutEnergyBurnedValidation;
};
