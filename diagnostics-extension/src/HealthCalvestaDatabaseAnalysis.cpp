// The health-database part of a capture: sizes, journals, owner and permissions, integrity,
// schema versions and row counts, all as lines of the capture log. The databases are opened
// read-only; nothing in the profile changes.
#include "BSDate.h"
#include "BSFileManager.h"
#include "HealthCalvesta.h"
#include "JMHealthProfile.h"
#include "JMSQLiteDatabase.h"
#include "JMSyncStoreEntity.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int32_t kUnprotectedCurrentSchema = 10001;
constexpr int32_t kUnprotectedFutureSchema = 10001;
constexpr int32_t kProtectedCurrentSchema = 10207;
constexpr int32_t kProtectedFutureSchema = 10207;

// Tables counted in the protected database, with their log lines.
constexpr std::array<std::pair<const char*, const char*>, 7> kCountedTables{{
    {"objects", "\t%lld objects"},
    {"samples", "\t%lld samples"},
    {"quantity_samples", "\t%lld quantity samples"},
    {"category_samples", "\t%lld category samples"},
    {"data_series", "\t%lld data series"},
    {"workouts", "\t%lld workouts"},
    {"activity_caches", "\t%lld activity caches"},
}};

// The user name of a uid, or the number itself when no user record has it.
std::string ownerName(uid_t uid)
{
    // getpwuid_r puts the strings of the record into this buffer, so the name is copied into the
    // returned string before the buffer goes.
    std::vector<char> buffer(16384);
    passwd record{};
    passwd* found = nullptr;
    // A return of 0 with a null result means that no such user exists, so both are tested before
    // the record is used.
    if (::getpwuid_r(uid, &record, buffer.data(), buffer.size(), &found) == 0 && found != nullptr
        && found->pw_name != nullptr) {
        return found->pw_name;
    }
    return std::to_string(uid);
}

} // namespace

ZEAttachmentList HealthCalvesta::_attachmentsForDatabaseAnalysisForProfileDirectory(const fs::path& profileDirectory)
{
    // The newline here comes on top of the one that ends each log line, which leaves an empty line
    // below the heading.
    _log("Analyzing health database...\n");
    const fs::path unprotectedURL = profileDirectory / JMUnprotectedDatabaseFileName;
    const fs::path protectedURL = profileDirectory / JMProtectedDatabaseFileName;
    _reportSizeForDatabase("unprotected database", unprotectedURL);
    _reportSizeForDatabase("protected database", protectedURL);
    _reportSizeForHFDAtURL(profileDirectory / JMHFDStoreFileName);
    _analyzeJournalsInProfileDirectory(profileDirectory);
    _analyzeUnprotectedDatabaseAtURL(unprotectedURL, protectedURL);

    const fs::path medicalID = profileDirectory / JMMedicalIDArchiveFileName;
    if (BSFileManager::defaultManager().fileExists(medicalID)) {
        _log("Medical ID has been set up; archive is %@", _prettyPrintFileSize(_fileSizeForURL(medicalID)));
    } else {
        _log("No medical ID present.");
    }
    return {};
}

void HealthCalvesta::_reportSizeForDatabase(const std::string& name, const fs::path& url)
{
    const BSFileManager& files = BSFileManager::defaultManager();
    if (!files.fileExists(url)) {
        _log("%@ is not present at %@.", name, url.string());
        return;
    }
    const int64_t size = _fileSizeForURL(url);
    if (size < 0) {
        // errno still comes from the stat call inside _fileSizeForURL; nothing that could change
        // it may be put between the two.
        _log("Failed to get primary file size for %@: %s", name, std::strerror(errno));
    } else {
        _log("%@ primary file size: %@.", name, _prettyPrintFileSize(size));
    }

    fs::path walURL = url;
    // SQLite names the log after the whole file name, so "store.sqlite" has "store.sqlite-wal"
    // beside it. The name needs an extension for this, because replace_extension puts a dot before
    // text that has none.
    walURL.replace_extension(url.extension().string() + "-wal");
    if (files.fileExists(walURL)) {
        const int64_t walSize = _fileSizeForURL(walURL);
        if (walSize < 0) {
            _log("Failed to get WAL file size for %@: %s", name, std::strerror(errno));
        } else {
            _log("%@ WAL file size: %@.", name, _prettyPrintFileSize(walSize));
        }
    } else {
        // Not a failure: SQLite normally removes the WAL file when the last connection closes
        // cleanly.
        _log("%@ WAL file is not present at %@.", name, walURL.string());
    }
}

void HealthCalvesta::_reportSizeForHFDAtURL(const fs::path& url)
{
    if (!BSFileManager::defaultManager().fileExists(url)) {
        _log("No HFD store present at %@.", url.string());
        return;
    }
    const int64_t size = _fileSizeForURL(url);
    if (size >= 0) {
        _log("HFD is %@.", _prettyPrintFileSize(size));
    }
}

void HealthCalvesta::_analyzeJournalsInProfileDirectory(const fs::path& profileDirectory)
{
    const fs::path journals = profileDirectory / JMJournalsDirectoryName;
    BSErrorRef error;
    const auto entries = BSFileManager::defaultManager().contentsOfDirectory(journals, &error);
    // An unreadable or missing directory gives no list and is logged as a failure, while an empty
    // list means there is no backlog.
    if (!entries) {
        _log("Failed to retrieve contents of the Journals directory: %@", error);
        return;
    }
    if (entries->empty()) {
        _log("No outstanding unprocessed journal files.");
        return;
    }
    // Zero stands for "no time yet", so the first entry's time is taken as it is. Times of 300,
    // 100 and 200 leave 300, then 100, then 100.
    double oldest = 0;
    for (const auto& entry : *entries) {
        struct stat status { };
        if (::stat((journals / entry).c_str(), &status) != 0) {
            // An entry that cannot be examined has no say in the oldest time, but it is still in
            // the count logged below, which is the size of the listing.
            continue;
        }
        const double modified = _absoluteTimeForTimespec(status.st_mtim);
        if (oldest == 0 || (modified != 0 && modified < oldest)) {
            oldest = modified;
        }
    }
    _log("Found %ld unprocessed journal files. The oldest file was last modified %@",
        static_cast<long>(entries->size()), BSDate(oldest));
}

void HealthCalvesta::_analyzeUnprotectedDatabaseAtURL(const fs::path& unprotectedURL, const fs::path& protectedURL)
{
    // Owner and access are checked before opening, so a cause for a failed open stands in the log
    // ahead of the failure itself.
    _verifyPermissionsForFileAtURL(unprotectedURL);
    _verifyPermissionsForFileAtURL(protectedURL);

    // Stays open during the whole analysis of the protected database, since the sync records are
    // read from it at the end. Either database may fail to open without stopping the work on the
    // other.
    const auto unprotectedDatabase = _openReadOnlyDatabaseAtURL(unprotectedURL);
    if (unprotectedDatabase) {
        _log("Analyzing unprotected database...");
        _checkIntegrityForDatabase(unprotectedDatabase, "unprotected");
        _checkSchemaVersionForDatabase(
            unprotectedDatabase, "unprotected", kUnprotectedCurrentSchema, kUnprotectedFutureSchema);
    }

    if (const auto protectedDatabase = _openReadOnlyDatabaseAtURL(protectedURL)) {
        _log("Analyzing protected database...");
        _checkIntegrityForDatabase(protectedDatabase, "protected");
        _checkSchemaVersionForDatabase(protectedDatabase, "protected", kProtectedCurrentSchema, kProtectedFutureSchema);
        // The second text of each pair is used as the format, so it must hold exactly one "%lld"
        // to match the long long passed with it.
        for (const auto& [table, line] : kCountedTables) {
            _log(line, static_cast<long long>(_countOfObjectsInTable(table, protectedDatabase)));
        }
        protectedDatabase->close();
    }

    if (unprotectedDatabase) {
        _analyzeTivraSyncRecordsInDatabase(unprotectedDatabase);
        unprotectedDatabase->close();
    }
}

// The checks do not exclude each other, so one file can give several lines. Only the owner's bits
// count: mode 0400 gives the line about write permission, and group and other access are not
// looked at.
void HealthCalvesta::_verifyPermissionsForFileAtURL(const fs::path& url)
{
    struct stat status { };
    if (::stat(url.c_str(), &status) != 0) {
        _log("Failed to stat '%@' when verifying permissions: %s", url.string(), std::strerror(errno));
        return;
    }
    if (status.st_uid != _expectedOwner()) {
        _log("ERROR: Unexpected owner (%s) of file at %@", ownerName(status.st_uid), url.string());
    }
    if ((status.st_mode & S_IRUSR) == 0) {
        _log("ERROR: Owner lacks read permission for file at %@", url.string());
    }
    if ((status.st_mode & S_IWUSR) == 0) {
        _log("ERROR: Owner lacks write permission for file at %@", url.string());
    }
}

// Taking the directory's owner lets a capture run under another user: for a profile owned by uid
// 1000, a process with uid 0 still expects 1000. The process's own user is the fallback when no
// profile directory is set or it cannot be examined.
uid_t HealthCalvesta::_expectedOwner() const
{
    struct stat status { };
    if (!_profileDirectoryURL.empty() && ::stat(_profileDirectoryURL.c_str(), &status) == 0) {
        return status.st_uid;
    }
    return ::getuid();
}

std::shared_ptr<JMSQLiteDatabase> HealthCalvesta::_openReadOnlyDatabaseAtURL(const fs::path& url)
{
    auto database = std::make_shared<JMSQLiteDatabase>(url);
    BSErrorRef error;
    if (database->openForReadingWithError(&error) != 0) {
        _log("Failed to open database at '%@': %@", url.string(), error);
        // The caller gets a null pointer and could not close it, so that happens here. After a
        // successful open, closing is the caller's task.
        database->close();
        return nullptr;
    }
    return database;
}

void HealthCalvesta::_checkIntegrityForDatabase(
    const std::shared_ptr<JMSQLiteDatabase>& database, const std::string& name)
{
    _log("Checking integrity for %@ database...", name);
    BSErrorRef error;
    // SQLite answers with the single row "ok" for a sound database and otherwise with a row for
    // each problem found, so the rows are logged as they come.
    if (!database->executeSQL("PRAGMA INTEGRITY_CHECK", &error, nullptr, [this](const JMSQLiteRow& row, BSErrorRef*) {
            _log("\t%@", JMSQLiteColumnAsString(row, 0).value_or("(null)"));
            return true;
        })) {
        _log("\t*** Failed to perform integrity check: %@", error);
    }

    _log("Checking foreign keys for %@ database...", name);
    // The variable is used again, so the first check's error must not show up in a message about
    // the second.
    error = nullptr;
    // Gives one row per broken reference and none when all hold. The columns are the table, the
    // row id, the table referred to and the number of the foreign key, so the parentheses show an
    // index and not a column name.
    if (!database->executeSQL("PRAGMA FOREIGN_KEY_CHECK", &error, nullptr, [this](const JMSQLiteRow& row, BSErrorRef*) {
            _log("\t%@ row %lld has invalid reference to %@ (%@)", JMSQLiteColumnAsString(row, 0).value_or("(null)"),
                static_cast<long long>(JMSQLiteColumnAsInt64(row, 1)),
                JMSQLiteColumnAsString(row, 2).value_or("(null)"), JMSQLiteColumnAsString(row, 3).value_or("(null)"));
            return true;
        })) {
        _log("\t*** Failed to perform foreign key check: %@", error);
    }
}

void HealthCalvesta::_checkSchemaVersionForDatabase(const std::shared_ptr<JMSQLiteDatabase>& database,
    const std::string& name, int32_t currentSchema, int32_t futureSchema)
{
    // Remains 0 if the query fails, and the comparison below still runs. SQLite also reports 0
    // when no version was ever set, so a logged version 0 has to be read together with any failure
    // line before it.
    int64_t version = 0;
    BSErrorRef error;
    if (!database->executeSQL("PRAGMA USER_VERSION;", &error, nullptr, [&version](const JMSQLiteRow& row, BSErrorRef*) {
            version = JMSQLiteColumnAsInt64(row, 0);
            return false;
        })) {
        _log("Failed to check schema version for %@ database: %@", name, error);
    }

    // The current version is tested first, so where both expected numbers are equal a match is
    // reported as current.
    if (version == currentSchema) {
        _log("%@ database has current schema version %lld", name, static_cast<long long>(version));
    } else if (version == futureSchema) {
        _log("%@ database has future migrations enabled with schema version %lld", name,
            static_cast<long long>(version));
    } else {
        // Only a mismatch brings the full schema into the log: a protected database at 10150,
        // where 10207 is expected, gets this line and then the text of each schema entry.
        _log("*** %@ database has unexpected schema version %lld; current is %d, future is %d", name,
            static_cast<long long>(version), currentSchema, futureSchema);
        error = nullptr;
        if (const auto schema = database->dumpSchemaWithError(&error)) {
            for (const auto& [entryName, text] : *schema) {
                _log("Schema for %@:", entryName);
                _log("%@", text);
            }
        } else {
            _log("Failed to extract schema for %@ database: %@", name, error);
        }
    }
}

int64_t HealthCalvesta::_countOfObjectsInTable(
    const std::string& table, const std::shared_ptr<JMSQLiteDatabase>& database)
{
    int64_t count = 0;
    BSErrorRef error;
    // A table name cannot be bound as a parameter in SQL, so it is quoted and put into the
    // statement.
    if (!database->executeSQL("SELECT COUNT(*) FROM " + JMSQLiteQuotedIdentifier(table), &error, nullptr,
            [&count](const JMSQLiteRow& row, BSErrorRef*) {
                count = JMSQLiteColumnAsInt64(row, 0);
                return false;
            })) {
        _log("Failed to count rows in table '%@': %@", table, error);
    }
    // A failed query also returns 0, so the caller still logs a count; the failure line just
    // before it tells the two cases apart.
    return count;
}

// Each limit belongs to the larger unit: 1023 gives "1023 bytes", 1536 gives "1.500K (1536 bytes)"
// and 1048576 gives "1.000M (1048576 bytes)". The exact count is kept because the scaled value is
// rounded.
std::string HealthCalvesta::_prettyPrintFileSize(int64_t size)
{
    char text[96];
    const auto bytes = static_cast<long long>(size);
    if (size < 1024) {
        std::snprintf(text, sizeof text, "%lld bytes", bytes);
    } else if (size < 1048576) {
        std::snprintf(text, sizeof text, "%0.3lfK (%lld bytes)", static_cast<double>(size) / 1024.0, bytes);
    } else if (size < 1073741824) {
        std::snprintf(text, sizeof text, "%0.3lfM (%lld bytes)", static_cast<double>(size) / 1048576.0, bytes);
    } else {
        std::snprintf(text, sizeof text, "%0.3lfG (%lld bytes)", static_cast<double>(size) / 1073741824.0, bytes);
    }
    return text;
}

int64_t HealthCalvesta::_fileSizeForURL(const fs::path& url)
{
    struct stat status { };
    if (::stat(url.c_str(), &status) != 0) {
        // A negative value marks failure because 0 is a valid size, that of an empty file.
        return -1;
    }
    return static_cast<int64_t>(status.st_size);
}

// Moves a Unix time to the reference date that BSDate counts from: a file changed 10 seconds and
// 500000000 nanoseconds after that date gives 10.5, and an earlier one gives a negative number.
// The fraction keeps files changed within the same second in order.
double HealthCalvesta::_absoluteTimeForTimespec(const struct timespec& time)
{
    return static_cast<double>(time.tv_sec) - BSTimeIntervalSince1970OfReferenceDate
        + static_cast<double>(time.tv_nsec) / 1e9;
}
