/*
 * Describes the sync_stores table to the generic query: its name and the properties that may be
 * selected or used in a predicate. A property missing from that list is refused by the query even
 * if the column exists.
 */
#include "JMSyncStoreEntity.h"

const std::string& JMSyncStoreEntity::databaseTable()
{
    static const std::string table = "sync_stores";
    return table;
}

const std::vector<std::string>& JMSyncStoreEntity::properties()
{
    static const std::vector<std::string> properties{
        JMSyncStorePropertyUUID, JMSyncStorePropertyType, JMSyncStorePropertyCreationDate};
    return properties;
}

JMSQLiteQuery JMSyncStoreEntity::queryWithDatabase(
    std::shared_ptr<JMSQLiteDatabase> database, std::shared_ptr<const JMSQLitePredicate> predicate)
{
    return JMSQLiteQuery(std::move(database), databaseTable(), properties(), std::move(predicate));
}
