/*
 * Reads the sync anchors of one store and passes their five numbers to a handler, one call per row
 * in ascending type order. A null database or a failed statement returns false with the error set.
 */
#include "JMSyncAnchorEntity.h"

#include "JMSQLiteDatabase.h"
#include "JMSQLiteError.h"

const std::string& JMSyncAnchorEntity::databaseTable()
{
    static const std::string table = "sync_anchors";
    return table;
}

bool JMSyncAnchorEntity::enumerateSyncAnchorsForStoreID(int64_t storeID,
    const std::shared_ptr<JMSQLiteDatabase>& database, BSErrorRef* error, const JMSyncAnchorHandler& handler)
{
    if (!database) {
        JMSQLiteSetError(error, JMSQLiteMakeError(JMSQLiteErrorDatabaseNotOpen, "No database."));
        return false;
    }
    const std::string sql = "SELECT type, next, ack, received, expected FROM "
        + JMSQLiteQuotedIdentifier(databaseTable()) + " WHERE store_id = ? ORDER BY type";
    return database->executeSQL(
        sql, error, [storeID](JMSQLiteStatement& statement) { statement.bindInt64(1, storeID); },
        [&handler](const JMSQLiteRow& row, BSErrorRef*) {
            // These indexes follow the order of the SELECT list, so both must change together.
            handler(JMSQLiteColumnAsInt64(row, 0), JMSQLiteColumnAsInt64(row, 1), JMSQLiteColumnAsInt64(row, 2),
                JMSQLiteColumnAsInt64(row, 3), JMSQLiteColumnAsInt64(row, 4));
            // The handler returns nothing and cannot stop the loop.
            return true;
        });
}
