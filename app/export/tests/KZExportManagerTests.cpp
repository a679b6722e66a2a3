/*
 * Runs whole exports against a test store and reads the results back: the archive is unpacked, the
 * main document is validated with xmllint, and both XML documents are walked as trees. Further
 * tests let store reads fail or hang, cancel a running export, or store text that XML cannot
 * carry. A typical test saves samples, calls runExport, checks the outcome and then looks at
 * elements or leftover files. Store reads answer through callbacks, so results reach the test
 * through a BSTestWaiter.
 */
#include "BSCalendar.h"
#include "BSLocale.h"
#include "BSTimeZone.h"
#include "HDDemoDataGenerator.h"
#include "KZExportTestSupport.h"
#include "QSCDADocumentSample.h"
#include "QSCategorySample.h"
#include "QSCorrelation.h"
#include "QSQuantitySample.h"
#include "QSQueryTesting.h"
#include "QSSampleQuery.h"
#include "QSWorkout.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>

namespace {

// Turns the store's callback query into a plain call: it starts the query, waits up to 30 seconds
// for the answer and returns the samples. A read that does not answer in time is reported as a
// test failure.
std::vector<QSSampleRef> samplesOfType(QSHealthStore& store, const QSSampleTypeRef& type)
{
    BSTestWaiter waiter;
    bool done = false;
    std::vector<QSSampleRef> samples;
    auto query = std::make_shared<QSSampleQuery>(type, nullptr, 0, std::vector<QSSortDescriptor>{},
        [&](const std::shared_ptr<QSSampleQuery>&, const std::vector<QSSampleRef>& results, const BSErrorRef&) {
            // Both variables change within one update, the list before the flag, so the wait
            // cannot end on a list that is not filled yet.
            waiter.update([&] {
                samples = results;
                done = true;
            });
        });
    store.executeQuery(query);
    EXPECT_TRUE(waiter.waitUntil([&] { return done; }, std::chrono::seconds(30)));
    return samples;
}

// The smallest clinical document these tests store: a title and a patient name in the HL7
// namespace. The title is inserted without escaping, so it must not contain markup characters.
std::string clinicalDocument(const std::string& title)
{
    return "<?xml version=\"1.0\"?>\n<ClinicalDocument xmlns=\"urn:hl7-org:v3\"><title>" + title
        + "</title>"
          "<recordTarget><patientRole><patient><name><given>Ada</given><family>Lovelace</family></name></patient></"
          "patientRole>"
          "</recordTarget></ClinicalDocument>\n";
}

// Wraps the text as a document sample covering the hour before `end`. When the sample is refused,
// the failure shows the reason from `invalid`, and the caller gets a null reference.
QSObjectRef document(const std::string& title, BSDate end)
{
    const std::string text = clinicalDocument(title);
    BSErrorRef invalid;
    auto sample = QSCDADocumentSample::CDADocumentSampleWithData(
        BSData(text.begin(), text.end()), end - 3600.0, end, BSValue(), &invalid);
    EXPECT_TRUE(sample) << (invalid ? invalid->localizedDescription() : "");
    return sample;
}

// Unpacks into a directory it creates and returns the export folder inside it. The -o option
// overwrites without asking, so unzip cannot stop at a prompt.
std::filesystem::path unzipArchive(const std::filesystem::path& archive, const std::filesystem::path& into)
{
    std::filesystem::create_directories(into);
    EXPECT_EQ(KZRun("unzip -qq -o " + KZQuote(archive) + " -d " + KZQuote(into)), 0);
    return into / KZExportDirectoryName;
}

// A noon in the device's time zone, days before now (the document's file name day).
BSDate noonDaysAgo(int days)
{
    const double day = 86400.0;
    const double now = BSDate::now().timeIntervalSinceReferenceDate();
    const double offset = static_cast<double>(BSTimeZone::localTimeZone().secondsFromGMT());
    // The offset is added to round down to a day in local time and then taken off again. With an
    // offset of 3600 and a local time of 200000, the floor gives 172800 and the midnight is
    // 169200. The offset is today's, so across a clock change the result may be an hour away from
    // noon, which still leaves it on the intended day.
    const double localMidnight = std::floor((now + offset) / day) * day - offset;
    return BSDate(localMidnight - days * day + day / 2);
}

} // namespace

// The broad test over generated data: it follows one export from the archive's permissions and
// file names to the number of records per type and the structure of the clinical document.
TEST_F(KZExportTest, DemoProfileArchiveUnzipsValidatesAndCountsEverySample)
{
    HDDemoDataOptions options;
    options.profileDirectory = profile.path().string();
    options.days = 3;
    BSErrorRef error;
    ASSERT_TRUE(HDGenerateDemoData(options, nullptr, &error)) << (error ? error->localizedDescription() : "");
    const BSDate day = noonDaysAgo(1);
    // The first two documents end at the same moment and the third a minute later, so all three
    // ask for the same file name.
    ASSERT_EQ(QSTestSave(*manager->store, {document("one", day), document("two", day), document("three", day + 60.0)}),
        nullptr);

    const KZExportOutcome outcome = runExport();
    ASSERT_TRUE(outcome.url) << (outcome.error ? outcome.error->localizedDescription() : "");
    EXPECT_EQ(outcome.error, nullptr);
    EXPECT_EQ(outcome.url->path(), exporter->archivePath());
    // The archive holds health data, so only the owner may read and write it, which is mode 0600.
    EXPECT_EQ(std::filesystem::status(exporter->archivePath()).permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    BSTestTemporaryDirectory unpacked("zovida-export-unzip");
    const std::filesystem::path folder = unzipArchive(exporter->archivePath(), unpacked.path());
    // The exporter's own paths give only the file names here; the files themselves are read from
    // the unpacked copy.
    const std::filesystem::path xml = folder / std::filesystem::path(exporter->filePath()).filename();
    const std::filesystem::path cda = folder / std::filesystem::path(exporter->CDAFilePath()).filename();
    ASSERT_TRUE(std::filesystem::exists(xml));
    ASSERT_TRUE(std::filesystem::exists(cda));
    char dayName[32];
    // Split in the Gregorian calendar and the local time zone, so that the expected name does not
    // depend on the user's calendar and matches the day that noonDaysAgo worked out.
    const BSDateComponents components = [&] {
        BSCalendar calendar = BSCalendar::calendarWithIdentifier(BSCalendarIdentifierGregorian);
        calendar.setTimeZone(BSTimeZone::localTimeZone());
        return calendar.components(BSCalendarUnitYear | BSCalendarUnitMonth | BSCalendarUnitDay, day);
    }();
    // Month and day are padded to two digits: 5 March 2024 gives "cda_20240305".
    std::snprintf(dayName, sizeof dayName, "cda_%ld%02ld%02ld", static_cast<long>(components.year()),
        static_cast<long>(components.month()), static_cast<long>(components.day()));
    std::set<std::string> documents;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "documents")) {
        documents.insert(entry.path().filename().string());
    }
    // A directory lists its entries in no fixed order, hence the comparison as sets. The first
    // document of the day has the plain name, and the others are numbered from _01.
    EXPECT_EQ(documents,
        (std::set<std::string>{
            std::string(dayName) + ".xml", std::string(dayName) + "_01.xml", std::string(dayName) + "_02.xml"}));

    // With --valid, xmllint checks the document against the type definition it carries itself, and
    // it exits with 0 only when the document conforms.
    EXPECT_EQ(KZRun("xmllint --valid --noout " + KZQuote(xml)), 0);

    // Records per type equal the store's samples of that type.
    KZXMLDocument exportXML(xml);
    ASSERT_TRUE(exportXML.root());
    std::map<std::string, size_t> recordsByType;
    // Walks the root's direct children only, so Records nested inside a Correlation are not
    // counted.
    for (xmlNodePtr node = exportXML.root()->children; node; node = node->next) {
        if (KZIsElement(node, "Record")) {
            ++recordsByType[KZAttribute(node, "type")];
        }
    }
    size_t quantityTypesWithSamples = 0;
    for (const auto& kind : {QSObjectTypeKindQuantity, QSObjectTypeKindCategory}) {
        for (const QSSampleTypeRef& type : KZExportManager::_getAllDataTypesOfClass(kind)) {
            const size_t stored = samplesOfType(*manager->store, type).size();
            // Looking up a type that had no record creates a count of 0, so types without stored
            // samples are compared too.
            EXPECT_EQ(recordsByType[type->identifier()], stored) << type->identifier();
            quantityTypesWithSamples += kind == QSObjectTypeKindQuantity && stored != 0 ? 1 : 0;
        }
    }
    // Keeps the loop above from passing on an empty export, where 0 would equal 0 for every type:
    // at least four quantity types must have samples.
    EXPECT_GT(quantityTypesWithSamples, 3u);

    // The clinical document: CDA namespace, sections inside structuredBody, unique observation ids.
    KZXMLDocument cdaXML(cda);
    ASSERT_TRUE(cdaXML.root());
    ASSERT_TRUE(cdaXML.root()->ns);
    EXPECT_STREQ(reinterpret_cast<const char*>(cdaXML.root()->ns->href), "urn:hl7-org:v3");
    const std::vector<xmlNodePtr> bodies = KZElements(cdaXML.root(), "structuredBody");
    // The expected nesting is root, component, structuredBody, and below that one component around
    // each section.
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_TRUE(KZIsElement(bodies[0]->parent, "component"));
    EXPECT_EQ(bodies[0]->parent->parent, cdaXML.root());
    const std::vector<xmlNodePtr> sections = KZElements(cdaXML.root(), "section");
    ASSERT_FALSE(sections.empty());
    for (xmlNodePtr section : sections) {
        EXPECT_TRUE(KZIsElement(section->parent, "component"));
        EXPECT_EQ(section->parent->parent, bodies[0]);
    }
    std::set<std::string> ids;
    const std::vector<xmlNodePtr> observations = KZElements(cdaXML.root(), "observation");
    ASSERT_FALSE(observations.empty());
    for (xmlNodePtr observation : observations) {
        for (xmlNodePtr child = observation->children; child; child = child->next) {
            if (KZIsElement(child, "id")) {
                ids.insert(KZAttribute(child, "root"));
            }
        }
    }
    // The set drops repeated ids, so two observations sharing one, or an observation without any,
    // would make it smaller than the list.
    EXPECT_EQ(ids.size(), observations.size());
}

TEST_F(KZExportTest, ValuesReadBackExactlyAndEveryRequiredAttributeIsWritten)
{
    // A locale with another calendar and digits: the files still carry Gregorian ASCII dates.
    BSLocale::setCurrentLocaleOverride("ar_SA");
    // Puts the locale back in its destructor, because a failing ASSERT leaves the test early and
    // the override would otherwise reach later tests.
    struct LocaleReset {
        ~LocaleReset() { BSLocale::setCurrentLocaleOverride(std::nullopt); }
    } localeReset;

    const auto mass = QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierBodyMass);
    const auto steps = QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierStepCount);
    // Picked because they are awkward to print: a third has no finite decimal form, and 1e-7 needs
    // an exponent or many zeros.
    const double masses[] = {72.5, 0.1, 1.0 / 3.0, 123.4567, 1e-7, 98765.4321};
    const double stepCounts[] = {1500000.0, 1.0, 12345.0};
    std::vector<QSObjectRef> objects;
    // Starting a day back keeps all samples in the past, including the workout that lasts half an
    // hour.
    BSDate start(BSDate::now().timeIntervalSinceReferenceDate() - 86400.0);
    for (double value : masses) {
        // The note holds the characters that would break an attribute if written as they are: "<",
        // "&" and the double quote.
        objects.push_back(QSQuantitySample::quantitySampleWithType(mass,
            QSQuantity(QSUnit::gramUnitWithMetricPrefix(QSMetricPrefixKilo), value), start, start,
            BSValue::dictionary({{"note", BSValue("a < b & \"c\"")}, {"ratio", BSValue(0.3)}})));
        // Moves on a minute per sample, so no two samples of this type share a start time.
        start = start + 60.0;
    }
    for (double value : stepCounts) {
        objects.push_back(QSQuantitySample::quantitySampleWithType(
            steps, QSQuantity(QSUnit::countUnit(), value), start, start + 30.0));
        start = start + 60.0;
    }
    // Pairs without a value name, a workout event without a type name, a correlation.
    objects.push_back(QSCategorySample::categorySampleWithType(
        QSObjectType::categoryTypeForIdentifier(QSCategoryTypeIdentifierMindfulSession), 0, start, start + 600.0));
    objects.push_back(QSWorkout::workoutWithActivityType(static_cast<QSWorkoutActivityType>(37), start, start + 1800.0,
        {QSWorkoutEvent{QSWorkoutEventTypePause, start + 60.0},
            QSWorkoutEvent{static_cast<QSWorkoutEventType>(9), start + 90.0}},
        std::nullopt, std::nullopt, std::nullopt, BSValue()));
    const auto systolic = QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierBloodPressureSystolic);
    const auto diastolic = QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierBloodPressureDiastolic);
    const QSUnit mmHg = QSUnit::unitFromString("mmHg");
    objects.push_back(QSCorrelation::correlationWithType(
        QSObjectType::correlationTypeForIdentifier(QSCorrelationTypeIdentifierBloodPressure), start, start,
        {QSQuantitySample::quantitySampleWithType(systolic, QSQuantity(mmHg, 121.0), start, start),
            QSQuantitySample::quantitySampleWithType(diastolic, QSQuantity(mmHg, 79.5), start, start)}));
    // A value the store keeps can overflow in a smaller preferred unit: the record is written
    // without a value rather than with one no reader takes.
    const auto height = QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierHeight);
    manager->units->updatePreferredUnit(
        QSUnit::unitFromString("cm"), manager->dataUnits->dataUnitForTypeUnifyingBloodPressureTypes(height));
    // 1e308 metres are 1e310 centimetres, more than the largest double of about 1.8e308, so the
    // conversion gives infinity.
    objects.push_back(
        QSQuantitySample::quantitySampleWithType(height, QSQuantity(QSUnit::meterUnit(), 1e308), start, start));
    ASSERT_EQ(QSTestSave(*manager->store, objects), nullptr);

    const KZExportOutcome outcome = runExport();
    ASSERT_TRUE(outcome.url) << (outcome.error ? outcome.error->localizedDescription() : "");
    BSTestTemporaryDirectory unpacked("zovida-export-unzip");
    const std::filesystem::path folder = unzipArchive(exporter->archivePath(), unpacked.path());
    const std::filesystem::path xml = folder / std::filesystem::path(exporter->filePath()).filename();
    EXPECT_EQ(KZRun("xmllint --valid --noout " + KZQuote(xml)), 0);

    KZXMLDocument exportXML(xml);
    ASSERT_TRUE(exportXML.root());
    // Takes only the digits 0 to 9 in the form "2024-03-05 14:07:09 +0100", so Arabic digits from
    // the locale set above would not match.
    const std::regex dateForm(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} [+-]\d{4})");
    std::map<std::string, std::vector<double>> valuesByType;
    std::set<std::string> offsets;
    for (xmlNodePtr node : KZElements(exportXML.root(), "Record")) {
        // Records inside a Correlation are left out, because the lists are compared with the store
        // sample by sample; the nested ones are checked further down.
        if (node->parent != exportXML.root()) {
            continue;
        }
        const std::string startDate = KZAttribute(node, "startDate");
        EXPECT_TRUE(std::regex_match(startDate, dateForm)) << startDate;
        // The last five characters are the offset from UTC, such as "+0100".
        offsets.insert(startDate.substr(startDate.size() - 5));
        // The height that overflowed has no value and therefore adds nothing to the lists.
        if (KZHasAttribute(node, "value")) {
            valuesByType[KZAttribute(node, "type")].push_back(std::strtod(KZAttribute(node, "value").c_str(), nullptr));
        }
    }
    // All records are written with one and the same offset, whatever their dates.
    EXPECT_EQ(offsets.size(), 1u);
    // Works out the values the file should hold: it reads the samples back from the store and
    // converts them to the preferred unit, or to the type's canonical unit when none is set. A
    // rounding in the conversion thus appears on both sides.
    const auto expected = [&](const QSQuantityTypeRef& type) {
        std::vector<double> values;
        const QSUnit unit
            = manager->units->unitForDataUnit(manager->dataUnits->dataUnitForTypeUnifyingBloodPressureTypes(type))
                  .value_or(type->canonicalUnit());
        for (const QSSampleRef& sample : samplesOfType(*manager->store, type)) {
            values.push_back(std::static_pointer_cast<QSQuantitySample>(sample)->quantity().doubleValueForUnit(unit));
        }
        return values;
    };
    // Compares doubles for exact equality, without a tolerance: the printed text must read back as
    // the very same number. The order of the samples has to agree as well.
    EXPECT_EQ(valuesByType[mass->identifier()], expected(mass));
    EXPECT_EQ(valuesByType[steps->identifier()], expected(steps));
    EXPECT_EQ(valuesByType[systolic->identifier()], expected(systolic));
    // The record must still be there with its unit; only the value is left out.
    size_t heights = 0;
    for (xmlNodePtr node : KZElements(exportXML.root(), "Record")) {
        if (KZAttribute(node, "type") == height->identifier()) {
            ++heights;
            EXPECT_EQ(KZAttribute(node, "unit"), "cm");
            EXPECT_FALSE(KZHasAttribute(node, "value")) << KZAttribute(node, "value");
        }
    }
    EXPECT_EQ(heights, 1u);

    const std::vector<xmlNodePtr> events = KZElements(exportXML.root(), "WorkoutEvent");
    ASSERT_EQ(events.size(), 2u);
    // The pause has a name. Type 9 has none, and its event is written all the same, with a type
    // that reads as empty text.
    EXPECT_EQ(KZAttribute(events[0], "type"), "QSWorkoutEventTypePause");
    EXPECT_EQ(KZAttribute(events[1], "type"), "");
    const std::vector<xmlNodePtr> members = KZElements(exportXML.root(), "Correlation");
    ASSERT_EQ(members.size(), 1u);
    // The two members, systolic and diastolic, are written inside their Correlation.
    EXPECT_EQ(KZElements(members[0]->children, "Record").size(), 2u);
}

// Characteristics and a Medical ID alone are worth exporting: no samples still gives an archive.
TEST_F(KZExportTest, ProfileWithoutSamplesGivesAnArchiveWithPersonHeaderAndNoRecords)
{
    BSErrorRef error;
    // The only thing this profile holds; the value 1 is expected below as QSBiologicalSexFemale.
    ASSERT_TRUE(manager->store->_setBiologicalSex(1, &error));
    const KZExportOutcome outcome = runExport();
    ASSERT_TRUE(outcome.url) << (outcome.error ? outcome.error->localizedDescription() : "");
    EXPECT_EQ(outcome.error, nullptr);
    // The completion must run exactly once.
    EXPECT_EQ(outcome.calls, 1);

    BSTestTemporaryDirectory unpacked("zovida-export-unzip");
    const std::filesystem::path folder = unzipArchive(exporter->archivePath(), unpacked.path());
    const std::filesystem::path xml = folder / std::filesystem::path(exporter->filePath()).filename();
    EXPECT_EQ(KZRun("xmllint --valid --noout " + KZQuote(xml)), 0);
    KZXMLDocument exportXML(xml);
    ASSERT_TRUE(exportXML.root());
    std::vector<std::string> children;
    for (xmlNodePtr node = exportXML.root()->children; node; node = node->next) {
        // Passes over the text nodes that the line breaks and indents between elements leave in
        // the tree.
        if (node->type == XML_ELEMENT_NODE) {
            children.emplace_back(reinterpret_cast<const char*>(node->name));
        }
    }
    // Comparing the whole list checks the order and also shows that no Record or other element was
    // written.
    EXPECT_EQ(children, (std::vector<std::string>{"ExportDate", "Me"}));
    EXPECT_EQ(KZAttribute(KZElements(exportXML.root(), "Me").at(0), "QSCharacteristicTypeIdentifierBiologicalSex"),
        "QSBiologicalSexFemale");

    KZXMLDocument cdaXML(folder / std::filesystem::path(exporter->CDAFilePath()).filename());
    ASSERT_TRUE(cdaXML.root());
    // The clinical document keeps its patient header even without a single section.
    EXPECT_EQ(KZElements(cdaXML.root(), "recordTarget").size(), 1u);
    EXPECT_TRUE(KZElements(cdaXML.root(), "section").empty());
    // No stored document: nothing lies under "documents" (the archive has no entry for an empty folder).
    EXPECT_FALSE(std::filesystem::exists(folder / "documents"));
}

// Injects an error into the store's query and follows it to the caller. The export's own error is
// on the outside, with the code KZExportErrorFailed, and the store's error with code 7 lies
// beneath it as the underlying one.
TEST_F(KZExportTest, FailedQueryHandsItsErrorToTheCallerAndLeavesNoFiles)
{
    const auto steps = QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierStepCount);
    BSDate now = BSDate::now();
    ASSERT_EQ(QSTestSave(*manager->store,
                  {QSQuantitySample::quantitySampleWithType(steps, QSQuantity(QSUnit::countUnit(), 10.0), now, now)}),
        nullptr);
    const BSErrorRef storeError = BSError::withDescription("test", 7, "disk on fire");
    _QSTestingFailNextQueries("QSAnchoredObjectQuery", 1, storeError);
    const KZExportOutcome outcome = runExport();
    // Lifted before the checks, so that a failing ASSERT cannot leave the injected failure in
    // place for the tests that follow.
    _QSTestingResetQueryFailures();
    EXPECT_FALSE(outcome.url);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code(), KZExportErrorFailed);
    ASSERT_TRUE(outcome.error->underlyingError());
    EXPECT_EQ(outcome.error->underlyingError()->code(), 7);
    EXPECT_FALSE(anyExportFileLeft());
}

// An activity-summary read that never answers holds the export in a wait on the store.
class KZExportHangingStoreTest : public KZExportTest {
protected:
    // Saves one step sample and replaces the activity summary read with one that only keeps its
    // handler. The export then waits until the test calls the handler, cancels or lets the time
    // run out.
    void SetUp() override
    {
        const auto steps = QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierStepCount);
        BSDate now = BSDate::now();
        ASSERT_EQ(
            QSTestSave(*manager->store,
                {QSQuantitySample::quantitySampleWithType(steps, QSQuantity(QSUnit::countUnit(), 10.0), now, now)}),
            nullptr);
        exporter->_setActivitySummaryFetcher(
            [this](auto handler) { waiter.update([&] { pendingHandler = std::move(handler); }); });
    }
    // Returns once the export has asked for the summaries, so that what a test does next is sure
    // to meet a running export.
    void waitForHangingRead()
    {
        ASSERT_TRUE(waiter.waitUntil([&] { return static_cast<bool>(pendingHandler); }, std::chrono::seconds(30)));
    }
    BSTestWaiter waiter;
    std::function<void(const std::optional<std::vector<QSActivitySummary>>&, const BSErrorRef&)> pendingHandler;
};

// Checks two things on one hanging export: a second request is turned away without disturbing the
// first, and cancelling ends the first with its own error code.
TEST_F(KZExportHangingStoreTest, CancelEndsAWaitingExportAsCancelledAndASecondRequestIsAnsweredAtOnce)
{
    KZExportWaiter first;
    exporter->createExportFileWithCompletion(first.completion());
    waitForHangingRead();

    KZExportWaiter second;
    exporter->createExportFileWithCompletion(second.completion());
    // Waiting zero seconds means that the refusal must already be there when the request returns.
    const KZExportOutcome refused = second.wait(std::chrono::seconds(0));
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code(), KZExportErrorInProgress);

    exporter->cancelCurrentExport();
    const KZExportOutcome outcome = first.wait();
    // The completion alone is not taken as the end: the files are looked for only after the
    // exporter has become idle.
    waitUntilIdle();
    EXPECT_FALSE(outcome.url);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code(), KZExportErrorCancelled);
    EXPECT_FALSE(anyExportFileLeft());
    // A late answer of the store changes nothing.
    pendingHandler(std::vector<QSActivitySummary>{QSActivitySummary{}}, nullptr);
    EXPECT_FALSE(anyExportFileLeft());
    // The late answer must not run the completion a second time.
    EXPECT_EQ(first.wait().calls, 1);
}

TEST_F(KZExportHangingStoreTest, StoreThatNeverAnswersFailsTheExportAfterTheTimeOut)
{
    // Shortened to 0.3 seconds so that the test does not sit through the usual wait. The handler
    // is never called here, so only the time-out can end the export, and it counts as a failure,
    // not as a cancellation.
    exporter->_setStoreWaitTimeout(0.3);
    const KZExportOutcome outcome = runExport();
    EXPECT_FALSE(outcome.url);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code(), KZExportErrorFailed);
    EXPECT_FALSE(anyExportFileLeft());
}

// Cancelling with nothing to cancel must not leave a failed or running state behind.
TEST_F(KZExportTest, CancelWhileIdleChangesNothing)
{
    exporter->cancelCurrentExport();
    EXPECT_FALSE(exporter->exportFailed());
    EXPECT_FALSE(exporter->exportInProgress());
}

TEST_F(KZExportTest, PathsLieInTheDocumentsDirectory)
{
    const std::filesystem::path documents = exporter->documentsPath();
    EXPECT_EQ(std::filesystem::path(exporter->exportPath()), documents / KZExportDirectoryName);
    EXPECT_EQ(std::filesystem::path(exporter->filePath()).parent_path(), documents / KZExportDirectoryName);
    EXPECT_EQ(std::filesystem::path(exporter->archivePath()).extension(), ".zip");
    // The archive lies beside the export folder, not inside it.
    EXPECT_EQ(std::filesystem::path(exporter->archivePath()).parent_path(), documents);
}

// Other apps and devices hand the store any bytes: both documents still parse, and what XML
// cannot carry reads as U+FFFD.
TEST_F(KZExportTest, ControlCharactersAndBrokenUTF8StillGiveWellFormedDocuments)
{
    using namespace std::string_literals;
    struct Case {
        std::string stored;
        std::string exported;
    };
    // The count of replacements follows KZXMLSafeText. E2 82 is the start of a valid character, so
    // both bytes share one. After ED the byte A0 is not allowed, so ED, A0 and 80 each get their
    // own. EF BF BE is well formed but forbidden and gets one. The s suffix keeps the NUL inside
    // its string, and "end" is a separate literal because its "e" would otherwise be read as part
    // of the hex escape.
    const Case cases[] = {
        {"bell\x07"s, "bell\xEF\xBF\xBD"s},
        {"nul\0end"s, "nul\xEF\xBF\xBD"s + "end"},
        {"escape\x1B[31m"s, "escape\xEF\xBF\xBD[31m"s},
        {"lone \xFF byte"s, "lone \xEF\xBF\xBD byte"s},
        {"cut \xE2\x82"s, "cut \xEF\xBF\xBD"s},
        {"surrogate \xED\xA0\x80"s, "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"s},
        {"not a character \xEF\xBF\xBE"s, "not a character \xEF\xBF\xBD"s},
        {"kept \t\xC3\xA9\xF0\x9F\x98\x80"s, "kept \t\xC3\xA9\xF0\x9F\x98\x80"s},
    };
    const auto heartRate = QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierHeartRate);
    const QSUnit perMinute = QSUnit::unitFromString("count/min");
    BSDate start(BSDate::now().timeIntervalSinceReferenceDate() - 86400.0);
    int sourceNumber = 0;
    for (const Case& entry : cases) {
        // Sends the same text through several ways into the export: the source name, the device
        // and, below, a metadata value. Each case has its own source identifier, so the names stay
        // apart.
        manager->store->_setSource(QSSource(entry.stored, "com.example.source" + std::to_string(++sourceNumber)));
        const QSDevice device(entry.stored, entry.stored, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
            std::nullopt, std::nullopt);
        ASSERT_EQ(QSTestSave(*manager->store,
                      {QSQuantitySample::quantitySampleWithType(heartRate, QSQuantity(perMinute, 60.0), start, start,
                          device, BSValue::dictionary({{"note", BSValue(entry.stored)}}))}),
            nullptr);
        // The records are matched to the cases by position further down, so each case is stored a
        // minute later than the one before.
        start = start + 60.0;
    }
    _QSMedicalIDData medicalID;
    // The name goes into the header of the clinical document, a path that no sample takes.
    medicalID.name = std::string("Ada\x07 Lovelace\x1B");
    BSTestWaiter waiter;
    std::optional<bool> saved;
    manager->store->updateMedicalIDData(
        medicalID, [&](bool success, const BSErrorRef&) { waiter.update([&] { saved = success; }); });
    ASSERT_TRUE(waiter.waitUntil([&] { return saved.has_value(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(*saved);

    const KZExportOutcome outcome = runExport();
    ASSERT_TRUE(outcome.url) << (outcome.error ? outcome.error->localizedDescription() : "");
    BSTestTemporaryDirectory unpacked("zovida-export-unzip");
    const std::filesystem::path folder = unzipArchive(exporter->archivePath(), unpacked.path());
    KZXMLDocument exportXML(folder / std::filesystem::path(exporter->filePath()).filename());
    KZXMLDocument cdaXML(folder / std::filesystem::path(exporter->CDAFilePath()).filename());
    ASSERT_TRUE(exportXML.root());
    ASSERT_TRUE(cdaXML.root());

    std::vector<std::string> sourceNames;
    std::vector<std::string> devices;
    std::vector<std::string> notes;
    for (xmlNodePtr record : KZElements(exportXML.root(), "Record")) {
        sourceNames.push_back(KZAttribute(record, "sourceName"));
        devices.push_back(KZAttribute(record, "device"));
        // Using at(0) makes a record without metadata fail the test with an exception instead of
        // reading beyond an empty list.
        notes.push_back(KZAttribute(KZElements(record->children, "MetadataEntry").at(0), "value"));
    }
    // Has to stop the test when it fails, because the loop below indexes these lists by case
    // number.
    ASSERT_EQ(sourceNames.size(), std::size(cases));
    std::vector<std::string> cdaSourceNames;
    for (xmlNodePtr node : KZElements(cdaXML.root(), "sourceName")) {
        xmlChar* content = xmlNodeGetContent(node);
        cdaSourceNames.emplace_back(reinterpret_cast<const char*>(content));
        // xmlNodeGetContent returns a copy that belongs to the caller and must be released with
        // xmlFree.
        xmlFree(content);
    }
    ASSERT_EQ(cdaSourceNames.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(sourceNames[i], cases[i].exported) << i;
        // The device attribute holds more than the name, so the text is searched for within it.
        EXPECT_NE(devices[i].find(cases[i].exported), std::string::npos) << devices[i];
        EXPECT_EQ(notes[i], cases[i].exported) << i;
        EXPECT_EQ(cdaSourceNames[i], cases[i].exported) << i;
    }
    // Takes the text of the whole recordTarget at once, so the check does not depend on which
    // element inside it carries the name.
    xmlChar* header = xmlNodeGetContent(KZElements(cdaXML.root(), "recordTarget").at(0));
    EXPECT_NE(std::string(reinterpret_cast<const char*>(header)).find("Ada\xEF\xBF\xBD Lovelace\xEF\xBF\xBD"),
        std::string::npos)
        << header;
    xmlFree(header);
}
