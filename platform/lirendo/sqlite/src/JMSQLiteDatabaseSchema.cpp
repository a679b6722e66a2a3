/*
 * Compares, hashes and prints schema values, and lists how two sets of them differ. Equality,
 * hashing and text each work from the top down: a database asks its tables, a table asks its
 * columns and indices. The difference report walks the same levels by map key but does its own
 * field checks, so that it can name each mismatch instead of stopping at the first. All of it only
 * reads the schemas.
 */
#include "JMSQLiteDatabaseSchema.h"

#include "JMSQLiteForeignKey.h"

#include <cstdio>

namespace {

// Both absent, or both present and equal.
bool optionalsEqual(const std::optional<std::string>& lhs, const std::optional<std::string>& rhs)
{
    // The presence test comes first, so once it holds, testing lhs alone is enough before both are
    // dereferenced.
    return lhs.has_value() == rhs.has_value() && (!lhs || *lhs == *rhs);
}

// An absent text gives 0, which leaves an exclusive-or unchanged.
std::size_t optionalHash(const std::optional<std::string>& value)
{
    return value ? std::hash<std::string>{}(*value) : 0;
}

// How an absent text shows in descriptions and difference lines.
std::string textOrNull(const std::optional<std::string>& value) { return value ? *value : std::string("(null)"); }

// Puts the separator between elements only, so an empty range gives an empty string and a single
// element has no separator.
template <typename Range, typename Describe>
std::string joined(const Range& range, const std::string& separator, Describe describe)
{
    std::string result;
    bool first = true;
    for (const auto& element : range) {
        if (!first) {
            result += separator;
        }
        first = false;
        result += describe(element);
    }
    return result;
}

} // namespace

// A field added to the column must be added here, and may be added to hash() only if it is
// compared here; otherwise equal columns could hash differently.
bool JMSQLiteDatabaseColumnSchema::isEqual(const JMSQLiteDatabaseColumnSchema& other) const
{
    return _name == other._name && optionalsEqual(_type, other._type)
        && optionalsEqual(_defaultValue, other._defaultValue) && _isAutoincrement == other._isAutoincrement
        && _isPrimaryKey == other._isPrimaryKey && _isNullable == other._isNullable
        && optionalsEqual(_foreignKeyTargetTable, other._foreignKeyTargetTable)
        && optionalsEqual(_foreignKeyTargetColumn, other._foreignKeyTargetColumn)
        && _deletionAction == other._deletionAction;
}

// Different columns may share a hash, so isEqual has the last word. For example, the flags all
// land in the lowest bit, and a column with both the primary key and autoincrement flags set
// contributes the same as one with neither.
std::size_t JMSQLiteDatabaseColumnSchema::hash() const
{
    return std::hash<std::string>{}(_name) ^ optionalHash(_type) ^ optionalHash(_defaultValue)
        ^ optionalHash(_foreignKeyTargetTable) ^ optionalHash(_foreignKeyTargetColumn)
        ^ static_cast<std::size_t>(_isAutoincrement) ^ static_cast<std::size_t>(_isPrimaryKey)
        ^ static_cast<std::size_t>(_isNullable) ^ static_cast<std::size_t>(_deletionAction);
}

// A column "id" of type INTEGER that is a primary key and not nullable gives "id INTEGER PRIMARY
// KEY NOT NULL"; without a type it starts "id (null)".
std::string JMSQLiteDatabaseColumnSchema::description() const
{
    std::string text = _name + " " + textOrNull(_type);
    if (_isPrimaryKey) {
        text += " PRIMARY KEY";
    }
    if (_isAutoincrement) {
        text += " AUTOINCREMENT";
    }
    if (!_isNullable) {
        text += " NOT NULL";
    }
    // The target table decides whether there is a reference at all; a target column or deletion
    // action set without it is not shown.
    if (_foreignKeyTargetTable) {
        text += " REFERENCES " + *_foreignKeyTargetTable + "(" + textOrNull(_foreignKeyTargetColumn) + ") ON DELETE "
            + JMSQLForForeignKeyDeletionAction(_deletionAction);
    }
    return text;
}

bool JMSQLiteDatabaseIndexSchema::isEqual(const JMSQLiteDatabaseIndexSchema& other) const
{
    // Column order counts, so (a, b) and (b, a) are different indices. Because the name does not
    // count, an Indices set keeps just one of two indices that differ only by name.
    return _columns == other._columns && _isUnique == other._isUnique;
}

// Leaves out the name, as isEqual does; hashing it would break lookups in the unordered set.
std::size_t JMSQLiteDatabaseIndexSchema::hash() const
{
    std::size_t columnsHash = _columns.size();
    for (const auto& column : _columns) {
        // Multiplying at each step makes the order matter: for (a, b) the result is (2 * 31 +
        // h(a)) * 31 + h(b), where h is the string hash.
        columnsHash = columnsHash * 31 + std::hash<std::string>{}(column);
    }
    return columnsHash ^ static_cast<std::size_t>(_isUnique);
}

std::string JMSQLiteDatabaseIndexSchema::description() const
{
    return "(" + joined(_columns, ", ", [](const std::string& column) { return column; }) + ")";
}

bool JMSQLiteDatabaseTableSchema::isEqual(const JMSQLiteDatabaseTableSchema& other) const
{
    // Comparing the maps compares their keys as well as the columns, and the index sets are equal
    // whatever order they iterate in.
    return _name == other._name && _columns == other._columns && _indices == other._indices;
}

std::size_t JMSQLiteDatabaseTableSchema::hash() const
{
    // Exclusive or keeps the hash independent of the collections' order.
    std::size_t columnsHash = 0;
    for (const auto& [name, column] : _columns) {
        columnsHash ^= column.hash();
    }
    std::size_t indicesHash = 0;
    for (const auto& index : _indices) {
        indicesHash ^= index.hash();
    }
    return std::hash<std::string>{}(_name) ^ columnsHash ^ indicesHash;
}

std::string JMSQLiteDatabaseTableSchema::description() const
{
    std::string text = "CREATE TABLE " + _name + " ("
        + joined(_columns, ", ", [](const auto& entry) { return entry.second.description(); }) + ");";
    // The set has no fixed order, so equal tables may list their indices differently; compare
    // tables with isEqual, not by this text.
    for (const auto& index : _indices) {
        text += std::string(" CREATE ") + (index.isUnique() ? "UNIQUE " : "") + "INDEX " + index.name() + " on "
            + index.description() + ";";
    }
    return text;
}

bool JMSQLiteDatabaseSchema::isEqual(const JMSQLiteDatabaseSchema& other) const { return _tables == other._tables; }

// Tables combine by exclusive-or, and a schema without tables hashes to 0.
std::size_t JMSQLiteDatabaseSchema::hash() const
{
    std::size_t tablesHash = 0;
    for (const auto& [name, table] : _tables) {
        tablesHash ^= table.hash();
    }
    return tablesHash;
}

std::string JMSQLiteDatabaseSchema::description() const
{
    char address[64];
    // The object's address is part of the text, so two equal schemas print differently.
    std::snprintf(address, sizeof address, "<JMSQLiteDatabaseSchema: %p>", static_cast<const void*>(this));
    return "<" + std::string(address) + ": \n"
        + joined(_tables, "\n", [](const auto& entry) { return entry.second.description(); }) + "\n>";
}

namespace {

std::string flag(bool value) { return value ? "1" : "0"; }

// Appends one line for each property that differs, with `a` as the left side and `b` as the right.
// Flags print as 1 or 0, so a column nullable only on the left gives "main: t: Column c
// nullability differs: 1 vs 0".
void addColumnDifferences(std::vector<std::string>& lines, const std::string& prefix, const std::string& columnName,
    const JMSQLiteDatabaseColumnSchema& a, const JMSQLiteDatabaseColumnSchema& b)
{
    const std::string column = prefix + ": Column " + columnName;
    if (!(a.type() && b.type() && *a.type() == *b.type())) {
        lines.push_back(column + " types differ: " + textOrNull(a.type()) + " vs " + textOrNull(b.type()));
    }
    if (!optionalsEqual(a.defaultValue(), b.defaultValue())) {
        lines.push_back(
            column + " default values differ: " + textOrNull(a.defaultValue()) + " vs " + textOrNull(b.defaultValue()));
    }
    if (a.isNullable() != b.isNullable()) {
        lines.push_back(column + " nullability differs: " + flag(a.isNullable()) + " vs " + flag(b.isNullable()));
    }
    if (a.isPrimaryKey() != b.isPrimaryKey()) {
        lines.push_back(column + " pk status differs: " + flag(a.isPrimaryKey()) + " vs " + flag(b.isPrimaryKey()));
    }
    if (a.isAutoincrement() != b.isAutoincrement()) {
        lines.push_back(column + " autoincrement status differs: " + flag(a.isAutoincrement()) + " vs "
            + flag(b.isAutoincrement()));
    }
    // Only the referenced table decides; the referenced column and the action are shown.
    if (!optionalsEqual(a.foreignKeyTargetTable(), b.foreignKeyTargetTable())) {
        // A side without a foreign key and with the default action prints as "(null)((null)) NO
        // ACTION".
        const auto foreignKey = [](const JMSQLiteDatabaseColumnSchema& c) {
            return textOrNull(c.foreignKeyTargetTable()) + "(" + textOrNull(c.foreignKeyTargetColumn()) + ") "
                + JMSQLForForeignKeyDeletionAction(c.deletionAction());
        };
        lines.push_back(column + " foreign key differs: " + foreignKey(a) + " vs " + foreignKey(b));
    }
}

void addTableDifferences(std::vector<std::string>& lines, const std::string& databaseName, const std::string& tableName,
    const JMSQLiteDatabaseTableSchema& lhs, const JMSQLiteDatabaseTableSchema& rhs)
{
    const std::string prefix = databaseName + ": " + tableName;
    for (const auto& [columnName, a] : lhs.columns()) {
        // Columns pair up by map key, so a renamed column is not recognised as such: it shows as
        // an extra column on each side.
        const auto b = rhs.columns().find(columnName);
        if (b == rhs.columns().end()) {
            lines.push_back("LHS: " + prefix + ": extra column '" + columnName + "'");
        } else {
            addColumnDifferences(lines, prefix, columnName, a, b->second);
        }
    }
    // Only the missing columns are looked for here; those on both sides were compared in the first
    // loop and would otherwise be reported twice.
    for (const auto& [columnName, b] : rhs.columns()) {
        if (!lhs.columns().contains(columnName)) {
            lines.push_back("RHS: " + prefix + ": extra column '" + columnName + "'");
        }
    }
}

} // namespace

// Lines follow the left side's databases in name order, each with its left tables first and then
// the tables found only on the right. Databases found only on the right come last.
std::vector<std::string> JMSQLiteSchemaDifferences(
    const std::map<std::string, JMSQLiteDatabaseSchema>& lhs, const std::map<std::string, JMSQLiteDatabaseSchema>& rhs)
{
    std::vector<std::string> lines;
    for (const auto& [databaseName, left] : lhs) {
        const auto right = rhs.find(databaseName);
        if (right == rhs.end()) {
            lines.push_back("LHS has extra database '" + databaseName + "'");
            // A database missing on the right gets this single line; its tables are not listed one
            // by one.
            continue;
        }
        for (const auto& [tableName, leftTable] : left.tables()) {
            const auto rightTable = right->second.tables().find(tableName);
            if (rightTable == right->second.tables().end()) {
                lines.push_back("LHS: " + databaseName + ": extra table '" + tableName + "'");
            } else {
                addTableDifferences(lines, databaseName, tableName, leftTable, rightTable->second);
            }
        }
        for (const auto& [tableName, rightTable] : right->second.tables()) {
            if (!left.tables().contains(tableName)) {
                lines.push_back("RHS: " + databaseName + ": extra table '" + tableName + "'");
            }
        }
    }
    for (const auto& [databaseName, right] : rhs) {
        if (!lhs.contains(databaseName)) {
            lines.push_back("RHS has extra database '" + databaseName + "'");
        }
    }
    return lines;
}
