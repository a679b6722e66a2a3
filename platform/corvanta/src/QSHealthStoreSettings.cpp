// Key-value defaults, source order, sources and devices of QSHealthStore.
#include "DQQueue.h"
#include "JMDatabaseConnection.h"
#include "JMStatement.h"
#include "QSApplicationRegistry.h"
#include "QSCharacteristics.h"
#include "QSError.h"
#include "QSHealthStore.h"
#include "QSSampleSummaries.h"
#include "QSStoreBackend.h"
#include "_QSKeyValueRows.h"
#include "_QSStatisticsCalculation.h"

#include <algorithm>
#include <set>

namespace {

// The settings of the privileged client; an app-scoped store keeps its own under its bundle
// identifier.
constexpr char QSDefaultsDomain[] = "com.vornik.health.defaults";

// Swaps an empty completion for one that does nothing, so the write always receives something
// callable.
QSHealthStore::Completion orNothing(QSHealthStore::Completion completion)
{
    return completion ? std::move(completion) : [](bool, const BSErrorRef&) {};
}

// Looks up the row a bundle identifier has in the sources table. An unknown bundle is an error
// here, never a plain nullopt, so callers need only pass the failure on.
std::optional<int64_t> sourceIDForBundle(
    JMDatabaseConnection& connection, const std::string& bundleIdentifier, BSErrorRef* error)
{
    auto statement = connection.prepare("SELECT ROWID FROM unprotected.sources WHERE bundle_id = ?;", error);
    if (!statement) {
        return std::nullopt;
    }
    statement->bindText(1, bundleIdentifier);
    // step returns false both when there is no row and when it fails; only an unset *error means
    // the source is missing.
    if (!statement->step(error)) {
        if (!*error) {
            *error = qs_error(QSErrorCodeNotFound, "there is no source " + bundleIdentifier);
        }
        return std::nullopt;
    }
    return statement->columnInt64(0);
}

} // namespace

namespace {

// One default of the domain in the table ("unprotected.key_value" or "protected_key_value").
void writeDefault(QSStoreBackend& backend, const char* table, std::string domain, const std::optional<BSValue>& value,
    const std::string& key, QSHealthStore::Completion completion)
{
    // The body owns copies of domain, key and value, as the caller's references may not outlive
    // it. The table name is a bare pointer, so callers must pass a string literal.
    backend.write(
        [table, domain = std::move(domain), key, value](JMDatabaseConnection& connection, BSErrorRef* error) {
            // Checked inside the write, so an empty key is reported along the same path as a
            // failed write.
            if (key.empty()) {
                *error = qs_error(QSErrorCodeInvalidArgument, "a default needs a key");
                return false;
            }
            return QSWriteKeyValueRow(connection, table, domain, key, value, error);
        },
        orNothing(std::move(completion)));
}

// Reads on a global queue and answers through the handler there. The captured backend pointer
// keeps the backend alive until then.
void readDefault(const std::shared_ptr<QSStoreBackend>& backend, const char* table, std::string domain,
    const std::string& key, QSHealthStore::ValueHandler handler)
{
    DQQueue::global()->async([backend, table, domain = std::move(domain), key, handler = std::move(handler)] {
        std::optional<BSValue> value;
        BSErrorRef error;
        (void)backend->read(
            [&](JMDatabaseConnection& connection, BSErrorRef* readError) {
                // Success is judged by the error alone, so finding no value for the key is not a
                // failure.
                value = QSReadKeyValueRow(connection, table, domain, key, readError);
                return !*readError;
            },
            &error);
        if (handler) {
            // On an error any value is withheld, so the handler never gets both.
            handler(error ? std::nullopt : value, error);
        }
    });
}

} // namespace

// Table and domain must stay the same as in getDefaultValueForKey, or saved values are no longer
// found. An app-scoped store uses its bundle identifier as domain, so equal keys of two apps do
// not collide.
void QSHealthStore::setDefaultValue(const std::optional<BSValue>& value, const std::string& key, Completion completion)
{
    writeDefault(*_storeBackend, "unprotected.key_value", _appBundleIdentifier.value_or(QSDefaultsDomain), value, key,
        std::move(completion));
}

void QSHealthStore::getDefaultValueForKey(const std::string& key, ValueHandler handler)
{
    readDefault(_storeBackend, "unprotected.key_value", _appBundleIdentifier.value_or(QSDefaultsDomain), key,
        std::move(handler));
}

// Works like setDefaultValue but on the protected table, so the same key can hold one value here
// and another there.
void QSHealthStore::_setProtectedDefaultValue(
    const std::optional<BSValue>& value, const std::string& key, Completion completion)
{
    writeDefault(*_storeBackend, "protected_key_value", _appBundleIdentifier.value_or(QSDefaultsDomain), value, key,
        std::move(completion));
}

// Reads only the protected table; there is no fallback to the value setDefaultValue stored under
// the same key.
void QSHealthStore::_protectedDefaultValueForKey(const std::string& key, ValueHandler handler)
{
    readDefault(
        _storeBackend, "protected_key_value", _appBundleIdentifier.value_or(QSDefaultsDomain), key, std::move(handler));
}

// Gathers the ids of sources with a stored position and of sources that wrote data of the type,
// sorts them by rank and then loads each source. The answer comes on a global queue, also when the
// type is missing.
void QSHealthStore::orderedSourcesForObjectType(const QSObjectTypeRef& objectType, SourcesCompletion completion)
{
    auto backend = _storeBackend;
    DQQueue::global()->async([backend, objectType, completion = std::move(completion)] {
        std::vector<QSSource> sources;
        BSErrorRef error;
        if (!objectType) {
            error = qs_error(QSErrorCodeInvalidArgument, "orderedSourcesForObjectType: no type given");
        } else {
            (void)backend->read(
                [&](JMDatabaseConnection& connection, BSErrorRef* readError) {
                    // The ranks are read first because the sort at the end needs them for ids from
                    // both origins.
                    auto ranks = QSSourceRanks(connection, objectType->code(), readError);
                    if (!ranks) {
                        return false;
                    }
                    // The ordered sources, then those that stored data of the type.
                    std::set<int64_t> wanted;
                    // No ORDER BY is needed: the rows go into a set, and the ranks decide the
                    // order later.
                    auto ordered = connection.prepare(
                        "SELECT source_id FROM unprotected.source_order WHERE data_type = ?;", readError);
                    if (!ordered) {
                        return false;
                    }
                    ordered->bindInt64(1, objectType->code());
                    while (ordered->step(readError)) {
                        // The set drops duplicates: with 3 and 5 ordered and 5 and 7 as writers,
                        // the result holds 3, 5 and 7 once each.
                        wanted.insert(ordered->columnInt64(0));
                    }
                    // A quantity type's writers are those of its hourly summaries.
                    if (std::dynamic_pointer_cast<const QSQuantityType>(objectType)) {
                        auto writers = QSSummarisedSourceIDs(connection, objectType->code(), readError);
                        if (!writers) {
                            return false;
                        }
                        wanted.insert(writers->begin(), writers->end());
                    } else {
                        // The source of a sample is recorded in its objects row, hence the join.
                        // Objects without a source are skipped, as there would be nothing to load
                        // for them.
                        auto writers = connection.prepare(
                            "SELECT DISTINCT o.source_id FROM samples s JOIN objects o ON o.data_id = s.data_id"
                            " WHERE s.data_type = ? AND o.source_id IS NOT NULL;",
                            readError);
                        if (*readError || !writers) {
                            return false;
                        }
                        writers->bindInt64(1, objectType->code());
                        while (writers->step(readError)) {
                            wanted.insert(writers->columnInt64(0));
                        }
                        // The loop ends the same way after the last row and on a failure, so the
                        // error has to be checked before the ids are used.
                        if (*readError) {
                            return false;
                        }
                    }
                    // A set keeps its own order by id, so the ids move to a vector that can be
                    // sorted by rank.
                    std::vector<int64_t> ids(wanted.begin(), wanted.end());
                    // The lowest rank comes first: with rank 1 for source 3 and rank 0 for source
                    // 5, source 5 leads.
                    std::sort(ids.begin(), ids.end(), [&](int64_t a, int64_t b) { return (*ranks)[a] < (*ranks)[b]; });
                    for (int64_t id : ids) {
                        // An id whose source cannot be loaded is left out instead of failing the
                        // whole list.
                        if (auto source = backend->sourceWithID(connection, id)) {
                            sources.push_back(*source);
                        }
                    }
                    return true;
                },
                &error);
        }
        if (completion) {
            // Sources gathered before a failure are dropped, so the caller sees either the full
            // list or an error with an empty one.
            completion(error ? std::vector<QSSource>{} : sources, error);
        }
    });
}

// Replaces the complete order of one type. An empty list just clears it, and other types are
// untouched.
void QSHealthStore::updateOrderedSources(
    const std::vector<QSSource>& sources, const QSObjectTypeRef& objectType, Completion completion)
{
    _storeBackend->write(
        [sources, objectType](JMDatabaseConnection& connection, BSErrorRef* error) {
            if (!objectType) {
                *error = qs_error(QSErrorCodeInvalidArgument, "updateOrderedSources: no type given");
                return false;
            }
            // The old rows go first; otherwise sources missing from the new list would keep their
            // former positions.
            auto clear = connection.prepare("DELETE FROM unprotected.source_order WHERE data_type = ?;", error);
            if (!clear) {
                return false;
            }
            clear->bindInt64(1, objectType->code());
            if (!clear->execute(error)) {
                return false;
            }
            // OR IGNORE skips a row that would break a uniqueness rule of the table instead of
            // failing the write. The fixed 1 marks these rows as user_ordered.
            auto insert = connection.prepare("INSERT OR IGNORE INTO unprotected.source_order (data_type, source_id, "
                                             "position, user_ordered) VALUES (?, ?, ?, 1);",
                error);
            if (!insert) {
                return false;
            }
            int64_t position = 0;
            for (const auto& source : sources) {
                // Sources are matched by bundle identifier, so each one must already have a row;
                // the first unknown one ends the update with an error.
                auto id = sourceIDForBundle(connection, source.bundleIdentifier(), error);
                if (!id) {
                    return false;
                }
                // The insert is compiled once for all sources, and SQLite accepts new bindings
                // only after a reset.
                insert->reset();
                insert->bindInt64(1, objectType->code());
                insert->bindInt64(2, *id);
                // Positions count from 0 in list order. The counter also advances when a row is
                // ignored, which may leave a gap but keeps the order.
                insert->bindInt64(3, position++);
                if (!insert->execute(error)) {
                    return false;
                }
            }
            return true;
        },
        orNothing(std::move(completion)));
}

// Answers on a global queue with the sources the backend knows, whatever data type they wrote.
void QSHealthStore::allSourcesWithCompletion(SourcesCompletion completion)
{
    auto backend = _storeBackend;
    DQQueue::global()->async([backend, completion = std::move(completion)] {
        std::vector<QSSource> sources;
        BSErrorRef error;
        (void)backend->read(
            [&](JMDatabaseConnection& connection, BSErrorRef* readError) {
                auto all = backend->allSources(connection, readError);
                if (all) {
                    sources = std::move(*all);
                }
                // An empty list is a valid answer; only a missing one makes the read fail.
                return all.has_value();
            },
            &error);
        if (completion) {
            completion(error ? std::vector<QSSource>{} : sources, error);
        }
    });
}

// Finds devices whose given column equals one of the values. The values are bound as parameters,
// while the key becomes part of the SQL text. An empty list of values succeeds with no devices and
// runs no query.
void QSHealthStore::_fetchDevicesMatchingProperty(
    const std::string& propertyKey, const std::vector<std::string>& values, DevicesCompletion completion)
{
    auto backend = _storeBackend;
    DQQueue::global()->async([backend, propertyKey, values, completion = std::move(completion)] {
        // Property keys name columns: only the known ones ever reach the SQL text.
        static const std::set<std::string> columns = {QSDevicePropertyKeyName, QSDevicePropertyKeyManufacturer,
            QSDevicePropertyKeyModel, QSDevicePropertyKeyHardwareVersion, QSDevicePropertyKeyFirmwareVersion,
            QSDevicePropertyKeySoftwareVersion, QSDevicePropertyKeyLocalIdentifier,
            QSDevicePropertyKeyUDIDeviceIdentifier};
        std::vector<QSDevice> devices;
        BSErrorRef error;
        // SQL cannot bind a column name as a parameter, so this test has to come before the key is
        // joined into the statement. Whoever adds a device property must add it to the set as
        // well.
        if (!columns.contains(propertyKey)) {
            error = qs_error(QSErrorCodeInvalidArgument, "\"" + propertyKey + "\" is not a device property");
        } else if (!values.empty()) {
            (void)backend->read(
                [&](JMDatabaseConnection& connection, BSErrorRef* readError) {
                    std::string sql = "SELECT ROWID FROM unprotected.devices WHERE " + propertyKey + " IN (";
                    // Writes one placeholder for each value: two values give IN (?, ?).
                    for (size_t i = 0; i < values.size(); ++i) {
                        sql += i == 0 ? "?" : ", ?";
                    }
                    auto statement = connection.prepare(sql + ") ORDER BY ROWID;", readError);
                    if (!statement) {
                        return false;
                    }
                    for (size_t i = 0; i < values.size(); ++i) {
                        // SQLite numbers parameters from 1, so values[0] goes to parameter 1.
                        statement->bindText(static_cast<int>(i + 1), values[i]);
                    }
                    // The ids are collected first, so a failed step is noticed before any device
                    // is loaded. ORDER BY ROWID carries over to the result.
                    std::vector<int64_t> ids;
                    while (statement->step(readError)) {
                        ids.push_back(statement->columnInt64(0));
                    }
                    if (*readError) {
                        return false;
                    }
                    for (int64_t id : ids) {
                        // An id without a loadable device is skipped and does not fail the
                        // request.
                        if (auto device = backend->deviceWithID(connection, id)) {
                            devices.push_back(*device);
                        }
                    }
                    return true;
                },
                &error);
        }
        if (completion) {
            completion(error ? std::vector<QSDevice>{} : devices, error);
        }
    });
}

// Keeps the apps that need the user's permission, in the order given. The local device and the
// watch are taken out even if they count as applications, because qs_sourcesForDevicesWithSources
// lists them.
std::vector<QSSource> QSHealthStore::qs_sourcesForAuthorizationWithSources(const std::vector<QSSource>& sources)
{
    std::vector<QSSource> apps;
    for (const auto& source : sources) {
        if (source._isApplication() && source._requiresAuthorization() && !source._isLocalDevice()
            && !source._isVornikWatch()) {
            apps.push_back(source);
        }
    }
    return apps;
}

// No source is in both lists, but one can be in neither: an application that needs no
// authorization and is neither the local device nor a watch. Keep the two conditions in step when
// changing one.
std::vector<QSSource> QSHealthStore::qs_sourcesForDevicesWithSources(const std::vector<QSSource>& sources)
{
    std::vector<QSSource> devices;
    for (const auto& source : sources) {
        if (!source._isApplication() || source._isLocalDevice() || source._isVornikWatch()) {
            devices.push_back(source);
        }
    }
    return devices;
}

// Asks the application registry by bundle identifier, not the database: a source may have stored
// data and no longer be installed.
bool QSHealthStore::sourceIsInstalled(const QSSource& source)
{
    return QSApplicationIsInstalled(source.bundleIdentifier());
}

// Takes the identifiers from the pairing table and delivers them on a global queue, as an empty
// list with the error if the read fails.
void QSHealthStore::currentlyPairedWatchIdentifiersWithCompletion(
    std::function<void(const std::vector<std::string>& identifiers, const BSErrorRef& error)> completion)
{
    auto backend = _storeBackend;
    DQQueue::global()->async([backend, completion = std::move(completion)] {
        std::vector<std::string> identifiers;
        BSErrorRef error;
        (void)backend->read(
            [&](JMDatabaseConnection& connection, BSErrorRef* readError) {
                // DISTINCT gives a device with several pairing rows once, and rows with a null or
                // empty identifier are left out. Sorting makes the result the same from call to
                // call.
                auto statement = connection.prepare("SELECT DISTINCT device_identifier FROM unprotected.tivra_pairings "
                                                    "WHERE device_identifier IS NOT NULL"
                                                    " AND device_identifier != '' ORDER BY device_identifier;",
                    readError);
                if (!statement) {
                    return false;
                }
                while (statement->step(readError)) {
                    identifiers.push_back(statement->columnText(0));
                }
                // Running out of rows is success, even with none found; only a step error fails
                // the read.
                return !*readError;
            },
            &error);
        if (completion) {
            completion(error ? std::vector<std::string>{} : identifiers, error);
        }
    });
}
