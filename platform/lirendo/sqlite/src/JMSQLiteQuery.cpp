/*
 * Builds one SELECT over a single table from a list of requested properties and an optional
 * equality predicate, then hands each row to the caller's handler. Property names go into the SQL
 * as text, so each is first checked against the known properties and then quoted, while the
 * predicate's value is bound as a parameter. Any refusal happens before the database is touched.
 */
#include "JMSQLiteQuery.h"

#include "JMSQLiteDatabase.h"
#include "JMSQLiteError.h"
#include "JMSQLitePredicate.h"

#include <algorithm>

JMSQLiteQuery::JMSQLiteQuery(std::shared_ptr<JMSQLiteDatabase> database, std::string databaseTable,
    std::vector<std::string> knownProperties, std::shared_ptr<const JMSQLitePredicate> predicate)
    : _database(std::move(database))
    , _databaseTable(std::move(databaseTable))
    , _knownProperties(std::move(knownProperties))
    , _predicate(std::move(predicate))
{
}

bool JMSQLiteQuery::_isKnownProperty(const std::string& property) const
{
    return std::find(_knownProperties.begin(), _knownProperties.end(), property) != _knownProperties.end();
}

bool JMSQLiteQuery::enumeratePersistentIDsAndProperties(const std::vector<std::string>& properties, BSErrorRef* error,
    const JMSQLitePropertyEnumerationHandler& enumerationHandler) const
{
    if (!_database) {
        JMSQLiteSetError(error, JMSQLiteMakeError(JMSQLiteErrorDatabaseNotOpen, "The query has no database."));
        return false;
    }
    std::string sql = "SELECT ";
    for (const auto& property : properties) {
        if (!_isKnownProperty(property)) {
            JMSQLiteSetError(error,
                JMSQLiteMakeError(JMSQLiteErrorUnknownProperty,
                    "Unknown property '" + property + "' of table '" + _databaseTable + "'."));
            return false;
        }
        sql += JMSQLiteQuotedIdentifier(property) + ", ";
    }
    // ROWID comes last, so property i stays at column i. It also ends the list without a dangling
    // comma and keeps the SELECT valid when no properties are requested.
    sql += "ROWID FROM " + JMSQLiteQuotedIdentifier(_databaseTable);
    if (_predicate) {
        if (!_isKnownProperty(_predicate->property())) {
            JMSQLiteSetError(error,
                JMSQLiteMakeError(JMSQLiteErrorUnknownProperty,
                    "Unknown property '" + _predicate->property() + "' of table '" + _databaseTable + "'."));
            return false;
        }
        sql += " WHERE " + JMSQLiteQuotedIdentifier(_predicate->property()) + " = ?";
    }
    sql += " ORDER BY ROWID";

    // The property count is also the index of ROWID: for uuid and type the columns are 0 and 1,
    // and ROWID is column 2.
    const int count = static_cast<int>(properties.size());
    const auto predicate = _predicate;
    return _database->executeSQL(
        sql, error,
        [predicate](JMSQLiteStatement& statement) {
            // The SQL has a parameter only when there is a predicate; SQLite numbers parameters
            // from 1.
            if (predicate) {
                statement.bindInt64(1, predicate->value());
            }
        },
        [&](const JMSQLiteRow& row, BSErrorRef* rowError) {
            std::vector<BSValue> values;
            values.reserve(properties.size());
            for (int index = 0; index < count; ++index) {
                values.push_back(JMSQLiteColumnAsValue(row, index));
            }
            return enumerationHandler(JMSQLiteColumnAsInt64(row, count), values, row, rowError);
        });
}
