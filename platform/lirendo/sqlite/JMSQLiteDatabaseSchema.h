#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

// A small value model of SQLite database schemas (databases, tables, columns, indices) with
// equality, hashing and an SQL-like text form, and a report of the differences between two
// sets of database schemas. Nothing in the capture builds these; they are here for tools that
// compare a database against the schema it should have.

class JMSQLiteDatabaseColumnSchema final {
public:
    [[nodiscard]] const std::string& name() const { return _name; }
    void setName(std::string name) { _name = std::move(name); }
    // Declared type; a column may have none.
    [[nodiscard]] const std::optional<std::string>& type() const { return _type; }
    void setType(std::optional<std::string> type) { _type = std::move(type); }
    [[nodiscard]] bool isAutoincrement() const { return _isAutoincrement; }
    void setAutoincrement(bool isAutoincrement) { _isAutoincrement = isAutoincrement; }
    [[nodiscard]] bool isPrimaryKey() const { return _isPrimaryKey; }
    void setPrimaryKey(bool isPrimaryKey) { _isPrimaryKey = isPrimaryKey; }
    [[nodiscard]] bool isNullable() const { return _isNullable; }
    void setNullable(bool isNullable) { _isNullable = isNullable; }
    [[nodiscard]] const std::optional<std::string>& defaultValue() const { return _defaultValue; }
    void setDefaultValue(std::optional<std::string> defaultValue) { _defaultValue = std::move(defaultValue); }
    // None when the column references nothing.
    [[nodiscard]] const std::optional<std::string>& foreignKeyTargetTable() const { return _foreignKeyTargetTable; }
    void setForeignKeyTargetTable(std::optional<std::string> table) { _foreignKeyTargetTable = std::move(table); }
    [[nodiscard]] const std::optional<std::string>& foreignKeyTargetColumn() const { return _foreignKeyTargetColumn; }
    void setForeignKeyTargetColumn(std::optional<std::string> column) { _foreignKeyTargetColumn = std::move(column); }
    // A JMSQLiteForeignKeyDeletionAction.
    [[nodiscard]] int64_t deletionAction() const { return _deletionAction; }
    void setDeletionAction(int64_t deletionAction) { _deletionAction = deletionAction; }

    [[nodiscard]] bool isEqual(const JMSQLiteDatabaseColumnSchema& other) const;
    [[nodiscard]] std::size_t hash() const;
    // "name TYPE[ PRIMARY KEY][ AUTOINCREMENT][ NOT NULL][ REFERENCES t(c) ON DELETE action]";
    // the default value is not shown.
    [[nodiscard]] std::string description() const;

    bool operator==(const JMSQLiteDatabaseColumnSchema& other) const { return isEqual(other); }

private:
    std::string _name;
    std::optional<std::string> _type;
    bool _isAutoincrement = false;
    bool _isPrimaryKey = false;
    bool _isNullable = true;
    std::optional<std::string> _defaultValue;
    std::optional<std::string> _foreignKeyTargetTable;
    std::optional<std::string> _foreignKeyTargetColumn;
    int64_t _deletionAction = 0;
};

class JMSQLiteDatabaseIndexSchema final {
public:
    [[nodiscard]] const std::string& name() const { return _name; }
    void setName(std::string name) { _name = std::move(name); }
    // Indexed column names, in index order.
    [[nodiscard]] const std::vector<std::string>& columns() const { return _columns; }
    void setColumns(std::vector<std::string> columns) { _columns = std::move(columns); }
    [[nodiscard]] bool isUnique() const { return _isUnique; }
    void setUnique(bool isUnique) { _isUnique = isUnique; }

    // Two indices over the same columns with the same uniqueness are equal whatever their names.
    [[nodiscard]] bool isEqual(const JMSQLiteDatabaseIndexSchema& other) const;
    [[nodiscard]] std::size_t hash() const;
    // "(a, b)".
    [[nodiscard]] std::string description() const;

    bool operator==(const JMSQLiteDatabaseIndexSchema& other) const { return isEqual(other); }

private:
    std::string _name;
    std::vector<std::string> _columns;
    bool _isUnique = false;
};

template <> struct std::hash<JMSQLiteDatabaseIndexSchema> {
    std::size_t operator()(const JMSQLiteDatabaseIndexSchema& index) const noexcept { return index.hash(); }
};

class JMSQLiteDatabaseTableSchema final {
public:
    using Columns = std::map<std::string, JMSQLiteDatabaseColumnSchema>;
    using Indices = std::unordered_set<JMSQLiteDatabaseIndexSchema>;

    [[nodiscard]] const std::string& name() const { return _name; }
    void setName(std::string name) { _name = std::move(name); }
    // Column name to column.
    [[nodiscard]] const Columns& columns() const { return _columns; }
    void setColumns(Columns columns) { _columns = std::move(columns); }
    [[nodiscard]] const Indices& indices() const { return _indices; }
    void setIndices(Indices indices) { _indices = std::move(indices); }

    [[nodiscard]] bool isEqual(const JMSQLiteDatabaseTableSchema& other) const;
    [[nodiscard]] std::size_t hash() const;
    // "CREATE TABLE name (col, col); CREATE [UNIQUE ]INDEX idx on (a, b);..."
    [[nodiscard]] std::string description() const;

    bool operator==(const JMSQLiteDatabaseTableSchema& other) const { return isEqual(other); }

private:
    std::string _name;
    Columns _columns;
    Indices _indices;
};

class JMSQLiteDatabaseSchema final {
public:
    using Tables = std::map<std::string, JMSQLiteDatabaseTableSchema>;

    // Table name to table.
    [[nodiscard]] const Tables& tables() const { return _tables; }
    void setTables(Tables tables) { _tables = std::move(tables); }

    [[nodiscard]] bool isEqual(const JMSQLiteDatabaseSchema& other) const;
    [[nodiscard]] std::size_t hash() const;
    // "<<JMSQLiteDatabaseSchema: 0x...>: \n" then the tables' texts joined by "\n", then "\n>".
    [[nodiscard]] std::string description() const;

    bool operator==(const JMSQLiteDatabaseSchema& other) const { return isEqual(other); }

private:
    Tables _tables;
};

// Every difference between two sets of database schemas (database name to schema), one line
// each, the left side named LHS and the right side RHS. Indices are not compared. Empty when
// both sides are equal.
[[nodiscard]] std::vector<std::string> JMSQLiteSchemaDifferences(
    const std::map<std::string, JMSQLiteDatabaseSchema>& lhs, const std::map<std::string, JMSQLiteDatabaseSchema>& rhs);
