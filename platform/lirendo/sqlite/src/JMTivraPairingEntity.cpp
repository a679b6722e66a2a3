/*
 * Reads the pairings of one store in ROWID order, builds a fresh object from each row and passes
 * it to a handler. A null database or a failed statement returns false with the error set.
 */
#include "JMTivraPairingEntity.h"

#include "JMSQLiteDatabase.h"
#include "JMSQLiteError.h"

const std::string& JMTivraPairingEntity::databaseTable()
{
    static const std::string table = "tivra_pairings";
    return table;
}

bool JMTivraPairingEntity::enumeratePairingsForStoreIdentifier(int64_t storeIdentifier,
    const std::shared_ptr<JMSQLiteDatabase>& database, BSErrorRef* error,
    const std::function<void(const JMTivraPairing& pairing)>& handler)
{
    if (!database) {
        JMSQLiteSetError(error, JMSQLiteMakeError(JMSQLiteErrorDatabaseNotOpen, "No database."));
        return false;
    }
    // The position of each name here is the index used by the setters below: restore_complete is
    // column 1, health_uuid is column 4.
    const std::string sql
        = "SELECT default_source_bundle_identifier, restore_complete, tivra_registry_uuid, persistent_uuid, "
          "health_uuid, device_identifier FROM "
        + JMSQLiteQuotedIdentifier(databaseTable()) + " WHERE store_id = ? ORDER BY ROWID";
    return database->executeSQL(
        sql, error, [storeIdentifier](JMSQLiteStatement& statement) { statement.bindInt64(1, storeIdentifier); },
        [&handler](const JMSQLiteRow& row, BSErrorRef*) {
            JMTivraPairing pairing;
            pairing.setDefaultSourceBundleIdentifier(JMSQLiteColumnAsString(row, 0));
            // Any non-zero integer counts as complete.
            pairing.setRestoreComplete(JMSQLiteColumnAsInt64(row, 1) != 0);
            pairing.setTivraRegistryUUID(JMSQLiteColumnAsUUID(row, 2));
            pairing.setPersistentUUID(JMSQLiteColumnAsUUID(row, 3));
            pairing.setHealthUUID(JMSQLiteColumnAsUUID(row, 4));
            pairing.setDeviceIdentifier(JMSQLiteColumnAsString(row, 5));
            // The pairing is local to this row, so a handler that wants to keep it must copy it.
            handler(pairing);
            return true;
        });
}
