#pragma once

#include <cstdint>
#include <string>

// What a foreign key does to the referencing rows when the referenced row is deleted, as the
// daemon's schema definitions number it.
enum JMSQLiteForeignKeyDeletionAction : int64_t {
    JMSQLiteForeignKeyDeletionActionNone = 0,
    JMSQLiteForeignKeyDeletionActionCascade = 1,
    JMSQLiteForeignKeyDeletionActionSetNull = 2,
    JMSQLiteForeignKeyDeletionActionRestrict = 3,
    JMSQLiteForeignKeyDeletionActionSetDefault = 4,
};

// The SQL words of an ON DELETE clause for the action ("NO ACTION", "CASCADE", ...). A number
// outside the enumeration reads as "NO ACTION", SQLite's own default.
[[nodiscard]] std::string JMSQLForForeignKeyDeletionAction(int64_t action);
