#include "BSTestSupport.h"
#include "QSArchiveTestSupport.h"
#include "QSDocumentQuery.h"
#include "QSHealthStore.h"
#include "QSStoreTestSupport.h"
#include "_QSArchiveCreator.h"
#include "_QSCDADocumentCollectionImporter.h"
#include "_QSSampleCountQuery.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>
#include <sys/stat.h>

namespace {

std::string QSTestCDA(const std::string& patient, const std::string& prologue = "")
{
    return "<?xml version=\"1.0\"?>\n" + prologue
        + "<ClinicalDocument xmlns=\"urn:hl7-org:v3\"><title>Visit summary</title>"
          "<recordTarget><patientRole><patient><name><given>"
        + patient
        + "</given><family>Lovelace</family></name></patient></patientRole></recordTarget>"
          "<author><assignedAuthor><assignedPerson><name><given>Jo</given><family>Medic</family></name></"
          "assignedPerson></assignedAuthor></author>"
          "<custodian><assignedCustodian><representedCustodianOrganization><name>North "
          "Clinic</name></representedCustodianOrganization>"
          "</assignedCustodian></custodian></ClinicalDocument>\n";
}

// What the application does with an opened file: the valid documents, saved together.
struct QSTestImport {
    BSErrorRef error;
    size_t total = 0;
    size_t valid = 0;
};
// Small limits keep the over-large cases fast.
constexpr _QSCDADocumentCollectionImporter::Limits QSTestLimits{1024 * 1024, 20, 256 * 1024};

QSTestImport QSImport(QSHealthStore& store, const std::filesystem::path& path)
{
    QSTestImport result;
    std::vector<QSObjectRef> documents;
    _QSCDADocumentCollectionImporter importer(path.string(), QSTestLimits);
    BSErrorRef firstInvalid;
    BSErrorRef enumerationError = importer.enumerateDocumentsUsingBlock([&](const BSData& data, bool&) {
        ++result.total;
        BSErrorRef invalid;
        const BSDate now = BSDate::now();
        if (auto sample = QSCDADocumentSample::CDADocumentSampleWithData(data, now, now, BSValue(), &invalid)) {
            documents.push_back(sample);
        } else {
            EXPECT_TRUE(invalid);
            firstInvalid = firstInvalid ? firstInvalid : invalid;
        }
    });
    result.error = enumerationError ? enumerationError : firstInvalid;
    result.valid = documents.size();
    if (!documents.empty() && result.valid == result.total) {
        EXPECT_EQ(QSTestSave(store, documents), nullptr);
    }
    return result;
}

std::vector<std::shared_ptr<QSCDADocumentSample>> QSAllDocuments(
    QSHealthStore& store, bool includeData, size_t* batches = nullptr)
{
    QSTestWaiter waiter;
    bool done = false;
    std::vector<std::shared_ptr<QSCDADocumentSample>> all;
    store.executeQuery(
        std::make_shared<QSDocumentQuery>(QSObjectType::documentTypeForIdentifier(QSDocumentTypeIdentifierCDA), nullptr,
            0, std::vector<QSSortDescriptor>{}, includeData,
            [&](const auto&, const auto& batch, bool finished, const BSErrorRef& error) {
                EXPECT_EQ(error, nullptr);
                waiter.update([&] {
                    all.insert(all.end(), batch.begin(), batch.end());
                    if (batches && !finished) {
                        ++*batches;
                    }
                    done = finished;
                });
            }));
    EXPECT_TRUE(waiter.waitUntil([&] { return done; }));
    return all;
}

} // namespace

class QSDocumentImportTest : public ::testing::Test {
protected:
    BSTestHealthProfile profile;
    BSTestTemporaryDirectory folder{"qs-import"};
    QSHealthStore store;
};

TEST_F(QSDocumentImportTest, ValidDocumentAndArchiveAreImportedWithTheirFields)
{
    QSTestWriteFile(folder / "one.xml", QSTestCDA("Ada"));
    auto single = QSImport(store, folder / "one.xml");
    EXPECT_EQ(single.error, nullptr);
    EXPECT_EQ(single.valid, 1u);
    QSTestWriteZip(
        folder / "two.zip", {{"a.xml", QSTestCDA("Ada")}, {"dir/b.XML", QSTestCDA("Bea")}, {"readme.txt", "x"}});
    auto archive = QSImport(store, folder / "two.zip");
    EXPECT_EQ(archive.error, nullptr);
    EXPECT_EQ(archive.total, 2u);

    auto documents = QSAllDocuments(store, false);
    ASSERT_EQ(documents.size(), 3u);
    const auto& fields = *documents[0]->document();
    EXPECT_EQ(fields.title, "Visit summary");
    EXPECT_EQ(fields.patientName, "Ada Lovelace");
    EXPECT_EQ(fields.authorName, "Jo Medic");
    EXPECT_EQ(fields.custodianName, "North Clinic");
    EXPECT_TRUE(fields.documentData.empty());
    EXPECT_FALSE(QSAllDocuments(store, true)[0]->document()->documentData.empty());
}

TEST_F(QSDocumentImportTest, HostileOrBrokenFilesAreRefusedAndStoreNothing)
{
    const std::string entity = "<!DOCTYPE ClinicalDocument [<!ENTITY secret SYSTEM \"file:///etc/passwd\">]>";
    const std::string external = QSTestCDA("&secret;", entity);
    std::string overLarge(QSTestLimits.maximumTotalUncompressedSize / 2 + 1, ' ');
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> write;
    } const cases[] = {
        {"malformed.xml",
            [](const auto& path) { QSTestWriteFile(path, "<ClinicalDocument xmlns=\"urn:hl7-org:v3\"><title>"); }},
        {"not-cda.xml", [](const auto& path) { QSTestWriteFile(path, "<html><body/></html>"); }},
        {"entity.xml", [&](const auto& path) { QSTestWriteFile(path, external); }},
        {"billion.xml",
            [](const auto& path) {
                QSTestWriteFile(path,
                    QSTestCDA("&b;",
                        "<!DOCTYPE ClinicalDocument [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
                        "\"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"));
            }},
        {"damaged.zip",
            [](const auto& path) { QSTestWriteFile(path, std::string("PK\x03\x04", 4) + "garbage garbage garbage"); }},
        {"large.zip",
            [&](const auto& path) {
                QSTestWriteZip(path, {{"a.xml", overLarge}, {"b.xml", overLarge}, {"c.xml", QSTestCDA("Ada")}});
            }},
        {"entity.zip",
            [&](const auto& path) {
                QSTestWriteZip(path, {{"a.xml", external}});
            }},
    };
    for (const auto& c : cases) {
        c.write(folder / c.name);
        auto result = QSImport(store, folder / c.name);
        EXPECT_TRUE(result.error) << c.name;
        EXPECT_EQ(result.valid, 0u) << c.name;
    }
    EXPECT_TRUE(QSAllDocuments(store, true).empty());

    std::vector<std::pair<std::string, std::string>> many;
    for (size_t i = 0; i <= QSTestLimits.maximumEntryCount; ++i) {
        many.emplace_back("d" + std::to_string(i) + ".xml", "x");
    }
    QSTestWriteZip(folder / "many.zip", many);
    size_t handed = 0;
    EXPECT_TRUE(_QSCDADocumentCollectionImporter((folder / "many.zip").string(), QSTestLimits)
                    .enumerateDocumentsUsingBlock([&](const auto&, bool&) { ++handed; }));
    EXPECT_EQ(handed, 0u);
}

TEST_F(QSDocumentImportTest, APlainFileIsNeverReadPastTheDocumentLimit)
{
    // Within the file limit, over the document limit: handed out cut short, refused as invalid.
    QSTestWriteFile(folder / "large.xml", QSTestCDA("Ada") + std::string(QSCDADocumentMaximumSize + 4096, ' '));
    size_t handed = 0;
    size_t largest = 0;
    EXPECT_FALSE(_QSCDADocumentCollectionImporter((folder / "large.xml").string())
                     .enumerateDocumentsUsingBlock([&](const BSData& data, bool&) {
                         ++handed;
                         largest = std::max(largest, data.size());
                         EXPECT_FALSE(QSCDADocumentSample::CDADocumentSampleWithData(
                             data, BSDate::now(), BSDate::now(), BSValue(), nullptr));
                     }));
    EXPECT_EQ(handed, 1u);
    EXPECT_EQ(largest, QSCDADocumentMaximumSize + 1);
}

// A FIFO or a device given as the file to import is refused at once: a FIFO without a writer
// would hold the import (and every later one), a device would never end.
TEST_F(QSDocumentImportTest, OnlyARegularFileIsImported)
{
    ASSERT_EQ(::mkfifo((folder / "fifo.xml").c_str(), 0600), 0);
    for (const std::filesystem::path& path : {folder / "fifo.xml", std::filesystem::path("/dev/zero")}) {
        size_t handed = 0;
        const BSErrorRef error = _QSCDADocumentCollectionImporter(path.string(), QSTestLimits)
                                     .enumerateDocumentsUsingBlock([&](const auto&, bool&) { ++handed; });
        ASSERT_TRUE(error) << path;
        EXPECT_NE(error->localizedDescription().find("not a regular file"), std::string::npos)
            << error->localizedDescription();
        EXPECT_EQ(handed, 0u);
    }
}

TEST_F(QSDocumentImportTest, DocumentQueryHandsOutBatches)
{
    std::vector<QSObjectRef> documents;
    for (size_t i = 0; i < QSDocumentQuery::batchSize + 5; ++i) {
        const std::string text = QSTestCDA("P" + std::to_string(i));
        documents.push_back(QSCDADocumentSample::CDADocumentSampleWithData(BSData(text.begin(), text.end()),
            BSDate(static_cast<double>(i)), BSDate(static_cast<double>(i)), BSValue(), nullptr));
    }
    ASSERT_EQ(QSTestSave(store, documents), nullptr);
    size_t batches = 0;
    EXPECT_EQ(QSAllDocuments(store, false, &batches).size(), QSDocumentQuery::batchSize + 5);
    EXPECT_EQ(batches, 2u);
}

TEST_F(QSDocumentImportTest, ArchiveCreatorWritesAnOwnerOnlyZipAndRefusesEscapingPaths)
{
    QSTestWriteFile(folder / "export.xml", "<HealthData/>");
    const auto path = folder / "export.zip";
    {
        _QSArchiveCreator creator(path.string(), _QSArchiveTypeZip);
        ASSERT_TRUE(creator.archiveIsValid());
        EXPECT_TRUE(creator.addFileToArchive((folder / "export.xml").string(), "export/export.xml"));
        EXPECT_TRUE(creator.archiveIsValid());
        EXPECT_TRUE(creator.closeArchive());
    }
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(zip_name_locate(archive, "export/export.xml", 0), 0);
    zip_discard(archive);

    _QSArchiveCreator escaping((folder / "bad.zip").string(), _QSArchiveTypeZip);
    EXPECT_FALSE(escaping.addFileToArchive((folder / "export.xml").string(), "../outside.xml"));
    EXPECT_FALSE(escaping.archiveIsValid());
    EXPECT_FALSE(escaping.closeArchive());
    EXPECT_FALSE(std::filesystem::exists(folder / "bad.zip"));
}

TEST_F(QSDocumentImportTest, AppReadsOnlyTheDocumentsItWasGiven)
{
    const std::string first = QSTestCDA("Ada");
    const std::string second = QSTestCDA("Bea");
    auto a = QSCDADocumentSample::CDADocumentSampleWithData(
        BSData(first.begin(), first.end()), BSDate(1), BSDate(1), BSValue(), nullptr);
    auto b = QSCDADocumentSample::CDADocumentSampleWithData(
        BSData(second.begin(), second.end()), BSDate(2), BSDate(2), BSValue(), nullptr);
    ASSERT_EQ(QSTestSave(store, {a, b}), nullptr);
    constexpr char app[] = "com.example.records";
    auto appStore = QSHealthStore::storeForApplicationWithBundleIdentifier(app, profile.path().string());
    auto call = [](auto start) {
        QSTestWaiter waiter;
        bool done = false;
        BSErrorRef result;
        start([&](bool ok, const BSErrorRef& error) {
            waiter.update([&] {
                result = ok ? nullptr : error;
                done = true;
            });
        });
        EXPECT_TRUE(waiter.waitUntil([&] { return done; }));
        return result;
    };
    const int64_t documentCode = QSObjectType::documentTypeForIdentifier(QSDocumentTypeIdentifierCDA)->code();
    ASSERT_EQ(call([&](auto done) {
        store.setAuthorizationStatuses({{documentCode, QSInternalAuthorizationStatusMake(false, true)}}, app, done);
    }),
        nullptr);
    EXPECT_TRUE(QSAllDocuments(*appStore, false).empty());

    ASSERT_EQ(call([&](auto done) {
        store.setObjectAuthorizationStatus(QSInternalAuthorizationStatusMake(false, true), app, {a}, done);
    }),
        nullptr);
    auto visible = QSAllDocuments(*appStore, false);
    ASSERT_EQ(visible.size(), 1u);
    EXPECT_EQ(visible[0]->UUID(), a->UUID());
    QSHealthStore::ObjectAuthorizationsBySource records;
    ASSERT_EQ(call([&](auto done) {
        store.retrieveAllAuthorizationRecordsForSample(a, [&, done](const auto& found, const BSErrorRef& error) {
            records = found;
            done(!error, error);
        });
    }),
        nullptr);
    EXPECT_EQ(records.at(QSSource(app, app)), 103);

    ASSERT_EQ(call([&](auto done) { store.resetSelectedObjectAuthorizationStatuses({a}, done); }), nullptr);
    EXPECT_TRUE(QSAllDocuments(*appStore, false).empty());
}

TEST_F(QSDocumentImportTest, CountQueryCountsInTheStoreAndAnAppCountsOnlyItsDocuments)
{
    const auto type = QSObjectType::documentTypeForIdentifier(QSDocumentTypeIdentifierCDA);
    auto count = [&](QSHealthStore& on) {
        QSTestWaiter waiter;
        std::optional<int64_t> counted;
        BSErrorRef failure;
        on.executeQuery(std::make_shared<_QSSampleCountQuery>(
            type, nullptr, [&](const auto&, int64_t value, const BSErrorRef& error) {
                waiter.update([&] {
                    counted = value;
                    failure = error;
                });
            }));
        EXPECT_TRUE(waiter.waitUntil([&] { return counted.has_value(); }));
        EXPECT_EQ(failure, nullptr);
        return counted.value_or(-1);
    };
    EXPECT_EQ(count(store), 0);
    std::vector<QSObjectRef> documents;
    for (const char* patient : {"Ada", "Bea", "Cy", "Di", "Ed"}) {
        const std::string text = QSTestCDA(patient);
        documents.push_back(QSCDADocumentSample::CDADocumentSampleWithData(
            BSData(text.begin(), text.end()), BSDate(1), BSDate(1), BSValue(), nullptr));
    }
    ASSERT_EQ(QSTestSave(store, documents), nullptr);
    EXPECT_EQ(count(store), 5);

    constexpr char app[] = "com.example.records";
    auto appStore = QSHealthStore::storeForApplicationWithBundleIdentifier(app, profile.path().string());
    QSTestWaiter waiter;
    bool done = false;
    store.setAuthorizationStatuses(
        {{type->code(), QSInternalAuthorizationStatusMake(false, true)}}, app, [&](bool, const BSErrorRef&) {
            store.setObjectAuthorizationStatus(QSInternalAuthorizationStatusMake(false, true), app,
                {std::static_pointer_cast<QSSample>(documents[1])},
                [&](bool, const BSErrorRef&) { waiter.update([&] { done = true; }); });
        });
    ASSERT_TRUE(waiter.waitUntil([&] { return done; }));
    EXPECT_EQ(count(*appStore), 1);
}

TEST_F(QSDocumentImportTest, ArchiveCreatorAddsEntriesFromMemory)
{
    const auto path = folder / "report.zip";
    _QSArchiveCreator creator(path.string(), _QSArchiveTypeZip);
    const std::string xml = QSTestCDA("Ada");
    EXPECT_TRUE(creator.addDataToArchive(BSData(xml.begin(), xml.end()), "health_report/report.xml"));
    ASSERT_TRUE(creator.closeArchive());
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    ASSERT_NE(archive, nullptr);
    zip_stat_t stat;
    ASSERT_EQ(zip_stat(archive, "health_report/report.xml", 0, &stat), 0);
    EXPECT_EQ(stat.size, xml.size());
    zip_discard(archive);

    _QSArchiveCreator escaping((folder / "bad.zip").string(), _QSArchiveTypeZip);
    EXPECT_FALSE(escaping.addDataToArchive(BSData{1, 2}, "/etc/report.xml"));
    EXPECT_FALSE(escaping.archiveIsValid());
}
