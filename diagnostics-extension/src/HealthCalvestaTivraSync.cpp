// The sync part of a capture: a copy of the sync message database (the capture's one group),
// the sync stores of the unprotected database with their pairings and anchors, and the
// health daemon's own diagnostics text.
#include "BSFileManager.h"
#include "DQSemaphore.h"
#include "HealthCalvesta.h"
#include "JMDaemonDiagnostics.h"
#include "JMHealthProfile.h"
#include "JMSQLiteDatabase.h"
#include "JMSyncAnchorEntity.h"
#include "JMSyncEntityClass.h"
#include "JMSyncStoreEntity.h"
#include "JMTivraPairingEntity.h"

#include <sqlite3.h>

#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr char kSyncGroupName[] = "Zovida TivraSync Database";
constexpr char kLirendodDiagnosticsFileName[] = "lirendod-diagnostics.txt";

// "<what>: <text> (<code>)\n", the raw log line of a failed step.
std::string failureLine(const char* what, const char* text, int code)
{
    return std::string(what) + ": " + (text ? text : "") + " (" + std::to_string(code) + ")\n";
}

// The whole committed content of `source` into `destination`'s main database, checkpointed so
// that the main file holds all of it. Empty on success, else the raw capture-log line.
std::string _copyDatabase(sqlite3* source, sqlite3* destination)
{
    sqlite3_backup* backup = sqlite3_backup_init(destination, "main", source, "main");
    if (backup == nullptr) {
        return failureLine(
            "Could not perform database copy", sqlite3_errmsg(destination), sqlite3_errcode(destination));
    }
    // A page count of -1 copies the whole database in one call, so the copy shows one committed
    // state even while another process writes. A busy or locked database is not retried; it ends
    // as a failed copy.
    const int stepped = sqlite3_backup_step(backup, -1);
    // Finishing has to happen whatever the step returned, since it releases the backup object. It
    // returns SQLITE_OK after a step that was merely busy or locked, so both results are checked:
    // a step of SQLITE_BUSY (5) with a finish of 0 is reported with code 5.
    const int finished = sqlite3_backup_finish(backup);
    if (stepped != SQLITE_DONE || finished != SQLITE_OK) {
        const int code = stepped != SQLITE_DONE ? stepped : finished;
        return failureLine("Could not perform database copy", sqlite3_errmsg(destination), code);
    }
    // A WAL-mode source passes that mode on to the copy. The checkpoint moves whatever sits in the
    // copy's journal into the main file, the one file that gets attached.
    const int checkpointed = sqlite3_exec(destination, "PRAGMA wal_checkpoint(RESTART);", nullptr, nullptr, nullptr);
    if (checkpointed != SQLITE_OK) {
        return failureLine("Could not checkpoint copied SQLite file", sqlite3_errmsg(destination), checkpointed);
    }
    return {};
}

std::string uuidText(const std::optional<BSUUID>& uuid) { return uuid ? uuid->UUIDString() : std::string("(null)"); }

} // namespace

// An empty list covers both a missing database and a failed copy; the log tells them apart.
ZEAttachmentList HealthCalvesta::_attachmentsForTivraSyncForProfileDirectory(const fs::path& profileDirectory)
{
    const fs::path database = profileDirectory / JMSyncDirectoryName / JMSyncMessageDatabaseFileName;
    if (!BSFileManager::defaultManager().fileExists(database)) {
        _log("No TivraSync message database present at %@; skipping sync collection and analysis.", database.string());
        return {};
    }
    _log("Collecting and analyzing TivraSync message database...");
    const fs::path copy = _temporaryDirectoryURL / JMSyncMessageDatabaseFileName;
    if (!_copyDatabaseFromURL(database, copy)) {
        _log("Failed to collect TivraSync message database.");
        return {};
    }
    return {ZEAttachmentGroup::createWithName(
        kSyncGroupName, _temporaryDirectoryURL, {ZEAttachmentItem::attachmentWithPathURL(copy)})};
}

bool HealthCalvesta::_copyDatabaseFromURL(const fs::path& source, const fs::path& destination)
{
    // "Could not open original database at '...'. <SQLite's text> (<code>)\n"
    const auto openFailure = [this](const char* which, const fs::path& path, sqlite3* connection, int result) {
        char line[2048];
        // The text has to be formatted before the connection is closed, because sqlite3_errmsg
        // returns memory that the connection owns. Without a connection the text comes from the
        // result code alone.
        std::snprintf(line, sizeof line, "Could not open %s database at '%s'. %s (%d)\n", which, path.c_str(),
            connection != nullptr ? sqlite3_errmsg(connection) : sqlite3_errstr(result), result);
        sqlite3_close(connection);
        _appendRawText(line);
        return false;
    };
    sqlite3* sourceDatabase = nullptr;
    int result = JMSQLiteDatabase::openReadOnlyConnection(source, &sourceDatabase);
    if (result != SQLITE_OK) {
        return openFailure("original", source, sourceDatabase, result);
    }
    // The copy holds health data: made owner-only before SQLite opens it (its journal files then
    // take the same mode), and never through a link.
    const int created = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // O_EXCL makes an already existing file a failure. The errno is not passed on: the line shows
    // SQLite's text for SQLITE_CANTOPEN, with code 14.
    if (created < 0) {
        // openFailure closes just the connection it is given, so the source is closed here first.
        sqlite3_close(sourceDatabase);
        return openFailure("destination", destination, nullptr, SQLITE_CANTOPEN);
    }
    ::close(created);
    sqlite3* destinationDatabase = nullptr;
    result = sqlite3_open_v2(
        destination.c_str(), &destinationDatabase, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (result != SQLITE_OK) {
        sqlite3_close(sourceDatabase);
        return openFailure("destination", destination, destinationDatabase, result);
    }
    const std::string failure = _copyDatabase(sourceDatabase, destinationDatabase);
    sqlite3_close(sourceDatabase);
    sqlite3_close(destinationDatabase);
    if (!failure.empty()) {
        _appendRawText(failure);
        return false;
    }
    return true;
}

void HealthCalvesta::_analyzeTivraSyncRecordsInDatabase(const std::shared_ptr<JMSQLiteDatabase>& database)
{
    // A table that cannot be counted ends up here as 0 too, after its own error line, so the
    // message below also follows an unreadable database.
    const int64_t count = _countOfObjectsInTable(JMSyncStoreEntity::databaseTable(), database);
    if (count == 0) {
        _log("No sync stores found; skipping TivraSync analysis.");
        return;
    }
    _log("Found %lld sync stores:", static_cast<long long>(count));
    const JMSQLiteQuery query = JMSyncStoreEntity::queryWithDatabase(database, nullptr);
    BSErrorRef error;
    // The callback reads its columns by position: 0, 1 and 2 are the UUID, type and creation date
    // in the order requested here. Reordering the list means changing those indexes as well.
    const bool enumerated = query.enumeratePersistentIDsAndProperties(
        {JMSyncStorePropertyUUID, JMSyncStorePropertyType, JMSyncStorePropertyCreationDate}, &error,
        [this, &database](int64_t persistentID, const std::vector<BSValue>&, const JMSQLiteRow& row, BSErrorRef*) {
            const auto creationDate = JMSQLiteColumnAsDate(row, 2);
            // The id is padded to two digits: 7 prints as 07, while 123 keeps its three.
            _log("    %02lld %@ %lld (Created: %@)", static_cast<long long>(persistentID),
                uuidText(JMSQLiteColumnAsUUID(row, 0)), static_cast<long long>(JMSQLiteColumnAsInt64(row, 1)),
                creationDate ? creationDate->description() : std::string("(null)"));
            _analyzeSyncStoreWithPersistentID(persistentID, database);
            return true;
        });
    if (!enumerated) {
        _log("Failed to analyze sync store information: %@", error);
    }
}

// Pairings and anchors are read separately: a failure in the first is logged and the anchors are
// still tried. A store without pairings gets no line saying so, unlike one without anchors.
void HealthCalvesta::_analyzeSyncStoreWithPersistentID(
    int64_t persistentID, const std::shared_ptr<JMSQLiteDatabase>& database)
{
    BSErrorRef error;
    if (!JMTivraPairingEntity::enumeratePairingsForStoreIdentifier(
            persistentID, database, &error, [this](const JMTivraPairing& pairing) {
                _log("        Pairing %@ (Restored: %@):", pairing.defaultSourceBundleIdentifier().value_or("(null)"),
                    pairing.isRestoreComplete() ? "YES" : "NO");
                _log("              Registry UUID: %@", uuidText(pairing.tivraRegistryUUID()));
                _log("            Persistent UUID: %@", uuidText(pairing.persistentUUID()));
                _log("                Zovida UUID: %@", uuidText(pairing.healthUUID()));
                _log("                     ZLS ID: %@", pairing.deviceIdentifier().value_or("(null)"));
            })) {
        _log("        *** Failed to retrieve pairing information: %@", error);
    }

    bool foundAnchor = false;
    // Cleared so that an anchor failure cannot show the pairing error left from above.
    error = nullptr;
    const bool enumerated = JMSyncAnchorEntity::enumerateSyncAnchorsForStoreID(persistentID, database, &error,
        [this, &foundAnchor](int64_t type, int64_t next, int64_t acknowledged, int64_t received, int64_t expected) {
            foundAnchor = true;
            // Types without a class are still reported, by number: 77 gives "Unknown sync entity
            // type 77".
            const JMSyncEntityClass* entityClass = JMSyncEntityClassForType(type);
            const std::string className
                = entityClass != nullptr ? entityClass->name() : "Unknown sync entity type " + std::to_string(type);
            _log("        %@: Next: %lld, Acked: %lld, Received: %lld, Expected: %lld", className,
                static_cast<long long>(next), static_cast<long long>(acknowledged), static_cast<long long>(received),
                static_cast<long long>(expected));
        });
    // A failed enumeration proves nothing about the store having no anchors, so that line is kept
    // for a complete run that found none.
    if (!enumerated) {
        _log("        *** Failed to retrieve sync anchor information: %@", error);
    } else if (!foundAnchor) {
        _log("        No sync anchors found for this store.");
    }
}

// Turns the asynchronous request into a bounded wait and yields one attachment, or none when the
// daemon fails, is too late or its text cannot be written.
ZEAttachmentList HealthCalvesta::_attachmentsForLirendodAnalysis()
{
    // Shared with the completion, which may come after the wait ended or never.
    struct HandOver {
        std::mutex mutex;
        // Once set, a late completion drops its text and no longer touches the HealthCalvesta
        // object, which may be gone by then.
        bool waitEnded = false;
        std::optional<std::string> text;
    };
    const auto handOver = std::make_shared<HandOver>();
    const auto semaphore = std::make_shared<DQSemaphore>(0);

    JMRequestDaemonDiagnostics({}, [this, handOver, semaphore](std::optional<std::string> text, BSErrorRef error) {
        {
            std::lock_guard lock(handOver->mutex);
            // The method cannot return while this lock is held and the flag is unset, because it
            // takes the same lock to set it; that keeps the object alive for the log call.
            if (!handOver->waitEnded) {
                if (text) {
                    handOver->text = std::move(text);
                } else {
                    _log("Failed to collect lirendod diagnostics: %@", error);
                }
            }
        }
        // Signalled on failure as well, so an error ends the wait at once instead of running into
        // the timeout.
        semaphore->signal();
    });

    // No return here: a text that arrives between the timeout and the lock below is still taken,
    // and then the log can hold both the timeout and the success line.
    if (!semaphore->wait(kLirendodDiagnosticsTimeout)) {
        _log("Timed out attempting collect lirendod diagnostics.");
    }
    std::optional<std::string> text;
    {
        std::lock_guard lock(handOver->mutex);
        handOver->waitEnded = true;
        // Taken under the same lock that sets the flag, so the completion either delivers before
        // this point or not at all.
        text = std::move(handOver->text);
    }
    if (!text) {
        return {};
    }

    const fs::path path = _temporaryDirectoryURL / kLirendodDiagnosticsFileName;
    BSErrorRef error;
    if (!BSFileManager::defaultManager().writeAtomically(path, *text, 0600, &error)) {
        // The text is health data: it must not reach the capture log or the system log.
        _log("Failed to write out lirendod diagnostics (%llu bytes): %@", static_cast<unsigned long long>(text->size()),
            error);
        return {};
    }
    _log("Successfully captured lirendod diagnostics to 'lirendod-diagnostics.txt'.");
    auto item = ZEAttachmentItem::attachmentWithPathURL(path);
    item->setShouldCompress(false);
    item->setDisplayName(kLirendodDiagnosticsFileName);
    return {item};
}
