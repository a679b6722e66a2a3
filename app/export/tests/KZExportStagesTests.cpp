/*
 * Runs whole exports against a test health store and checks what comes out: the log messages of
 * the batched queries, the clinical document, and the workout routes in the main XML file. Each
 * test saves its objects first, starts an export and waits for its outcome. The two document tests
 * then unzip the archive into a temporary directory and parse the files found there. The batching
 * test reads captured log messages instead and leaves the archive packed.
 */
#include "BSLogCapture.h"
#include "KZExportTestSupport.h"
#include "QSLocationSeriesSample.h"
#include "QSQuantitySample.h"
#include "QSWorkout.h"

#include <algorithm>

namespace {

std::vector<QSObjectRef> samples(const char* identifier, const QSUnit& unit, int64_t count, double value = 1.0)
{
    // The objects lie one second apart from a start 86400 seconds ago, each beginning and ending
    // at the same moment. Even 4001 of them span little more than an hour, so none is dated in the
    // future.
    const auto type = QSObjectType::quantityTypeForIdentifier(identifier);
    std::vector<QSObjectRef> objects;
    const double start = BSDate::now().timeIntervalSinceReferenceDate() - 86400.0;
    for (int64_t i = 0; i < count; ++i) {
        const BSDate date(start + static_cast<double>(i));
        objects.push_back(QSQuantitySample::quantitySampleWithType(type, QSQuantity(unit, value), date, date));
    }
    return objects;
}

std::filesystem::path unpack(const KZExportManager& exporter, const BSTestTemporaryDirectory& into)
{
    // The -o flag makes unzip overwrite without asking, since a prompt would stall the test. A
    // failed unzip is recorded as a test failure, but the path is still returned, so callers
    // assert on the parsed root before they use it.
    EXPECT_EQ(KZRun("unzip -qq -o " + KZQuote(exporter.archivePath()) + " -d " + KZQuote(into.path())), 0);
    return into.path() / KZExportDirectoryName;
}

} // namespace

TEST_F(KZExportTest, EveryStartedBlockOf2000SamplesCostsOneQueryPlusAnEmptyLastOne)
{
    // Each batch list shows the full course of one type's queries, with the closing empty answer
    // last. 2000 samples fill one batch exactly, and 4001 need 2000 + 2000 + 1.
    const struct {
        int64_t samples;
        std::vector<std::string> batches;
    } cases[] = {
        {2000, {"Got 2000 samples", "Got 0 samples"}},
        {4001, {"Got 2000 samples", "Got 2000 samples", "Got 1 samples", "Got 0 samples"}},
    };
    for (const auto& c : cases) {
        // Each case gets its own profile, manager and exporter, so the 2000 samples of the first
        // case cannot add to the 4001 of the second. The fixture's own manager and exporter are
        // not used here.
        BSTestHealthProfile caseProfile;
        auto caseManager = std::make_shared<KZTestControllerManager>();
        auto caseExporter = std::make_shared<KZExportManager>(caseManager);
        ASSERT_EQ(
            QSTestSave(*caseManager->store, samples(QSQuantityTypeIdentifierStepCount, QSUnit::countUnit(), c.samples)),
            nullptr);
        BSLogCapture capture;
        KZExportWaiter waiter;
        caseExporter->createExportFileWithCompletion(waiter.completion());
        ASSERT_TRUE(waiter.wait().url);
        const std::vector<std::string> messages = capture.messages();
        std::vector<std::string> got;
        for (const std::string& message : messages) {
            // Empty answers are left out here because types without samples log them too, and they
            // are counted separately below.
            if (message.rfind("Got ", 0) == 0 && message.find("Got 0 samples") == std::string::npos) {
                // Cuts the message before " with", so that only the count is compared. A message
                // without that word is kept whole, because substr then runs to the end.
                got.push_back(message.substr(0, message.find(" with")));
            }
        }
        // Drops the closing "Got 0 samples" to match the filter above, which leaves three entries
        // for 4001 samples.
        std::vector<std::string> expected(c.batches.begin(), c.batches.end() - 1);
        EXPECT_EQ(got, expected) << c.samples;
        // One empty answer per quantity type, the stepped type's last one included.
        const auto empty = std::count_if(
            messages.begin(), messages.end(), [](const std::string& m) { return m.rfind("Got 0 samples", 0) == 0; });
        EXPECT_EQ(static_cast<size_t>(empty),
            KZExportManager::_getAllDataTypesOfCategory(0).size()
                + KZExportManager::_getAllDataTypesOfCategory(1).size()
                + KZExportManager::_getAllDataTypesOfCategory(2).size());
        // The completion can be called before the last writer block has ended, so the files are
        // removed only once the exporter is idle.
        EXPECT_TRUE(KZWaitUntilIdle(*caseExporter));
        caseExporter->cleanupExportFilesWithError();
    }
}

TEST_F(KZExportTest, ClinicalDocumentHoldsResultsThenVitalSignsWithOneOrganizerPerTypeAndThePatient)
{
    BSErrorRef error;
    ASSERT_TRUE(manager->store->_setBiologicalSex(2, &error));
    BSDateComponents birthday;
    // A leap day shows that the date passes through unshifted in both notations: 19800229 in the
    // clinical document and 1980-02-29 in the main file.
    birthday.setYear(1980);
    birthday.setMonth(2);
    birthday.setDay(29);
    ASSERT_TRUE(manager->store->_setDateOfBirthComponents(birthday, &error));
    // Two temperatures, one glucose value and three step counts are saved. The clinical document
    // should hold three observations: glucose under Results and both temperatures under Vital
    // Signs, sharing one organizer. The step counts add no section there.
    std::vector<QSObjectRef> objects
        = samples(QSQuantityTypeIdentifierBodyTemperature, QSUnit::unitFromString("degC"), 2, 36.6);
    for (auto& object : samples(QSQuantityTypeIdentifierBloodGlucose, QSUnit::unitFromString("mg/dL"), 1, 95.5)) {
        objects.push_back(object);
    }
    for (auto& object : samples(QSQuantityTypeIdentifierStepCount, QSUnit::countUnit(), 3)) {
        objects.push_back(object);
    }
    ASSERT_EQ(QSTestSave(*manager->store, objects), nullptr);
    const KZExportOutcome outcome = runExport();
    ASSERT_TRUE(outcome.url);

    BSTestTemporaryDirectory unpacked("zovida-export-unzip");
    const std::filesystem::path folder = unpack(*exporter, unpacked);
    // Only the file name is taken from the exporter's path, because the file is read from the
    // unpacked folder.
    KZXMLDocument cda(folder / std::filesystem::path(exporter->CDAFilePath()).filename());
    ASSERT_TRUE(cda.root());
    const std::vector<xmlNodePtr> sections = KZElements(cda.root(), "section");
    ASSERT_EQ(sections.size(), 2u);
    std::vector<std::string> titles;
    for (xmlNodePtr section : sections) {
        // Looks at direct children only, so a title nested deeper in a section is not taken for
        // the section's own.
        for (xmlNodePtr child = section->children; child; child = child->next) {
            if (KZIsElement(child, "title")) {
                // xmlNodeGetContent hands back an allocated copy, which the caller must release
                // with xmlFree.
                xmlChar* text = xmlNodeGetContent(child);
                titles.emplace_back(reinterpret_cast<const char*>(text));
                xmlFree(text);
            }
        }
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Results", "Vital Signs"}));
    EXPECT_EQ(KZElements(sections[0], "organizer").size(), 1u);
    EXPECT_EQ(KZElements(sections[0], "observation").size(), 1u);
    EXPECT_EQ(KZElements(sections[1], "organizer").size(), 1u);
    EXPECT_EQ(KZElements(sections[1], "observation").size(), 2u);
    const std::vector<xmlNodePtr> gender = KZElements(cda.root(), "administrativeGenderCode");
    ASSERT_EQ(gender.size(), 1u);
    EXPECT_EQ(KZAttribute(gender[0], "code"), "M");
    const std::vector<xmlNodePtr> birthTime = KZElements(cda.root(), "birthTime");
    ASSERT_EQ(birthTime.size(), 1u);
    EXPECT_EQ(KZAttribute(birthTime[0], "value"), "19800229");

    KZXMLDocument xml(folder / std::filesystem::path(exporter->filePath()).filename());
    const std::vector<xmlNodePtr> me = KZElements(xml.root(), "Me");
    ASSERT_EQ(me.size(), 1u);
    EXPECT_EQ(KZAttribute(me[0], "QSCharacteristicTypeIdentifierDateOfBirth"), "1980-02-29");
    EXPECT_EQ(KZAttribute(me[0], "QSCharacteristicTypeIdentifierBiologicalSex"), "QSBiologicalSexMale");
    // No blood type was set, yet the attribute is expected with its "not set" value.
    EXPECT_EQ(KZAttribute(me[0], "QSCharacteristicTypeIdentifierBloodType"), "QSBloodTypeNotSet");
}

// Routes are written only when asked for (the definition does not declare their elements):
// one LocationSeries per route with its attributes and metadata, its locations in time order.
TEST_F(KZExportTest, WorkoutRoutesAreWrittenOnlyWhenAskedForWithTheirLocationsInOrder)
{
    const double start = BSDate::now().timeIntervalSinceReferenceDate() - 7200.0;
    auto workout = QSWorkout::workoutWithActivityType(
        QSWorkoutActivityTypeRunning, BSDate(start), BSDate(start + 1800), 0, std::nullopt, std::nullopt, BSValue());
    ASSERT_EQ(QSTestSave(*manager->store, {workout}), nullptr);
    // The later location is listed first on purpose: start + 60 comes before start. The checks
    // below expect them swapped, with latitude 52.5 ahead of longitude 13.405.
    auto route = QSLocationSeriesSample::locationSeriesWithLocations(
        {{BSDate(start + 60), 52.52, 13.405, 34, 5, 3, 180, 3.1}, {BSDate(start), 52.5, 13.4, 35.5, 4, 2, 90, 2.75}},
        std::nullopt, BSValue::dictionary({{"Weather", "rain"}}));
    BSTestWaiter waiter;
    bool added = false;
    bool addedOK = false;
    // The result arrives through a callback, so both flags are changed inside the waiter's update
    // and read only after the wait has succeeded.
    manager->store->addSamples({route}, workout, [&](bool ok, const BSErrorRef&) {
        waiter.update([&] {
            addedOK = ok;
            added = true;
        });
    });
    ASSERT_TRUE(waiter.waitUntil([&] { return added; }, std::chrono::seconds(30)));
    EXPECT_TRUE(addedOK);

    // Both passes export the same stored workout and route, so the switch alone accounts for the
    // difference between them.
    for (const bool routes : {false, true}) {
        exporter->_setWritesLocationSeries(routes);
        const KZExportOutcome outcome = runExport();
        ASSERT_TRUE(outcome.url);
        BSTestTemporaryDirectory unpacked("zovida-export-unzip");
        KZXMLDocument xml(unpack(*exporter, unpacked) / std::filesystem::path(exporter->filePath()).filename());
        // KZElements answers an empty list for a null root. Without this check, a file that failed
        // to parse would pass as one without routes.
        ASSERT_TRUE(xml.root());
        const std::vector<xmlNodePtr> series = KZElements(xml.root(), "LocationSeries");
        if (!routes) {
            EXPECT_TRUE(series.empty());
            continue;
        }
        ASSERT_EQ(series.size(), 1u);
        EXPECT_TRUE(KZHasAttribute(series[0], "sourceName"));
        EXPECT_TRUE(KZHasAttribute(series[0], "startDate"));
        EXPECT_EQ(KZAttribute(KZElements(series[0], "MetadataEntry").at(0), "value"), "rain");
        const std::vector<xmlNodePtr> locations = KZElements(series[0], "Location");
        ASSERT_EQ(locations.size(), 2u);
        EXPECT_EQ(KZAttribute(locations[0], "latitude"), "52.5");
        EXPECT_EQ(KZAttribute(locations[0], "altitude"), "35.5");
        EXPECT_EQ(KZAttribute(locations[0], "speed"), "2.75");
        EXPECT_EQ(KZAttribute(locations[1], "longitude"), "13.405");
        EXPECT_EQ(KZAttribute(locations[1], "course"), "180");
        // This compares text, which follows time only as long as dates are written with a fixed
        // width, from the largest unit to the smallest.
        EXPECT_LT(KZAttribute(locations[0], "date"), KZAttribute(locations[1], "date"));
        exporter->cleanupExportFilesWithError();
    }
}
