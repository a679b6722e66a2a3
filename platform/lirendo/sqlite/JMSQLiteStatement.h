#pragma once

#include <cstdint>
#include <string>

struct sqlite3_stmt;

// A prepared statement as a binding handler sees it: parameters count from 1, as in SQL.
class JMSQLiteStatement final {
public:
    explicit JMSQLiteStatement(sqlite3_stmt* statement)
        : _statement(statement)
    {
    }
    JMSQLiteStatement(const JMSQLiteStatement&) = delete;
    JMSQLiteStatement& operator=(const JMSQLiteStatement&) = delete;

    void bindInt64(int index, int64_t value);
    void bindDouble(int index, double value);
    void bindString(int index, const std::string& value);
    void bindNull(int index);

private:
    sqlite3_stmt* _statement;
};
