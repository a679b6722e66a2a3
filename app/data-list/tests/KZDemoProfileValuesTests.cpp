#include "HDDemoDataGenerator.h"
#include "KZDataListTestSupport.h"
#include "KZDataMetadataSampleHooks.h"
#include "QSCategorySample.h"
#include "QSCorrelation.h"
#include "QSWorkout.h"

#include <algorithm>
#include <iomanip>
#include <string>

namespace {

class KZDemoProfileValuesTest : public KZDataListStoreTest {
protected:
    // The first sample of a type (by start) in the profile.
    QSSampleRef firstSample(const QSSampleTypeRef& type)
    {
        std::atomic<bool> done{false};
        QSSampleRef first;
        manager->healthStore()->executeQuery(std::make_shared<QSSampleQuery>(type, nullptr, 1,
            std::vector<QSSortDescriptor>{
                QSSortDescriptor::sortDescriptorWithKey(QSSampleSortIdentifierStartDate, true)},
            [&](const auto&, const std::vector<QSSampleRef>& samples, const BSErrorRef&) {
                if (!samples.empty()) first = samples.front();
                done = true;
            }));
        EXPECT_TRUE(BSRunLoop::main().runUntil([&] { return done.load(); }, 10));
        return first;
    }
};

} // namespace

// One sample of every type the demo profile holds, with the value it was stored with (in the
// store's canonical unit, a category's value, or a span's seconds) and the value row of its
// details screen, in the demo person's locale (en_US: imperial units): each a value a person of
// that profile measured, body fat a fraction of one that shows as a percentage.
TEST_F(KZDemoProfileValuesTest, EveryGeneratedTypeShowsWhatThePersonMeasured)
{
    BSErrorRef error;
    // Four weeks written at the test's "now", 10 March 2026 at 15:00.
    HDDemoDataOptions options{profile.path().string(), 28, 1, at(10, 15)};
    ASSERT_TRUE(HDGenerateDemoData(options, nullptr, &error)) << (error ? error->description() : "");

    const struct {
        const char* identifier;
        double stored;
        const char* key; // the row of the details screen
        const char* shown;
    } cases[] = {
        {QSQuantityTypeIdentifierBodyFatPercentage, 0.195, "Body Fat Percentage", "19.5 %"},
        {QSQuantityTypeIdentifierHeight, 1.76, "Height", "5′ 9.29″"},
        {QSQuantityTypeIdentifierBodyMass, 69.9, "Weight", "154.1 lb"},
        {QSQuantityTypeIdentifierHeartRate, 51, "Heart Rate", "51 BPM"},
        {QSQuantityTypeIdentifierRestingHeartRate, 57, "Resting Heart Rate", "57 BPM"},
        {QSQuantityTypeIdentifierStepCount, 556, "Steps", "556 steps"},
        {QSQuantityTypeIdentifierDistanceWalkingRunning, 390, "Walking + Running Distance", "0.24 miles"},
        {QSQuantityTypeIdentifierDistanceCycling, 12640.749232082313, "Cycling Distance", "7.85 miles"},
        {QSQuantityTypeIdentifierActiveEnergyBurned, 26, "Active Energy", "26 kcal"},
        {QSQuantityTypeIdentifierBasalEnergyBurned, 1748.5927945695189, "Resting Energy", "1,749 kcal"},
        {QSQuantityTypeIdentifierFlightsClimbed, 1, "Flights Climbed", "1 floor"},
        {QSQuantityTypeIdentifierVornikExerciseTime, 8, "Exercise Minutes", "8 min"},
        {QSCorrelationTypeIdentifierBloodPressure, 115, "Systolic", "115 mmHg"},
        {QSCorrelationTypeIdentifierBloodPressure, 81, "Diastolic", "81 mmHg"},
        {QSQuantityTypeIdentifierBodyTemperature, 36.6, "Body Temperature", "97.9 °F"},
        {QSQuantityTypeIdentifierDietaryEnergyConsumed, 473, "Dietary Energy", "473 kcal"},
        {QSQuantityTypeIdentifierDietaryProtein, 24, "Protein", "24.0 g"},
        {QSQuantityTypeIdentifierDietaryCarbohydrates, 57, "Carbohydrates", "57.0 g"},
        {QSQuantityTypeIdentifierDietaryFatTotal, 17, "Total Fat", "17.0 g"},
        {QSQuantityTypeIdentifierDietaryWater, 1889, "Water", "64 fl oz"},
        {QSCategoryTypeIdentifierSleepAnalysis, 28280.091695427895, "Sleep Analysis", "In Bed"},
        {QSCategoryTypeIdentifierVornikStandHour, 3600, "Stand Hours", "Stood"},
        {QSCategoryTypeIdentifierMindfulSession, 720, "End Date", "Feb 11, 2026, 8:28\u202FAM"},
        {QSCategoryTypeIdentifierMenstrualFlow, 3, "Menstruation", "Medium"},
        {QSCategoryTypeIdentifierOvulationTestResult, 2, "Ovulation Test Result", "Positive"},
        {QSCategoryTypeIdentifierCervicalMucusQuality, 5, "Cervical Mucus Quality", "Egg White"},
        {QSCategoryTypeIdentifierSexualActivity, 0, "Date", "Feb 12, 2026, 10:00\u202FPM"},
        {QSWorkoutTypeIdentifier, 1854.6440041065216, "Duration", "31 min"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        const auto type
            = std::dynamic_pointer_cast<const QSSampleType>(QSObjectType::dataTypeForIdentifier(c.identifier));
        ASSERT_TRUE(type);
        const QSSampleRef sample = firstSample(type);
        ASSERT_TRUE(sample);
        // A quantity in the store's unit, a category's value (a span's seconds for the kinds
        // that have no values), a blood pressure's half, a workout's seconds.
        double stored = sample->endDate() - sample->startDate();
        if (const auto* quantity = dynamic_cast<const QSQuantitySample*>(sample.get())) {
            stored = quantity->quantity().doubleValueForUnit(
                std::dynamic_pointer_cast<const QSQuantityType>(type)->canonicalUnit());
        } else if (const auto* category = dynamic_cast<const QSCategorySample*>(sample.get());
                   category && type->code() != 63 && type->code() != 70 && type->code() != 99) {
            stored = static_cast<double>(category->value());
        } else if (const auto* correlation = dynamic_cast<const QSCorrelation*>(sample.get())) {
            for (const auto& member : correlation->objects()) {
                const char* half = std::string(c.key) == "Systolic" ? QSQuantityTypeIdentifierBloodPressureSystolic
                                                                    : QSQuantityTypeIdentifierBloodPressureDiastolic;
                if (member->sampleType()->identifier() == half) {
                    stored = std::dynamic_pointer_cast<const QSQuantitySample>(member)->quantity().doubleValueForUnit(
                        QSUnit::unitFromString("mmHg"));
                }
            }
        }
        EXPECT_NEAR(stored, c.stored, 1e-6) << std::setprecision(17) << stored;
        const auto rows
            = KZDataMetadataSampleHooksForSample(*sample)->kz_defaultDetailValuesWithControllerManager(sample, manager);
        const auto row
            = std::find_if(rows.begin(), rows.end(), [&](const KZDetailRowData& each) { return each.key() == c.key; });
        ASSERT_NE(row, rows.end()) << c.key;
        EXPECT_EQ(row->value(), c.shown);
    }
}
