/*
 * Drives the health-record features end to end: importing files, per-app access, sharing, the
 * document list and overview, and the detail rows. The fixture gives each of its tests a fresh
 * profile, a controller manager and a window whose root presents the import screens. Asynchronous
 * work is awaited by pumping the main run loop until a visible condition holds, and stored results
 * are then read back through a query. An import goes from a file URL, through an alert when
 * something could not be read, to a picker whose buttons save or cancel. Some state outlives a
 * test, so teardown drains the main queue and then resets it.
 */
#include "BSRunLoop.h"
#include "BSTestRunLoop.h"
#include "BSTestSupport.h"
#include "DQQueue.h"
#include "KZAppAccessListViewController.h"
#include "KZControllerManager.h"
#include "KZDocumentListDataProvider.h"
#include "KZDocumentOverviewViewController.h"
#include "QSArchiveTestSupport.h"
#include "QSCDADocumentShareItemSource.h"
#include "QSDataUnitController.h"
#include "QSDocumentPickerViewController.h"
#include "QSDocumentQuery.h"
#include "QSHealthStore.h"
#include "TKAlertController.h"
#include "TKApplication.h"
#include "TKBarButtonItem.h"
#include "TKFont.h"
#include "TKLabel.h"
#include "TKNavigationController.h"
#include "TKNavigationItem.h"
#include "TKTableView.h"
#include "TKView.h"
#include "TKWindow.h"
#include "src/KZCDADocumentSampleHooks.h"
#include "src/KZDocumentImportSession.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// A false result means the condition did not hold in time, so callers wrap this in an expectation.
// Pumping the loop, rather than sleeping, lets work queued on the main thread run while a test
// waits.
bool runUntil(const std::function<bool()>& condition, double timeout = 10)
{
    return BSRunLoop::main().runUntil(condition, timeout);
}

// The title goes in unescaped, which lets a caller pass markup such as an entity reference. The
// prologue lands between the XML declaration and the root element, the one place where a DOCTYPE
// may stand. The patient, author and custodian names are fixed, and the detail-row test compares
// against them.
std::string KZTestCDA(const std::string& title, const std::string& prologue = "")
{
    return "<?xml version=\"1.0\"?>\n" + prologue + "<ClinicalDocument xmlns=\"urn:hl7-org:v3\"><title>" + title
        + "</title><recordTarget><patientRole><patient><name><given>Alex</given><family>Morgan</family></name></"
          "patient></patientRole>"
          "</recordTarget><author><assignedAuthor><assignedPerson><name><given>Jo</given><family>Carter</family></"
          "name></assignedPerson>"
          "</assignedAuthor></author><custodian><assignedCustodian><representedCustodianOrganization><name>North "
          "Clinic</name>"
          "</representedCustodianOrganization></assignedCustodian></"
          "custodian><component><structuredBody><component><section>"
          "<title>Plan</title><text><paragraph>Rest.</paragraph></text></section></component></structuredBody></"
          "component></ClinicalDocument>\n";
}

BSData bytes(const std::string& text) { return BSData(text.begin(), text.end()); }

// Start and end share one moment, so a higher value of when makes a newer document; the list test
// relies on this to know which record comes first.
std::shared_ptr<QSCDADocumentSample> document(const std::string& title, double when)
{
    return QSCDADocumentSample::CDADocumentSampleWithData(
        bytes(KZTestCDA(title)), BSDate(when), BSDate(when), BSValue(), nullptr);
}

// Collects the query's batches into one vector and blocks until the last one has arrived. The
// documents come back with their summary but without the raw data, which the sharing test depends
// on.
std::vector<std::shared_ptr<QSCDADocumentSample>> storedDocuments(QSHealthStore& store)
{
    std::vector<std::shared_ptr<QSCDADocumentSample>> all;
    std::atomic<bool> done{false};
    std::mutex mutex;
    store.executeQuery(std::make_shared<QSDocumentQuery>(
        QSObjectType::documentTypeForIdentifier(QSDocumentTypeIdentifierCDA), nullptr, 0,
        std::vector<QSSortDescriptor>{}, false, [&](const auto&, const auto& batch, bool last, const BSErrorRef&) {
            std::lock_guard lock(mutex);
            all.insert(all.end(), batch.begin(), batch.end());
            // Set after the insert, so once the waiter sees true the vector already holds the
            // final batch.
            if (last) done = true;
        }));
    EXPECT_TRUE(runUntil([&] { return done.load(); }));
    // The flag is raised while the handler still holds the mutex. Taking it here waits for the
    // handler to let go before the vector is returned and the mutex destroyed.
    std::lock_guard lock(mutex);
    return all;
}

// Turns a completion-based store call into a blocking one, so tests can run dependent steps in
// order and compare the returned error with null.
BSErrorRef call(const std::function<void(QSHealthStore::Completion)>& start)
{
    std::atomic<bool> done{false};
    BSErrorRef result;
    start([&](bool ok, const BSErrorRef& error) {
        // Written before the flag is set, so the waiter cannot read the result too early. An error
        // passed along with success is dropped.
        result = ok ? nullptr : error;
        done = true;
    });
    EXPECT_TRUE(runUntil([&] { return done.load(); }));
    return result;
}

// Members are built before SetUp runs and are new for each test; what is shared by the whole
// process has to be reset by hand in SetUp and TearDown.
class KZRecordsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TKApplication::sharedApplication()->_resetForTesting();
        TKView::setAnimationsEnabled(false);
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    void TearDown() override
    {
        // Drained first, so blocks still queued by the test run while the window, the manager and
        // the profile exist.
        EXPECT_TRUE(BSTestDrainMainQueue());
        // The limits are static and would otherwise carry over from the refused-files test into
        // later imports.
        KZDocumentImportSession::_setImporterLimits(std::nullopt);
        QSDataUnitController::sharedInstance()->setWheelchairUseCharacteristicCache(nullptr);
        TKApplication::sharedApplication()->_resetForTesting();
    }
    // A fatal assertion here ends this helper and not the calling test, which goes on to its next
    // line with the failure recorded.
    void save(const std::vector<QSObjectRef>& objects)
    {
        ASSERT_EQ(call([&](auto done) { manager->healthStore()->saveObjects(objects, done); }), nullptr);
    }
    // Follows the chain of presented controllers from the root and gives the root itself when
    // nothing is presented.
    std::shared_ptr<TKViewController> topmost() const
    {
        auto top = std::static_pointer_cast<TKViewController>(root);
        while (top->presentedViewController()) top = top->presentedViewController();
        return top;
    }
    // Null unless the alert is frontmost, so polling this also waits for an alert that is still to
    // be presented.
    std::shared_ptr<TKAlertController> alert() const { return std::dynamic_pointer_cast<TKAlertController>(topmost()); }
    // The picker is looked for as the top controller of a presented navigation controller. With
    // nothing presented, the topmost is the root, also a navigation controller, but it holds a
    // plain view controller, so the cast yields null.
    std::shared_ptr<QSDocumentPickerViewController> picker() const
    {
        auto navigation = std::dynamic_pointer_cast<TKNavigationController>(topmost());
        return navigation ? std::dynamic_pointer_cast<QSDocumentPickerViewController>(navigation->topViewController())
                          : nullptr;
    }
    // True means the import has started, not that it has finished; the outcome shows later as an
    // alert or a picker.
    bool import(const std::string& path)
    {
        return KZDocumentImportSession::importDocumentWithURL(*BSURL::fileURLWithPath(path), root, manager);
    }
    // Needs an alert on screen. It taps the first action and drains the queue, so what the tap
    // sets off on the main queue has run before the caller looks for the next screen.
    void answerAlert()
    {
        auto shown = alert();
        ASSERT_TRUE(shown);
        ASSERT_FALSE(shown->actions().empty());
        shown->_tapAction(shown->actions().front());
        ASSERT_TRUE(BSTestDrainMainQueue());
    }

    // Declared ahead of the manager, so the profile is in place before the manager is built and is
    // destroyed after it.
    BSTestHealthProfile profile;
    BSTestTemporaryDirectory folder{"kz-records"};
    std::shared_ptr<KZControllerManager> manager = std::make_shared<KZControllerManager>();
    std::shared_ptr<TKWindow> window = std::make_shared<TKWindow>(TKRect{{0, 0}, {375, 667}});
    std::shared_ptr<TKNavigationController> root
        = std::make_shared<TKNavigationController>(std::make_shared<TKViewController>());
};

} // namespace

// --- Import ---

TEST_F(KZRecordsTest, OneValidDocumentOpensThePickerEnabledAndImportSavesItWithTheImportMoment)
{
    QSTestWriteFile(folder.path() / "record.xml", KZTestCDA("Visit Summary"));
    // Taken before the import starts, so a start date at or after it shows that the sample was
    // stamped during the import.
    const BSDate before = BSDate::now();
    ASSERT_TRUE(import((folder.path() / "record.xml").string()));
    // No run-loop turn lies between the two calls, so the first import is still in progress and
    // the second must be refused.
    EXPECT_FALSE(import((folder.path() / "record.xml").string())) << "a second import while one runs";
    ASSERT_TRUE(runUntil([&] { return picker() != nullptr; }));
    auto shown = picker();
    ASSERT_EQ(shown->documents().size(), 1u);
    auto importButton = shown->navigationItem()->rightBarButtonItem();
    ASSERT_TRUE(importButton);
    // A lone document counts as chosen from the start, so the button works without a tap; the
    // archive test below shows the opposite for two documents.
    EXPECT_TRUE(importButton->isEnabled());
    importButton->_perform();
    // Both conditions are needed: the import has to be over and its picker gone before the store
    // is read.
    ASSERT_TRUE(runUntil([&] { return !KZDocumentImportSession::_runningImport() && !picker(); }));
    auto stored = storedDocuments(*manager->healthStore());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->document()->title, "Visit Summary");
    EXPECT_GE(stored[0]->startDate(), before);
    EXPECT_EQ(stored[0]->startDate(), stored[0]->endDate());
}

TEST_F(KZRecordsTest, AZipOfThreeWithOneInvalidSaysOneOfThreeAndOffersTwoUnchosen)
{
    // The third entry is not well-formed XML, which gives the 1 of 3 in the alert and leaves two
    // documents for the picker.
    QSTestWriteZip(folder.path() / "records.zip",
        {{"a.xml", KZTestCDA("A")}, {"b.xml", KZTestCDA("B")}, {"c.xml", "<not a record"}});
    ASSERT_TRUE(import((folder.path() / "records.zip").string()));
    ASSERT_TRUE(runUntil([&] { return alert() != nullptr; }));
    EXPECT_EQ(alert()->message(), "1 of 3 health records in the file could not be read and will not be imported.");
    answerAlert();
    ASSERT_TRUE(runUntil([&] { return picker() != nullptr; }));
    auto shown = picker();
    EXPECT_EQ(shown->documents().size(), 2u);
    auto importButton = shown->navigationItem()->rightBarButtonItem();
    // With two documents on offer none is chosen beforehand, so there is nothing to import yet.
    EXPECT_FALSE(importButton->isEnabled());
    // Choosing one enables the button.
    shown->didSelectRowAtIndexPath(*shown->tableView(), TKIndexPath{0, 0});
    EXPECT_TRUE(importButton->isEnabled());
    EXPECT_EQ(shown->enabledSamples().size(), 1u);
    // Cancel saves nothing and ends the import.
    auto cancel = shown->navigationItem()->leftBarButtonItem();
    cancel->_perform();
    ASSERT_TRUE(runUntil([&] { return !KZDocumentImportSession::_runningImport(); }));
    EXPECT_TRUE(storedDocuments(*manager->healthStore()).empty());
}

TEST_F(KZRecordsTest, RefusedFilesShowTheirAlertAndSaveNothing)
{
    // Small limits: the bomb is refused before anything is unpacked.
    KZDocumentImportSession::_setImporterLimits(_QSCDADocumentCollectionImporter::Limits{1024 * 1024, 20, 64 * 1024});
    QSTestWriteZip(folder.path() / "locked.zip", {{"a.xml", KZTestCDA("A")}}, "secret");
    // 8,388,608 spaces compress to very little, yet unpacked they exceed each of the three limits
    // set above.
    QSTestWriteZip(folder.path() / "bomb.zip", {{"a.xml", std::string(8 * 1024 * 1024, ' ')}});
    // The title refers to an external entity that the prologue declares. The document has to be
    // refused as unreadable, not imported with the content of a local file in its title.
    QSTestWriteFile(folder.path() / "dtd.xml",
        KZTestCDA("&x;", "<!DOCTYPE ClinicalDocument [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"));
    QSTestWriteZip(folder.path() / "empty.zip", {{"notes.txt", "no records here"}});
    struct Case {
        const char* file;
        const char* message;
    };
    // An entry that was refused for its size gives the same message as an archive without records,
    // while a document that was found but could not be parsed is reported as unreadable.
    for (const Case& c : {Case{"locked.zip",
                              "The archive is protected by a password. Health records can be imported only from "
                              "archives without a password."},
             Case{"bomb.zip", "The file holds no health records that can be imported."},
             Case{"dtd.xml", "None of the health records in the file could be read."},
             Case{"empty.zip", "The file holds no health records that can be imported."}}) {
        ASSERT_TRUE(import((folder.path() / c.file).string())) << c.file;
        ASSERT_TRUE(runUntil([&] { return alert() != nullptr; })) << c.file;
        EXPECT_EQ(alert()->message(), c.message) << c.file;
        answerAlert();
        // The next round starts another import, which would be refused while this one is running,
        // and a leftover alert would be mistaken for the new one.
        ASSERT_TRUE(runUntil([&] { return !KZDocumentImportSession::_runningImport() && !alert(); })) << c.file;
    }
    EXPECT_TRUE(storedDocuments(*manager->healthStore()).empty());
}

// An archive found damaged after some documents were read: the person is told before the
// picker offers what was read.
TEST_F(KZRecordsTest, AnArchiveDamagedPartWaySaysSoAndOffersWhatWasRead)
{
    const std::string padding(4000, 'q');
    QSTestWriteZip(folder.path() / "damaged.zip", {{"a.xml", KZTestCDA("A")}, {"b.xml", KZTestCDA("B" + padding)}});
    // Spoil the middle of the second entry's compressed data; its headers stay intact.
    std::string archive;
    {
        std::ifstream in(folder.path() / "damaged.zip", std::ios::binary);
        archive.assign(std::istreambuf_iterator<char>(in), {});
    }
    // A local file header has 30 fixed bytes followed by the entry name, so stepping back 30 from
    // the first "b.xml" lands on the start of the second entry's header. Searching for the
    // signature from there confirms it.
    const size_t header = archive.find(std::string("PK\x03\x04", 4), archive.find("b.xml") - 30);
    ASSERT_NE(header, std::string::npos);
    // Reads a 16-bit little-endian number. The cast to uint8_t keeps bytes above 127 from being
    // sign-extended where char is signed.
    const auto little = [&](size_t at) { return size_t(uint8_t(archive[at])) | size_t(uint8_t(archive[at + 1])) << 8; };
    // Offsets 26 and 28 hold the lengths of the name and the extra field, which sit between the
    // fixed header and the data. With the 5-byte name and no extra field, the data would start at
    // header + 35.
    const size_t dataStart = header + 30 + little(header + 26) + little(header + 28);
    // The compressed size is a 32-bit field at offset 18, put together from two halves; the shift
    // binds tighter than the bitwise or.
    const size_t compressed = little(header + 18) | little(header + 20) << 16;
    // Guarantees that the loop below has bytes to change: a size of 9 gives indexes 2 and 3, while
    // a size of 0 would leave the archive intact.
    ASSERT_GT(compressed, 8u);
    // Inverting the bits changes each byte it touches, whatever its value. For 400 compressed
    // bytes this spoils 100 up to 199.
    for (size_t i = compressed / 4; i < compressed / 2; ++i) archive[dataStart + i] = char(~archive[dataStart + i]);
    QSTestWriteFile(folder.path() / "damaged.zip", archive);

    ASSERT_TRUE(import((folder.path() / "damaged.zip").string()));
    ASSERT_TRUE(runUntil([&] { return alert() != nullptr; }));
    EXPECT_EQ(alert()->message(),
        "The archive is damaged. Only 1 of its health records could be read; the others will not be imported.");
    answerAlert();
    ASSERT_TRUE(runUntil([&] { return picker() != nullptr; }));
    EXPECT_EQ(picker()->documents().size(), 1u);
    // Cancelling ends the import, so none is left running for the next test.
    picker()->navigationItem()->leftBarButtonItem()->_perform();
    ASSERT_TRUE(runUntil([&] { return !KZDocumentImportSession::_runningImport(); }));
}

TEST_F(KZRecordsTest, OnlyFileURLsAreImported)
{
    for (const char* text : {"https://example.com/record.xml", "x-vornik-health://samples/QSDocumentTypeIdentifierCDA",
             "mailto:someone@example.com"}) {
        EXPECT_FALSE(KZDocumentImportSession::importDocumentWithURL(*BSURL::URLWithString(text), root, manager))
            << text;
    }
    // Refusal is immediate: there is no alert to wait for, and no import object stays behind to
    // block a later one.
    EXPECT_FALSE(KZDocumentImportSession::_runningImport());
}

// --- Per-document access ---

TEST_F(KZRecordsTest, AccessListsTheWriterAsAllowedAndResetClearsAnAppsGrant)
{
    QSSource clinic("ClinicPortal", "com.example.clinicportal");
    // Set before saving, so that both documents are recorded as written by this app.
    manager->healthStore()->_setSource(clinic);
    auto shared = document("Shared", 10);
    auto other = document("Other", 20);
    save({shared, other});
    constexpr char reader[] = "com.example.carenotes";
    // Opens the same profile as another app would, so its queries are subject to that app's
    // authorization.
    auto readerStore = QSHealthStore::storeForApplicationWithBundleIdentifier(reader, profile.path().string());
    const int64_t code = QSObjectType::documentTypeForIdentifier(QSDocumentTypeIdentifierCDA)->code();
    // Access is built up in three steps: the reader asks for the document type, the type is then
    // allowed for reading, and at last one document is granted. The second document gets no grant
    // and has to stay hidden from the reader.
    ASSERT_EQ(call([&](auto done) {
        readerStore->requestAuthorizationToShareTypes(
            {}, {QSObjectType::documentTypeForIdentifier(QSDocumentTypeIdentifierCDA)}, done);
    }),
        nullptr);
    ASSERT_EQ(call([&](auto done) {
        manager->healthStore()->setAuthorizationStatuses(
            {{code, QSInternalAuthorizationStatusMake(false, true)}}, reader, done);
    }),
        nullptr);
    ASSERT_EQ(call([&](auto done) {
        manager->healthStore()->setObjectAuthorizationStatus(
            QSInternalAuthorizationStatusMake(false, true), reader, {shared}, done);
    }),
        nullptr);

    // The app-scoped store reads only the document it was given.
    auto visible = storedDocuments(*readerStore);
    ASSERT_EQ(visible.size(), 1u);
    EXPECT_EQ(visible[0]->UUID(), shared->UUID());

    // As the list gives it: read back, with the source that wrote it.
    QSSampleRef listed;
    for (const auto& stored : storedDocuments(*manager->healthStore())) {
        if (stored->UUID() == shared->UUID()) listed = stored;
    }
    ASSERT_TRUE(listed && listed->source());
    auto screen = KZAppAccessListViewController::create(listed, manager->healthStore());
    // The lists are filled asynchronously, so they are read after the first refresh has been
    // counted.
    ASSERT_TRUE(runUntil([&] { return screen->_refreshCount() == 1; }));
    std::vector<std::string> allowed;
    for (const auto& source : screen->allowedApps()) allowed.push_back(source.bundleIdentifier());
    // The reader is here through its grant. The writer was never given one and is listed because
    // it wrote the document.
    EXPECT_EQ(allowed, (std::vector<std::string>{"com.example.carenotes", "com.example.clinicportal"}));
    EXPECT_TRUE(screen->disallowedApps().empty());
    screen->view()->setFrame({{0, 0}, {375, 667}});
    auto table = screen->tableView();
    // The list of refused apps is empty, yet its section keeps one placeholder row with the text
    // "None" and no icon.
    EXPECT_EQ(screen->numberOfRowsInSection(*table, 1), 1);
    EXPECT_EQ(screen->cellForRowAtIndexPath(*table, TKIndexPath{1, 0})->textLabel()->text(), "None");
    EXPECT_FALSE(screen->cellForRowAtIndexPath(*table, TKIndexPath{1, 0})->imageView()->image());

    // This row is the reset. It withdraws the reader's grant and triggers a second refresh, after
    // which the writer alone remains.
    screen->didSelectRowAtIndexPath(*table, TKIndexPath{2, 0});
    ASSERT_TRUE(runUntil([&] { return screen->_refreshCount() == 2; }));
    allowed.clear();
    for (const auto& source : screen->allowedApps()) allowed.push_back(source.bundleIdentifier());
    EXPECT_EQ(allowed, (std::vector<std::string>{"com.example.clinicportal"}));
    // Asks the reader's own store, which shows that the grant itself is gone and not just its row
    // on the screen.
    EXPECT_TRUE(storedDocuments(*readerStore).empty());
}

// Checks the sorting alone, without a store or a screen. In these cases 2 and 103 mean allowed, 1
// and 104 refused. A writer without a record is added to the allowed apps, but a record with any
// decision, even 0, stops that: the fourth case leaves both lists empty.
TEST(KZAppAccessList, RecordsSortIntoAllowedAndRefusedAndTheWriterIsAddedUnlessDecided)
{
    const QSSource writer("Writer", "com.example.writer");
    const QSSource reader("Reader", "com.example.reader");
    struct Case {
        std::vector<std::pair<QSSource, int64_t>> records;
        std::vector<std::string> allowed, refused;
    };
    for (const auto& c : std::vector<Case>{
             {{}, {"com.example.writer"}, {}},
             {{{reader, 2}, {writer, 1}}, {"com.example.reader"}, {"com.example.writer"}},
             {{{reader, 103}, {writer, 104}}, {"com.example.reader"}, {"com.example.writer"}},
             {{{writer, 0}}, {}, {}}, // recorded with another status: not listed
             {{{reader, 1}}, {"com.example.writer"}, {"com.example.reader"}},
         }) {
        std::vector<QSSource> allowed, refused;
        KZAppAccessListViewController::_sortRecords(c.records, writer, &allowed, &refused);
        std::vector<std::string> a, r;
        for (const auto& s : allowed) a.push_back(s.bundleIdentifier());
        for (const auto& s : refused) r.push_back(s.bundleIdentifier());
        EXPECT_EQ(a, c.allowed);
        EXPECT_EQ(r, c.refused);
    }
}

// --- Share ---

TEST_F(KZRecordsTest, ShareArchiveHoldsTheXMLAndThePDFAndNothingStaysInTheTemporaryFolder)
{
    // Kept apart from the fixture's folder, so the emptiness checks below see just what sharing
    // creates.
    BSTestTemporaryDirectory temporary("kz-share-tmp");
    auto sample = document("Visit Summary", 10);
    save({sample});
    // Without its data the item fetches the document by identifier.
    auto stored = storedDocuments(*manager->healthStore());
    ASSERT_EQ(stored.size(), 1u);
    // Makes sure the item really has to fetch the data; with the bytes already present, that path
    // would go untested.
    ASSERT_TRUE(stored[0]->document()->documentData.empty());
    auto item = std::make_shared<QSCDADocumentShareItemSource>(stored[0], manager->healthStore());
    item->_setTemporaryDirectory(temporary.path().string());
    auto first = item->item();
    ASSERT_TRUE(first) << (item->_lastError() ? item->_lastError()->description() : "");
    EXPECT_EQ(std::filesystem::path(first->path()).filename(), "health_report.zip");
    ASSERT_TRUE(item->shareData());
    EXPECT_EQ(*item->shareData(), sample->document()->documentData);

    int error = 0;
    zip_t* archive = zip_open(first->path().c_str(), ZIP_RDONLY, &error);
    ASSERT_NE(archive, nullptr);
    // Exactly two entries also means that the health_report folder has no entry of its own; it
    // exists as a prefix in the file names.
    EXPECT_EQ(zip_get_num_entries(archive, 0), 2);
    zip_stat_t stat;
    ASSERT_EQ(zip_stat(archive, "health_report/report.xml", 0, &stat), 0);
    EXPECT_EQ(stat.size, sample->document()->documentData.size());
    ASSERT_EQ(zip_stat(archive, "health_report/report.pdf", 0, &stat), 0);
    // Four bytes are read into five zeroed ones, so the text stays terminated for the string
    // comparison.
    char head[5] = {};
    zip_file_t* pdf = zip_fopen(archive, "health_report/report.pdf", 0);
    ASSERT_NE(pdf, nullptr);
    EXPECT_EQ(zip_fread(pdf, head, 4), 4);
    zip_fclose(pdf);
    // Closes the archive without writing anything back.
    zip_discard(archive);
    EXPECT_STREQ(head, "%PDF");

    // Sharing again replaces the first archive; releasing the item leaves nothing behind.
    auto second = item->item();
    ASSERT_TRUE(second);
    EXPECT_FALSE(std::filesystem::exists(first->path()));
    // Counts top-level entries: the second share leaves one, not two, because the first one's
    // files were removed.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(temporary.path()), std::filesystem::directory_iterator()), 1);
    item.reset();
    EXPECT_TRUE(std::filesystem::is_empty(temporary.path()));
}

TEST_F(KZRecordsTest, ShareOfADocumentThatIsGoneGivesNothingAndLeavesNothing)
{
    BSTestTemporaryDirectory temporary("kz-share-tmp");
    auto sample = document("Never saved", 10);
    // Has neither a document nor a saved counterpart, so fetching by identifier finds nothing and
    // the item must report an error instead of a URL.
    auto stripped
        = std::make_shared<QSCDADocumentSample>(std::nullopt, sample->startDate(), sample->endDate(), BSValue());
    auto item = std::make_shared<QSCDADocumentShareItemSource>(stripped, manager->healthStore());
    item->_setTemporaryDirectory(temporary.path().string());
    EXPECT_FALSE(item->item());
    ASSERT_TRUE(item->_lastError());
    EXPECT_EQ(item->_lastError()->localizedDescription(), "CDA sample missing document");
    EXPECT_TRUE(std::filesystem::is_empty(temporary.path()));
}

// --- List and overview ---

TEST_F(KZRecordsTest, OverviewShowsAtMostThreeDocumentsThenShowAllWithTheStoresCountThenAccess)
{
    auto dataUnit = manager->dataUnitController()->dataUnitForType(
        QSObjectType::documentTypeForIdentifier(QSDocumentTypeIdentifierCDA));
    ASSERT_TRUE(dataUnit);
    struct Case {
        int documents;
        std::vector<int64_t> rows;
        std::string count;
    };
    const std::vector<int64_t> five = {0, 0, 0, 1, 2};
    int saved = 0;
    // In the expected rows 0 is a document, 1 is Show All and 2 is access. Five documents give the
    // same rows as three, and the difference shows in the count alone.
    for (const Case& c : {Case{0, {1, 2}, ""}, Case{3, {0, 0, 0, 1, 2}, "3"}, Case{5, five, "5"}}) {
        std::vector<QSObjectRef> objects;
        // The counter lives outside the loop because the store keeps its documents between rounds:
        // the rounds add 0, then 3, then 2 more.
        for (; saved < c.documents; ++saved)
            objects.push_back(document("Record " + std::to_string(saved), 100.0 + saved));
        if (!objects.empty()) save(objects);
        auto screen = KZDocumentOverviewViewController::create({dataUnit}, manager, "Health Records", nullptr);
        screen->view()->setFrame({{0, 0}, {375, 667}});
        // The rows can already be right while the count is still on its way, so the wait covers
        // both before the label is read.
        ASSERT_TRUE(runUntil([&] { return screen->reportRowTypes() == c.rows && screen->_countAnswers() >= 2; }))
            << c.documents;
        auto table = screen->tableView();
        // Show All is the row before last: index 0 of two rows, index 3 of five.
        const int64_t showAll = static_cast<int64_t>(c.rows.size()) - 2;
        auto cell = screen->cellForRowAtIndexPath(*table, TKIndexPath{0, showAll});
        EXPECT_EQ(cell->textLabel()->text(), "Show All Health Records");
        EXPECT_EQ(cell->detailTextLabel()->text(), c.count) << c.documents;
        // Without documents the first row is Show All, so the height of a document row can't be
        // checked.
        if (c.documents > 0) {
            EXPECT_EQ(*screen->heightForRowAtIndexPath(*table, TKIndexPath{0, 0}), 114);
        }
        EXPECT_EQ(screen->sectionTypes(), (std::vector<int64_t>{0, 2}));
    }
}

TEST_F(KZRecordsTest, DocumentListPagesThroughBatchesAndRefinesOnlyWhatLacksItsSummary)
{
    auto dataUnit = manager->dataUnitController()->dataUnitForType(
        QSObjectType::documentTypeForIdentifier(QSDocumentTypeIdentifierCDA));
    std::vector<QSObjectRef> objects;
    // Two full batches and three more records, so paging has to carry on past the first batch and
    // finish with a partial one.
    for (size_t i = 0; i < QSDocumentQuery::batchSize * 2 + 3; ++i)
        objects.push_back(document("Record " + std::to_string(i), 1000.0 + double(i)));
    save(objects);
    auto provider = std::make_shared<KZDocumentListDataProvider>(dataUnit, manager);
    // The title stays empty until there are documents to show; the same call gives the section
    // name after loading.
    EXPECT_EQ(*provider->titleForSection(nullptr, 0), "");
    std::atomic<int> updates{0};
    provider->shouldStartCollectingDataWithUpdateHandler(nullptr, [&] { ++updates; });
    ASSERT_TRUE(runUntil([&] { return provider->numberOfObjectsForSection(nullptr, 0) == objects.size(); }));
    EXPECT_EQ(*provider->titleForSection(nullptr, 0), "Health Records");
    // The record saved last has the latest date, so it comes first when the list runs from newest
    // to oldest.
    auto newest = std::get<QSSampleRef>(provider->objectAtIndex(nullptr, 0, 0));
    EXPECT_EQ(std::static_pointer_cast<QSCDADocumentSample>(newest)->document()->title,
        "Record " + std::to_string(objects.size() - 1));
    EXPECT_TRUE(provider->_UUIDsOfSamplesWithoutDocument().empty());
    EXPECT_EQ(provider->cellStyleForDataListViewController(nullptr), KZDataListCellStyleCustom);

    // A change that brings a listed record back without its summary: the refine step fetches
    // that one record again and the list shows its summary; nothing else is asked for.
    const auto listed
        = std::static_pointer_cast<QSCDADocumentSample>(std::get<QSSampleRef>(provider->objectAtIndex(nullptr, 5, 0)));
    const std::string title = listed->document()->title;
    // Has the same dates and, after the next line, the same identifier as the listed record, but
    // no document, so the provider has to notice the gap.
    auto bare = std::make_shared<QSCDADocumentSample>(std::nullopt, listed->startDate(), listed->endDate(), BSValue());
    bare->_setUUID(listed->UUID());
    // Without this the wait below could pass at once, since the set of records lacking a summary
    // is empty before the change too.
    const int before = updates.load();
    // The same identifier arrives as both added and deleted, which makes the change a replacement:
    // the number of listed records must stay as it was.
    provider->didReceiveUpdateForType(*manager->updateController(), listed->sampleType(), {bare},
        {std::make_shared<const QSDeletedObject>(listed->UUID(), 0)});
    ASSERT_TRUE(
        runUntil([&] { return updates.load() > before && provider->_UUIDsOfSamplesWithoutDocument().empty(); }));
    EXPECT_EQ(provider->numberOfObjectsForSection(nullptr, 0), objects.size());
    const auto refined
        = std::static_pointer_cast<QSCDADocumentSample>(std::get<QSSampleRef>(provider->objectAtIndex(nullptr, 5, 0)));
    EXPECT_EQ(refined->UUID(), listed->UUID());
    ASSERT_TRUE(refined->document());
    EXPECT_EQ(refined->document()->title, title);
    // A different object shows that the record was read again from the store, rather than the bare
    // sample staying in the list.
    EXPECT_NE(refined, bare);
    // The update handler refers to the local counter, which is destroyed before the provider, so
    // collecting is stopped while both still exist.
    provider->dataListViewControllerShouldStopCollectingData(nullptr);
}

// --- Sample details ---

TEST_F(KZRecordsTest, DocumentDetailsShowTheSummaryRowsOrNoneAndNameTheReport)
{
    KZCDADocumentSampleHooks hooks;
    auto sample = document("Visit Summary", 10);
    auto rows = hooks.kz_defaultDetailValuesWithControllerManager(sample, manager);
    // More rows may follow; the first four and their order are what is fixed.
    ASSERT_GE(rows.size(), 4u);
    EXPECT_EQ(rows[0], KZDetailRowData("Title", "Visit Summary"));
    EXPECT_EQ(rows[1], KZDetailRowData("Patient", "Alex Morgan"));
    EXPECT_EQ(rows[2], KZDetailRowData("Author", "Jo Carter"));
    EXPECT_EQ(rows[3], KZDetailRowData("Organisation", "North Clinic"));
    auto bare = std::make_shared<QSCDADocumentSample>(std::nullopt, BSDate(10), BSDate(10), BSValue());
    EXPECT_TRUE(hooks.kz_defaultDetailValuesWithControllerManager(bare, manager).empty());
    EXPECT_EQ(hooks.detailedReportName(sample), "cda_report.xml");
    EXPECT_EQ(hooks.excludedShareActivityNames(sample)->size(), 11u);
    EXPECT_TRUE(hooks.dataForSharingWithHealthStore(sample, manager->healthStore()));

    std::optional<BSData> report;
    // The result is checked without running the loop, so for a sample that carries its data the
    // handler has to be called before this returns.
    hooks.fetchDetailedReportWithHealthStore(
        sample, manager->healthStore(), [&](const std::optional<BSData>& data, const BSErrorRef&) { report = data; });
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, sample->document()->documentData);
}

TEST_F(KZRecordsTest, OverviewTakesTheNewBodyFontWhenTheTextSizeChanges)
{
    auto dataUnit = manager->dataUnitController()->dataUnitForType(
        QSObjectType::documentTypeForIdentifier(QSDocumentTypeIdentifierCDA));
    auto screen = KZDocumentOverviewViewController::create({dataUnit}, manager, "Health Records", nullptr);
    screen->view()->setFrame({{0, 0}, {375, 667}});
    const auto before = screen->bodyFont();
    TKFont::setContentSizeScale(1.3);
    ASSERT_TRUE(BSTestDrainMainQueue());
    const auto after = screen->bodyFont();
    // The scale is shared by the whole process, so it is put back before the fonts are compared;
    // both are already held in local variables.
    TKFont::setContentSizeScale(1.0);
    ASSERT_TRUE(BSTestDrainMainQueue());
    EXPECT_NE(before, after);
    EXPECT_GT(after->pointSize(), before->pointSize());
}
