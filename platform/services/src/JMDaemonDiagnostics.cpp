/*
 * Builds a plain-text report on a health profile directory: a recursive file listing, then a
 * summary of three SQLite databases. A request goes to the installed provider or, when none is
 * set, to the built-in one, which writes the report on the global queue and calls the completion
 * there. The provider slot is shared by all threads and guarded by one mutex. The report function
 * can also be called directly and then does its file and database reads on the calling thread.
 */
#include "JMDaemonDiagnostics.h"

#include "BSDate.h"
#include "DQQueue.h"
#include "JMHealthProfile.h"
#include "JMSQLiteDatabase.h"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

std::mutex& providerMutex()
{
    // A function-local static is built on first use, so a provider can be installed even during
    // another file's static initialization.
    static std::mutex mutex;
    return mutex;
}

JMDaemonDiagnosticsProvider& installedProvider()
{
    static JMDaemonDiagnosticsProvider provider;
    return provider;
}

std::string modificationDate(const struct stat& status)
{
    return BSDate::dateWithTimeIntervalSince1970(
        static_cast<double>(status.st_mtim.tv_sec) + static_cast<double>(status.st_mtim.tv_nsec) / 1e9)
        .description();
}

void describeFiles(std::ostringstream& text, const fs::path& directory, const std::string& indent)
{
    // With the error code overloads an unreadable directory ends the loop instead of throwing;
    // entries gathered up to that point are still reported.
    std::error_code error;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
        entries.push_back(it->path());
    }
    // Directory order is unspecified; sorting keeps two reports of the same directory comparable.
    std::sort(entries.begin(), entries.end());
    for (const auto& entry : entries) {
        struct stat status { };
        // lstat describes a symbolic link itself, so a link to a directory is listed as a file and
        // not descended into, and a cycle of links cannot recurse forever. An entry that vanished
        // since the listing is skipped.
        if (::lstat(entry.c_str(), &status) != 0) {
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            text << indent << entry.filename().string() << "/ (modified " << modificationDate(status) << ")\n";
            describeFiles(text, entry, indent + "  ");
        } else {
            text << indent << entry.filename().string() << ": " << static_cast<long long>(status.st_size)
                 << " bytes, modified " << modificationDate(status) << "\n";
        }
    }
}

void describeDatabase(std::ostringstream& text, const fs::path& path)
{
    text << "\nDatabase " << path.filename().string() << ":\n";
    std::error_code existsError;
    if (!fs::exists(path, existsError)) {
        text << "  not present\n";
        return;
    }
    auto database = std::make_shared<JMSQLiteDatabase>(path);
    BSErrorRef error;
    if (database->openForReadingWithError(&error) != 0) {
        text << "  cannot be opened: " << (error ? error->localizedDescription() : std::string("unknown error"))
             << "\n";
        return;
    }
    // The file header says how the daemon journals it; an idle file is read without its journal.
    std::ifstream header(path, std::ios::binary);
    // Byte 18 of an SQLite file header is the write version, where 2 means write-ahead logging. A
    // file shorter than 20 bytes is reported as rollback.
    char bytes[20] = {};
    header.read(bytes, sizeof bytes);
    text << "  journal: " << (header.gcount() == 20 && bytes[18] == 2 ? "write-ahead log" : "rollback") << "\n";
    for (const char* pragma : {"user_version", "page_size", "page_count", "freelist_count"}) {
        std::string value = "?";
        (void)database->executeSQL(
            std::string("PRAGMA ") + pragma, &error, nullptr, [&value](const JMSQLiteRow& row, BSErrorRef*) {
                value = JMSQLiteColumnAsString(row, 0).value_or("");
                return false;
            });
        text << "  " << pragma << ": " << value << "\n";
    }
    // The names are collected before any rows are counted, so no count query runs inside this
    // query's row handler.
    std::vector<std::string> tables;
    const bool listed = database->executeSQL("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name",
        &error, nullptr, [&tables](const JMSQLiteRow& row, BSErrorRef*) {
            tables.push_back(JMSQLiteColumnAsString(row, 0).value_or(""));
            return true;
        });
    if (!listed) {
        text << "  tables cannot be listed: " << (error ? error->localizedDescription() : std::string("unknown error"))
             << "\n";
        return;
    }
    text << "  tables:\n";
    for (const auto& table : tables) {
        // Stays -1 when the count fails, which tells such a table from an empty one with 0 rows.
        long long count = -1;
        (void)database->executeSQL("SELECT COUNT(*) FROM " + JMSQLiteQuotedIdentifier(table), &error, nullptr,
            [&count](const JMSQLiteRow& row, BSErrorRef*) {
                count = JMSQLiteColumnAsInt64(row, 0);
                return false;
            });
        text << "    " << table << ": " << count << " rows\n";
    }
}

void builtInProvider(const std::vector<std::string>&, JMDaemonDiagnosticsCompletion completion)
{
    // The path is resolved on the caller's thread and captured by value, so the queued block needs
    // nothing from the caller's frame.
    const fs::path profile = JMHealthProfileDirectoryPath();
    DQQueue::global()->async([profile, completion = std::move(completion)] {
        completion(JMDaemonDiagnosticsTextForProfileDirectory(profile), nullptr);
    });
}

} // namespace

void JMSetDaemonDiagnosticsProvider(JMDaemonDiagnosticsProvider provider)
{
    std::lock_guard lock(providerMutex());
    // Installing an empty provider brings the built-in one back.
    installedProvider() = std::move(provider);
}

void JMRequestDaemonDiagnostics(const std::vector<std::string>& keys, JMDaemonDiagnosticsCompletion completion)
{
    JMDaemonDiagnosticsProvider provider;
    {
        std::lock_guard lock(providerMutex());
        // Copied under the lock and called after it is released: a provider that installs another
        // one would otherwise deadlock on the mutex.
        provider = installedProvider();
    }
    if (!provider) {
        provider = builtInProvider;
    }
    provider(keys, std::move(completion));
}

std::string JMDaemonDiagnosticsTextForProfileDirectory(const fs::path& profileDirectory)
{
    std::ostringstream text;
    text << "Health daemon diagnostics\n";
    text << "Generated: " << BSDate::now().description() << "\n";
    text << "Profile directory: " << profileDirectory.string() << "\n";
    std::error_code error;
    if (!fs::is_directory(profileDirectory, error)) {
        text << "The profile directory does not exist.\n";
        return text.str();
    }
    text << "\nFiles:\n";
    describeFiles(text, profileDirectory, "  ");
    describeDatabase(text, profileDirectory / JMUnprotectedDatabaseFileName);
    describeDatabase(text, profileDirectory / JMProtectedDatabaseFileName);
    describeDatabase(text, profileDirectory / JMSyncDirectoryName / JMSyncMessageDatabaseFileName);
    return text.str();
}
