#pragma once

#include "BSError.h"
#include "JMSQLiteRow.h"
#include "JMSQLiteStatement.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

struct sqlite3;
class JMSQLiteDatabaseDelegate;

// Binds the parameters of each statement before it runs.
using JMSQLiteBindingHandler = std::function<void(JMSQLiteStatement& statement)>;
// Called once per result row; returns whether to go on. A handler that stops with an error
// (stored through its out-parameter) makes the statement fail with that error.
using JMSQLiteEnumerationHandler = std::function<bool(const JMSQLiteRow& row, BSErrorRef* error)>;

// Lirendo, the health daemon's database layer, reading side: one SQLite database file. Made
// closed and opened read-only, so inspecting a profile never changes it. A reference object:
// share it through std::shared_ptr. Not for use from two threads at once.
class JMSQLiteDatabase final {
public:
    // `delegate` is for a writing side's callbacks and may be null; readers pass none.
    explicit JMSQLiteDatabase(std::filesystem::path databaseURL, std::weak_ptr<JMSQLiteDatabaseDelegate> delegate = {});
    ~JMSQLiteDatabase();
    JMSQLiteDatabase(const JMSQLiteDatabase&) = delete;
    JMSQLiteDatabase& operator=(const JMSQLiteDatabase&) = delete;

    [[nodiscard]] const std::filesystem::path& databaseURL() const { return _databaseURL; }
    [[nodiscard]] bool isOpen() const { return _db != nullptr; }

    // Opens the file for reading only (never creating it). 0 when open; otherwise SQLite's
    // result code, with the error stored through `error`.
    [[nodiscard]] int openForReadingWithError(BSErrorRef* error);

    // Runs every statement of `sql` in turn; true when all ran. The row handler may be empty
    // (rows are then stepped through and dropped).
    [[nodiscard]] bool executeSQL(const std::string& sql, BSErrorRef* error,
        const JMSQLiteBindingHandler& bindingHandler, const JMSQLiteEnumerationHandler& enumerationHandler);

    // Every named schema object (table, index, view, trigger) to the SQL that made it; none
    // (with the error) when the schema cannot be read.
    [[nodiscard]] std::optional<std::map<std::string, std::string>> dumpSchemaWithError(BSErrorRef* error);

    // Closes the file; a closed database may be opened again.
    void close();

    // A raw read-only connection that leaves the file's folder as it was: an idle WAL-mode
    // database (no -shm, no or an empty -wal) is opened immutable, because a plain read-only
    // connection would create its -wal and -shm files. SQLite's result code; *connection is
    // set even on failure (close it).
    [[nodiscard]] static int openReadOnlyConnection(const std::filesystem::path& path, sqlite3** connection);

private:
    [[nodiscard]] BSErrorRef _lastError(int resultCode) const;

    std::filesystem::path _databaseURL;
    std::weak_ptr<JMSQLiteDatabaseDelegate> _delegate;
    sqlite3* _db = nullptr;
};

// Quotes a name as an SQL identifier ("name", inner quotes doubled), so that a table or column
// name taken from outside can never change what a statement does.
[[nodiscard]] std::string JMSQLiteQuotedIdentifier(const std::string& name);
