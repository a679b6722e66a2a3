/*
 * Brings a database up to the newest schema by running, in list order, the migrations above the
 * version stored in it. Each one runs its SQL and records its version in one transaction, so after
 * a failure a later call resumes from the last step that finished.
 */
#include "JMMigrator.h"

#include "JMDatabaseConnection.h"
#include "JMError.h"

JMMigrator::JMMigrator(std::string databaseName, std::vector<JMMigration> migrations)
    : _databaseName(std::move(databaseName))
    , _migrations(std::move(migrations))
{
}

// Takes the last entry as the newest, so the list must be in ascending order.
int64_t JMMigrator::currentVersion() const { return _migrations.empty() ? 0 : _migrations.back().version; }

bool JMMigrator::migrate(JMDatabaseConnection& connection, BSErrorRef* error) const
{
    const int64_t found = connection.userVersion(error);
    if (found < 0) {
        return false;
    }
    // With migrations up to 10001, a file at 20000 stops here before any SQL has changed it.
    if (found > currentVersion()) {
        if (error) {
            *error = JMMakeError(JMErrorCodeSchemaTooNew,
                "database " + _databaseName + " has schema version " + std::to_string(found)
                    + ", newer than this software's " + std::to_string(currentVersion()) + "; it was not opened");
        }
        return false;
    }
    for (const JMMigration& migration : _migrations) {
        if (migration.version <= found) {
            continue;
        }
        const bool ok = connection.performTransaction(
            [&](BSErrorRef* stepError) {
                // Another process may have migrated while this one waited for the write lock.
                if (connection.userVersion(stepError) >= migration.version) {
                    return true;
                }
                return connection.executeSQL(migration.sql, stepError)
                    && connection.setUserVersion(migration.version, stepError);
            },
            error);
        if (!ok) {
            return false;
        }
    }
    return true;
}
