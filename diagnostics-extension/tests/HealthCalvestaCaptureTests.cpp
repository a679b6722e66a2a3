/*
 * Runs whole captures against small profiles on disk and checks both the attachments and the text
 * of the log. Each test prepares a profile, in some cases damages it, puts a daemon-diagnostics
 * provider in place, calls capture() and compares the log with what SQLite, the file system or the
 * known contents say. The profile has to exist before the capture, because building a
 * CalvestaTestProfile also points TMPDIR and XDG_RUNTIME_DIR at folders of the test. Lines are
 * looked up by full text, by a part of it, or as an unbroken run where the order matters.
 */
#include "BSClock.h"
#include "BSDate.h"
#include "BSRunLoop.h"
#include "CalvestaTestProfile.h"
#include "HealthCalvesta.h"
#include "JMDaemonDiagnostics.h"
#include "LVLockState.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <fstream>
#include <regex>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Holds what the tests read after the extension object is gone. The pointers returned by the
// lookup helpers below point into attachments, so the Capture has to outlive them.
struct Capture {
    ZEAttachmentList attachments;
    std::string log; // HealthTriage.txt, or the object's log when it was not written
    std::vector<std::string> messages; // its lines without timestamps
    fs::path directory;
};

Capture capture(HealthCalvesta& extension)
{
    Capture result;
    // Has to come first: the directory and the log are read from the extension after the capture
    // has run.
    result.attachments = extension.attachmentsForParameters(BSValue::dictionary());
    result.directory = extension.temporaryDirectoryURL();
    const fs::path file = result.directory / "HealthTriage.txt";
    result.log = fs::exists(file) ? BSTestReadFile(file) : extension.collectionLog();
    result.messages = CalvestaLogMessages(result.log);
    return result;
}

Capture capture()
{
    // The extension is destroyed on return, so tests also rely on the files in its directory
    // outlasting it.
    HealthCalvesta extension;
    return capture(extension);
}

std::string sizeText(const fs::path& path)
{
    // Uses the extension's own formatter, so it checks which file was measured and not the format.
    // The format is pinned by literal lines such as 2.000K for 2048 bytes.
    return HealthCalvesta::_prettyPrintFileSize(static_cast<int64_t>(fs::file_size(path)));
}

const ZEAttachmentItem* itemNamed(const ZEAttachmentList& attachments, const std::string& name)
{
    for (const auto& attachment : attachments) {
        // Entries of another type, such as a group, cast to null and are skipped.
        const auto* item = dynamic_cast<const ZEAttachmentItem*>(attachment.get());
        if (item != nullptr && item->displayName() == name) {
            return item;
        }
    }
    return nullptr;
}

const ZEAttachmentGroup* onlyGroup(const ZEAttachmentList& attachments)
{
    const ZEAttachmentGroup* found = nullptr;
    for (const auto& attachment : attachments) {
        if (const auto* group = dynamic_cast<const ZEAttachmentGroup*>(attachment.get())) {
            // EXPECT is used because ASSERT cannot return from a function with a result. With two
            // groups the test fails but still gets the last one.
            EXPECT_EQ(found, nullptr) << "more than one group";
            found = group;
        }
    }
    return found;
}

} // namespace

// The full path with nothing wrong: the expected facts come from direct SQLite queries, from the
// file system or from the known contents of the profile.
TEST(HealthCalvestaCapture, ReportsWhatSQLiteAndStatSay)
{
    CalvestaTestProfile profile;
    CalvestaScopedDiagnosticsProvider provider(CalvestaAnswerWith("daemon text\n"));
    const auto result = capture();
    const auto& m = result.messages;

    // Attachments: the group first, the daemon's text, the capture log last.
    ASSERT_EQ(result.attachments.size(), 3u);
    const auto* group = onlyGroup(result.attachments);
    // An ASSERT guards each pointer before it is used, so a missing attachment ends the test
    // instead of crashing it.
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->name(), "Zovida TivraSync Database");
    EXPECT_EQ(group->rootURL(), result.directory);
    ASSERT_EQ(group->attachmentItems().size(), 1u);
    const fs::path copy = group->attachmentItems()[0]->pathURL();
    EXPECT_EQ(copy, result.directory / "com.vornik.private.quarvel.health.sync.db");
    EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    const auto* daemon = itemNamed(result.attachments, "lirendod-diagnostics.txt");
    ASSERT_NE(daemon, nullptr);
    EXPECT_FALSE(daemon->shouldCompress());
    EXPECT_EQ(BSTestReadFile(daemon->pathURL()), "daemon text\n");
    // Looked up by position, not by name, since the log has to be the last attachment.
    const auto* log = dynamic_cast<const ZEAttachmentItem*>(result.attachments.back().get());
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->displayName(), "HealthTriage.txt");
    EXPECT_FALSE(log->shouldCompress());
    EXPECT_EQ(log->pathURL(), result.directory / "HealthTriage.txt");
    EXPECT_EQ(result.directory.filename().string().rfind("CorvantaDiagnostics.", 0), 0u);
    EXPECT_EQ(result.directory.parent_path(), profile.temporaryDirectory());
    EXPECT_EQ(fs::status(result.directory).permissions() & fs::perms::all, fs::perms::owner_all);

    // The copy holds the whole sync database and needs no journal beside it.
    EXPECT_EQ(CalvestaQueryValue(copy, "SELECT COUNT(*) FROM messages"), "50");
    // The query helper ignores a -wal file, so the 50 rows and the integrity check prove that the
    // main file alone is complete.
    EXPECT_EQ(CalvestaQueryValue(copy, "PRAGMA integrity_check"), "ok");
    EXPECT_FALSE(fs::exists(copy.string() + "-wal"));

    // Every line is "[seconds with three decimals] message".
    const std::regex line(R"(\[\d+\.\d{3}\] .*)");
    std::istringstream lines(result.log);
    std::string text;
    // Its pattern accepts 0.000 to 0.099 seconds, so the capture's clock has to start with its
    // first message.
    std::getline(lines, text);
    EXPECT_TRUE(
        std::regex_match(text, std::regex(R"(\[0\.0\d\d\] Beginning diagnostic capture at \d{4}-\d\d-\d\d .*)")))
        << text;
    ASSERT_EQ(result.log.back(), '\n');

    const auto unprotectedSize = sizeText(profile.unprotectedPath());
    const auto protectedSize = sizeText(profile.protectedPath());
    // Looked up one by one, so their order is not checked. The counts work out to 300 objects and
    // samples, 200 quantity samples, 80 category samples and 20 workouts.
    const std::vector<std::string> expected{
        "Device has been unlocked since boot.",
        "Current content protection state is: Unlocked",
        "Collecting and analyzing TivraSync message database...",
        "Analyzing health database...",
        "unprotected database primary file size: " + unprotectedSize + ".",
        "unprotected database WAL file is not present at " + profile.unprotectedPath().string() + "-wal.",
        "protected database primary file size: " + protectedSize + ".",
        "HFD is 2.000K (2048 bytes).",
        "Found 2 unprocessed journal files. The oldest file was last modified 2001-01-02 00:00:00.000 +0000",
        "Analyzing unprotected database...",
        "Checking integrity for unprotected database...",
        "\t" + CalvestaQueryValue(profile.unprotectedPath(), "PRAGMA integrity_check"),
        "unprotected database has current schema version "
            + CalvestaQueryValue(profile.unprotectedPath(), "PRAGMA user_version"),
        "protected database has current schema version "
            + CalvestaQueryValue(profile.protectedPath(), "PRAGMA user_version"),
        "\t" + CalvestaQueryValue(profile.protectedPath(), "SELECT COUNT(*) FROM objects") + " objects",
        "\t" + CalvestaQueryValue(profile.protectedPath(), "SELECT COUNT(*) FROM samples") + " samples",
        "\t" + CalvestaQueryValue(profile.protectedPath(), "SELECT COUNT(*) FROM quantity_samples")
            + " quantity samples",
        "\t" + CalvestaQueryValue(profile.protectedPath(), "SELECT COUNT(*) FROM category_samples")
            + " category samples",
        "\t1 data series",
        "\t" + CalvestaQueryValue(profile.protectedPath(), "SELECT COUNT(*) FROM workouts") + " workouts",
        "\t12 activity caches",
        "Found 2 sync stores:",
        "Medical ID has been set up; archive is 1.465K (1500 bytes)",
        "Successfully captured lirendod diagnostics to 'lirendod-diagnostics.txt'.",
        "Ending content protection state monitoring; final state is Unlocked",
    };
    for (const auto& expectedLine : expected) {
        EXPECT_TRUE(CalvestaContainsLine(m, expectedLine)) << "missing: " << expectedLine << "\n" << result.log;
    }
    EXPECT_EQ(m.back(), "Ending content protection state monitoring; final state is Unlocked");
    // One ok for each of the two databases.
    EXPECT_EQ(std::count(m.begin(), m.end(), "\tok"), 2) << result.log;
    // No permission complaints: the files belong to the profile's owner and are 0600.
    EXPECT_EQ(result.log.find("ERROR:"), std::string::npos) << result.log;
    EXPECT_EQ(result.log.find("Failed"), std::string::npos) << result.log;
    // The daemon's text is health data: it belongs in the attachment and must not leak into the
    // log.
    EXPECT_EQ(result.log.find("daemon text"), std::string::npos);
    // The analysis message's own newline leaves an empty line.
    EXPECT_NE(result.log.find("Analyzing health database...\n\n"), std::string::npos);
    lines.clear();
    lines.str(result.log);
    while (std::getline(lines, text)) {
        if (!text.empty()) {
            EXPECT_TRUE(std::regex_match(text, line)) << text;
        }
    }
}

// Compares size, contents and modification time of every file before and after, which also catches
// a -wal or -shm file left behind by reading.
TEST(HealthCalvestaCapture, LeavesTheProfileUnchanged)
{
    CalvestaTestProfile profile;
    CalvestaScopedDiagnosticsProvider provider(CalvestaAnswerWith("text"));
    const auto before = profile.checksums();
    const auto result = capture();
    // Makes sure that the capture did its work; a run that read nothing would leave the profile
    // unchanged too.
    ASSERT_EQ(result.attachments.size(), 3u);
    EXPECT_EQ(profile.checksums(), before);
}

// Checks the exact run of lines from the store count to the Medical ID line, so an extra, missing
// or swapped line fails. Store 7 covers pairings without anchors, store 123 anchors without
// pairings.
TEST(HealthCalvestaCapture, SyncStoresWithPairingsAndAnchors)
{
    CalvestaTestProfile profile;
    CalvestaScopedDiagnosticsProvider provider(CalvestaAnswerWith("text"));
    const auto result = capture();
    const std::string& log = result.log;
    const std::vector<std::string> expected{
        "Found 2 sync stores:",
        "    07 00010203-0405-0607-0809-0A0B0C0D0E0F 1 (Created: 2001-01-01 00:00:00.000 +0000)",
        "        Pairing com.example.watch (Restored: YES):",
        "              Registry UUID: 11111111-1111-1111-1111-111111111111",
        "            Persistent UUID: 22222222-2222-2222-2222-222222222222",
        "                Zovida UUID: 33333333-3333-3333-3333-333333333333",
        "                     ZLS ID: ZLS-1",
        "        Pairing com.example.watch2 (Restored: NO):",
        "              Registry UUID: 44444444-4444-4444-4444-444444444444",
        "            Persistent UUID: 55555555-5555-5555-5555-555555555555",
        "                Zovida UUID: 66666666-6666-6666-6666-666666666666",
        "                     ZLS ID: ZLS-2",
        "        No sync anchors found for this store.",
        "    123 FFEEDDCC-BBAA-9988-7766-554433221100 2 (Created: 2001-01-02 00:00:00.250 +0000)",
        "        JMQuantitySampleSyncEntity: Next: 30, Acked: 31, Received: 32, Expected: 33",
        "        JMWorkoutSyncEntity: Next: 60, Acked: 61, Received: 62, Expected: 63",
        "        Unknown sync entity type 77: Next: 1, Acked: 2, Received: 3, Expected: 4",
        "Medical ID has been set up; archive is 1.465K (1500 bytes)",
    };
    const auto& m = result.messages;
    const auto first = std::find(m.begin(), m.end(), expected.front());
    ASSERT_NE(first, m.end()) << log;
    // The range stops at the end of the log when fewer than 18 lines are left, so a short log
    // compares as unequal and is not read past its end.
    EXPECT_EQ(std::vector<std::string>(
                  first, first + static_cast<long>(std::min<std::size_t>(expected.size(), m.end() - first))),
        expected);
}

// A missing table makes the anchor query fail for every store, while the pairings come from
// another table and are still listed.
TEST(HealthCalvestaCapture, FailingAnchorEnumerationStillListsPairings)
{
    CalvestaTestProfile::Options options;
    options.syncAnchorsTable = false;
    CalvestaTestProfile profile(options);
    CalvestaScopedDiagnosticsProvider provider(CalvestaAnswerWith("text"));
    const auto result = capture();
    EXPECT_TRUE(CalvestaContainsLine(result.messages, "        Pairing com.example.watch (Restored: YES):"))
        << result.log;
    EXPECT_NE(result.log.find(
                  "        *** Failed to retrieve sync anchor information: Error Domain=JMSQLiteErrorDomain Code=1 "
                  "\"no such table: sync_anchors\""),
        std::string::npos)
        << result.log;
    // A failed query must not be passed off as an empty one.
    EXPECT_FALSE(CalvestaContainsLine(result.messages, "        No sync anchors found for this store."));
}

TEST(HealthCalvestaCapture, NoSyncStores)
{
    CalvestaTestProfile profile;
    // Rows go but tables stay, so the count is a real 0 and not a failed query. Rows that refer to
    // sync_stores are deleted before the stores.
    CalvestaRunSQL(
        profile.unprotectedPath(), "DELETE FROM tivra_pairings; DELETE FROM sync_anchors; DELETE FROM sync_stores;");
    CalvestaScopedDiagnosticsProvider provider(CalvestaAnswerWith("text"));
    const auto result = capture();
    EXPECT_TRUE(CalvestaContainsLine(result.messages, "No sync stores found; skipping TivraSync analysis."))
        << result.log;
}

TEST(HealthCalvestaCapture, EmptyProfileReportsEveryMissingFile)
{
    // CalvestaTestProfile would create files, so the bare profile is used and TMPDIR, which that
    // class sets, is set here.
    BSTestHealthProfile empty;
    BSTestTemporaryDirectory temporary("calvesta-tmp");
    BSTestScopedEnvironment temporaryVariable("TMPDIR", temporary.path().string());
    CalvestaScopedDiagnosticsProvider provider(CalvestaAnswerWith("text"));
    const auto result = capture();
    const fs::path p = empty.path();
    const std::vector<std::string> expected{
        "No TivraSync message database present at "
            + (p / "TivraSync" / "com.vornik.private.quarvel.health.sync.db").string()
            + "; skipping sync collection and analysis.",
        "unprotected database is not present at " + (p / "rirerizb.sqlite").string() + ".",
        "protected database is not present at " + (p / "rirerizb_secure.sqlite").string() + ".",
        "No HFD store present at " + (p / "rirerizb_secure.hfd").string() + ".",
        "Failed to stat '" + (p / "rirerizb.sqlite").string()
            + "' when verifying permissions: No such file or directory",
        "No medical ID present.",
    };
    for (const auto& line : expected) {
        EXPECT_TRUE(CalvestaContainsLine(result.messages, line)) << "missing: " << line << "\n" << result.log;
    }
    EXPECT_NE(result.log.find(
                  "Failed to retrieve contents of the Journals directory: Error Domain=BSPOSIXErrorDomain Code=2"),
        std::string::npos)
        << result.log;
    EXPECT_NE(
        result.log.find("Failed to open database at '" + (p / "rirerizb.sqlite").string() + "': "), std::string::npos);
    // An unopened database must not be analyzed, so neither its heading nor a word about stores
    // may appear.
    EXPECT_EQ(result.log.find("Analyzing unprotected database..."), std::string::npos);
    EXPECT_EQ(result.log.find("sync stores"), std::string::npos);
    // Still the log and the daemon's text.
    EXPECT_EQ(result.attachments.size(), 2u);
    // Looking for the database must not bring it into being, as a connection opened with the
    // create flag would do.
    EXPECT_FALSE(fs::exists(p / "rirerizb.sqlite"));
}

TEST(HealthCalvestaCapture, EmptyJournalsAndWALSizes)
{
    CalvestaTestProfile::Options options;
    options.journalFiles = 0;
    options.hfd = false;
    options.medicalID = false;
    CalvestaTestProfile profile(options);
    // The constructor always leaves this file; without it the directory is really empty.
    fs::remove(profile.path() / "Journals" / ".hidden");
    {
        std::ofstream wal(profile.path() / "rirerizb_secure.sqlite-wal");
        // The inner scope closes the stream before the capture, so all 4096 bytes are on disk.
        // They are no valid WAL; what counts is the size, 4096 / 1024 = 4.000K.
        wal << std::string(4096, 'w');
    }
    CalvestaScopedDiagnosticsProvider provider(CalvestaAnswerWith("text"));
    const auto result = capture();
    EXPECT_TRUE(CalvestaContainsLine(result.messages, "No outstanding unprocessed journal files.")) << result.log;
    EXPECT_TRUE(CalvestaContainsLine(result.messages, "protected database WAL file size: 4.000K (4096 bytes)."))
        << result.log;
    EXPECT_TRUE(CalvestaContainsLine(result.messages, "No medical ID present."));
}

TEST(HealthCalvestaCapture, UnexpectedUserVersionDumpsTheSchema)
{
    CalvestaTestProfile::Options options;
    // 5 differs from the 10207 that the capture knows as both current and future version.
    options.protectedVersion = 5;
    CalvestaTestProfile profile(options);
    CalvestaScopedDiagnosticsProvider provider(CalvestaAnswerWith("text"));
    const auto result = capture();
    const auto& m = result.messages;
    const auto unexpected = std::find(m.begin(), m.end(),
        "*** protected database has unexpected schema version 5; current is 10207, future is 10207");
    ASSERT_NE(unexpected, m.end()) << result.log;
    // Every schema object of the database follows, by name, each with the SQL that made it.
    const auto schema = CalvestaQueryRows(
        profile.protectedPath(), "SELECT name, sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY name");
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(schema.empty());
    auto cursor = unexpected + 1;
    for (const auto& row : schema) {
        const std::string name = row.substr(0, row.find('|'));
        const std::string sql = row.substr(row.find('|') + 1);
        ASSERT_NE(cursor, m.end());
        EXPECT_EQ(*cursor++, "Schema for " + name + ":");
        // The SQL keeps its own line breaks; the log line starts with its first line.
        ASSERT_NE(cursor, m.end());
        EXPECT_EQ(*cursor, sql.substr(0, sql.find('\n')));
        // Steps over all lines of the statement: one with a single line break fills two log lines,
        // so the cursor moves by 1 + 1 = 2 to the next heading.
        cursor += static_cast<long>(std::count(sql.begin(), sql.end(), '\n')) + 1;
    }
    // An unexpected version adds the schema dump but does not end the analysis.
    EXPECT_TRUE(CalvestaContainsLine(m, "\t300 objects")) << "counts still follow";
    EXPECT_TRUE(CalvestaContainsLine(m, "unprotected database has current schema version 10001"));
}

TEST(HealthCalvestaCapture, DamagedDatabasesGiveIntegrityLinesAndTheCaptureGoesOn)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
    };
    const Case cases[] = {
        {"corrupted pages",
            [](const fs::path& path) {
                // Opened for reading and writing, because an output stream alone would truncate
                // the file.
                std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
                const auto size = static_cast<long>(fs::file_size(path));
                // The first 12288 bytes stay intact. The first damage covers bytes 12388 to 12687,
                // the next begins 16384 bytes further on.
                for (long offset = 4096 * 3; offset + 512 < size; offset += 4096 * 4) {
                    file.seekp(offset + 100);
                    file << std::string(300, '\xA5');
                }
            }},
        {"truncated", [](const fs::path& path) { fs::resize_file(path, fs::file_size(path) / 2); }},
    };
    for (const auto& testCase : cases) {
        CalvestaTestProfile profile;
        testCase.damage(profile.protectedPath());
        // Taken after the damage and before the capture, as SQLite's independent verdict on the
        // same file.
        const auto integrity = CalvestaQueryRows(profile.protectedPath(), "PRAGMA integrity_check");
        CalvestaScopedDiagnosticsProvider provider(CalvestaAnswerWith("text"));
        const auto result = capture();
        const auto& m = result.messages;
        const auto checking = std::find(m.begin(), m.end(), "Checking integrity for protected database...");
        ASSERT_NE(checking, m.end()) << testCase.name << "\n" << result.log;
        ASSERT_NE(checking + 1, m.end());
        // No rows means that the check could not be prepared or gave an error at once; otherwise
        // SQLite lists the damage.
        if (integrity.empty()) {
            // SQLite could not even run the check.
            EXPECT_EQ((checking + 1)->rfind("\t*** Failed to perform integrity check: ", 0), 0u)
                << testCase.name << "\n"
                << result.log;
        } else {
            EXPECT_NE(*(checking + 1), "\tok") << testCase.name;
            // SQLite's own rows, each after a tab (a row may span several lines).
            std::string rows;
            for (const auto& row : integrity) {
                rows += "] \t" + row + "\n";
            }
            EXPECT_NE(result.log.find(rows), std::string::npos) << testCase.name << "\n" << result.log;
        }
        // Every other fact is still there and the log was written.
        EXPECT_TRUE(CalvestaContainsLine(m, "Medical ID has been set up; archive is 1.465K (1500 bytes)"))
            << testCase.name;
        // The unprotected database is untouched, so its stores are still found.
        EXPECT_TRUE(CalvestaContainsLine(m, "Found 2 sync stores:")) << testCase.name;
        EXPECT_TRUE(
            CalvestaContainsLine(m, "Successfully captured lirendod diagnostics to 'lirendod-diagnostics.txt'."));
        EXPECT_EQ(m.back(), "Ending content protection state monitoring; final state is Unlocked");
        EXPECT_EQ(result.attachments.size(), 3u) << testCase.name;
    }
}

// SQLite reads no content when it opens a file, so opening succeeds and the later steps fail one
// by one, each with its own log line.
TEST(HealthCalvestaCapture, FileThatIsNotADatabase)
{
    CalvestaTestProfile profile;
    {
        std::ofstream garbage(profile.unprotectedPath(), std::ios::trunc);
        garbage << std::string(10000, 'x');
    }
    CalvestaScopedDiagnosticsProvider provider(CalvestaAnswerWith("text"));
    const auto result = capture();
    // 26 is SQLITE_NOTADB: a run of x characters is no database header.
    EXPECT_NE(result.log.find("\t*** Failed to perform integrity check: Error Domain=JMSQLiteErrorDomain Code=26"),
        std::string::npos)
        << result.log;
    EXPECT_NE(result.log.find("Failed to check schema version for unprotected database: "), std::string::npos);
    EXPECT_NE(
        result.log.find("*** unprotected database has unexpected schema version 0; current is 10001, future is 10001"),
        std::string::npos);
    EXPECT_NE(result.log.find("Failed to extract schema for unprotected database: "), std::string::npos);
    EXPECT_NE(result.log.find("Failed to count rows in table 'sync_stores': "), std::string::npos);
    // A failed count is treated as 0, which leads to the same line as an empty table.
    EXPECT_TRUE(CalvestaContainsLine(result.messages, "No sync stores found; skipping TivraSync analysis."));
}

TEST(HealthCalvestaCapture, OwnerAndPermissionLines)
{
    CalvestaTestProfile profile;
    // The owner lacks write for one file and read for the other, so each missing right shows up
    // once.
    fs::permissions(profile.protectedPath(), fs::perms::owner_read, fs::perm_options::replace);
    fs::permissions(profile.unprotectedPath(), fs::perms::owner_write, fs::perm_options::replace);
    const bool root = ::geteuid() == 0;
    // Giving a file to another user takes root rights. The group id of -1 leaves the group as it
    // is.
    if (root) {
        // A user id without a user record shows as its number.
        ASSERT_EQ(::chown(profile.unprotectedPath().c_str(), 54321, static_cast<gid_t>(-1)), 0);
    }
    CalvestaScopedDiagnosticsProvider provider(CalvestaAnswerWith("text"));
    const auto result = capture();
    const auto& m = result.messages;
    EXPECT_TRUE(
        CalvestaContainsLine(m, "ERROR: Owner lacks write permission for file at " + profile.protectedPath().string()))
        << result.log;
    EXPECT_FALSE(
        CalvestaContainsLine(m, "ERROR: Owner lacks read permission for file at " + profile.protectedPath().string()));
    EXPECT_TRUE(CalvestaContainsLine(
        m, "ERROR: Owner lacks read permission for file at " + profile.unprotectedPath().string()));
    if (root) {
        EXPECT_TRUE(
            CalvestaContainsLine(m, "ERROR: Unexpected owner (54321) of file at " + profile.unprotectedPath().string()))
            << result.log;
    }
    // Two missing rights make two ERROR lines; root adds the unexpected owner as a third. A higher
    // count would mean a complaint about something that is in order.
    EXPECT_EQ(std::count_if(m.begin(), m.end(), [](const std::string& s) { return s.rfind("ERROR: ", 0) == 0; }),
        root ? 3 : 2);
}

TEST(HealthCalvestaCapture, SeesWhatAWritingDaemonHasCommitted)
{
    CalvestaTestProfile profile;
    // The daemon holds the protected database open in WAL mode with rows not yet checkpointed.
    sqlite3* daemon = nullptr;
    ASSERT_EQ(sqlite3_open(profile.protectedPath().c_str(), &daemon), SQLITE_OK);
    // Without automatic checkpoints the three rows stay in the -wal file, so the capture cannot
    // find them unless it reads the WAL as well.
    ASSERT_EQ(sqlite3_exec(daemon,
                  "PRAGMA wal_autocheckpoint = 0; INSERT INTO activity_caches (cache_index) VALUES (1), (2), (3);",
                  nullptr, nullptr, nullptr),
        SQLITE_OK);
    // Proves that the rows are waiting in the WAL before the capture begins.
    ASSERT_TRUE(fs::exists(profile.protectedPath().string() + "-wal"));
    ASSERT_TRUE(fs::exists(profile.protectedPath().string() + "-shm"));
    CalvestaScopedDiagnosticsProvider provider(CalvestaAnswerWith("text"));
    const auto result = capture();
    // Measured before the close below, because closing the last connection checkpoints the WAL and
    // deletes it.
    const auto walSize = HealthCalvesta::_fileSizeForURL(profile.protectedPath().string() + "-wal");
    sqlite3_close(daemon);
    // 12 caches from the profile and the 3 added here.
    EXPECT_TRUE(CalvestaContainsLine(result.messages, "\t15 activity caches")) << result.log;
    EXPECT_GT(walSize, 0);
    EXPECT_TRUE(CalvestaContainsLine(
        result.messages, "protected database WAL file size: " + HealthCalvesta::_prettyPrintFileSize(walSize) + "."))
        << result.log;
}
