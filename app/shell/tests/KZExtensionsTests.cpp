/*
 * Checks helper functions that work on a health store: the body mass index, the most recent sample
 * of a type, and deleting a correlation together with its members. Tests write through save, which
 * returns once the store has answered, so the queries that follow see the data. Results come back
 * through callbacks and are awaited with KZRunUntil.
 */
#include "KZExtensions.h"

#include "KZShellTestSupport.h"
#include "QSCorrelation.h"
#include "QSSampleQuery.h"

namespace {

using KZExtensionsTest = KZShellStoreTest;

QSSampleRef quantity(const char* identifier, double value, const char* unit, BSDate start, BSDate end)
{
    return QSQuantitySample::quantitySampleWithType(QSObjectType::quantityTypeForIdentifier(identifier),
        QSQuantity::quantityWithUnit(QSUnit::unitFromString(unit), value), start, end);
}

void save(QSHealthStore& store, const std::vector<QSObjectRef>& objects)
{
    std::atomic<bool> done{false};
    store.saveObjects(objects, [&](bool success, const BSErrorRef&) {
        EXPECT_TRUE(success);
        done = true;
    });
    // ASSERT_TRUE leaves only this helper, so after a timeout the calling test still runs on.
    ASSERT_TRUE(KZRunUntil([&] { return done.load(); }));
}

std::optional<double> bmi(const std::shared_ptr<QSHealthStore>& store)
{
    std::optional<double> result;
    // A plain bool is used here, not an atomic, as the callback is expected on the main thread.
    bool done = false;
    calculateBMIWithCompletion(store, [&](const std::optional<double>& value) {
        EXPECT_TRUE(BSRunLoop::isMainThread());
        result = value;
        done = true;
    });
    EXPECT_TRUE(KZRunUntil([&] { return done; }));
    return result;
}

TEST_F(KZExtensionsTest, BodyMassIndexFromTheLatestHeightAndMass)
{
    const BSDate now = BSDate::now();
    save(*store, {quantity(QSQuantityTypeIdentifierBodyMass, 81, "kg", now - 60, now - 60)});
    // With a mass but no height the answer is no value, not zero.
    EXPECT_FALSE(bmi(store));
    save(*store, {quantity(QSQuantityTypeIdentifierHeight, 1.80, "m", now - 60, now - 60)});
    ASSERT_TRUE(bmi(store));
    // 81 kg / (1.80 m * 1.80 m) = 81 / 3.24 = 25; the tolerance absorbs floating-point rounding.
    EXPECT_NEAR(*bmi(store), 25.0, 1e-9);
}

TEST_F(KZExtensionsTest, MostRecentSampleEndsBeforeTheEndOfToday)
{
    const BSDate now = BSDate::now();
    auto today = quantity(QSQuantityTypeIdentifierBodyMass, 70, "kg", now - 60, now - 60);
    // Two days ahead lies past the end of today at whatever hour the test runs. Being the later of
    // the two, this sample would win if the search had no upper limit.
    auto tomorrow = quantity(QSQuantityTypeIdentifierBodyMass, 90, "kg", now + 2 * 86400, now + 2 * 86400);
    save(*store, {today, tomorrow});
    QSSampleRef found;
    std::atomic<bool> done{false};
    mostRecentSampleOfType(*store, QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierBodyMass), nullptr,
        [&](const QSSampleRef& sample, const BSErrorRef&) {
            found = sample;
            done = true;
        });
    ASSERT_TRUE(KZRunUntil([&] { return done.load(); }));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->UUID(), today->UUID());
}

TEST_F(KZExtensionsTest, CorrelationGoesWithItsMembers)
{
    const BSDate now = BSDate::now();
    auto systolic = quantity(QSQuantityTypeIdentifierBloodPressureSystolic, 120, "mmHg", now - 60, now - 60);
    auto diastolic = quantity(QSQuantityTypeIdentifierBloodPressureDiastolic, 80, "mmHg", now - 60, now - 60);
    auto pressure = QSCorrelation::correlationWithType(
        QSObjectType::correlationTypeForIdentifier(QSCorrelationTypeIdentifierBloodPressure), now - 60, now - 60,
        {systolic, diastolic});
    // The two readings are handed over only inside the correlation, not as objects of their own.
    save(*store, {pressure});
    std::atomic<bool> deleted{false};
    deleteObjectWithHealthStore(pressure, *store, 0, [&](bool success, const BSErrorRef&) {
        EXPECT_TRUE(success);
        deleted = true;
    });
    ASSERT_TRUE(KZRunUntil([&] { return deleted.load(); }));
    // -1 means the query has not answered yet, which keeps a result of zero samples distinct from
    // no result.
    std::atomic<int> remaining{-1};
    store->executeQuery(std::make_shared<QSSampleQuery>(
        QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierBloodPressureSystolic), nullptr, 0,
        std::vector<QSSortDescriptor>{}, [&](const auto&, const std::vector<QSSampleRef>& results, const BSErrorRef&) {
            remaining = static_cast<int>(results.size());
        }));
    ASSERT_TRUE(KZRunUntil([&] { return remaining.load() >= 0; }));
    EXPECT_EQ(remaining.load(), 0);
}

} // namespace
