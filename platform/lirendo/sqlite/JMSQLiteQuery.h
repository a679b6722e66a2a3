#pragma once

#include "BSError.h"
#include "BSValue.h"
#include "JMSQLiteRow.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class JMSQLiteDatabase;
class JMSQLitePredicate;

// Called once per matching entity with its persistent id (the row id), the values of the
// asked properties in the order asked, and the row itself, whose columns 0..n-1 are those
// properties. Returns whether to go on; stopping with an error makes the enumeration fail.
using JMSQLitePropertyEnumerationHandler = std::function<bool(
    int64_t persistentID, const std::vector<BSValue>& propertyValues, const JMSQLiteRow& row, BSErrorRef* error)>;

// The entities of one table that match an optional predicate.
class JMSQLiteQuery final {
public:
    JMSQLiteQuery(std::shared_ptr<JMSQLiteDatabase> database, std::string databaseTable,
        std::vector<std::string> knownProperties, std::shared_ptr<const JMSQLitePredicate> predicate);

    [[nodiscard]] const std::string& databaseTable() const { return _databaseTable; }

    // In persistent-id order. Fails without running anything when a property (asked or in the
    // predicate) is not one of the entity's.
    [[nodiscard]] bool enumeratePersistentIDsAndProperties(const std::vector<std::string>& properties,
        BSErrorRef* error, const JMSQLitePropertyEnumerationHandler& enumerationHandler) const;

private:
    [[nodiscard]] bool _isKnownProperty(const std::string& property) const;

    std::shared_ptr<JMSQLiteDatabase> _database;
    std::string _databaseTable;
    std::vector<std::string> _knownProperties;
    std::shared_ptr<const JMSQLitePredicate> _predicate;
};
