/*
 * Opens health profiles on real files in temporary folders and checks the result on disk: the
 * layout and permissions, what a reopen keeps, and which databases are refused. Opening with an
 * empty path lands in the folder of the BSTestHealthProfile in scope, so that object has to be
 * declared first. Several tests go round the profile and open a database file directly, to prepare
 * a state or to look at it afterwards. Two tests work a level lower, on JMMigrator and on
 * performTransaction.
 */
#include "JMHealthProfile.h"

#include "BSTestSupport.h"
#include "JMError.h"
#include "JMHealthSchema.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sys/stat.h>

namespace {

// A failed prepare gives an empty set, so the caller's checks for table names fail instead of the
// test crashing.
std::set<std::string> JMTableNames(JMDatabaseConnection& connection)
{
    std::set<std::string> names;
    auto statement = connection.prepare("SELECT name FROM sqlite_master WHERE type = 'table';", nullptr);
    while (statement && statement->step()) {
        names.insert(statement->columnText(0));
    }
    return names;
}

mode_t JMPermissions(const std::filesystem::path& path)
{
    struct stat info { };
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // st_mode also holds the file type: a regular file at 0100600 is masked to 0600.
    return info.st_mode & 0777;
}

} // namespace

TEST(JMHealthProfile, FirstOpenCreatesTheWholeLayout)
{
    BSTestHealthProfile profileDirectory;
    BSErrorRef error;
    auto profile = JMHealthProfile::open("", &error);
    ASSERT_TRUE(profile) << (error ? error->description() : "");
    const auto& root = profileDirectory.path();
    EXPECT_EQ(profile->directory(), root.string());
    for (const char* name : {"rirerizb.sqlite", "rirerizb_secure.sqlite", "rirerizb_secure.hfd",
             "TivraSync/com.vornik.private.quarvel.health.sync.db"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(root / name)) << name;
        EXPECT_EQ(JMPermissions(root / name), 0600u) << name;
    }
    EXPECT_TRUE(std::filesystem::is_directory(root / "Journals"));
    EXPECT_EQ(JMPermissions(root), 0700u);
    EXPECT_EQ(JMPermissions(root / "Journals"), 0700u);

    auto health = profile->openHealthConnection(true, &error);
    ASSERT_TRUE(health);
    EXPECT_EQ(health->userVersion(nullptr), JMProtectedSchemaVersion);
    const auto tables = JMTableNames(*health);
    // Checks for these names but allows others, so a new table does not break the test.
    for (const char* name :
        {"objects", "samples", "quantity_samples", "category_samples", "data_series", "workouts", "activity_caches"}) {
        EXPECT_TRUE(tables.contains(name)) << name;
    }
    auto unprotected = profile->openUnprotectedConnection(&error);
    ASSERT_TRUE(unprotected);
    // Written as a number, unlike the protected version above, so a further migration of this
    // database means changing this line.
    EXPECT_EQ(unprotected->userVersion(nullptr), 10001);
    const auto unprotectedTables = JMTableNames(*unprotected);
    for (const char* name : {"sources", "devices", "authorization", "source_order", "key_value", "sync_stores",
             "tivra_pairings", "sync_anchors"}) {
        EXPECT_TRUE(unprotectedTables.contains(name)) << name;
    }
    auto journal = health->prepare("PRAGMA journal_mode;", nullptr);
    ASSERT_TRUE(journal && journal->step());
    EXPECT_EQ(journal->columnText(0), "wal");
    // foreign_keys belongs to a connection and is not stored in the file, so it has to be read on
    // the very connection the profile handed out.
    auto keys = health->prepare("PRAGMA foreign_keys;", nullptr);
    ASSERT_TRUE(keys && keys->step());
    EXPECT_EQ(keys->columnInt64(0), 1);
}

TEST(JMHealthProfile, FoldersMadeOnTheWayAreTheOwnersOnly)
{
    BSTestTemporaryDirectory home;
    const auto directory = home / "data" / "zovida" / "Profile";
    BSErrorRef error;
    ASSERT_TRUE(JMHealthProfile::open(directory.string(), &error)) << (error ? error->description() : "");
    // None of these three existed before the call, so the parents must get the owner-only mode
    // too, not just the last folder.
    for (const auto& folder : {home / "data", home / "data" / "zovida", directory}) {
        EXPECT_EQ(JMPermissions(folder), 0700u) << folder;
    }
}

// Walks down the order of precedence from the bottom up: XDG_DATA_HOME, then HOME once that is
// unset, and last ZOVIDA_HEALTH_PROFILE, which wins over both.
TEST(JMHealthProfile, DefaultLocationFollowsTheEnvironment)
{
    BSTestTemporaryDirectory home;
    {
        // Unset first, or a value from the shell running the tests would decide the result.
        BSTestScopedEnvironment profile("ZOVIDA_HEALTH_PROFILE", std::nullopt);
        BSTestScopedEnvironment dataHome("XDG_DATA_HOME", (home / "data").string());
        EXPECT_EQ(JMHealthProfileDirectoryPath(), (home / "data" / "Zovida").string());
        // Overrides the same variable a second time; the objects are destroyed in reverse order at
        // the end of the block.
        BSTestScopedEnvironment noDataHome("XDG_DATA_HOME", std::nullopt);
        BSTestScopedEnvironment homeVariable("HOME", home.path().string());
        EXPECT_EQ(JMHealthProfileDirectoryPath(), (home / ".local/share/Zovida").string());
    }
    BSTestScopedEnvironment profile("ZOVIDA_HEALTH_PROFILE", "/tmp/x-profile");
    // The variable names the folder itself, so no "Zovida" is appended as it is for the other two.
    EXPECT_EQ(JMHealthProfileDirectoryPath(), "/tmp/x-profile");
}

TEST(JMHealthProfile, ReopeningKeepsDataAndVersions)
{
    BSTestHealthProfile profileDirectory;
    BSErrorRef error;
    {
        // The block ends the first profile and its connection before the reopen, so the row
        // counted below has to come from disk.
        auto profile = JMHealthProfile::open("", &error);
        ASSERT_TRUE(profile);
        auto connection = profile->openUnprotectedConnection(&error);
        ASSERT_TRUE(connection->executeSQL(
            "INSERT INTO key_value(domain, key, value, mod_date) VALUES ('d', 'k', x'01', 0);", &error));
    }
    auto profile = JMHealthProfile::open("", &error);
    ASSERT_TRUE(profile);
    auto connection = profile->openUnprotectedConnection(&error);
    auto statement = connection->prepare("SELECT count(*) FROM key_value;", nullptr);
    ASSERT_TRUE(statement && statement->step());
    EXPECT_EQ(statement->columnInt64(0), 1);
}

TEST(JMHealthProfile, NewerDatabaseIsRefusedAndLeftUntouched)
{
    BSTestHealthProfile profileDirectory;
    BSErrorRef error;
    ASSERT_TRUE(JMHealthProfile::open("", &error));
    {
        // Opened directly, because the version has to be raised behind the profile's back.
        auto connection = JMDatabaseConnection::open(
            (profileDirectory.path() / "rirerizb_secure.sqlite").string(), JMDatabaseConnection::OpenReadWrite, &error);
        ASSERT_TRUE(connection->setUserVersion(20000, &error));
    }
    EXPECT_FALSE(JMHealthProfile::open("", &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), JMErrorDomain);
    EXPECT_EQ(error->code(), JMErrorCodeSchemaTooNew);
    // JMMigrator::migrate puts the version it found into the message, so 20000 must show up in it.
    EXPECT_NE(error->localizedDescription().find("20000"), std::string::npos);
    // Read-only, so that looking at the version cannot itself change the file.
    auto connection = JMDatabaseConnection::open(
        (profileDirectory.path() / "rirerizb_secure.sqlite").string(), JMDatabaseConnection::OpenReadOnly, &error);
    EXPECT_EQ(connection->userVersion(nullptr), 20000);
}

TEST(JMHealthProfile, FileThatIsNotADatabaseIsRefused)
{
    BSTestHealthProfile profileDirectory;
    {
        // Planted before the first open, which therefore meets an existing file instead of
        // creating one.
        FILE* file = std::fopen((profileDirectory.path() / "rirerizb.sqlite").c_str(), "w");
        std::fputs("this is not a database, just some text that is long enough to look like a header", file);
        std::fclose(file);
    }
    BSErrorRef error;
    EXPECT_FALSE(JMHealthProfile::open("", &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), JMErrorCodeNotADatabase);
}

TEST(JMHealthProfile, AnEmptiedDatabaseBesideOneWithDataIsRefusedAndLeftUntouched)
{
    BSTestHealthProfile profileDirectory;
    BSErrorRef error;
    ASSERT_TRUE(JMHealthProfile::open("", &error));
    const auto unprotected = profileDirectory.path() / "rirerizb.sqlite";
    const auto secured = profileDirectory.path() / "rirerizb_secure.sqlite";
    // SQLite takes a zero-length file for a new, empty database, which would pass for version 0
    // and be migrated. The refusal has to come from noticing that the other database still has its
    // data.
    std::filesystem::resize_file(secured, 0);
    const std::string before = BSTestReadFile(unprotected);
    EXPECT_FALSE(JMHealthProfile::open("", &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), JMErrorCodeNotADatabase);
    EXPECT_EQ(std::filesystem::file_size(secured), 0u);
    // Compares the whole content, so even a changed header in the intact database would be caught.
    EXPECT_EQ(BSTestReadFile(unprotected), before);
}

TEST(JMHealthProfile, OlderDatabaseIsMigratedStepByStep)
{
    BSTestHealthProfile profileDirectory;
    BSErrorRef error;
    {
        auto connection = JMDatabaseConnection::open(
            (profileDirectory.path() / "rirerizb.sqlite").string(), JMDatabaseConnection::OpenReadWriteCreate, &error);
        ASSERT_TRUE(connection);
        JMMigrator first(
            "rirerizb.sqlite", {{10000, "CREATE TABLE sources (ROWID INTEGER PRIMARY KEY, bundle_id TEXT);"}});
        ASSERT_TRUE(first.migrate(*connection, &error));
    }
    // Reuses version 10000 with different SQL. The file is already at 10000, so that entry is
    // skipped and 10001 alone runs; a "never_run" table would show that a finished step was
    // repeated.
    JMMigrator migrator(
        "rirerizb.sqlite", {{10000, "CREATE TABLE never_run (x);"}, {10001, "CREATE TABLE added (x);"}});
    auto connection = JMDatabaseConnection::open(
        (profileDirectory.path() / "rirerizb.sqlite").string(), JMDatabaseConnection::OpenReadWrite, &error);
    ASSERT_TRUE(migrator.migrate(*connection, &error));
    EXPECT_EQ(connection->userVersion(nullptr), 10001);
    // The inner query sorts the names so that the joined string can be compared as a whole.
    auto statement = connection->prepare(
        "SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name);", nullptr);
    ASSERT_TRUE(statement && statement->step());
    EXPECT_EQ(statement->columnText(0), "added,sources");
}

TEST(JMDatabaseConnection, FailedTransactionLeavesNothing)
{
    BSTestTemporaryDirectory directory;
    BSErrorRef error;
    auto connection
        = JMDatabaseConnection::open((directory / "t.db").string(), JMDatabaseConnection::OpenReadWriteCreate, &error);
    ASSERT_TRUE(connection->executeSQL("CREATE TABLE t (x);", &error));
    auto insert = connection->prepare("INSERT INTO t VALUES (?);", &error);
    ASSERT_TRUE(insert);
    // Armed after the table and the insert statement exist, so that the failure falls inside the
    // transaction.
    connection->setFailStepAfter(1);
    const bool ok = connection->performTransaction(
        [&](BSErrorRef* stepError) {
            for (int i = 0; i < 3; ++i) {
                // One statement serves all the rounds: execute() leaves it reset, and each bind
                // replaces the previous value.
                insert->bindInt64(1, i);
                if (!insert->execute(stepError)) {
                    return false;
                }
            }
            return true;
        },
        &error);
    EXPECT_FALSE(ok);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), JMErrorCodeInjectedFailure);
    // Switched off again before the count, which steps a statement on the same connection.
    connection->setFailStepAfter(-1);
    auto count = connection->prepare("SELECT count(*) FROM t;", nullptr);
    ASSERT_TRUE(count && count->step());
    // Rows inserted before the failing step must be gone as well, so 0 is the sole right answer.
    EXPECT_EQ(count->columnInt64(0), 0);
}

TEST(JMHealthProfile, OpeningTightensFilesOthersCouldRead)
{
    BSTestHealthProfile profileDirectory;
    BSErrorRef error;
    ASSERT_TRUE(JMHealthProfile::open("", &error));
    ::chmod((profileDirectory.path() / "rirerizb_secure.sqlite").c_str(), 0644);
    ::chmod(profileDirectory.path().c_str(), 0755);
    // The profile already exists here, so this shows that modes are put right on each open and not
    // just when the files are created.
    ASSERT_TRUE(JMHealthProfile::open("", &error));
    EXPECT_EQ(JMPermissions(profileDirectory.path() / "rirerizb_secure.sqlite"), 0600u);
    EXPECT_EQ(JMPermissions(profileDirectory.path()), 0700u);
}
