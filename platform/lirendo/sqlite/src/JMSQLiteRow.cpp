/*
 * Reads single columns of the current row of a SQLite statement as typed values. The optional
 * readers give nullopt for NULL, whereas the plain integer and double readers follow SQLite and
 * give zero, so a caller who must tell the two apart asks JMSQLiteColumnIsNull first. The row only
 * refers to the statement, so values have to be read before it is stepped again.
 */
#include "JMSQLiteRow.h"

#include <sqlite3.h>

#include <algorithm>

int JMSQLiteRow::columnCount() const { return sqlite3_column_count(_statement); }

bool JMSQLiteColumnIsNull(const JMSQLiteRow& row, int index)
{
    return sqlite3_column_type(row.statement(), index) == SQLITE_NULL;
}

int64_t JMSQLiteColumnAsInt64(const JMSQLiteRow& row, int index)
{
    return sqlite3_column_int64(row.statement(), index);
}

double JMSQLiteColumnAsDouble(const JMSQLiteRow& row, int index)
{
    return sqlite3_column_double(row.statement(), index);
}

std::optional<std::string> JMSQLiteColumnAsString(const JMSQLiteRow& row, int index)
{
    const auto* text = sqlite3_column_text(row.statement(), index);
    if (text == nullptr) {
        return std::nullopt;
    }
    // The byte count is asked for after the text, because sqlite3_column_text may convert the
    // value and so change its length. Passing the length also keeps embedded zero bytes.
    return std::string(
        reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(row.statement(), index)));
}

std::optional<BSDate> JMSQLiteColumnAsDate(const JMSQLiteRow& row, int index)
{
    // Without this test a NULL would read as 0.0 and turn into a real date.
    if (JMSQLiteColumnIsNull(row, index)) {
        return std::nullopt;
    }
    return BSDate(sqlite3_column_double(row.statement(), index));
}

std::optional<BSUUID> JMSQLiteColumnAsUUID(const JMSQLiteRow& row, int index)
{
    sqlite3_stmt* statement = row.statement();
    switch (sqlite3_column_type(statement, index)) {
    case SQLITE_BLOB: {
        const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(statement, index));
        BSUUID::Bytes uuid{};
        // The blob must have exactly the UUID's size; x'01', for example, gives nullopt.
        if (bytes == nullptr || sqlite3_column_bytes(statement, index) != static_cast<int>(uuid.size())) {
            return std::nullopt;
        }
        std::copy(bytes, bytes + uuid.size(), uuid.begin());
        return BSUUID(uuid);
    }
    case SQLITE_TEXT: return BSUUID::fromString(JMSQLiteColumnAsString(row, index).value_or(""));
    default: return std::nullopt;
    }
}

BSValue JMSQLiteColumnAsValue(const JMSQLiteRow& row, int index)
{
    sqlite3_stmt* statement = row.statement();
    switch (sqlite3_column_type(statement, index)) {
    case SQLITE_INTEGER: return BSValue(static_cast<int64_t>(sqlite3_column_int64(statement, index)));
    case SQLITE_FLOAT: return BSValue(sqlite3_column_double(statement, index));
    case SQLITE_TEXT: return BSValue(JMSQLiteColumnAsString(row, index).value_or(""));
    case SQLITE_BLOB: {
        const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(statement, index));
        const auto count = static_cast<std::size_t>(sqlite3_column_bytes(statement, index));
        // SQLite returns a null pointer for a zero-length blob, which still has to become data and
        // not a null value.
        return bytes != nullptr ? BSValue::data(std::span<const uint8_t>(bytes, count))
                                : BSValue::data(std::string_view());
    }
    default: return BSValue();
    }
}
