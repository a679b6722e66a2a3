/*
 * Runs queries and changes against the profile's database on behalf of either a privileged client
 * or one app. Queries are marked, registered if long-running, and then checked and executed on
 * their own queue. Changes are passed to the backend as a pair of closures, one working on the
 * connection and one reporting the outcome. These closures hold copies of the backend, source and
 * app identifier instead of the store, so they do not need the store to outlive them.
 */
#include "QSHealthStore.h"

#include "DQQueue.h"
#include "JMDatabaseConnection.h"
#include "JMHealthProfile.h"
#include "QSDocumentQuery.h"
#include "QSError.h"
#include "QSQuery.h"
#include "QSQueryTesting.h"
#include "QSStoreBackend.h"
#include "QSStoreWriting.h"
#include "QSWorkout.h"
#include "_QSAuthorizationChecks.h"
#include "_QSDaemonDiagnostics.h"
#include "_QSSampleCountQuery.h"

#include <filesystem>
#include <stdexcept>

QSHealthStore::QSHealthStore()
    : QSHealthStore(std::string())
{
}

QSHealthStore::QSHealthStore(const std::string& profileDirectory)
    : _storeBackend(QSStoreBackend::open(profileDirectory))
    , _writingSource(QSSource::defaultSource())
{
}

QSHealthStore::~QSHealthStore() = default;

std::string QSHealthStore::profileDirectory() const { return _storeBackend->directory(); }

// Throws for a null query or one executed before, since a query object serves for a single run.
// Failures found later, on the query's queue, are delivered through the query itself.
void QSHealthStore::executeQuery(const std::shared_ptr<QSQuery>& query)
{
    if (!query) {
        throw std::invalid_argument("executeQuery: no query");
    }
    if (!query->_markExecuted()) {
        throw std::invalid_argument("executeQuery: " + query->description() + " was executed before");
    }
    auto backend = _storeBackend;
    // These two kinds take the app's identifier themselves, in addition to the type check below.
    // It has to be set before the work is queued, because execution may start at once.
    if (auto documents = std::dynamic_pointer_cast<QSDocumentQuery>(query)) {
        documents->_setApplicationBundleIdentifier(_appBundleIdentifier);
    } else if (auto counting = std::dynamic_pointer_cast<_QSSampleCountQuery>(query)) {
        counting->_setApplicationBundleIdentifier(_appBundleIdentifier);
    }
    // Registration comes before queueing, so that the removals in the queued block and in
    // stopQuery find the query already entered.
    if (query->_isLongRunning()) {
        backend->addLongRunningQuery(query);
    }
    query->_queue()->async([query, backend, application = _appBundleIdentifier] {
        // A query stopped while still waiting delivers nothing from here; stopQuery takes care of
        // the registration itself.
        if (query->_isStopped()) {
            return;
        }
        // An app-scoped store reads only what its app is authorised to read.
        if (BSErrorRef denied = QSAuthorizationErrorForApplication(*backend, application, query->objectType(), false)) {
            // A refused query will not run, so it must leave the list of long-running queries
            // before its error goes out. The injected failure below follows the same order.
            backend->removeLongRunningQuery(query.get());
            query->_deliverError(denied);
            return;
        }
        if (BSErrorRef injected = _QSTestingConsumeQueryFailure(query->_queryKindName(), QSQueryFailurePhaseResults)) {
            backend->removeLongRunningQuery(query.get());
            query->_deliverError(injected);
            return;
        }
        query->_executeWithBackend(backend);
    });
}

void QSHealthStore::stopQuery(const std::shared_ptr<QSQuery>& query)
{
    if (!query) {
        return;
    }
    // Marking the query stopped comes first, so a queued block that has not started yet sees the
    // mark and returns.
    query->_stop();
    _storeBackend->removeLongRunningQuery(query.get());
}

void QSHealthStore::saveObject(const QSObjectRef& object, Completion completion)
{
    saveObjects({object}, std::move(completion));
}

// The whole list is handled in one write: validation, then permission, then insertion under the
// store's writing source. One invalid or refused object therefore fails the call before anything
// is inserted, and when both problems apply the validation error is the one reported.
void QSHealthStore::saveObjects(const std::vector<QSObjectRef>& objects, Completion completion)
{
    auto backend = _storeBackend;
    const QSSource source = _writingSource;
    backend->write(
        [backend, objects, source, application = _appBundleIdentifier](
            JMDatabaseConnection& connection, BSErrorRef* error) {
            if (BSErrorRef invalid = QSValidateObjectsForSaving(objects)) {
                *error = invalid;
                return false;
            }
            if (BSErrorRef denied = QSAuthorizationErrorForObjects(connection, application, objects)) {
                *error = denied;
                return false;
            }
            return QSInsertObjects(*backend, connection, objects, source, error).has_value();
        },
        [completion = std::move(completion)](bool ok, BSErrorRef error) {
            if (completion) {
                completion(ok, error);
            }
        },
        source);
}

// Inserts the samples and ties them to a workout that must already be stored. Both steps share one
// write, and the association uses the data IDs that the insertion returns.
void QSHealthStore::addSamples(
    const std::vector<QSSampleRef>& samples, const std::shared_ptr<QSWorkout>& workout, Completion completion)
{
    auto backend = _storeBackend;
    const QSSource source = _writingSource;
    std::vector<QSObjectRef> objects(samples.begin(), samples.end());
    backend->write(
        [backend, objects, workout, source, application = _appBundleIdentifier](
            JMDatabaseConnection& connection, BSErrorRef* error) {
            // A missing workout is reported through the completion, not thrown, like the other
            // failures of this method.
            if (!workout) {
                *error = qs_error(QSErrorCodeInvalidArgument, "addSamples: no workout given");
                return false;
            }
            if (BSErrorRef invalid = QSValidateObjectsForSaving(objects)) {
                *error = invalid;
                return false;
            }
            if (BSErrorRef denied = QSAuthorizationErrorForObjects(connection, application, objects)) {
                *error = denied;
                return false;
            }
            const int64_t workoutID = QSDataIDForUUID(connection, workout->UUID(), error);
            // An ID of 0 has two causes: the lookup failed and has set the error, or the workout
            // is not stored. Only the second needs an error made here.
            if (workoutID == 0) {
                if (!*error) {
                    *error = qs_error(
                        QSErrorCodeInvalidArgument, "addSamples: the workout is not saved in the health store");
                }
                return false;
            }
            auto ids = QSInsertObjects(*backend, connection, objects, source, error);
            // Without IDs the insertion has failed, and the association is not attempted.
            return ids && QSAssociate(connection, workoutID, *ids, error);
        },
        [completion = std::move(completion)](bool ok, BSErrorRef error) {
            if (completion) {
                completion(ok, error);
            }
        },
        source);
}

void QSHealthStore::deleteObject(const QSObjectRef& object, uint64_t options, Completion completion)
{
    _deleteObjects({object}, options, std::move(completion));
}

// Null objects are skipped, and only the UUIDs are passed on to the write. Objects that are not
// stored are tolerated as long as one is found: of three UUIDs with one stored, that one is
// deleted and the call can succeed. If none is stored, the result is a not-found error.
void QSHealthStore::_deleteObjects(const std::vector<QSObjectRef>& objects, uint64_t options, Completion completion)
{
    std::vector<BSUUID> uuids;
    for (const auto& object : objects) {
        if (object) {
            uuids.push_back(object->UUID());
        }
    }
    _storeBackend->write(
        [uuids, options](JMDatabaseConnection& connection, BSErrorRef* error) {
            if (uuids.empty()) {
                *error = qs_error(QSErrorCodeInvalidArgument, "there is nothing to delete");
                return false;
            }
            std::vector<int64_t> ids;
            for (const auto& uuid : uuids) {
                const int64_t id = QSDataIDForUUID(connection, uuid, error);
                // The error is tested before the ID, so a failed lookup is not mistaken for an
                // object that is not stored.
                if (*error) {
                    return false;
                }
                if (id != 0) {
                    ids.push_back(id);
                }
            }
            if (ids.empty()) {
                *error = qs_error(QSErrorCodeNotFound, "the objects to delete are not in the health store");
                return false;
            }
            return QSDeleteDataIDs(connection, std::move(ids), options, error).has_value();
        },
        [completion = std::move(completion)](bool ok, BSErrorRef error) {
            if (completion) {
                completion(ok, error);
            }
        });
}

void QSHealthStore::deleteObjectsOfType(
    const QSObjectTypeRef& objectType, const QSPredicateRef& predicate, uint64_t options, DeletionCompletion completion)
{
    // The cast gives null both for a null argument and for a type that is not a sample type; the
    // write turns either into an invalid-argument error.
    auto type = std::dynamic_pointer_cast<const QSSampleType>(objectType);
    // Shared because two separate closures use it: the write stores the number and the completion
    // reads it afterwards.
    auto count = std::make_shared<uint64_t>(0);
    _storeBackend->write(
        [type, predicate, options, count, application = _appBundleIdentifier](
            JMDatabaseConnection& connection, BSErrorRef* error) {
            if (!type) {
                *error = qs_error(QSErrorCodeInvalidArgument, "deleteObjectsOfType: a sample type is required");
                return false;
            }
            if (BSErrorRef denied = QSAuthorizationErrorForApplication(connection, application, type, true)) {
                *error = denied;
                return false;
            }
            auto ids = QSDataIDsMatching(connection, type, predicate, std::nullopt, error);
            if (!ids) {
                return false;
            }
            auto deleted = QSDeleteDataIDs(connection, std::move(*ids), options, error);
            *count = deleted.value_or(0);
            return deleted.has_value();
        },
        [completion = std::move(completion), count](bool ok, BSErrorRef error) {
            if (completion) {
                // The count is reported as 0 whenever the write as a whole failed, even if rows
                // had been counted by then.
                completion(ok, ok ? *count : 0, error);
            }
        });
}

// IDs are gathered for all types first and deleted in one go, so a failed lookup for a later type
// leaves nothing deleted by this method. Null types are skipped, and a source identifier, if
// given, narrows the match.
void QSHealthStore::deleteAllSamplesWithTypes(const std::vector<QSSampleTypeRef>& types,
    const std::optional<std::string>& sourceBundleIdentifier, uint64_t options, Completion completion)
{
    _storeBackend->write(
        [types, sourceBundleIdentifier, options](JMDatabaseConnection& connection, BSErrorRef* error) {
            std::vector<int64_t> all;
            for (const auto& type : types) {
                if (!type) {
                    continue;
                }
                auto ids = QSDataIDsMatching(connection, type, nullptr, sourceBundleIdentifier, error);
                if (!ids) {
                    return false;
                }
                all.insert(all.end(), ids->begin(), ids->end());
            }
            return QSDeleteDataIDs(connection, std::move(all), options, error).has_value();
        },
        [completion = std::move(completion)](bool ok, BSErrorRef error) {
            if (completion) {
                completion(ok, error);
            }
        });
}

// Removes a source's objects and then the source itself, in one write. The source row goes last
// because its ROWID is what the objects refer to. Object rows with type 0 are left in place.
void QSHealthStore::deleteSourceWithBundleIdentifier(const std::string& bundleIdentifier, Completion completion)
{
    auto backend = _storeBackend;
    backend->write(
        [bundleIdentifier](JMDatabaseConnection& connection, BSErrorRef* error) {
            auto find = connection.prepare("SELECT ROWID FROM unprotected.sources WHERE bundle_id = ?;", error);
            if (!find) {
                return false;
            }
            find->bindText(1, bundleIdentifier);
            if (!find->step(error)) {
                // No row and a failed step both return false; only the first gets the not-found
                // error, so a database error is not overwritten.
                if (!*error) {
                    *error = qs_error(QSErrorCodeNotFound, "there is no source " + bundleIdentifier);
                }
                return false;
            }
            const int64_t sourceID = find->columnInt64(0);
            // Ends the SELECT on the sources table, which would otherwise still be open while a
            // row of that table is deleted.
            find->reset();
            auto select = connection.prepare(
                "SELECT data_id FROM objects WHERE source_id = ? AND type != 0 ORDER BY data_id;", error);
            if (!select) {
                return false;
            }
            select->bindInt64(1, sourceID);
            // The IDs are read to the end before deletion begins, so rows are not removed from
            // under the running SELECT.
            std::vector<int64_t> ids;
            BSErrorRef stepError;
            while (select->step(&stepError)) {
                ids.push_back(select->columnInt64(0));
            }
            if (stepError) {
                *error = stepError;
                return false;
            }
            if (!QSDeleteDataIDs(connection, std::move(ids), QSDeletionOptionNone, error)) {
                return false;
            }
            auto remove = connection.prepare("DELETE FROM unprotected.sources WHERE ROWID = ?;", error);
            if (!remove) {
                return false;
            }
            remove->bindInt64(1, sourceID);
            return remove->execute(error);
        },
        [backend, completion = std::move(completion)](bool ok, BSErrorRef error) {
            // Done before the completion is called, so that code running there does not meet the
            // deleted source in the cache. It also happens after a failed write.
            backend->_invalidateSourceCache();
            if (completion) {
                completion(ok, error);
            }
        });
}

void QSHealthStore::diagnosticsForKeys(const std::vector<std::string>& keys,
    std::function<void(const std::optional<std::string>& text, const BSErrorRef& error)> completion)
{
    auto backend = _storeBackend;
    DQQueue::global()->async([backend, keys, completion = std::move(completion)] {
        BSErrorRef error;
        auto text = QSDaemonDiagnosticsText(*backend, keys, &error);
        if (completion) {
            // The error is passed on only when there is no text, so the completion sees one or the
            // other.
            completion(text, text ? nullptr : error);
        }
    });
}
