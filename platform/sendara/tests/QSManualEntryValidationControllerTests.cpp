/*
 * Runs a manual-entry validator over sample quantities and checks the grade it returns: 0 for a
 * plausible value, 1 for an unlikely one that may still be saved, 2 for one that is invalid. A
 * table covers body and vital measurements, and a second test covers workout distance and energy.
 * Both include a quantity in a unit of the wrong kind, which must grade 2 rather than fail.
 */
#include "QSManualEntryValidationController.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(QSManualEntryValidationController, RatesQuantitiesAgainstPlausibleAndValidRanges)
{
    const QSManualEntryValidationController controller;
    // Values are in the row's own unit, so 154 lb (about 69.9 kg) must grade like 70 kg.
    // Percentages are fractions: 0.2 means 20% and passes, 1.5 means 150% and is invalid.
    const struct {
        const char* type;
        double value;
        const char* unit;
        int64_t expected;
    } cases[] = {
        {QSQuantityTypeIdentifierBodyMass, 70, "kg", 0},
        {QSQuantityTypeIdentifierBodyMass, 154, "lb", 0},
        {QSQuantityTypeIdentifierBodyMass, 400, "kg", 1}, // implausible, may still be saved
        {QSQuantityTypeIdentifierBodyMass, 1, "kg", 1},
        {QSQuantityTypeIdentifierBodyMass, -1, "kg", 2}, // invalid
        {QSQuantityTypeIdentifierBodyMass, 800, "kg", 2},
        {QSQuantityTypeIdentifierBodyMass, 70, "km", 2}, // wrong unit
        {QSQuantityTypeIdentifierHeartRate, 60, "count/min", 0},
        {QSQuantityTypeIdentifierHeartRate, 0, "count/min", 2},
        {QSQuantityTypeIdentifierBloodPressureSystolic, 120, "mmHg", 0},
        {QSQuantityTypeIdentifierBloodPressureDiastolic, 350, "mmHg", 1},
        {QSQuantityTypeIdentifierBodyFatPercentage, 0.2, "%", 0},
        {QSQuantityTypeIdentifierBodyFatPercentage, 1.5, "%", 2},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message, since all rows share the same expectation lines.
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.value) + " " + c.unit);
        const auto type = QSObjectType::quantityTypeForIdentifier(c.type);
        EXPECT_TRUE(controller.supportedQuantityTypes().contains(c.type));
        EXPECT_EQ(controller.validateQuantity(QSQuantity(QSUnit::unitFromString(c.unit), c.value), type), c.expected);
    }
    // NaN compares false with every bound, so a plain below-minimum or above-maximum test would
    // let it through.
    EXPECT_EQ(controller.validateQuantity(QSQuantity(QSUnit::unitFromString("kg"), std::nan("")),
                  QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierBodyMass)),
        2);
}

TEST(QSManualEntryValidationController, WorkoutDistanceAndEnergy)
{
    const QSManualEntryValidationController controller;
    EXPECT_EQ(controller.validateWorkoutDistance(QSQuantity(QSUnit::unitFromString("km"), 10)), 0);
    EXPECT_EQ(controller.validateWorkoutDistance(QSQuantity(QSUnit::unitFromString("km"), 900)), 1);
    EXPECT_EQ(controller.validateWorkoutDistance(QSQuantity(QSUnit::unitFromString("km"), -1)), 2);
    EXPECT_EQ(controller.validateWorkoutDistance(QSQuantity(QSUnit::unitFromString("kcal"), 1)), 2);
    EXPECT_EQ(controller.validateWorkoutEnergyBurned(QSQuantity(QSUnit::unitFromString("kcal"), 500)), 0);
    // 200000 kJ is roughly 47,800 kcal: unlikely, yet not invalid.
    EXPECT_EQ(controller.validateWorkoutEnergyBurned(QSQuantity(QSUnit::unitFromString("kJ"), 200000)), 1);
    EXPECT_EQ(controller.validateWorkoutEnergyBurned(QSQuantity(QSUnit::unitFromString("kcal"), -5)), 2);
}
