/*
 * Binds typed values to the parameters of a prepared statement, counted from 1.
 */
#include "JMSQLiteStatement.h"

#include <sqlite3.h>

void JMSQLiteStatement::bindInt64(int index, int64_t value) { sqlite3_bind_int64(_statement, index, value); }

void JMSQLiteStatement::bindDouble(int index, double value) { sqlite3_bind_double(_statement, index, value); }

void JMSQLiteStatement::bindString(int index, const std::string& value)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may go away before the statement
    // runs.
    sqlite3_bind_text(_statement, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
}

void JMSQLiteStatement::bindNull(int index) { sqlite3_bind_null(_statement, index); }
