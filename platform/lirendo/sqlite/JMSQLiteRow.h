#pragma once

#include "BSDate.h"
#include "BSUUID.h"
#include "BSValue.h"

#include <cstdint>
#include <optional>
#include <string>

struct sqlite3_stmt;

// One result row of a statement, valid only inside the row handler that receives it.
// Read it with the column readers below; columns count from 0.
class JMSQLiteRow final {
public:
    explicit JMSQLiteRow(sqlite3_stmt* statement)
        : _statement(statement)
    {
    }
    JMSQLiteRow(const JMSQLiteRow&) = delete;
    JMSQLiteRow& operator=(const JMSQLiteRow&) = delete;

    [[nodiscard]] int columnCount() const;
    [[nodiscard]] sqlite3_stmt* statement() const { return _statement; }

private:
    sqlite3_stmt* _statement;
};

[[nodiscard]] bool JMSQLiteColumnIsNull(const JMSQLiteRow& row, int index);
// NULL reads as 0; text is converted as SQLite converts it.
[[nodiscard]] int64_t JMSQLiteColumnAsInt64(const JMSQLiteRow& row, int index);
[[nodiscard]] double JMSQLiteColumnAsDouble(const JMSQLiteRow& row, int index);
// None for NULL; other types as SQLite's text form.
[[nodiscard]] std::optional<std::string> JMSQLiteColumnAsString(const JMSQLiteRow& row, int index);
// A date stored as seconds since the reference date (2001-01-01 UTC); none for NULL.
[[nodiscard]] std::optional<BSDate> JMSQLiteColumnAsDate(const JMSQLiteRow& row, int index);
// A UUID stored as its 16 bytes (or, leniently, as its text); none for NULL or anything else.
[[nodiscard]] std::optional<BSUUID> JMSQLiteColumnAsUUID(const JMSQLiteRow& row, int index);
// The column as a property-list value: integer and real as numbers, text as string, blob as
// data, NULL as the null value.
[[nodiscard]] BSValue JMSQLiteColumnAsValue(const JMSQLiteRow& row, int index);
