/*
 * Owns one prepared SQLite statement and carries it through binding, stepping, reading columns and
 * running again. step() returns false both at the end of the rows and on failure, so the error
 * alone tells them apart; execute() and collectInt64Column() loop on it with an error of their
 * own. It also resets the statement whenever it returns false. The connection is held by plain
 * pointer and used by step(), so it must outlive the statement.
 */
#include "JMStatement.h"

#include "JMDatabaseConnection.h"
#include "JMError.h"

#include <sqlite3.h>

JMStatement::JMStatement(JMDatabaseConnection& connection, sqlite3_stmt* statement)
    : _connection(&connection)
    , _statement(statement)
{
}

JMStatement::~JMStatement()
{
    if (_statement) {
        sqlite3_finalize(_statement);
    }
}

JMStatement::JMStatement(JMStatement&& other) noexcept
    : _connection(other._connection)
    , _statement(other._statement)
{
    // Leaves the source with nothing to finalize, so the handle is released once.
    other._statement = nullptr;
}

JMStatement& JMStatement::operator=(JMStatement&& other) noexcept
{
    // Without this check a self-move would finalize the handle it is about to keep.
    if (this != &other) {
        if (_statement) {
            sqlite3_finalize(_statement);
        }
        _connection = other._connection;
        _statement = other._statement;
        other._statement = nullptr;
    }
    return *this;
}

void JMStatement::bindNull(int index) { sqlite3_bind_null(_statement, index); }
void JMStatement::bindInt64(int index, int64_t value) { sqlite3_bind_int64(_statement, index, value); }
void JMStatement::bindDouble(int index, double value) { sqlite3_bind_double(_statement, index, value); }

void JMStatement::bindText(int index, std::string_view value)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes before returning, so the view may die right
    // after the call.
    sqlite3_bind_text64(_statement, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void JMStatement::bindBlob(int index, std::span<const uint8_t> value)
{
    // An empty span must still be a (zero-length) blob, not NULL.
    static const uint8_t empty = 0;
    sqlite3_bind_blob64(_statement, index, value.empty() ? &empty : value.data(), value.size(), SQLITE_TRANSIENT);
}

// No destructor is passed, so the caller keeps ownership of the pointer; `type` must stay valid
// too, best as a string literal.
void JMStatement::bindPointer(int index, void* pointer, const char* type)
{
    sqlite3_bind_pointer(_statement, index, pointer, type, nullptr);
}

// SQLite keeps the address instead of copying: the bytes must stay alive and unchanged until the
// parameter is bound again or the statement is finalized. A reset does not end that.
void JMStatement::bindStaticBlob(int index, std::span<const uint8_t> value)
{
    static const uint8_t empty = 0;
    sqlite3_bind_blob64(_statement, index, value.empty() ? &empty : value.data(), value.size(), SQLITE_STATIC);
}

void JMStatement::bindOptionalText(int index, const std::optional<std::string>& value)
{
    if (value) {
        bindText(index, *value);
    } else {
        bindNull(index);
    }
}

void JMStatement::bindOptionalDouble(int index, const std::optional<double>& value)
{
    if (value) {
        bindDouble(index, *value);
    } else {
        bindNull(index);
    }
}

bool JMStatement::step(BSErrorRef* error)
{
    if (_connection->_consumeInjectedFailure()) {
        if (error) {
            *error = JMMakeError(JMErrorCodeInjectedFailure, "statement failed (injected by a test)");
        }
        sqlite3_reset(_statement);
        return false;
    }
    const int result = sqlite3_step(_statement);
    if (result == SQLITE_ROW) {
        return true;
    }
    // SQLITE_DONE leaves `error` as it was, so a caller who tests it must pass one that starts
    // empty.
    if (result != SQLITE_DONE && error) {
        *error = _connection->_errorForResult(result, sqlite3_sql(_statement));
    }
    // Ready for new bindings at once (bindings themselves stay).
    sqlite3_reset(_statement);
    return false;
}

bool JMStatement::execute(BSErrorRef* error)
{
    BSErrorRef localError;
    while (step(&localError)) { }
    if (localError) {
        if (error) {
            *error = localError;
        }
        return false;
    }
    sqlite3_reset(_statement);
    return true;
}

void JMStatement::reset() { sqlite3_reset(_statement); }

// A query without rows gives an empty vector; nullopt means a step failed, and the values read
// before it are dropped.
std::optional<std::vector<int64_t>> JMStatement::collectInt64Column(int column, BSErrorRef* error)
{
    std::vector<int64_t> values;
    BSErrorRef stepError;
    while (step(&stepError)) {
        values.push_back(columnInt64(column));
    }
    if (stepError) {
        if (error) {
            *error = stepError;
        }
        return std::nullopt;
    }
    return values;
}
// Resetting keeps the old bindings; this sets the parameters back to NULL.
void JMStatement::clearBindings() { sqlite3_clear_bindings(_statement); }
int JMStatement::columnCount() const { return sqlite3_column_count(_statement); }
bool JMStatement::columnIsNull(int column) const { return sqlite3_column_type(_statement, column) == SQLITE_NULL; }
int64_t JMStatement::columnInt64(int column) const { return sqlite3_column_int64(_statement, column); }
double JMStatement::columnDouble(int column) const { return sqlite3_column_double(_statement, column); }

std::string JMStatement::columnText(int column) const
{
    // The text is fetched before its length because the fetch may convert the value: an integer 42
    // becomes "42", 2 bytes.
    const auto* text = sqlite3_column_text(_statement, column);
    if (!text) {
        return {};
    }
    return std::string(
        reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(_statement, column)));
}

std::optional<std::string> JMStatement::columnOptionalText(int column) const
{
    // Tested before the value is read, since SQLite leaves the column type undefined after a
    // conversion.
    if (columnIsNull(column)) {
        return std::nullopt;
    }
    return columnText(column);
}

std::optional<double> JMStatement::columnOptionalDouble(int column) const
{
    if (columnIsNull(column)) {
        return std::nullopt;
    }
    return columnDouble(column);
}

std::vector<uint8_t> JMStatement::columnBlob(int column) const
{
    const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(_statement, column));
    const int count = sqlite3_column_bytes(_statement, column);
    // SQLite returns a null pointer for a zero-length blob as well, so NULL and an empty blob both
    // come back as an empty vector.
    if (!bytes || count <= 0) {
        return {};
    }
    return std::vector<uint8_t>(bytes, bytes + count);
}
