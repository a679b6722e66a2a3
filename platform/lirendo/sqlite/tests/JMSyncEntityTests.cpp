/*
 * Checks the readers of the sync tables against a real SQLite file with known rows. The fixture
 * writes stores, pairings and anchors with plain SQLite and reopens the file through the wrapper;
 * the tests then collect what the handlers receive and compare values and order. Further tests
 * cover refused property names, a database without the tables and the lookup of entity classes by
 * type.
 */
#include "BSTestSupport.h"
#include "JMSQLiteDatabase.h"
#include "JMSQLiteError.h"
#include "JMSQLitePredicate.h"
#include "JMSyncAnchorEntity.h"
#include "JMSyncEntityClass.h"
#include "JMSyncStoreEntity.h"
#include "JMTivraPairingEntity.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace fs = std::filesystem;

namespace {

// The sync tables of the unprotected database, as the health profile makes them.
constexpr char kSyncSchema[] = R"sql(
CREATE TABLE sync_stores (
  ROWID INTEGER PRIMARY KEY AUTOINCREMENT, uuid BLOB NOT NULL UNIQUE, type INTEGER NOT NULL, creation_date REAL NOT NULL);
CREATE TABLE tivra_pairings (
  ROWID INTEGER PRIMARY KEY AUTOINCREMENT,
  store_id INTEGER NOT NULL REFERENCES sync_stores(ROWID) ON DELETE CASCADE,
  default_source_bundle_identifier TEXT, restore_complete INTEGER NOT NULL DEFAULT 0,
  tivra_registry_uuid BLOB, persistent_uuid BLOB, health_uuid BLOB, device_identifier TEXT);
CREATE TABLE sync_anchors (
  ROWID INTEGER PRIMARY KEY AUTOINCREMENT,
  store_id INTEGER NOT NULL REFERENCES sync_stores(ROWID) ON DELETE CASCADE,
  type INTEGER NOT NULL, next INTEGER NOT NULL DEFAULT 0, ack INTEGER NOT NULL DEFAULT 0,
  received INTEGER NOT NULL DEFAULT 0, expected INTEGER NOT NULL DEFAULT 0, UNIQUE(store_id, type));
INSERT INTO sync_stores VALUES (7, x'000102030405060708090A0B0C0D0E0F', 1, 100.5);
INSERT INTO sync_stores VALUES (123, x'FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF', 2, 200);
INSERT INTO tivra_pairings VALUES (1, 7, 'com.example.watch', 1, x'11111111111111111111111111111111',
  x'22222222222222222222222222222222', x'33333333333333333333333333333333', 'device-1');
INSERT INTO tivra_pairings VALUES (2, 7, NULL, 0, NULL, NULL, NULL, NULL);
INSERT INTO sync_anchors (store_id, type, next, ack, received, expected) VALUES (123, 6, 60, 61, 62, 63);
INSERT INTO sync_anchors (store_id, type, next, ack, received, expected) VALUES (123, 3, 30, 31, 32, 33);
)sql";

// Gives each test a freshly written file with two stores. Store 7 owns both pairings and store 123
// owns both anchors, so each reader has one store with rows and one without.
class JMSyncEntityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, kSyncSchema, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        // The writing connection is closed before the file is opened for reading.
        sqlite3_close(db);
        database = std::make_shared<JMSQLiteDatabase>(path);
        ASSERT_EQ(database->openForReadingWithError(nullptr), 0);
    }

    // The path is built from the directory, so the directory has to be declared first.
    BSTestTemporaryDirectory directory{"jm-sync"};
    fs::path path = directory / "rirerizb.sqlite";
    std::shared_ptr<JMSQLiteDatabase> database;
};

} // namespace

TEST_F(JMSyncEntityTest, StoreQueryGivesPersistentIDsAndProperties)
{
    EXPECT_EQ(JMSyncStoreEntity::databaseTable(), "sync_stores");
    std::vector<std::string> rows;
    // A null predicate leaves out the WHERE clause and selects every store.
    const auto query = JMSyncStoreEntity::queryWithDatabase(database, nullptr);
    BSErrorRef error;
    ASSERT_TRUE(query.enumeratePersistentIDsAndProperties(
        {JMSyncStorePropertyUUID, JMSyncStorePropertyType, JMSyncStorePropertyCreationDate}, &error,
        [&rows](int64_t persistentID, const std::vector<BSValue>& values, const JMSQLiteRow& row, BSErrorRef*) {
            EXPECT_EQ(values.size(), 3u);
            // Properties are requested in the order uuid, type, creation date, so values[1] and
            // column 1 of the raw row are the same field. The handler may use either form.
            EXPECT_EQ(values[1].int64Value(), JMSQLiteColumnAsInt64(row, 1));
            // The optionals are dereferenced directly because the columns are NOT NULL and the
            // fixture's blobs are 16 bytes long.
            rows.push_back(std::to_string(persistentID) + " " + JMSQLiteColumnAsUUID(row, 0)->UUIDString() + " "
                + std::to_string(JMSQLiteColumnAsInt64(row, 1)) + " " + JMSQLiteColumnAsDate(row, 2)->description());
            return true;
        }))
        << (error ? error->description() : "");
    // Rows come in ROWID order, 7 before 123. Dates count seconds from the start of 2001: 100.5 is
    // 00:01:40.500 and 200 is 00:03:20.
    EXPECT_EQ(rows,
        (std::vector<std::string>{"7 00010203-0405-0607-0809-0A0B0C0D0E0F 1 2001-01-01 00:01:40.500 +0000",
            "123 FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF 2 2001-01-01 00:03:20.000 +0000"}));
}

TEST_F(JMSyncEntityTest, PredicateSelectsAndUnknownPropertiesAreRefused)
{
    int calls = 0;
    // Only store 123 has type 2, so one call is expected.
    const auto query = JMSyncStoreEntity::queryWithDatabase(
        database, JMSQLitePredicate::predicateWithProperty(JMSyncStorePropertyType, 2));
    ASSERT_TRUE(query.enumeratePersistentIDsAndProperties({JMSyncStorePropertyType}, nullptr,
        [&calls](int64_t persistentID, const std::vector<BSValue>&, const JMSQLiteRow&, BSErrorRef*) {
            // The ID was not requested as a property; the query adds ROWID by itself and passes it
            // separately.
            EXPECT_EQ(persistentID, 123);
            ++calls;
            return true;
        }));
    EXPECT_EQ(calls, 1);

    // Names are compared whole with the list of known properties. The first string starts with a
    // real column name and still fails, and ROWID fails although SQLite would accept it, because
    // the store's list does not contain it.
    for (const auto& unknown : {std::string("uuid FROM sync_stores; --"), std::string("ROWID")}) {
        BSErrorRef error;
        EXPECT_FALSE(
            JMSyncStoreEntity::queryWithDatabase(database, nullptr)
                .enumeratePersistentIDsAndProperties({unknown}, &error, [](auto, auto&, auto&, auto) { return true; }));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), JMSQLiteErrorUnknownProperty);
    }
    BSErrorRef error;
    // The property list is empty, so the refusal can come only from the check of the predicate's
    // name. That check is needed because the name, unlike the value, becomes part of the SQL text.
    EXPECT_FALSE(
        JMSyncStoreEntity::queryWithDatabase(database, JMSQLitePredicate::predicateWithProperty("1=1 OR type", 0))
            .enumeratePersistentIDsAndProperties({}, &error, [](auto, auto&, auto&, auto) { return true; }));
    EXPECT_EQ(error->code(), JMSQLiteErrorUnknownProperty);
}

TEST_F(JMSyncEntityTest, PairingsOfAStoreInOrder)
{
    // Each pairing handed to the callback lives for one row only, so the test keeps copies.
    std::vector<JMTivraPairing> pairings;
    ASSERT_TRUE(JMTivraPairingEntity::enumeratePairingsForStoreIdentifier(
        7, database, nullptr, [&pairings](const JMTivraPairing& pairing) { pairings.push_back(pairing); }));
    ASSERT_EQ(pairings.size(), 2u);
    // The first row has every column filled, and each UUID repeats a different digit, so a mix-up
    // of two columns would show.
    EXPECT_EQ(pairings[0].defaultSourceBundleIdentifier(), "com.example.watch");
    EXPECT_TRUE(pairings[0].isRestoreComplete());
    EXPECT_EQ(pairings[0].tivraRegistryUUID()->UUIDString(), "11111111-1111-1111-1111-111111111111");
    EXPECT_EQ(pairings[0].persistentUUID()->UUIDString(), "22222222-2222-2222-2222-222222222222");
    EXPECT_EQ(pairings[0].healthUUID()->UUIDString(), "33333333-3333-3333-3333-333333333333");
    EXPECT_EQ(pairings[0].deviceIdentifier(), "device-1");
    // The second row is NULL in its optional columns, which come back empty, and its
    // restore_complete of 0 reads as false.
    EXPECT_FALSE(pairings[1].defaultSourceBundleIdentifier());
    EXPECT_FALSE(pairings[1].isRestoreComplete());
    EXPECT_FALSE(pairings[1].healthUUID());

    // Store 123 exists but has no pairings: the call succeeds and the handler is not run.
    int none = 0;
    ASSERT_TRUE(JMTivraPairingEntity::enumeratePairingsForStoreIdentifier(
        123, database, nullptr, [&none](const JMTivraPairing&) { ++none; }));
    EXPECT_EQ(none, 0);
}

TEST_F(JMSyncEntityTest, AnchorsOfAStoreInTypeOrder)
{
    std::vector<std::vector<int64_t>> anchors;
    // The fixture inserts type 6 before type 3, so insertion order would give the wrong result and
    // only sorting by type passes.
    ASSERT_TRUE(JMSyncAnchorEntity::enumerateSyncAnchorsForStoreID(123, database, nullptr,
        [&anchors](int64_t type, int64_t next, int64_t acknowledged, int64_t received, int64_t expected) {
            anchors.push_back({type, next, acknowledged, received, expected});
        }));
    // In each row the tens digit is the type and the last digit the position, so 32 is the
    // received value of type 3.
    EXPECT_EQ(anchors, (std::vector<std::vector<int64_t>>{{3, 30, 31, 32, 33}, {6, 60, 61, 62, 63}}));
}

TEST_F(JMSyncEntityTest, MissingTablesFailTheEnumerations)
{
    // This file is a valid database that lacks the sync tables, so opening it succeeds and the
    // failure comes from the statement itself.
    const fs::path empty = directory / "empty.sqlite";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(empty.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE other (x)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    auto emptyDatabase = std::make_shared<JMSQLiteDatabase>(empty);
    ASSERT_EQ(emptyDatabase->openForReadingWithError(nullptr), 0);

    BSErrorRef pairingError;
    // The failure must come back as false with an error, unlike a store without rows, which gives
    // true and no calls.
    EXPECT_FALSE(JMTivraPairingEntity::enumeratePairingsForStoreIdentifier(
        1, emptyDatabase, &pairingError, [](const JMTivraPairing&) {}));
    ASSERT_TRUE(pairingError);
    // SQLite's own message is passed on and names the missing table.
    EXPECT_EQ(pairingError->localizedDescription(), "no such table: tivra_pairings");
    // A separate error variable, so the one left by the pairing call cannot satisfy the check.
    BSErrorRef anchorError;
    EXPECT_FALSE(JMSyncAnchorEntity::enumerateSyncAnchorsForStoreID(
        1, emptyDatabase, &anchorError, [](auto, auto, auto, auto, auto) {}));
    ASSERT_TRUE(anchorError);
}

TEST(JMSyncEntityClassForType, NamesKnownTypesOnly)
{
    // Checked first because the next line dereferences the result.
    ASSERT_NE(JMSyncEntityClassForType(JMSyncEntityTypeQuantitySample), nullptr);
    EXPECT_EQ(JMSyncEntityClassForType(JMSyncEntityTypeQuantitySample)->name(), "JMQuantitySampleSyncEntity");
    EXPECT_EQ(JMSyncEntityClassForType(JMSyncEntityTypeMedicalID)->name(), "JMMedicalIDSyncEntity");
    // Neither 0 nor 999 has an entry in the class table, so callers must be ready for null.
    EXPECT_EQ(JMSyncEntityClassForType(0), nullptr);
    EXPECT_EQ(JMSyncEntityClassForType(999), nullptr);
}
