/*
 * Builds the on-disk profile that the capture tests run against and reads it back without
 * disturbing it. The constructor runs schema and row scripts through CalvestaRunSQL, which closes
 * each database again so that its WAL is folded in, then adds the plain files and sets every file
 * to one mode at the end. The query helpers open databases as immutable, so a test can compare the
 * log with SQLite's own answers while the checksums stay the same. The log helpers strip time
 * stamps so that lines can be matched whole.
 */
#include "CalvestaTestProfile.h"

#include "DQQueue.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/time.h>

namespace fs = std::filesystem;

namespace {

// The rows are chosen for the log lines they give. Store 7 has two pairings and no anchors, and
// its id needs padding; store 123 has no pairings. Dates count seconds from 2001-01-01, so
// 86400.25 is 2001-01-02 00:00:00.250.
constexpr char kUnprotectedSchema[] = R"sql(
PRAGMA journal_mode = WAL;
CREATE TABLE sources (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, uuid BLOB NOT NULL UNIQUE, bundle_id TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL, creation_date REAL NOT NULL);
CREATE TABLE sync_stores (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, uuid BLOB NOT NULL UNIQUE, type INTEGER NOT NULL,
  creation_date REAL NOT NULL);
CREATE TABLE tivra_pairings (ROWID INTEGER PRIMARY KEY AUTOINCREMENT,
  store_id INTEGER NOT NULL REFERENCES sync_stores(ROWID) ON DELETE CASCADE,
  default_source_bundle_identifier TEXT, restore_complete INTEGER NOT NULL DEFAULT 0,
  tivra_registry_uuid BLOB, persistent_uuid BLOB, health_uuid BLOB, device_identifier TEXT);
INSERT INTO sources VALUES (1, x'0A0A0A0A0A0A0A0A0A0A0A0A0A0A0A0A', 'com.example.app', 'App', 0);
INSERT INTO sync_stores VALUES (7, x'000102030405060708090A0B0C0D0E0F', 1, 0);
INSERT INTO sync_stores VALUES (123, x'FFEEDDCCBBAA99887766554433221100', 2, 86400.25);
INSERT INTO tivra_pairings VALUES (1, 7, 'com.example.watch', 1, x'11111111111111111111111111111111',
  x'22222222222222222222222222222222', x'33333333333333333333333333333333', 'ZLS-1');
INSERT INTO tivra_pairings VALUES (2, 7, 'com.example.watch2', 0, x'44444444444444444444444444444444',
  x'55555555555555555555555555555555', x'66666666666666666666666666666666', 'ZLS-2');
)sql";

// Kept apart so that a profile can be built without the table. The types are inserted as 6, 3, 77,
// while the capture lists 3, 6, 77, and 77 is a type without an entity class.
constexpr char kAnchorsSchema[] = R"sql(
CREATE TABLE sync_anchors (ROWID INTEGER PRIMARY KEY AUTOINCREMENT,
  store_id INTEGER NOT NULL REFERENCES sync_stores(ROWID) ON DELETE CASCADE,
  type INTEGER NOT NULL, next INTEGER NOT NULL DEFAULT 0, ack INTEGER NOT NULL DEFAULT 0,
  received INTEGER NOT NULL DEFAULT 0, expected INTEGER NOT NULL DEFAULT 0, UNIQUE(store_id, type));
INSERT INTO sync_anchors (store_id, type, next, ack, received, expected) VALUES (123, 6, 60, 61, 62, 63);
INSERT INTO sync_anchors (store_id, type, next, ack, received, expected) VALUES (123, 3, 30, 31, 32, 33);
INSERT INTO sync_anchors (store_id, type, next, ack, received, expected) VALUES (123, 77, 1, 2, 3, 4);
)sql";

constexpr char kProtectedSchema[] = R"sql(
PRAGMA journal_mode = WAL;
CREATE TABLE objects (data_id INTEGER PRIMARY KEY AUTOINCREMENT, uuid BLOB NOT NULL UNIQUE, type INTEGER NOT NULL,
  source_id INTEGER, device_id INTEGER, creation_date REAL NOT NULL);
CREATE TABLE samples (data_id INTEGER PRIMARY KEY REFERENCES objects(data_id) ON DELETE CASCADE,
  data_type INTEGER NOT NULL, start_date REAL NOT NULL, end_date REAL NOT NULL);
CREATE TABLE quantity_samples (data_id INTEGER PRIMARY KEY REFERENCES samples(data_id) ON DELETE CASCADE,
  quantity REAL NOT NULL, original_quantity REAL, original_unit TEXT);
CREATE TABLE category_samples (data_id INTEGER PRIMARY KEY REFERENCES samples(data_id) ON DELETE CASCADE,
  value INTEGER NOT NULL);
CREATE TABLE workouts (data_id INTEGER PRIMARY KEY REFERENCES samples(data_id) ON DELETE CASCADE,
  activity_type INTEGER NOT NULL, duration REAL NOT NULL, total_energy_burned REAL, total_distance REAL);
CREATE TABLE data_series (data_id INTEGER PRIMARY KEY REFERENCES samples(data_id) ON DELETE CASCADE,
  frozen INTEGER NOT NULL DEFAULT 0, count INTEGER NOT NULL DEFAULT 0, hfd_key INTEGER);
CREATE TABLE activity_caches (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, cache_index INTEGER NOT NULL UNIQUE,
  active_energy_burned REAL);
CREATE INDEX samples_type_end ON samples(data_type, end_date);
)sql";

// A failed ASSERT leaves just this function, which therefore has to return void; callers run on,
// and CalvestaRunSQL still closes its connection.
void runSQL(sqlite3* db, const std::string& sql)
{
    char* message = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "") << "\n"
                                                                                    << sql;
}

// Enough rows that the protected database has pages beyond its schema to damage.
std::string protectedRows()
{
    std::ostringstream sql;
    sql << "BEGIN;";
    for (int i = 1; i <= 300; ++i) {
        // Gives 200 quantity samples (1 to 200), 80 category samples (201 to 280) and 20 workouts
        // (281 to 300), 300 objects in all.
        const int type = i <= 200 ? 1 : (i <= 280 ? 2 : 4);
        sql << "INSERT INTO objects VALUES (" << i << ", randomblob(16), " << type << ", 1, NULL, " << i << ");";
        sql << "INSERT INTO samples VALUES (" << i << ", " << (i % 5) << ", " << i << ", " << i + 60 << ");";
        if (type == 1) {
            sql << "INSERT INTO quantity_samples VALUES (" << i << ", " << i * 1.5 << ", NULL, 'count');";
        } else if (type == 2) {
            sql << "INSERT INTO category_samples VALUES (" << i << ", 1);";
        } else {
            sql << "INSERT INTO workouts VALUES (" << i << ", 37, 1800, 250, 5000);";
        }
    }
    sql << "INSERT INTO data_series VALUES (1, 1, 10, NULL);";
    for (int day = 0; day < 12; ++day) {
        sql << "INSERT INTO activity_caches (cache_index, active_energy_burned) VALUES (" << 9000 + day << ", 400);";
    }
    sql << "COMMIT;";
    return sql.str();
}

void writeFile(const fs::path& path, const std::string& contents)
{
    std::ofstream output(path, std::ios::binary | std::ios::trunc);
    output << contents;
}

void setModificationTime(const fs::path& path, time_t seconds)
{
    const timeval times[2]{{seconds, 0}, {seconds, 0}};
    ::utimes(path.c_str(), times);
}

// immutable=1 makes SQLite skip locking and any -wal file, so reading creates no files in the
// profile, but commits still waiting in a WAL are not seen. The path goes into the URI unescaped
// and must hold no %, ? or # character.
sqlite3* openImmutable(const fs::path& path)
{
    sqlite3* db = nullptr;
    const std::string uri = "file:" + path.string() + "?immutable=1";
    sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    return db;
}

} // namespace

void CalvestaRunSQL(const fs::path& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    runSQL(db, sql);
    // Closing the last connection checkpoints the WAL and removes the -wal and -shm files, which
    // is the state at rest that the tests start from.
    sqlite3_close(db);
}

std::vector<std::string> CalvestaQueryRows(const fs::path& path, const std::string& sql)
{
    std::vector<std::string> rows;
    sqlite3* db = openImmutable(path);
    sqlite3_stmt* statement = nullptr;
    // A statement that cannot be prepared gives no rows, the same result as an empty table; an
    // error while stepping ends the list with the rows read so far.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::string row;
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                const auto* text = sqlite3_column_text(statement, column);
                row += (column > 0 ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "");
            }
            rows.push_back(row);
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

std::string CalvestaQueryValue(const fs::path& path, const std::string& sql)
{
    const auto rows = CalvestaQueryRows(path, sql);
    // Without a separator find returns npos and the whole row is kept; a value that itself
    // contains | is cut there.
    return rows.empty() ? std::string() : rows.front().substr(0, rows.front().find('|'));
}

CalvestaTestProfile::CalvestaTestProfile(const Options& options)
{
    CalvestaRunSQL(unprotectedPath(),
        std::string(kUnprotectedSchema) + (options.syncAnchorsTable ? kAnchorsSchema : "")
            + "PRAGMA user_version = " + std::to_string(options.unprotectedVersion) + ";");
    CalvestaRunSQL(protectedPath(),
        std::string(kProtectedSchema) + protectedRows()
            + "PRAGMA user_version = " + std::to_string(options.protectedVersion) + ";");
    if (options.hfd) {
        writeFile(path() / "rirerizb_secure.hfd", std::string(2048, '\0'));
    }
    // Made even for journalFiles = 0, so that the capture finds an empty directory and not a
    // missing one.
    fs::create_directories(path() / "Journals");
    for (int index = 0; index < options.journalFiles; ++index) {
        const fs::path journal = path() / "Journals" / ("journal-" + std::to_string(index));
        writeFile(journal, "pending");
        // 2001-01-02 and later: the oldest is one day after the reference date.
        setModificationTime(journal, static_cast<time_t>(978307200 + 86400 * (index + 1)));
    }
    // Dot files must stay out of the capture's count: two journals and this file are reported as
    // 2.
    writeFile(path() / "Journals" / ".hidden", "not a journal");
    if (options.medicalID) {
        // 1500 / 1024 = 1.4648, which the log rounds to 1.465K.
        writeFile(path() / "MedicalIDData.archive", std::string(1500, 'm'));
    }
    if (options.syncMessageDatabase) {
        fs::create_directories(path() / "TivraSync");
        CalvestaRunSQL(syncPath(),
            "PRAGMA journal_mode = WAL; CREATE TABLE messages (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, "
            "store_uuid BLOB, message_type INTEGER NOT NULL, date REAL NOT NULL, payload BLOB);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50) "
            "INSERT INTO messages (message_type, date, payload) SELECT i % 3, i, randomblob(100) FROM n;");
    }
    // Runs after the last file is written, so the modes do not depend on the umask. Folders are
    // left out, as 0600 would take away the right to enter them.
    for (const auto& entry : fs::recursive_directory_iterator(path())) {
        if (entry.is_regular_file()) {
            fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
        }
    }
}

std::map<std::string, std::string> CalvestaTestProfile::checksums() const
{
    std::map<std::string, std::string> sums;
    for (const auto& entry : fs::recursive_directory_iterator(path())) {
        const std::string relative = fs::relative(entry.path(), path()).string();
        if (!entry.is_regular_file()) {
            // Folders are compared by presence alone; their modification times are not part of the
            // map.
            sums[relative] = "directory";
            continue;
        }
        const std::string contents = BSTestReadFile(entry.path());
        // Size, hash and modification time together also reveal a rewrite with the same bytes.
        // std::hash values are comparable within one run of the program, not between runs.
        sums[relative] = std::to_string(contents.size()) + ":" + std::to_string(std::hash<std::string>{}(contents))
            + ":" + std::to_string(fs::last_write_time(entry.path()).time_since_epoch().count());
    }
    return sums;
}

std::vector<std::string> CalvestaLogMessages(const std::string& log)
{
    std::vector<std::string> messages;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        const auto close = line.find("] ");
        // A line without a leading bracket continues a message of several lines and is kept whole.
        // In "[0.012] abc" the bracket closes at 6, so the text starts at 8.
        messages.push_back(line.rfind("[", 0) == 0 && close != std::string::npos ? line.substr(close + 2) : line);
    }
    return messages;
}

bool CalvestaContainsLine(const std::vector<std::string>& messages, const std::string& line)
{
    return std::find(messages.begin(), messages.end(), line) != messages.end();
}

JMDaemonDiagnosticsProvider CalvestaAnswerWith(std::string text)
{
    return [text](const std::vector<std::string>&, JMDaemonDiagnosticsCompletion completion) {
        // Answering from the queue makes the caller really wait for another thread. The text is
        // captured by value, so the provider can be called more than once.
        DQQueue::global()->async([text, completion] { completion(text, nullptr); });
    };
}
