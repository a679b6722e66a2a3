/*
 * Opens a SQLite file for reading and runs SQL text on it, handing each statement to a binding
 * handler and each result row to an enumeration handler. The one connection lives in _db:
 * openForReadingWithError sets it, close clears it, and executeSQL refuses to run without it. The
 * schema dump goes through executeSQL, so it needs an open connection too.
 */
#include "JMSQLiteDatabase.h"

#include "JMSQLiteError.h"

#include <sqlite3.h>

#include <cctype>
#include <fstream>

namespace {

// A reader shares the file with a writing daemon; wait a little for its locks instead of
// failing at once.
constexpr int kBusyTimeoutMilliseconds = 2000;

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using StatementPointer = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Bytes 18 and 19 of the header are 2 in a WAL-mode database.
bool isWALModeFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    char header[20] = {};
    file.read(header, sizeof header);
    return file.gcount() == static_cast<std::streamsize>(sizeof header) && header[18] == 2 && header[19] == 2;
}

// True when a WAL-mode file has no -shm file and nothing in its -wal file, so the main file holds
// all the data. Read normally, such a database would need a -shm file, which a read-only
// connection may be unable to create.
bool isIdleWALDatabase(const std::filesystem::path& path)
{
    std::error_code error;
    const std::filesystem::path wal = path.string() + "-wal";
    const std::filesystem::path shm = path.string() + "-shm";
    if (std::filesystem::exists(shm, error) || !isWALModeFile(path)) {
        return false;
    }
    // On failure file_size returns the largest value, not 0, so a -wal of unknown size leads to
    // the ordinary open.
    return !std::filesystem::exists(wal, error) || std::filesystem::file_size(wal, error) == 0;
}

// "file:" URI of a path: everything but unreserved characters and "/" percent-encoded.
std::string fileURI(const std::filesystem::path& path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    // Unsigned bytes keep isalnum defined and c >> 4 within 0 to 15. A space (0x20) becomes %20,
    // and a '?' in a file name becomes %3F, so it does not start the query part.
    for (const unsigned char c : path.string()) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 0xf];
        }
    }
    return uri;
}

} // namespace

int JMSQLiteDatabase::openReadOnlyConnection(const std::filesystem::path& path, sqlite3** connection)
{
    if (isIdleWALDatabase(path)) {
        // With immutable=1 SQLite skips locking and change detection and ignores a -wal file,
        // which is why only the idle case takes this path.
        const std::string uri = fileURI(path) + "?immutable=1";
        return sqlite3_open_v2(
            uri.c_str(), connection, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    }
    return sqlite3_open_v2(path.c_str(), connection, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
}

BSErrorRef JMSQLiteMakeError(int64_t code, std::string description)
{
    return BSError::withDescription(JMSQLiteErrorDomain, code, std::move(description));
}

JMSQLiteDatabase::JMSQLiteDatabase(std::filesystem::path databaseURL, std::weak_ptr<JMSQLiteDatabaseDelegate> delegate)
    : _databaseURL(std::move(databaseURL))
    , _delegate(std::move(delegate))
{
}

JMSQLiteDatabase::~JMSQLiteDatabase() { close(); }

int JMSQLiteDatabase::openForReadingWithError(BSErrorRef* error)
{
    close();
    sqlite3* db = nullptr;
    const int result = openReadOnlyConnection(_databaseURL, &db);
    if (result != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails. The message is copied before
        // the close because it belongs to that handle.
        const std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(result);
        sqlite3_close(db);
        JMSQLiteSetError(error, JMSQLiteMakeError(result, message));
        return result;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMilliseconds);
    _db = db;
    return SQLITE_OK;
}

// Runs the statements in `sql` in order, calling the binding handler afresh for each one. Blank
// text runs nothing and succeeds.
bool JMSQLiteDatabase::executeSQL(const std::string& sql, BSErrorRef* error,
    const JMSQLiteBindingHandler& bindingHandler, const JMSQLiteEnumerationHandler& enumerationHandler)
{
    if (_db == nullptr) {
        JMSQLiteSetError(error, JMSQLiteMakeError(JMSQLiteErrorDatabaseNotOpen, "The database is not open."));
        return false;
    }
    const char* remaining = sql.c_str();
    while (remaining != nullptr && *remaining != '\0') {
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        const int prepared = sqlite3_prepare_v2(_db, remaining, -1, &raw, &tail);
        if (prepared != SQLITE_OK) {
            JMSQLiteSetError(error, _lastError(prepared));
            return false;
        }
        remaining = tail;
        if (raw == nullptr) {
            continue; // only blanks or a comment were left
        }
        StatementPointer statement(raw);
        if (bindingHandler) {
            JMSQLiteStatement binder(statement.get());
            bindingHandler(binder);
        }
        for (;;) {
            const int stepped = sqlite3_step(statement.get());
            if (stepped == SQLITE_DONE) {
                break;
            }
            if (stepped != SQLITE_ROW) {
                // The error is read before `statement` is finalized on return, while the
                // connection still describes this step.
                JMSQLiteSetError(error, _lastError(stepped));
                return false;
            }
            if (!enumerationHandler) {
                continue;
            }
            BSErrorRef handlerError;
            const JMSQLiteRow row(statement.get());
            if (!enumerationHandler(row, &handlerError)) {
                if (handlerError) {
                    JMSQLiteSetError(error, std::move(handlerError));
                    return false;
                }
                // Stopping without an error ends this statement only: the outer loop goes on to
                // the next one, and the call can still succeed.
                break;
            }
        }
    }
    return true;
}

std::optional<std::map<std::string, std::string>> JMSQLiteDatabase::dumpSchemaWithError(BSErrorRef* error)
{
    std::map<std::string, std::string> schema;
    // Rows without SQL are left out, such as the indices SQLite makes itself for UNIQUE
    // constraints.
    const bool ran = executeSQL("SELECT name, sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY name", error,
        nullptr, [&schema](const JMSQLiteRow& row, BSErrorRef*) {
            schema[JMSQLiteColumnAsString(row, 0).value_or("")] = JMSQLiteColumnAsString(row, 1).value_or("");
            return true;
        });
    if (!ran) {
        return std::nullopt;
    }
    return schema;
}

void JMSQLiteDatabase::close()
{
    if (_db != nullptr) {
        sqlite3_close_v2(_db);
        // Clearing the pointer makes a second close, such as the destructor's, do nothing.
        _db = nullptr;
    }
}

BSErrorRef JMSQLiteDatabase::_lastError(int resultCode) const
{
    return JMSQLiteMakeError(resultCode, sqlite3_errmsg(_db));
}

// Doubling inner quotes keeps the name one identifier: a"b becomes "a""b".
std::string JMSQLiteQuotedIdentifier(const std::string& name)
{
    std::string quoted = "\"";
    for (const char c : name) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    quoted += '"';
    return quoted;
}
