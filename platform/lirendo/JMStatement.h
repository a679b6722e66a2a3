#pragma once

#include "BSError.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3_stmt;
class JMDatabaseConnection;

// One prepared statement. Parameters are 1-based, columns 0-based (SQLite's own numbering).
// Owned by the caller; finalised on destruction.
class JMStatement final {
public:
    JMStatement(JMDatabaseConnection& connection, sqlite3_stmt* statement);
    ~JMStatement();
    JMStatement(JMStatement&& other) noexcept;
    JMStatement& operator=(JMStatement&& other) noexcept;
    JMStatement(const JMStatement&) = delete;
    JMStatement& operator=(const JMStatement&) = delete;

    void bindNull(int index);
    void bindInt64(int index, int64_t value);
    void bindDouble(int index, double value);
    void bindText(int index, std::string_view value);
    void bindBlob(int index, std::span<const uint8_t> value);
    // Binds without a copy: the bytes must stay as they are until the parameter is bound anew,
    // the bindings are cleared or the statement goes (big multi-row statements of objects that
    // outlive them).
    void bindStaticBlob(int index, std::span<const uint8_t> value);
    // Binds a pointer that SQL sees as NULL and an application function reads back with
    // sqlite3_value_pointer under the same `type`; the object must outlive the statement's run.
    void bindPointer(int index, void* pointer, const char* type);
    void bindOptionalText(int index, const std::optional<std::string>& value);
    void bindOptionalDouble(int index, const std::optional<double>& value);

    // Advances to the next row: true when a row is ready, false when done or on error (then
    // `error` is set, or *error when given).
    [[nodiscard]] bool step(BSErrorRef* error = nullptr);
    // Runs the statement to its end; for statements without rows.
    [[nodiscard]] bool execute(BSErrorRef* error = nullptr);
    void reset();
    void clearBindings();
    // Steps through every row and collects one integer column; nullopt (and *error) on failure.
    [[nodiscard]] std::optional<std::vector<int64_t>> collectInt64Column(int column, BSErrorRef* error = nullptr);

    [[nodiscard]] int columnCount() const;
    [[nodiscard]] bool columnIsNull(int column) const;
    [[nodiscard]] int64_t columnInt64(int column) const;
    [[nodiscard]] double columnDouble(int column) const;
    [[nodiscard]] std::string columnText(int column) const;
    [[nodiscard]] std::optional<std::string> columnOptionalText(int column) const;
    [[nodiscard]] std::optional<double> columnOptionalDouble(int column) const;
    [[nodiscard]] std::vector<uint8_t> columnBlob(int column) const;

private:
    JMDatabaseConnection* _connection;
    sqlite3_stmt* _statement;
};
