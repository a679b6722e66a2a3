#include "QSHealthStore.h"

#include "BSTestSupport.h"
#include "JMHealthProfile.h"
#include "QSAnchoredObjectQuery.h"
#include "QSCategorySample.h"
#include "QSCorrelation.h"
#include "QSError.h"
#include "QSMetadata.h"
#include "QSQueryTesting.h"
#include "QSSampleQuery.h"
#include "QSStoreBackend.h"
#include "QSStoreTestSupport.h"
#include "QSWorkout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace {

std::vector<QSSampleRef> QSRunSampleQuery(QSHealthStore& store, const char* identifier,
    QSPredicateRef predicate = nullptr, uint64_t limit = 0, std::vector<QSSortDescriptor> sort = {},
    BSErrorRef* errorOut = nullptr)
{
    QSTestWaiter waiter;
    bool done = false;
    std::vector<QSSampleRef> results;
    auto query = std::make_shared<QSSampleQuery>(QSObjectType::dataTypeForIdentifier(identifier)
            ? std::dynamic_pointer_cast<const QSSampleType>(QSObjectType::dataTypeForIdentifier(identifier))
            : nullptr,
        predicate, limit, sort, [&](const auto&, const std::vector<QSSampleRef>& samples, const BSErrorRef& error) {
            waiter.update([&] {
                results = samples;
                if (errorOut) {
                    *errorOut = error;
                }
                done = true;
            });
        });
    store.executeQuery(query);
    EXPECT_TRUE(waiter.waitUntil([&] { return done; }));
    return results;
}

int64_t QSCountRows(const std::filesystem::path& profile, const std::string& table)
{
    BSErrorRef error;
    auto connection = JMDatabaseConnection::open(
        (profile / "rirerizb_secure.sqlite").string(), JMDatabaseConnection::OpenReadOnly, &error);
    auto statement = connection->prepare(std::string("SELECT count(*) FROM ") + table + ";", &error);
    return statement && statement->step() ? statement->columnInt64(0) : -1;
}

} // namespace

class QSHealthStoreTest : public ::testing::Test {
protected:
    BSTestHealthProfile profile;
    QSHealthStore store;
};

TEST_F(QSHealthStoreTest, FirstOpenCreatesPrivateProfile)
{
    EXPECT_EQ(store.profileDirectory(), profile.path().string());
    for (const char* name : {"rirerizb.sqlite", "rirerizb_secure.sqlite", "rirerizb_secure.hfd", "Journals",
             "TivraSync/com.vornik.private.quarvel.health.sync.db"}) {
        EXPECT_TRUE(std::filesystem::exists(profile.path() / name)) << name;
    }
}

TEST_F(QSHealthStoreTest, SavedSamplesComeBackWithSourceDataIDAndMetadata)
{
    auto mass = QSTestQuantitySample(QSQuantityTypeIdentifierBodyMass, 160, "lb", 100, 100,
        BSValue::dictionary(
            {{QSMetadataKeyWasUserEntered, true}, {"count", int64_t(3)}, {"note", "after run"}, {"when", BSDate(5)}}));
    auto steps = QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 1200, "count", 0, 3600);
    ASSERT_EQ(QSTestSave(store, {mass, steps}), nullptr);

    auto results = QSRunSampleQuery(store, QSQuantityTypeIdentifierBodyMass);
    ASSERT_EQ(results.size(), 1u);
    auto loaded = std::dynamic_pointer_cast<QSQuantitySample>(results[0]);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->UUID(), mass->UUID());
    EXPECT_GT(loaded->dataID(), 0);
    EXPECT_NEAR(loaded->quantity().doubleValueForUnit(QSUnit::unitFromString("kg")), 72.5747792, 1e-6);
    EXPECT_EQ(loaded->quantity().unit(), QSUnit::unitFromString("lb")); // kept as entered
    ASSERT_TRUE(loaded->source());
    EXPECT_EQ(*loaded->source(), store._source());
    EXPECT_TRUE(loaded->_creationDate());
    EXPECT_EQ(loaded->metadata().get(QSMetadataKeyWasUserEntered), BSValue(true));
    EXPECT_EQ(loaded->metadata().get("count"), BSValue(int64_t(3)));
    EXPECT_EQ(loaded->metadata().get("note"), BSValue("after run"));
    EXPECT_EQ(loaded->metadata().get("when"), BSValue(BSDate(5)));
    EXPECT_EQ(QSRunSampleQuery(store, QSQuantityTypeIdentifierStepCount).size(), 1u);
}

TEST_F(QSHealthStoreTest, InvalidSavesStoreNothingAndSayWhy)
{
    auto bp = QSObjectType::correlationTypeForIdentifier(QSCorrelationTypeIdentifierBloodPressure);
    struct Case {
        const char* what;
        QSObjectRef object;
        const char* expectedText;
    } cases[] = {
        {"end before start", QSTestQuantitySample(QSQuantityTypeIdentifierHeight, 1.8, "m", 10, 5),
            "before the start date"},
        {"unit not allowed", QSTestQuantitySample(QSQuantityTypeIdentifierHeight, 1.8, "kg", 0, 0), "not allowed"},
        {"category value out of range",
            QSCategorySample::categorySampleWithType(
                QSObjectType::categoryTypeForIdentifier(QSCategoryTypeIdentifierSleepAnalysis), 7, BSDate(0),
                BSDate(60)),
            "out of range"},
        {"wrong correlation member",
            QSCorrelation::correlationWithType(
                bp, BSDate(0), BSDate(0), {QSTestQuantitySample(QSQuantityTypeIdentifierHeight, 1.8, "m", 0, 0)}),
            "not a member type"},
        {"finite only in its own unit", QSTestQuantitySample(QSQuantityTypeIdentifierHeight, 1e306, "km", 0, 0),
            "finite number"},
        {"start before the year 1", QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 10, "count", -1e12, 0),
            "years 1 and 4000"},
        {"end after the year 4000", QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 10, "count", 0, 1e12),
            "years 1 and 4000"},
    };
    for (const auto& testCase : cases) {
        // A valid sample in the same call must not be stored either.
        auto valid = QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 10, "count", 0, 60);
        BSErrorRef error = QSTestSave(store, {valid, testCase.object});
        ASSERT_TRUE(error) << testCase.what;
        EXPECT_EQ(error->domain(), QSErrorDomain) << testCase.what;
        EXPECT_EQ(error->code(), QSErrorCodeInvalidArgument) << testCase.what;
        EXPECT_NE(error->localizedDescription().find(testCase.expectedText), std::string::npos)
            << error->localizedDescription();
    }
    EXPECT_EQ(QSCountRows(profile.path(), "objects"), 0);
}

TEST_F(QSHealthStoreTest, CrashBetweenStatementsLeavesNoHalfWrittenObject)
{
    auto bp = QSObjectType::correlationTypeForIdentifier(QSCorrelationTypeIdentifierBloodPressure);
    auto systolic = QSTestQuantitySample(QSQuantityTypeIdentifierBloodPressureSystolic, 120, "mmHg", 0, 0);
    auto diastolic = QSTestQuantitySample(QSQuantityTypeIdentifierBloodPressureDiastolic, 80, "mmHg", 0, 0);
    auto reading = QSCorrelation::correlationWithType(bp, BSDate(0), BSDate(0), {systolic, diastolic});
    for (int64_t failAfter : {0, 1, 3, 6, 9}) {
        store._backend()->_setWriteFailureAfterSteps(failAfter);
        BSErrorRef error = QSTestSave(store, {reading});
        ASSERT_TRUE(error) << failAfter;
        for (const char* table : {"objects", "samples", "quantity_samples", "associations"}) {
            EXPECT_EQ(QSCountRows(profile.path(), table), 0) << table << " after failing at step " << failAfter;
        }
    }
    EXPECT_EQ(QSTestSave(store, {reading}), nullptr);
    EXPECT_EQ(QSCountRows(profile.path(), "quantity_samples"), 2);
}

TEST_F(QSHealthStoreTest, CorrelationSavedWithMembersWithoutDuplicates)
{
    auto bp = QSObjectType::correlationTypeForIdentifier(QSCorrelationTypeIdentifierBloodPressure);
    auto systolic = QSTestQuantitySample(QSQuantityTypeIdentifierBloodPressureSystolic, 120, "mmHg", 0, 0);
    auto diastolic = QSTestQuantitySample(QSQuantityTypeIdentifierBloodPressureDiastolic, 80, "mmHg", 0, 0);
    auto reading = QSCorrelation::correlationWithType(bp, BSDate(0), BSDate(0), {systolic, diastolic});
    ASSERT_EQ(QSTestSave(store, {systolic, reading, diastolic}), nullptr);
    ASSERT_EQ(QSTestSave(store, {reading}), nullptr); // saving again changes nothing
    EXPECT_EQ(QSCountRows(profile.path(), "objects"), 3);
    auto results = QSRunSampleQuery(store, QSCorrelationTypeIdentifierBloodPressure);
    ASSERT_EQ(results.size(), 1u);
    auto loaded = std::dynamic_pointer_cast<QSCorrelation>(results[0]);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->objects().size(), 2u);
    auto systolicMembers
        = loaded->objectsForType(QSObjectType::dataTypeForIdentifier(QSQuantityTypeIdentifierBloodPressureSystolic));
    ASSERT_EQ(systolicMembers.size(), 1u);
    EXPECT_EQ(systolicMembers[0]->UUID(), systolic->UUID());
}

TEST_F(QSHealthStoreTest, MostRecentSampleByEndDateThenDataID)
{
    auto first = QSTestQuantitySample(QSQuantityTypeIdentifierHeight, 1.70, "m", 0, 100);
    auto second = QSTestQuantitySample(QSQuantityTypeIdentifierHeight, 1.80, "m", 50, 100);
    auto later = QSTestQuantitySample(QSQuantityTypeIdentifierHeight, 1.90, "m", 0, 200);
    ASSERT_EQ(QSTestSave(store, {first, second, later}), nullptr);
    const std::vector<QSSortDescriptor> sort
        = {{QSSampleSortIdentifierEndDate, false}, {QSObjectSortIdentifierDataID, false}};
    auto bound
        = QSPredicate::predicateWithKeyPath(QSPredicateKeyPathEndDate, QSLessThanPredicateOperatorType, BSDate(150));
    auto results = QSRunSampleQuery(store, QSQuantityTypeIdentifierHeight, bound, 1, sort);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->UUID(), second->UUID());
}

TEST_F(QSHealthStoreTest, OpeningANewerProfileFailsEveryCallClearly)
{
    {
        BSErrorRef error;
        auto connection = JMDatabaseConnection::open(
            (profile.path() / "rirerizb_secure.sqlite").string(), JMDatabaseConnection::OpenReadWrite, &error);
        ASSERT_TRUE(connection->setUserVersion(99999, &error));
    }
    QSHealthStore newer;
    BSErrorRef saveError
        = QSTestSave(newer, {QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 1, "count", 0, 1)});
    ASSERT_TRUE(saveError);
    EXPECT_TRUE(qs_isDatabaseAccessibilityError(saveError));
    BSErrorRef queryError;
    QSRunSampleQuery(newer, QSQuantityTypeIdentifierStepCount, nullptr, 0, {}, &queryError);
    ASSERT_TRUE(queryError);
    EXPECT_NE(queryError->localizedDescription().find("newer"), std::string::npos)
        << queryError->localizedDescription();
}

TEST_F(QSHealthStoreTest, FaultHookFailsTheNextQueriesOfAKind)
{
    _QSTestingFailNextQueries("QSSampleQuery", 2, qs_error(QSErrorCodeDatabaseInaccessible, "locked"));
    for (int attempt = 0; attempt < 2; ++attempt) {
        BSErrorRef error;
        QSRunSampleQuery(store, QSQuantityTypeIdentifierStepCount, nullptr, 0, {}, &error);
        ASSERT_TRUE(error) << attempt;
        EXPECT_TRUE(qs_isDatabaseAccessibilityError(error));
    }
    BSErrorRef error;
    QSRunSampleQuery(store, QSQuantityTypeIdentifierStepCount, nullptr, 0, {}, &error);
    EXPECT_FALSE(error);
    _QSTestingResetQueryFailures();
}

TEST_F(QSHealthStoreTest, BigSaveWithTakenUUIDsKeepsSavedObjectsReplacesTombstonesAndKeepsSaveOrder)
{
    auto sample = [](int i) {
        return QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, i, "count", i * 60.0, i * 60.0 + 30);
    };
    auto kept = sample(1000);
    auto deleted = sample(1001);
    ASSERT_EQ(QSTestSave(store, {kept, deleted}), nullptr);
    QSTestWaiter waiter;
    bool deleteDone = false;
    store.deleteObject(deleted, 0, [&](bool ok, const BSErrorRef&) { waiter.update([&] { deleteDone = ok; }); });
    ASSERT_TRUE(waiter.waitUntil([&] { return deleteDone; }));

    // Many rows go in together; a taken UUID in their midst must not spoil the others.
    std::vector<QSObjectRef> batch;
    std::vector<BSUUID> expectedOrder{kept->UUID()};
    auto twice = sample(2000);
    for (int i = 0; i < 150; ++i) {
        QSObjectRef object = i == 10 ? kept : i == 70 ? deleted : (i == 100 || i == 140) ? twice : sample(i);
        batch.push_back(object);
        if (i != 10 && i != 140) {
            expectedOrder.push_back(object->UUID());
        }
    }
    ASSERT_EQ(QSTestSave(store, batch), nullptr);
    EXPECT_EQ(QSCountRows(profile.path(), "quantity_samples"), 149);
    EXPECT_EQ(QSCountRows(profile.path(), "objects WHERE type = 0"), 0) << "the re-saved object's tombstone gives way";
    auto results = QSRunSampleQuery(
        store, QSQuantityTypeIdentifierStepCount, nullptr, 0, {{QSObjectSortIdentifierDataID, true}});
    std::vector<BSUUID> order;
    for (const auto& result : results) {
        order.push_back(result->UUID());
    }
    EXPECT_EQ(order, expectedOrder) << "data IDs follow the save order";
}

// Plain quantity samples go in many to a statement, the rest of a save in smaller statements;
// whatever the count, every sample comes back as saved (unit, device, dates) with data IDs in
// the order of the save, and the duration bound and summaries follow.
TEST_F(QSHealthStoreTest, SavesOfAnyCountComeBackWholeInSaveOrder)
{
    const auto heart = QSTestType(QSQuantityTypeIdentifierHeartRate);
    const QSDevice band(std::string("Band"), std::string("Example"), std::nullopt, std::nullopt, std::nullopt,
        std::nullopt, std::nullopt, std::nullopt);
    double next = 0;
    size_t saved = 0;
    for (const size_t count : {1, 2, 63, 64, 65, 127, 130, 200, 255, 256, 257, 700}) {
        SCOPED_TRACE(count);
        std::vector<QSObjectRef> batch;
        for (size_t i = 0; i < count; ++i) {
            // Out of time order, some in another unit, some from a device, some lasting.
            const double start = next + static_cast<double>((i * 37) % count) * 120;
            const bool perSecond = i % 7 == 3;
            const QSQuantity quantity(
                QSUnit::unitFromString(perSecond ? "count/s" : "count/min"), 1.0 + static_cast<double>(i % 50));
            std::optional<QSDevice> device;
            if (i % 5 == 1) {
                device = band;
            }
            const BSDate end(start + static_cast<double>(i % 3) * 10.0);
            batch.push_back(
                QSQuantitySample::quantitySampleWithType(heart, quantity, BSDate(start), end, device, BSValue()));
        }
        next += static_cast<double>(count) * 120 + 86400;
        ASSERT_EQ(QSTestSave(store, batch), nullptr);
        saved += count;
        auto results = QSRunSampleQuery(
            store, QSQuantityTypeIdentifierHeartRate, nullptr, 0, {{QSObjectSortIdentifierDataID, true}});
        ASSERT_EQ(results.size(), saved);
        for (size_t i = 0; i < count; ++i) {
            const auto& expected = static_cast<const QSQuantitySample&>(*batch[i]);
            const auto loaded = std::dynamic_pointer_cast<QSQuantitySample>(results[saved - count + i]);
            ASSERT_TRUE(loaded);
            ASSERT_EQ(loaded->UUID(), expected.UUID()) << "at " << i;
            EXPECT_EQ(loaded->quantity().unit(), expected.quantity().unit());
            EXPECT_EQ(loaded->quantity()._rawValue(), expected.quantity()._rawValue());
            EXPECT_EQ(loaded->startDate(), expected.startDate());
            EXPECT_EQ(loaded->endDate(), expected.endDate());
            EXPECT_EQ(loaded->device(), expected.device());
            if (i > 0) {
                EXPECT_GT(loaded->dataID(), results[saved - count + i - 1]->dataID());
            }
        }
    }
    const auto rows = [&](const std::string& table) { return QSCountRows(profile.path(), table); };
    const int64_t otherUnit = rows("quantity_samples WHERE original_unit IS NOT NULL");
    EXPECT_GT(otherUnit, 0);
    EXPECT_EQ(rows("quantity_samples WHERE original_unit = 'count/s'"), otherUnit);
    EXPECT_EQ(rows("sample_duration_bounds WHERE max_duration = 20"), 1);
    EXPECT_EQ(rows("sample_summaries WHERE span = 900"),
        rows("(SELECT DISTINCT CAST(start_date / 900 AS INTEGER) FROM samples)"));
    EXPECT_EQ(
        rows("(SELECT sum(count) AS n FROM sample_summaries WHERE span = 3600) WHERE n = " + std::to_string(saved)), 1);
}
