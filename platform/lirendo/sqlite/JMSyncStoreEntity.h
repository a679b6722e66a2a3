#pragma once

#include "JMSQLiteQuery.h"

#include <memory>
#include <string>
#include <vector>

class JMSQLiteDatabase;
class JMSQLitePredicate;

// Property names (columns) of a sync store, in the order the store listing reads them.
inline constexpr char JMSyncStorePropertyUUID[] = "uuid"; // 16-byte UUID
inline constexpr char JMSyncStorePropertyType[] = "type"; // 64-bit integer
inline constexpr char JMSyncStorePropertyCreationDate[] = "creation_date"; // date

// The sync stores recorded in the unprotected health database ("sync_stores"); each row's id
// is the store's persistent id, which its pairings and anchors refer to.
class JMSyncStoreEntity final {
public:
    JMSyncStoreEntity() = delete;

    [[nodiscard]] static const std::string& databaseTable();
    [[nodiscard]] static const std::vector<std::string>& properties();
    // Every store matching `predicate` (all of them without one).
    [[nodiscard]] static JMSQLiteQuery queryWithDatabase(
        std::shared_ptr<JMSQLiteDatabase> database, std::shared_ptr<const JMSQLitePredicate> predicate);
};
