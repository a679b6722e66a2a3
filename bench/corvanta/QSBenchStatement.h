#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <string>

// One statement over a profile's sample database for a benchmark's bare baseline: SQLite alone,
// read-only, prepared once. A baseline that cannot run would measure nothing, so the process ends.
class QSBenchStatement {
public:
    QSBenchStatement(const std::string& profileDirectory, const char* sql)
    {
        const std::string path = profileDirectory + "/rirerizb_secure.sqlite";
        if (sqlite3_open_v2(path.c_str(), &_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK
            || !attachUnprotected(profileDirectory + "/rirerizb.sqlite")
            || sqlite3_prepare_v3(_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &_statement, nullptr) != SQLITE_OK) {
            std::abort();
        }
    }
    ~QSBenchStatement()
    {
        sqlite3_finalize(_statement);
        sqlite3_close_v2(_db);
    }
    QSBenchStatement(const QSBenchStatement&) = delete;
    QSBenchStatement& operator=(const QSBenchStatement&) = delete;

    // The statement with a data type and a start-date range bound to ?1, ?2 and ?3.
    sqlite3_stmt* bindTypeAndRange(int64_t type, double start, double end)
    {
        sqlite3_bind_int64(_statement, 1, type);
        sqlite3_bind_double(_statement, 2, start);
        sqlite3_bind_double(_statement, 3, end);
        return _statement;
    }
    // The statement itself, for bindings of another shape.
    sqlite3_stmt* statement() { return _statement; }
    // After the rows are read: the read transaction ends.
    void reset() { sqlite3_reset(_statement); }

private:
    // The sources and devices live in the unprotected database, as "unprotected." for the store.
    bool attachUnprotected(const std::string& path)
    {
        sqlite3_stmt* attach = nullptr;
        const bool attached
            = sqlite3_prepare_v2(_db, "ATTACH DATABASE ?1 AS unprotected;", -1, &attach, nullptr) == SQLITE_OK
            && sqlite3_bind_text(attach, 1, path.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK
            && sqlite3_step(attach) == SQLITE_DONE;
        sqlite3_finalize(attach);
        return attached;
    }

    sqlite3* _db = nullptr;
    sqlite3_stmt* _statement = nullptr;
};
