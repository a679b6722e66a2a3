/*
 * Turns a numeric deletion action into the SQL words for it by a linear search of a small constant
 * table. A number outside the table gives NO ACTION, so callers get usable text for any input.
 */
#include "JMSQLiteForeignKey.h"

#include <array>
#include <utility>

namespace {

constexpr std::array<std::pair<JMSQLiteForeignKeyDeletionAction, const char*>, 5> kActions{{
    {JMSQLiteForeignKeyDeletionActionNone, "NO ACTION"},
    {JMSQLiteForeignKeyDeletionActionCascade, "CASCADE"},
    {JMSQLiteForeignKeyDeletionActionSetNull, "SET NULL"},
    {JMSQLiteForeignKeyDeletionActionRestrict, "RESTRICT"},
    {JMSQLiteForeignKeyDeletionActionSetDefault, "SET DEFAULT"},
}};

} // namespace

std::string JMSQLForForeignKeyDeletionAction(int64_t action)
{
    for (const auto& [value, sql] : kActions) {
        if (value == action) {
            return sql;
        }
    }
    return "NO ACTION";
}
