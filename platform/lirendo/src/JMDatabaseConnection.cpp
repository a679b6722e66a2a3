#include "JMDatabaseConnection.h"

#include "JMError.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int JMBusyTimeoutMilliseconds = 10000;
// Statements with generated text (IN lists of every length) must not grow the cache unbounded.
constexpr size_t JMStatementCacheLimit = 64;

// The files SQLite makes itself (-wal, -shm) follow the main file's mode, so making the main
// file 0600 before SQLite opens it keeps the whole database private.
[[nodiscard]] bool JMCreatePrivateFile(const std::string& path, BSErrorRef* error)
{
    // The umask can only take bits away from the mode given here, and the mode is ignored for a
    // file that already exists, so fchmod sets exactly 0600 afterwards.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error) {
            *error = BSError::posix(errno, path);
        }
        return false;
    }
    ::fchmod(fd, 0600);
    ::close(fd);
    return true;
}

} // namespace

JMDatabaseConnection::JMDatabaseConnection(sqlite3* db, std::string path)
    : _db(db)
    , _path(std::move(path))
{
}

JMDatabaseConnection::~JMDatabaseConnection()
{
    // Cached statements go before the handle they were prepared on. Handles from cachedStatement
    // point into this cache, so callers must have released them by now.
    _statementCache.clear();
    sqlite3_close_v2(_db);
}

std::unique_ptr<JMDatabaseConnection> JMDatabaseConnection::open(
    const std::string& path, OpenMode mode, BSErrorRef* error)
{
    // Memory statistics cost a global lock on every allocation; nothing here reads them. Only
    // possible before SQLite's first use in the process (otherwise it is refused, harmlessly).
    static std::once_flag configured;
    std::call_once(configured, [] { (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
    int flags = SQLITE_OPEN_NOMUTEX;
    switch (mode) {
    case OpenReadWriteCreate:
        if (::access(path.c_str(), F_OK) != 0 && !JMCreatePrivateFile(path, error)) {
            return nullptr;
        }
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        break;
    case OpenReadWrite: flags |= SQLITE_OPEN_READWRITE; break;
    case OpenReadOnly: flags |= SQLITE_OPEN_READONLY; break;
    }
    sqlite3* db = nullptr;
    const int result = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (result != SQLITE_OK) {
        if (error) {
            *error = BSError::make(JMErrorDomain, JMErrorCodeSQLite,
                BSValue::dictionary({{BSLocalizedDescriptionKey,
                                         std::string("cannot open database at ") + path + ": "
                                             + (db ? sqlite3_errmsg(db) : sqlite3_errstr(result))},
                    {JMSQLiteResultCodeKey, result}, {BSFilePathErrorKey, path}}));
        }
        // SQLite usually hands back a handle even when opening fails. It must still be closed, but
        // only after its message has been read; closing null does nothing.
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, JMBusyTimeoutMilliseconds);
    std::unique_ptr<JMDatabaseConnection> connection(new JMDatabaseConnection(db, path));
    // Reading the schema early turns "file is not a database" into an open error.
    BSErrorRef localError;
    if (!connection->executeSQL("SELECT count(*) FROM sqlite_master;", &localError)) {
        if (error) {
            const bool notADatabase
                = localError && localError->userInfo().get(JMSQLiteResultCodeKey).int64Value() == SQLITE_NOTADB;
            *error = notADatabase ? JMMakeError(JMErrorCodeNotADatabase, "the file at " + path + " is not a database")
                                  : localError;
        }
        return nullptr;
    }
    // Switching to WAL writes to the file, so a read-only connection skips it. The negative cache
    // size counts KiB: 65536 KiB is 64 MiB. The checkpoint limit counts pages: 16384 pages of 4096
    // bytes are also 64 MiB.
    if (mode != OpenReadOnly) {
        // Checkpoint less often than SQLite's default and keep the indexes (UUIDs are random)
        // in memory: a big save writes many pages at once.
        if (!connection->executeSQL(
                "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=16384; PRAGMA cache_size=-65536;", error)) {
            return nullptr;
        }
    }
    // SQLite does not store foreign key enforcement in the file, so every connection must turn it
    // on, or the schema's ON DELETE CASCADE clauses would do nothing.
    if (!connection->executeSQL("PRAGMA foreign_keys=ON; PRAGMA synchronous=NORMAL;", error)) {
        return nullptr;
    }
    return connection;
}

BSErrorRef JMDatabaseConnection::_errorForResult(int result, std::string_view what) const
{
    // sqlite3_errmsg describes the latest call on this handle, so the error must be built before
    // any other SQLite call.
    std::string description = sqlite3_errmsg(_db);
    if (!what.empty()) {
        description += " (" + std::string(what) + ")";
    }
    return BSError::make(JMErrorDomain, JMErrorCodeSQLite,
        BSValue::dictionary(
            {{BSLocalizedDescriptionKey, description}, {JMSQLiteResultCodeKey, result}, {BSFilePathErrorKey, _path}}));
}

bool JMDatabaseConnection::_consumeInjectedFailure()
{
    // Counts down once per call and reports the call that finds 0. With 2 stored, the calls return
    // false, false, true and leave -1, which disables it. A failed exchange reloads remaining, so
    // concurrent calls never use up the same count.
    int64_t remaining = _failStepAfter.load();
    while (remaining >= 0) {
        if (_failStepAfter.compare_exchange_weak(remaining, remaining - 1)) {
            return remaining == 0;
        }
    }
    return false;
}

// Runs the statements one after another and stops at the first failure. Those already run stay in
// effect unless the caller has a transaction open. Empty text succeeds.
bool JMDatabaseConnection::executeSQL(std::string_view sql, BSErrorRef* error)
{
    const char* cursor = sql.data();
    const char* end = sql.data() + sql.size();
    while (cursor < end) {
        sqlite3_stmt* statement = nullptr;
        const char* tail = nullptr;
        const int result = sqlite3_prepare_v2(_db, cursor, static_cast<int>(end - cursor), &statement, &tail);
        if (result != SQLITE_OK) {
            if (error) {
                *error = _errorForResult(result, std::string_view(cursor, static_cast<size_t>(end - cursor)));
            }
            return false;
        }
        cursor = tail;
        if (!statement) {
            continue; // whitespace or a comment
        }
        JMStatement wrapped(*this, statement);
        if (!wrapped.execute(error)) {
            return false;
        }
    }
    return true;
}

// Compiles only the first statement of the text and ignores what follows it. Text without a
// statement, such as a lone comment, also yields nullopt.
std::optional<JMStatement> JMDatabaseConnection::prepare(std::string_view sql, BSErrorRef* error)
{
    sqlite3_stmt* statement = nullptr;
    const int result = sqlite3_prepare_v3(
        _db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (result != SQLITE_OK || !statement) {
        if (error) {
            *error = _errorForResult(result, sql);
        }
        sqlite3_finalize(statement);
        return std::nullopt;
    }
    return JMStatement(*this, statement);
}

// Lends the cached statement if it is free. If the same SQL is already lent out, or the cache
// holds 64 entries, the caller gets a private statement instead, so nested uses never share a
// cursor. Nothing is evicted.
std::shared_ptr<JMStatement> JMDatabaseConnection::cachedStatement(std::string_view sql, BSErrorRef* error)
{
    auto found = _statementCache.find(std::string(sql));
    if (found == _statementCache.end() || found->second.inUse) {
        auto statement = prepare(sql, error);
        if (!statement) {
            return nullptr;
        }
        if (found != _statementCache.end() || _statementCache.size() >= JMStatementCacheLimit) {
            return std::make_shared<JMStatement>(std::move(*statement));
        }
        found = _statementCache
                    .emplace(std::string(sql), CachedStatement{std::make_unique<JMStatement>(std::move(*statement))})
                    .first;
    }
    CachedStatement& entry = found->second;
    entry.inUse = true;
    // This deleter returns the statement instead of destroying it. The reset matters because an
    // unfinished read would keep its snapshot open. The captured reference requires that entries
    // stay in place while lent.
    return std::shared_ptr<JMStatement>(entry.statement.get(), [&entry](JMStatement* statement) {
        statement->reset();
        statement->clearBindings();
        entry.inUse = false;
    });
}

// Only the outermost call begins and ends a transaction; nested calls just run their body inside
// it. There are no savepoints, so an inner failure undoes nothing by itself: the outer body must
// return false too for the work to be rolled back.
bool JMDatabaseConnection::performTransaction(const std::function<bool(BSErrorRef*)>& body, BSErrorRef* error)
{
    if (_transactionDepth > 0) {
        ++_transactionDepth;
        bool ok = false;
        try {
            ok = body(error);
        } catch (...) {
            --_transactionDepth;
            throw;
        }
        --_transactionDepth;
        return ok;
    }
    // IMMEDIATE takes the write lock at the start, where the busy timeout can wait for it. A
    // transaction that began by reading could be refused the lock later, halfway through the body.
    if (!executeSQL("BEGIN IMMEDIATE;", error)) {
        return false;
    }
    _transactionDepth = 1;
    bool ok = false;
    try {
        ok = body(error);
    } catch (...) {
        _transactionDepth = 0;
        (void)executeSQL("ROLLBACK;", nullptr);
        throw;
    }
    _transactionDepth = 0;
    if (ok) {
        // The commit itself must not be hit by an injected failure meant for the body.
        const int64_t pending = _failStepAfter.exchange(-1);
        ok = executeSQL("COMMIT;", error);
        _failStepAfter.store(pending);
    }
    // A failed COMMIT can leave the transaction open, so it is rolled back like a failed body. The
    // result is ignored because SQLite may have rolled back already, and error keeps the first
    // failure.
    if (!ok) {
        (void)sqlite3_exec(_db, "ROLLBACK;", nullptr, nullptr, nullptr);
    }
    return ok;
}

int64_t JMDatabaseConnection::lastInsertRowID() const { return sqlite3_last_insert_rowid(_db); }
int64_t JMDatabaseConnection::changes() const { return sqlite3_changes64(_db); }

// The value changes when another connection commits, not through this connection's own writes.
// Compare it only with earlier values from the same connection; -1 means it could not be read.
int64_t JMDatabaseConnection::dataVersion()
{
    auto statement = prepare("PRAGMA data_version;", nullptr);
    if (!statement || !statement->step(nullptr)) {
        return -1;
    }
    return statement->columnInt64(0);
}

int64_t JMDatabaseConnection::userVersion(BSErrorRef* error)
{
    auto statement = prepare("PRAGMA user_version;", error);
    if (!statement) {
        return -1;
    }
    if (!statement->step(error)) {
        return -1;
    }
    return statement->columnInt64(0);
}

bool JMDatabaseConnection::setUserVersion(int64_t version, BSErrorRef* error)
{
    return executeSQL("PRAGMA user_version=" + std::to_string(version) + ";", error);
}

// The path is bound, but the schema name goes into the SQL unquoted and must be a plain
// identifier.
bool JMDatabaseConnection::attach(const std::string& path, std::string_view schemaName, BSErrorRef* error)
{
    auto statement = prepare("ATTACH DATABASE ? AS " + std::string(schemaName) + ";", error);
    if (!statement) {
        return false;
    }
    statement->bindText(1, path);
    return statement->execute(error);
}
