/*
 * Opens the details screen for samples of several kinds and checks the rows it builds from their
 * value, dates, metadata, device and, for a workout, the samples recorded during it. open()
 * creates the screen and loads its view, then the helpers read the sections' row data by title and
 * key, mostly without going through cells. The sample's own rows are there as soon as the view is
 * loaded, while workout statistics come from store queries and have to be waited for. The unit
 * tests set the preferred unit first, since it decides how a value is written.
 */
#include "KZDataMetadataViewController.h"

#include "KZDataListSubsystem.h"
#include "KZDataListTestSupport.h"
#include "KZDataListViewController.h"
#include "KZDataMetadataSampleHooks.h"
#include "KZDataProviders.h"
#include "KZDataTableViewCell.h"
#include "KZFormatting.h"
#include "QSCategorySample.h"
#include "QSCorrelation.h"
#include "QSError.h"
#include "QSMetadata.h"
#include "QSUnitController.h"
#include "QSWorkout.h"
#include "TKNavigationController.h"

namespace {

using Rows = std::vector<KZDetailRowData>;

class KZDataMetadataViewControllerTest : public KZDataListStoreTest {
protected:
    void SetUp() override
    {
        KZDataListStoreTest::SetUp();
        KZRegisterDataListSubsystem();
    }
    void TearDown() override
    {
        // Both controllers are released while the profile and its manager are still in place.
        navigation.reset();
        screen.reset();
        KZDataListStoreTest::TearDown();
    }
    // Does not wait for queries, so a test that needs statistics waits for them itself. It may be
    // called again in one test: the new screen replaces the old one, and the helpers then read the
    // new one.
    void open(const QSSampleRef& sample)
    {
        screen = std::make_shared<KZDataMetadataViewController>(sample, manager);
        navigation = std::make_shared<TKNavigationController>(screen);
        navigation->view()->setFrame({{0, 0}, {375, 667}});
        screen->loadViewIfNeeded();
    }
    // The rows of the section with that title (none when the screen has no such section).
    [[nodiscard]] std::optional<Rows> rowsOf(const std::string& title) const
    {
        for (const auto& section : screen->sections()) {
            // Sections of other classes have no row data to compare and are passed over, even if
            // their title matches.
            auto simple = std::dynamic_pointer_cast<_KZDataMetadataSimpleSection>(section);
            if (simple && section->sectionTitle() == title) return simple->rowData();
        }
        return std::nullopt;
    }
    // Returns the first row with that key. No result means that the row is missing, which differs
    // from a row with an empty value.
    [[nodiscard]] static std::optional<std::string> valueFor(const Rows& rows, const std::string& key)
    {
        for (const auto& row : rows) {
            if (row.key() == key) return row.value();
        }
        return std::nullopt;
    }
    // Null when the screen has no section for recorded samples, as for a plain quantity or sleep
    // sample.
    [[nodiscard]] std::shared_ptr<_KZDataMetadataSubSampleTypeSection> subSamples() const
    {
        for (const auto& section : screen->sections()) {
            if (auto found = std::dynamic_pointer_cast<_KZDataMetadataSubSampleTypeSection>(section)) return found;
        }
        return nullptr;
    }
    // Has no value when the section is missing or has nothing for the type. A single space stands
    // for a statistic that has not arrived yet, so waiting tests look for something other than "
    // ".
    [[nodiscard]] std::optional<std::string> aggregate(const char* identifier) const
    {
        auto section = subSamples();
        return section ? section->aggregationValue(QSObjectType::quantityTypeForIdentifier(identifier)) : std::nullopt;
    }
    // A workout of 30 minutes with its energy and distance totals and, recorded during it, two
    // heart-rate samples and two step samples.
    std::shared_ptr<QSWorkout> saveRunWithSamples()
    {
        auto run = QSWorkout::workoutWithActivityType(QSWorkoutActivityTypeRunning, at(9, 7), at(9, 7, 30), 0,
            QSQuantity::quantityWithUnit(QSUnit::kilocalorieUnit(), 250),
            QSQuantity::quantityWithUnit(QSUnit::meterUnit(), 5000), BSValue());
        // The workout is saved first, and addSamples then links the recorded samples to it.
        save({run});
        // The numbers are easy to check: heart rate averages (140 + 160) / 2 = 150, and the steps
        // add up to 1500 + 2500 = 4000.
        std::vector<QSSampleRef> recorded{quantity(QSQuantityTypeIdentifierHeartRate, "count/min", 140, at(9, 7, 5)),
            quantity(QSQuantityTypeIdentifierHeartRate, "count/min", 160, at(9, 7, 20)),
            quantity(QSQuantityTypeIdentifierStepCount, "count", 1500, at(9, 7, 0), 600),
            quantity(QSQuantityTypeIdentifierStepCount, "count", 2500, at(9, 7, 10), 600)};
        std::atomic<bool> done{false};
        manager->healthStore()->addSamples(recorded, run, [&](bool success, const BSErrorRef&) {
            EXPECT_TRUE(success);
            done = true;
        });
        // The workout is returned only when the samples are stored, so a screen opened on it can
        // find them.
        EXPECT_TRUE(BSRunLoop::main().runUntil([&] { return done.load(); }, 10));
        return run;
    }

    KZDataMetadataViewControllerRef screen;
    std::shared_ptr<TKNavigationController> navigation;
};

} // namespace

TEST_F(KZDataMetadataViewControllerTest, AQuantitySampleShowsItsValueDateSourceMetadataAndDevice)
{
    // Each entry takes a different path: a flag becomes Yes, a sensor location code becomes a
    // name, the private key is hidden, a time zone identifier is spelled out and an unknown key is
    // shown as it is.
    BSValue metadata = BSValue::dictionary({{QSMetadataKeyWasUserEntered, BSValue(true)},
        {QSMetadataKeyHeartRateSensorLocation, BSValue(int64_t(2))}, {_QSMetadataKeyIsPrivate, BSValue(true)},
        {QSMetadataKeyTimeZone, BSValue("Europe/Berlin")}, {"CustomKey", BSValue("custom")}});
    QSDevice scale("Scale", "Maker", "S1", std::nullopt, "2.1", std::nullopt, std::nullopt, std::nullopt);
    auto weight = QSQuantitySample::quantitySampleWithType(
        QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierBodyMass),
        QSQuantity::quantityWithUnit(QSUnit::unitFromString("kg"), 72.5), at(9, 8), at(9, 8), scale, metadata);
    save({weight});
    // Fixes the unit before the screen opens, so that 72.5 is shown as stored and not converted.
    manager->unitController()->updatePreferredUnit(
        QSUnit::unitFromString("kg"), manager->dataUnitController()->dataUnitForType(weight->sampleType()));
    open(weight);
    EXPECT_EQ(screen->title(), "Details");
    const auto rows = rowsOf("Sample Details");
    ASSERT_TRUE(rows);
    ASSERT_GE(rows->size(), 3u);
    EXPECT_EQ((*rows)[0].key(), "Weight");
    // Looks only for the number, which leaves the unit text around it open.
    EXPECT_NE((*rows)[0].value().find("72.5"), std::string::npos) << (*rows)[0].value();
    EXPECT_TRUE(valueFor(*rows, "Date")) << "one date for a sample without duration";
    EXPECT_FALSE(valueFor(*rows, "Start Date"));
    EXPECT_TRUE(valueFor(*rows, "Source"));
    EXPECT_EQ(valueFor(*rows, "Was User Entered"), "Yes");
    EXPECT_EQ(valueFor(*rows, "Sensor Location"), "Wrist");
    EXPECT_EQ(valueFor(*rows, "Time Zone"), "Central European Standard Time")
        << "March 9 is before the change to summer time";
    EXPECT_EQ(valueFor(*rows, "CustomKey"), "custom") << "an unknown key shows its value";
    for (const auto& row : *rows) EXPECT_NE(row.key(), _QSMetadataKeyIsPrivate);
    const auto device = rowsOf("Device Details");
    ASSERT_TRUE(device);
    // Compares the whole section, so the device fields without a value must not leave empty rows.
    EXPECT_EQ(
        *device, (Rows{{"Name", "Scale"}, {"Manufacturer", "Maker"}, {"Model", "S1"}, {"Firmware Version", "2.1"}}));
    EXPECT_FALSE(subSamples());
    EXPECT_FALSE(screen->navigationItem()->rightBarButtonItem()) << "nothing to share";
}

// Feet and inches carry their own marks, so the row holds them alone; other units are named.
TEST_F(KZDataMetadataViewControllerTest, AHeightShowsFeetAndInchesOrItsUnit)
{
    // The first case is 1.76 / 0.0254 = 69.29 inches, which is 5 feet (60 inches) and 9.29 inches.
    // Whole inches lose their decimals, as in 66 inches = 5′ 6″, while centimetres keep two. An
    // inch part that rounds to 12 must carry over into the feet and never show as 5′ 12″.
    const struct {
        double metres;
        const char* unit; // the preferred unit of height
        const char* shown;
    } cases[] = {
        {1.76, "ft", "5′ 9.29″"},
        {1.524, "ft", "5′ 0″"},
        {1.6764, "ft", "5′ 6″"},
        {1.82877, "ft", "6′ 0″"}, // 11.996 inches round up to one more foot
        {1.76, "cm", "176.00 cm"},
    };
    const auto type = QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierHeight);
    const auto height = manager->dataUnitController()->dataUnitForType(type);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.metres);
        manager->unitController()->updatePreferredUnit(QSUnit::unitFromString(c.unit), height);
        const auto sample = quantity(QSQuantityTypeIdentifierHeight, "m", c.metres, at(9, 8));
        // Asks the sample hooks for the rows directly, so neither a screen nor a saved sample is
        // needed. The preferred unit must be set before this call, because the text is made here.
        const auto rows
            = KZDataMetadataSampleHooksForSample(*sample)->kz_defaultDetailValuesWithControllerManager(sample, manager);
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.front().key(), "Height");
        EXPECT_EQ(rows.front().value(), c.shown);
    }
}

TEST_F(KZDataMetadataViewControllerTest, ABloodPressureShowsSystolicAndDiastolicAndOnlyTheHalvesItHas)
{
    auto systolic = quantity(QSQuantityTypeIdentifierBloodPressureSystolic, "mmHg", 121, at(9, 9));
    auto diastolic = quantity(QSQuantityTypeIdentifierBloodPressureDiastolic, "mmHg", 79, at(9, 9));
    const auto type = QSObjectType::correlationTypeForIdentifier(QSCorrelationTypeIdentifierBloodPressure);
    // The correlation is never saved: the screen takes both halves from the object it is given.
    open(QSCorrelation::correlationWithType(type, at(9, 9), at(9, 9), {systolic, diastolic}));
    auto rows = rowsOf("Sample Details");
    ASSERT_TRUE(rows);
    ASSERT_GE(rows->size(), 2u);
    EXPECT_EQ((*rows)[0], KZDetailRowData("Systolic", "121 mmHg"));
    EXPECT_EQ((*rows)[1], KZDetailRowData("Diastolic", "79 mmHg"));

    // With only the systolic half, the other row must be left out and not shown empty.
    open(QSCorrelation::correlationWithType(type, at(9, 9), at(9, 9), {systolic}));
    rows = rowsOf("Sample Details");
    ASSERT_TRUE(rows);
    EXPECT_EQ((*rows)[0].key(), "Systolic");
    EXPECT_FALSE(valueFor(*rows, "Diastolic"));
}

TEST_F(
    KZDataMetadataViewControllerTest, AWorkoutShowsItsTypeDurationFixedTotalsAndTheStatisticsOfWhatWasRecordedDuringIt)
{
    auto run = saveRunWithSamples();
    open(run);
    const auto rows = rowsOf("Sample Details");
    ASSERT_TRUE(rows);
    EXPECT_EQ((*rows)[0].key(), "Workout Type");
    EXPECT_EQ((*rows)[1].key(), "Duration");
    EXPECT_TRUE(valueFor(*rows, "Start Date"));
    EXPECT_TRUE(valueFor(*rows, "End Date"));
    // The fixed totals are there at once, before the store said which types were recorded.
    ASSERT_TRUE(subSamples());
    EXPECT_TRUE(aggregate(QSQuantityTypeIdentifierActiveEnergyBurned));
    // This is the total of 250 kilocalories stored on the workout itself, so no statistics query
    // is needed for it.
    EXPECT_NE(aggregate(QSQuantityTypeIdentifierActiveEnergyBurned)->find("250"), std::string::npos);
    ASSERT_TRUE(BSRunLoop::main().runUntil(
        [&] {
            // Both values must have arrived before either is checked, because each type's
            // statistic may come in at a different time.
            auto heart = aggregate(QSQuantityTypeIdentifierHeartRate);
            auto steps = aggregate(QSQuantityTypeIdentifierStepCount);
            return heart && *heart != " " && steps && *steps != " ";
        },
        10));
    // Heart rate is averaged, so 140 and 160 give 150 and not 300.
    EXPECT_NE(aggregate(QSQuantityTypeIdentifierHeartRate)->find("150"), std::string::npos)
        << *aggregate(QSQuantityTypeIdentifierHeartRate);
    // Steps are added up, and the en_US profile writes 4000 with a comma.
    EXPECT_NE(aggregate(QSQuantityTypeIdentifierStepCount)->find("4,000"), std::string::npos)
        << *aggregate(QSQuantityTypeIdentifierStepCount);
    // The types in name order, with captions by their kind of total.
    const auto& types = subSamples()->subSampleTypes();
    ASSERT_GE(types.size(), 3u);
    auto table = screen->tableView();
    for (size_t row = 0; row < types.size(); ++row) {
        // Finds heart rate by its identifier, since its row depends on which other types were
        // recorded and how they sort.
        if (types[row]->identifier() != QSQuantityTypeIdentifierHeartRate) continue;
        auto cell = subSamples()->cellForIndex(row, *table);
        EXPECT_EQ(cell->detailTextLabel()->text(), "Average Heart Rate");
    }
}

TEST_F(KZDataMetadataViewControllerTest, AFailedStatisticsQueryShowsNoValueRatherThanAMeasuredZero)
{
    auto run = saveRunWithSamples();
    // Set after the samples are saved and before the screen opens, so the failures meet the
    // screen's own queries. Ten is enough for heart rate and steps to fail alike.
    _QSTestingFailNextQueries(
        "QSStatisticsQuery", 10, BSError::withDescription(QSErrorDomain, 6, "The database is not accessible."));
    open(run);
    ASSERT_TRUE(BSRunLoop::main().runUntil(
        [&] {
            auto heart = aggregate(QSQuantityTypeIdentifierHeartRate);
            return heart && *heart != " ";
        },
        10));
    // The row leaves its waiting state but shows the no-data text, because a zero would read as a
    // real measurement.
    EXPECT_EQ(*aggregate(QSQuantityTypeIdentifierHeartRate), KZNoDataString());
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return aggregate(QSQuantityTypeIdentifierStepCount) != " "; }, 10));
    EXPECT_EQ(*aggregate(QSQuantityTypeIdentifierStepCount), KZNoDataString());
}

TEST_F(KZDataMetadataViewControllerTest, ASleepSampleShowsItsValueLabelTimesAndMetadata)
{
    // The sample runs from 23:00 on March 8 to 6:30 on March 9, so it gets a start and an end row.
    // Its value 1 is shown as the label "Asleep".
    auto sleep = QSCategorySample::categorySampleWithType(
        QSObjectType::categoryTypeForIdentifier(QSCategoryTypeIdentifierSleepAnalysis), 1, at(8, 23), at(9, 6, 30),
        BSValue::dictionary({{QSMetadataKeyWasUserEntered, BSValue(false)}}));
    save({sleep});
    open(sleep);
    const auto rows = rowsOf("Sample Details");
    ASSERT_TRUE(rows);
    EXPECT_EQ((*rows)[0], KZDetailRowData("Sleep Analysis", "Asleep"));
    EXPECT_TRUE(valueFor(*rows, "Start Date"));
    EXPECT_TRUE(valueFor(*rows, "End Date"));
    // A flag that is false still gets a row, unlike a key that is not there.
    EXPECT_EQ(valueFor(*rows, "Was User Entered"), "No");
    EXPECT_FALSE(subSamples());
}

TEST_F(KZDataMetadataViewControllerTest, AUnitChangeReachesTheOpenListAndDetails)
{
    auto weight = QSQuantitySample::quantitySampleWithType(
        QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierBodyMass),
        QSQuantity::quantityWithUnit(QSUnit::unitFromString("kg"), 50), at(9, 8), at(9, 8));
    save({weight});
    const auto bodyMass = manager->dataUnitController()->dataUnitForType(weight->sampleType());
    // Starts from kilograms so that the later switch to pounds is a real change.
    manager->unitController()->updatePreferredUnit(QSUnit::unitFromString("kg"), bodyMass);
    auto provider
        = kz_listViewControllerDataProviderWithControllerManager(bodyMass, manager, manager->unitController(), false);
    auto list = std::make_shared<KZDataListViewController>(bodyMass, manager, provider);
    auto listNavigation = std::make_shared<TKNavigationController>(list);
    list->view()->setFrame({{0, 0}, {375, 667}});
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return list->tableView()->numberOfRowsInSection(0) == 1; }, 10));
    // The list stays alive beside the details, with a navigation controller of its own, so one
    // change has to reach both.
    open(weight);
    ASSERT_NE(rowsOf("Sample Details")->front().value().find("kg"), std::string::npos);

    // 50 kg is about 110.23 lb, hence "110.2" in the details and "110" in the list.
    manager->unitController()->updatePreferredUnit(QSUnit::poundUnit(), bodyMass);
    ASSERT_TRUE(BSRunLoop::main().runUntil(
        [&] { return rowsOf("Sample Details")->front().value().find("lb") != std::string::npos; }, 10))
        << rowsOf("Sample Details")->front().value();
    EXPECT_NE(rowsOf("Sample Details")->front().value().find("110.2"), std::string::npos)
        << rowsOf("Sample Details")->front().value();
    // Fetches the cell anew on each call, so a cell from before the unit change is not checked by
    // mistake.
    auto listCell = [&] {
        return std::dynamic_pointer_cast<KZDataTableViewCell>(
            list->cellForRowAtIndexPath(*list->tableView(), TKIndexPath::forRow(0, 0)));
    };
    // The list may update later than the details, so its header is waited for on its own. The text
    // "ound" matches the unit's name with a capital or a small first letter.
    ASSERT_TRUE(BSRunLoop::main().runUntil(
        [&] {
            return list->titleForHeaderInSection(*list->tableView(), 0).value_or("").find("ound") != std::string::npos;
        },
        10))
        << list->titleForHeaderInSection(*list->tableView(), 0).value_or("");
    EXPECT_NE(listCell()->displayValue().find("110"), std::string::npos) << listCell()->displayValue();
}

TEST_F(KZDataMetadataViewControllerTest, AWeatherTemperatureWithAnUnknownOrForeignUnitShowsItsTextAsGiven)
{
    // Only the first text is converted: 22.5 × 9 / 5 + 32 = 72.5. The others fail in different
    // ways and must come through unchanged: an unknown unit, a unit of mass, a malformed unit and
    // a number that is not one.
    const struct {
        const char* stored;
        const char* shown;
    } cases[] = {{"22.5 degC", "72.50 °F"}, {"22.5 xyz", "22.5 xyz"}, {"22.5 kg", "22.5 kg"}, {"22.5 m^", "22.5 m^"},
        {"warm degC", "warm degC"}};
    for (const auto& entry : cases) {
        auto weight = QSQuantitySample::quantitySampleWithType(
            QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierBodyMass),
            QSQuantity::quantityWithUnit(QSUnit::unitFromString("kg"), 70), at(9, 8), at(9, 8),
            BSValue::dictionary({{QSMetadataKeyWeatherTemperature, BSValue(entry.stored)}}));
        save({weight});
        // Each round opens a new screen, so the rows read next belong to this entry. The body mass
        // only carries the metadata.
        open(weight);
        const auto rows = rowsOf("Sample Details");
        ASSERT_TRUE(rows) << entry.stored;
        EXPECT_EQ(valueFor(*rows, "Temperature"), entry.shown) << entry.stored;
    }
}
