#pragma once

#include "BSError.h"
#include "JMStatement.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;

// One SQLite connection to a health database, used by one thread at a time. Opens in
// write-ahead-log mode with foreign keys on and a busy timeout, so several connections (and
// processes) share a file.
class JMDatabaseConnection final {
public:
    enum OpenMode { OpenReadWriteCreate, OpenReadWrite, OpenReadOnly };

    // nullptr and *error on failure. New files get mode 0600.
    [[nodiscard]] static std::unique_ptr<JMDatabaseConnection> open(
        const std::string& path, OpenMode mode, BSErrorRef* error);
    ~JMDatabaseConnection();
    JMDatabaseConnection(const JMDatabaseConnection&) = delete;
    JMDatabaseConnection& operator=(const JMDatabaseConnection&) = delete;

    [[nodiscard]] const std::string& path() const { return _path; }

    // Runs one or more statements without parameters.
    [[nodiscard]] bool executeSQL(std::string_view sql, BSErrorRef* error);
    // nullopt and *error when the SQL does not compile. Prepare once and reuse in loops.
    [[nodiscard]] std::optional<JMStatement> prepare(std::string_view sql, BSErrorRef* error);

    // A statement compiled once per connection and kept: answers the kept one when it is free
    // (reset and without bindings), else a fresh one; nullptr and *error when the SQL does not
    // compile. The handle gives the statement back when it goes; it must not outlive the
    // connection. For statements run again and again (a query's reads, transaction control).
    [[nodiscard]] std::shared_ptr<JMStatement> cachedStatement(std::string_view sql, BSErrorRef* error);

    // Runs `body` inside BEGIN IMMEDIATE ... COMMIT; a false return or an exception rolls back.
    // Nested calls join the outer transaction.
    [[nodiscard]] bool performTransaction(const std::function<bool(BSErrorRef*)>& body, BSErrorRef* error);

    [[nodiscard]] int64_t lastInsertRowID() const;
    [[nodiscard]] int64_t changes() const;
    // PRAGMA data_version: moves when another connection commits.
    [[nodiscard]] int64_t dataVersion();
    [[nodiscard]] int64_t userVersion(BSErrorRef* error);
    [[nodiscard]] bool setUserVersion(int64_t version, BSErrorRef* error);
    // Attaches another database file under `schemaName` (a fixed identifier of the caller).
    [[nodiscard]] bool attach(const std::string& path, std::string_view schemaName, BSErrorRef* error);

    // Test hook: the statement step after `count` more successful steps fails with
    // JMErrorCodeInjectedFailure (simulates a crash between two statements of one write).
    // A negative count switches it off.
    void setFailStepAfter(int64_t count) { _failStepAfter.store(count); }

    // For JMStatement.
    [[nodiscard]] BSErrorRef _errorForResult(int result, std::string_view what) const;
    [[nodiscard]] bool _consumeInjectedFailure();
    [[nodiscard]] sqlite3* _handle() const { return _db; }

private:
    JMDatabaseConnection(sqlite3* db, std::string path);

    struct CachedStatement {
        std::unique_ptr<JMStatement> statement;
        bool inUse = false;
    };

    sqlite3* _db;
    std::string _path;
    // Node-based: entries stay where they are while handles point at them.
    std::unordered_map<std::string, CachedStatement> _statementCache;
    int _transactionDepth = 0;
    std::atomic<int64_t> _failStepAfter{-1};
};
