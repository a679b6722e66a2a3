// Authorisation records, app-scoped stores and per-object read permissions of QSHealthStore.
#include "DQQueue.h"
#include "JMDatabaseConnection.h"
#include "JMStatement.h"
#include "QSCorrelation.h"
#include "QSError.h"
#include "QSHealthStore.h"
#include "QSStoreBackend.h"
#include "QSStoreWriting.h"
#include "_QSAuthorizationChecks.h"
#include "_QSKeyValueRows.h"

#include <set>

namespace {

// The authorisation table keeps sharing and reading apart: 0 not determined, 1 denied, 2 allowed.
constexpr int64_t QSStoredNotDetermined = 0;
constexpr int64_t QSStoredDenied = 1;
constexpr int64_t QSStoredAllowed = 2;
// Requests are bits, unlike the stored states above: 1 | 2 = 3 means both sharing and reading were
// asked for.
constexpr int64_t QSRequestSharing = 1;
constexpr int64_t QSRequestReading = 2;

// Expects four adjacent columns starting at first, in the order status, request, read_status,
// date_modified. Each SELECT feeding it must keep that order; first is 1 where a key column comes
// before them.
_QSAuthorizationRecord recordFromRow(JMStatement& row, int first)
{
    _QSAuthorizationRecord record;
    const int64_t sharing = row.columnInt64(first);
    const int64_t reading = row.columnInt64(first + 2);
    const int64_t request = row.columnInt64(first + 1);
    // With both columns at 0 the record keeps its default status. Once either is decided, the
    // other counts as not allowed unless it is 2: sharing 0 with reading 2 gives a status made
    // from (false, true).
    if (sharing != QSStoredNotDetermined || reading != QSStoredNotDetermined) {
        record.status = QSInternalAuthorizationStatusMake(sharing == QSStoredAllowed, reading == QSStoredAllowed);
    }
    record.requestedSharing = (request & QSRequestSharing) != 0;
    record.requestedReading = (request & QSRequestReading) != 0;
    record.modificationDate = BSDate(row.columnDouble(first + 3));
    return record;
}

// Replaces an empty completion by one that does nothing, so it can be called without a test.
QSHealthStore::Completion orNothing(QSHealthStore::Completion completion)
{
    return completion ? std::move(completion) : [](bool, const BSErrorRef&) {};
}

// Gives null for a store that is not bound to an app, and otherwise a denial naming the operation
// and the app. Callers work it out up front and capture it, so the refusal arrives through the
// completion like other errors.
BSErrorRef privilegedOnly(const std::optional<std::string>& appBundleIdentifier, const char* what)
{
    if (!appBundleIdentifier) {
        return nullptr;
    }
    return qs_error(
        QSErrorCodeAuthorizationDenied, std::string(what) + " is not open to apps (" + *appBundleIdentifier + ")");
}

// Per-object read permissions live in the protected key-value table, one domain per object
// and one key (the app's bundle identifier) per app.
std::string QSObjectAuthorizationDomain(const BSUUID& uuid) { return "object_authorization/" + uuid.UUIDString(); }

// The IDs of stored live samples, refusing samples the store does not hold.
std::optional<std::vector<int64_t>> storedIDs(
    JMDatabaseConnection& connection, const std::vector<QSSampleRef>& samples, BSErrorRef* error)
{
    std::vector<int64_t> ids;
    for (const auto& sample : samples) {
        // Nulls are left out, so the result can be shorter than the input or empty; a caller that
        // needs at least one sample has to check for that.
        if (!sample) {
            continue;
        }
        const int64_t id = QSDataIDForUUID(connection, sample->UUID(), error);
        // Tested before the ID, since 0 alone would turn a database failure into a not-found
        // error.
        if (*error) {
            return std::nullopt;
        }
        if (id == 0) {
            *error = qs_error(
                QSErrorCodeNotFound, "the sample " + sample->UUID().UUIDString() + " is not in the health store");
            return std::nullopt;
        }
        ids.push_back(id);
    }
    return ids;
}

} // namespace

// Has three outcomes: no value if the database fails, a default record if the app has no row for
// the type, and otherwise the decoded row. Callers can thus tell "nothing recorded" from "could
// not be read".
std::optional<_QSAuthorizationRecord> QSAuthorizationRecordForApplication(
    JMDatabaseConnection& connection, const std::string& bundleIdentifier, int64_t typeCode, BSErrorRef* error)
{
    auto statement = connection.prepare(
        "SELECT a.status, a.request, a.read_status, a.date_modified FROM unprotected.authorization a"
        " JOIN unprotected.sources src ON src.ROWID = a.source_id WHERE src.bundle_id = ? AND a.object_type = ?;",
        error);
    if (!statement) {
        return std::nullopt;
    }
    statement->bindText(1, bundleIdentifier);
    statement->bindInt64(2, typeCode);
    if (!statement->step(error)) {
        return *error ? std::nullopt : std::optional(_QSAuthorizationRecord{});
    }
    return recordFromRow(*statement, 0);
}

// Returns null when access is granted and an error that gives the reason when it is not. A store
// without a bundle identifier is the privileged client and passes at once. For an app, the
// decision comes from its record for this one type.
BSErrorRef QSAuthorizationErrorForApplication(JMDatabaseConnection& connection,
    const std::optional<std::string>& bundleIdentifier, const QSObjectTypeRef& type, bool writing)
{
    if (!bundleIdentifier) {
        return nullptr;
    }
    const char* verb = writing ? "write" : "read";
    // A query without a type would cover all data, which a record for a single type cannot permit.
    if (!type) {
        return qs_error(
            QSErrorCodeAuthorizationDenied, *bundleIdentifier + " may not " + verb + " data of every type at once");
    }
    BSErrorRef error;
    auto record = QSAuthorizationRecordForApplication(connection, *bundleIdentifier, type->code(), &error);
    if (!record) {
        return qs_error(
            QSErrorCodeDatabaseError, "the authorisation of " + *bundleIdentifier + " cannot be read", error);
    }
    // Kept apart from a denial by its own error code, so that a caller can tell an undecided type
    // from a refused one.
    if (record->status == _QSInternalAuthorizationStatusNotDetermined) {
        return qs_error(QSErrorCodeAuthorizationNotDetermined,
            "authorisation to " + std::string(verb) + " " + type->identifier() + " is not determined for "
                + *bundleIdentifier);
    }
    // Sharing and reading are judged separately, so an app allowed to write a type can still be
    // refused reading it.
    const bool allowed = writing ? QSAuthorizationStatusAllowsSharing(record->status)
                                 : QSAuthorizationStatusAllowsReading(record->status);
    if (!allowed) {
        return qs_error(QSErrorCodeAuthorizationDenied,
            *bundleIdentifier + " is not authorised to " + verb + " " + type->identifier());
    }
    return nullptr;
}

// Does the same check for callers that have no connection yet, by opening a read for it. The
// privileged client returns before that and costs no database access.
BSErrorRef QSAuthorizationErrorForApplication(QSStoreBackend& backend,
    const std::optional<std::string>& bundleIdentifier, const QSObjectTypeRef& type, bool writing)
{
    if (!bundleIdentifier) {
        return nullptr;
    }
    BSErrorRef result;
    BSErrorRef readError;
    if (!backend.read(
            [&](JMDatabaseConnection& connection, BSErrorRef*) {
                result = QSAuthorizationErrorForApplication(connection, bundleIdentifier, type, writing);
                // The read counts as successful even when access is denied. The denial travels in
                // result, which leaves readError for real database failures.
                return true;
            },
            &readError)) {
        return readError;
    }
    return result;
}

// Binds a new store to an app. The writing source must carry the same bundle identifier as the
// store, because authorisation rows are written under that source and looked up by its bundle_id.
std::shared_ptr<QSHealthStore> QSHealthStore::storeForApplicationWithBundleIdentifier(
    const std::string& bundleIdentifier, const std::string& profileDirectory)
{
    auto store = std::make_shared<QSHealthStore>(profileDirectory);
    store->_appBundleIdentifier = bundleIdentifier;
    store->_writingSource = QSSource(bundleIdentifier, bundleIdentifier);
    return store;
}

BSErrorRef QSHealthStore::_authorizationErrorForType(const QSObjectTypeRef& type, bool writing) const
{
    return QSAuthorizationErrorForApplication(*_storeBackend, _appBundleIdentifier, type, writing);
}

// Records what an app asks for without deciding anything. A new row starts with both states at 0,
// and an existing row only gains request bits, so earlier decisions and their date stay as they
// are.
void QSHealthStore::requestAuthorizationToShareTypes(const std::vector<QSObjectTypeRef>& typesToShare,
    const std::vector<QSObjectTypeRef>& typesToRead, Completion completion)
{
    auto backend = _storeBackend;
    const QSSource source = _writingSource;
    const bool scoped = _appBundleIdentifier.has_value();
    backend->write(
        [backend, source, scoped, typesToShare, typesToRead](JMDatabaseConnection& connection, BSErrorRef* error) {
            if (!scoped) {
                return true; // the privileged client needs no authorisation
            }
            const int64_t sourceID = backend->_sourceIDForWriting(connection, source, error);
            if (sourceID == 0 || *error) {
                return false;
            }
            // Merging by type code gives one row per type. A type in both lists ends up with 1 | 2
            // = 3, and a type listed twice is still written once.
            std::map<int64_t, int64_t> requests;
            for (const auto& type : typesToShare) {
                if (type) {
                    requests[type->code()] |= QSRequestSharing;
                }
            }
            for (const auto& type : typesToRead) {
                if (type) {
                    requests[type->code()] |= QSRequestReading;
                }
            }
            // The upsert combines the bits: a stored request of 1 and a new one of 2 become 3, so
            // asking for reading later does not erase the request for sharing.
            auto upsert = connection.prepare("INSERT INTO unprotected.authorization (source_id, object_type, status, "
                                             "request, read_status, date_modified)"
                                             " VALUES (?, ?, 0, ?, 0, ?) ON CONFLICT(source_id, object_type) DO UPDATE "
                                             "SET request = request | excluded.request;",
                error);
            if (!upsert) {
                return false;
            }
            for (const auto& [code, bits] : requests) {
                // SQLite requires a statement to be reset before new values are bound, so this
                // comes first in each round.
                upsert->reset();
                upsert->bindInt64(1, sourceID);
                upsert->bindInt64(2, code);
                upsert->bindInt64(3, bits);
                upsert->bindDouble(4, BSDate::now().timeIntervalSinceReferenceDate());
                if (!upsert->execute(error)) {
                    return false;
                }
            }
            return true;
        },
        orNothing(std::move(completion)), source);
}

// Lists the records of all sources for one type, for the privileged client only. The refusal is
// worked out before queueing, but it reaches the completion on the global queue, as the results
// do.
void QSHealthStore::allAuthorizationRecordsForType(const QSObjectTypeRef& objectType,
    std::function<void(const AuthorizationRecordsBySource& records, const BSErrorRef& error)> completion)
{
    auto backend = _storeBackend;
    BSErrorRef refused = privilegedOnly(_appBundleIdentifier, "the authorisation records");
    DQQueue::global()->async([backend, objectType, refused, completion = std::move(completion)] {
        AuthorizationRecordsBySource records;
        BSErrorRef error = refused;
        if (!error && !objectType) {
            error = qs_error(QSErrorCodeInvalidArgument, "allAuthorizationRecordsForType: no type given");
        }
        if (!error) {
            (void)backend->read(
                [&](JMDatabaseConnection& connection, BSErrorRef* readError) {
                    auto statement = connection.prepare("SELECT source_id, status, request, read_status, date_modified "
                                                        "FROM unprotected.authorization WHERE object_type = ?"
                                                        " ORDER BY source_id;",
                        readError);
                    if (!statement) {
                        return false;
                    }
                    statement->bindInt64(1, objectType->code());
                    // The rows are collected before the sources are resolved, so that the lookups
                    // in sourceWithID do not run in the middle of this SELECT.
                    std::vector<std::pair<int64_t, _QSAuthorizationRecord>> rows;
                    while (statement->step(readError)) {
                        rows.emplace_back(statement->columnInt64(0), recordFromRow(*statement, 1));
                    }
                    if (*readError) {
                        return false;
                    }
                    for (const auto& [sourceID, record] : rows) {
                        // A record whose source cannot be resolved is left out, as there is no key
                        // to file it under.
                        if (auto source = backend->sourceWithID(connection, sourceID)) {
                            records[*source] = record;
                        }
                    }
                    return true;
                },
                &error);
        }
        if (completion) {
            // Records gathered before a failure are dropped; an error comes with an empty map.
            completion(error ? AuthorizationRecordsBySource{} : records, error);
        }
    });
}

// An app-scoped store may ask for its own records here, while another app's records are refused.
// The privileged client may ask for those of any bundle identifier.
void QSHealthStore::allAuthorizationRecordsForBundleIdentifier(const std::string& bundleIdentifier,
    std::function<void(const AuthorizationRecordsByType& records, const BSErrorRef& error)> completion)
{
    auto backend = _storeBackend;
    BSErrorRef refused = _appBundleIdentifier && *_appBundleIdentifier != bundleIdentifier
        ? privilegedOnly(_appBundleIdentifier, "another app's authorisation records")
        : nullptr;
    DQQueue::global()->async([backend, bundleIdentifier, refused, completion = std::move(completion)] {
        AuthorizationRecordsByType records;
        BSErrorRef error = refused;
        if (!error) {
            (void)backend->read(
                [&](JMDatabaseConnection& connection, BSErrorRef* readError) {
                    auto statement = connection.prepare("SELECT a.object_type, a.status, a.request, a.read_status, "
                                                        "a.date_modified FROM unprotected.authorization a"
                                                        " JOIN unprotected.sources src ON src.ROWID = a.source_id "
                                                        "WHERE src.bundle_id = ? ORDER BY a.object_type;",
                        readError);
                    if (!statement) {
                        return false;
                    }
                    statement->bindText(1, bundleIdentifier);
                    while (statement->step(readError)) {
                        // Column 0 is the type code and becomes the key, so the record's columns
                        // start at 1.
                        records[statement->columnInt64(0)] = recordFromRow(*statement, 1);
                    }
                    return !*readError;
                },
                &error);
        }
        if (completion) {
            completion(error ? AuthorizationRecordsByType{} : records, error);
        }
    });
}

// Stores decisions for one app, given as a status per type code; only the privileged client may
// call it. A refusal is raised inside the write so that it comes back through the completion.
void QSHealthStore::setAuthorizationStatuses(
    const std::map<int64_t, int64_t>& statusesByTypeCode, const std::string& bundleIdentifier, Completion completion)
{
    auto backend = _storeBackend;
    BSErrorRef refused = privilegedOnly(_appBundleIdentifier, "setting authorisation");
    backend->write(
        [backend, statusesByTypeCode, bundleIdentifier, refused](JMDatabaseConnection& connection, BSErrorRef* error) {
            if (refused) {
                *error = refused;
                return false;
            }
            if (bundleIdentifier.empty()) {
                *error = qs_error(QSErrorCodeInvalidArgument, "setAuthorizationStatuses: no bundle identifier given");
                return false;
            }
            // All entries are checked before the source is looked up or any row written, so one
            // unknown code or invalid status rejects the whole map without partial changes.
            for (const auto& [code, status] : statusesByTypeCode) {
                if (!QSObjectType::dataTypeWithCode(code)) {
                    *error = qs_error(
                        QSErrorCodeInvalidArgument, "there is no data type with code " + std::to_string(code));
                    return false;
                }
                if (!QSAuthorizationStatusIsValid(status)) {
                    *error = qs_error(
                        QSErrorCodeInvalidArgument, std::to_string(status) + " is not an authorisation status");
                    return false;
                }
            }
            const int64_t sourceID
                = backend->_sourceIDForWriting(connection, QSSource(bundleIdentifier, bundleIdentifier), error);
            if (sourceID == 0 || *error) {
                return false;
            }
            // A new row gets a request of 0. On conflict the request column is not touched, so
            // what the app once asked for survives the decision.
            auto upsert = connection.prepare(
                "INSERT INTO unprotected.authorization (source_id, object_type, status, request, read_status, "
                "date_modified)"
                " VALUES (?, ?, ?, 0, ?, ?) ON CONFLICT(source_id, object_type) DO UPDATE SET status = excluded.status,"
                " read_status = excluded.read_status, date_modified = excluded.date_modified;",
                error);
            if (!upsert) {
                return false;
            }
            for (const auto& [code, status] : statusesByTypeCode) {
                const bool determined = status != _QSInternalAuthorizationStatusNotDetermined;
                upsert->reset();
                upsert->bindInt64(1, sourceID);
                upsert->bindInt64(2, code);
                // One status is split over two columns. An undetermined status writes 0 to both;
                // otherwise each side becomes 2 if allowed and 1 if not. A status that allows only
                // reading is stored as 1 and 2, which recordFromRow turns back into a status made
                // from (false, true).
                upsert->bindInt64(3,
                    !determined                                      ? QSStoredNotDetermined
                        : QSAuthorizationStatusAllowsSharing(status) ? QSStoredAllowed
                                                                     : QSStoredDenied);
                upsert->bindInt64(4,
                    !determined                                      ? QSStoredNotDetermined
                        : QSAuthorizationStatusAllowsReading(status) ? QSStoredAllowed
                                                                     : QSStoredDenied);
                upsert->bindDouble(5, BSDate::now().timeIntervalSinceReferenceDate());
                if (!upsert->execute(error)) {
                    return false;
                }
            }
            return true;
        },
        orNothing(std::move(completion)),
        bundleIdentifier.empty() ? std::nullopt : std::optional(QSSource(bundleIdentifier, bundleIdentifier)));
}

// Lists which sources have a permission stored for one sample, with the status of each. The sample
// must be stored, and only the privileged client may ask.
void QSHealthStore::retrieveAllAuthorizationRecordsForSample(const QSSampleRef& sample,
    std::function<void(const ObjectAuthorizationsBySource& records, const BSErrorRef& error)> completion)
{
    auto backend = _storeBackend;
    BSErrorRef refused = privilegedOnly(_appBundleIdentifier, "per-object authorisation");
    DQQueue::global()->async([backend, sample, refused, completion = std::move(completion)] {
        ObjectAuthorizationsBySource records;
        BSErrorRef error = refused;
        if (!error) {
            (void)backend->read(
                [&](JMDatabaseConnection& connection, BSErrorRef* readError) {
                    auto ids = storedIDs(connection, {sample}, readError);
                    // An empty list without an error means the sample was null. A sample that is
                    // not stored has already set a not-found error, which must be kept.
                    if (!ids || ids->empty()) {
                        if (!*readError) {
                            *readError = qs_error(QSErrorCodeInvalidArgument, "no sample given");
                        }
                        return false;
                    }
                    // The key of each row is an app's bundle identifier, so the join leads from it
                    // to the source. A key with no row in sources does not show up in the result.
                    auto statement = connection.prepare("SELECT src.ROWID, kv.value FROM protected_key_value kv JOIN "
                                                        "unprotected.sources src ON src.bundle_id = kv.key"
                                                        " WHERE kv.domain = ?;",
                        readError);
                    if (!statement) {
                        return false;
                    }
                    statement->bindText(1, QSObjectAuthorizationDomain(sample->UUID()));
                    std::vector<std::pair<int64_t, int64_t>> rows;
                    while (statement->step(readError)) {
                        const auto bytes = statement->columnBlob(1);
                        // Values are stored as property lists. One that cannot be decoded is
                        // reported as status 0 and does not fail the call.
                        const auto value = BSValue::fromPropertyList(std::span<const uint8_t>(bytes));
                        rows.emplace_back(statement->columnInt64(0), value ? value->int64Value() : 0);
                    }
                    if (*readError) {
                        return false;
                    }
                    for (const auto& [sourceID, status] : rows) {
                        if (auto source = backend->sourceWithID(connection, sourceID)) {
                            records[*source] = status;
                        }
                    }
                    return true;
                },
                &error);
        }
        if (completion) {
            completion(error ? ObjectAuthorizationsBySource{} : records, error);
        }
    });
}

// Gives one app the same status for a list of samples, replacing any status stored before. There
// is one row per sample, with the sample's UUID in the domain and the app as the key. Only the
// privileged client may do this.
void QSHealthStore::setObjectAuthorizationStatus(
    int64_t status, const std::string& bundleIdentifier, const std::vector<QSSampleRef>& samples, Completion completion)
{
    auto backend = _storeBackend;
    BSErrorRef refused = privilegedOnly(_appBundleIdentifier, "per-object authorisation");
    backend->write(
        [backend, status, bundleIdentifier, samples, refused](JMDatabaseConnection& connection, BSErrorRef* error) {
            if (refused) {
                *error = refused;
                return false;
            }
            if (!QSAuthorizationStatusIsValid(status)) {
                *error
                    = qs_error(QSErrorCodeInvalidArgument, std::to_string(status) + " is not an authorisation status");
                return false;
            }
            // The IDs themselves are not used further. The call makes sure that all given samples
            // are stored before any permission is written, and null entries are passed over both
            // here and in the loop below.
            auto ids = storedIDs(connection, samples, error);
            if (!ids) {
                return false;
            }
            // retrieveAllAuthorizationRecordsForSample joins these keys to the sources table, so
            // the app needs a source row for its permissions to be listed.
            const int64_t sourceID
                = backend->_sourceIDForWriting(connection, QSSource(bundleIdentifier, bundleIdentifier), error);
            if (sourceID == 0 || *error) {
                return false;
            }
            auto upsert = connection.prepare(
                "INSERT INTO protected_key_value (domain, key, value, mod_date) VALUES (?, ?, ?, ?)"
                " ON CONFLICT(domain, key) DO UPDATE SET value = excluded.value, mod_date = excluded.mod_date;",
                error);
            if (!upsert) {
                return false;
            }
            // The status is the same for all samples, so it is encoded once outside the loop.
            const auto encoded = BSValue(status).toPropertyList(BSPropertyListBinaryFormat);
            for (const auto& sample : samples) {
                if (!sample) {
                    continue;
                }
                upsert->reset();
                upsert->bindText(1, QSObjectAuthorizationDomain(sample->UUID()));
                upsert->bindText(2, bundleIdentifier);
                upsert->bindBlob(3, *encoded);
                upsert->bindDouble(4, BSDate::now().timeIntervalSinceReferenceDate());
                if (!upsert->execute(error)) {
                    return false;
                }
            }
            return sourceID != 0;
        },
        orNothing(std::move(completion)));
}

// Removes the stored permissions of all apps for the given samples, because the deletion goes by
// domain and leaves the key open. Afterwards QSObjectAuthorizationStatus finds no row for them and
// returns 0.
void QSHealthStore::resetSelectedObjectAuthorizationStatuses(
    const std::vector<QSSampleRef>& samples, Completion completion)
{
    BSErrorRef refused = privilegedOnly(_appBundleIdentifier, "per-object authorisation");
    _storeBackend->write(
        [samples, refused](JMDatabaseConnection& connection, BSErrorRef* error) {
            if (refused) {
                *error = refused;
                return false;
            }
            // Serves only as a check: one sample that is not stored fails the call before the
            // first deletion. A stored sample without any permissions is no error.
            auto ids = storedIDs(connection, samples, error);
            if (!ids) {
                return false;
            }
            auto remove = connection.prepare("DELETE FROM protected_key_value WHERE domain = ?;", error);
            if (!remove) {
                return false;
            }
            for (const auto& sample : samples) {
                if (!sample) {
                    continue;
                }
                remove->reset();
                remove->bindText(1, QSObjectAuthorizationDomain(sample->UUID()));
                if (!remove->execute(error)) {
                    return false;
                }
            }
            return true;
        },
        orNothing(std::move(completion)));
}

// Checks that an app may write a list of objects, including the members of correlations at any
// depth, and returns the first refusal. Objects that are not samples pass, as there is no sample
// type to look up for them.
BSErrorRef QSAuthorizationErrorForObjects(JMDatabaseConnection& connection,
    const std::optional<std::string>& bundleIdentifier, const std::vector<std::shared_ptr<QSObject>>& objects)
{
    if (!bundleIdentifier) {
        return nullptr;
    }
    // Holds the type codes already looked up, so each type costs one lookup. A correlation with
    // two samples of type A and one of type B needs three: its own type, A and B.
    std::set<int64_t> checked;
    // Declared as a std::function so that the lambda can call itself for the members.
    std::function<BSErrorRef(const QSObjectRef&)> check = [&](const QSObjectRef& object) -> BSErrorRef {
        auto sample = std::dynamic_pointer_cast<QSSample>(object);
        if (!sample) {
            return nullptr;
        }
        if (checked.insert(sample->sampleType()->code()).second) {
            if (BSErrorRef denied
                = QSAuthorizationErrorForApplication(connection, bundleIdentifier, sample->sampleType(), true)) {
                return denied;
            }
        }
        // Outside the test for a new type on purpose of the result: a second correlation of a
        // known type can still have members of types not yet checked.
        if (auto correlation = std::dynamic_pointer_cast<QSCorrelation>(sample)) {
            for (const auto& member : correlation->objects()) {
                if (BSErrorRef denied = check(member)) {
                    return denied;
                }
            }
        }
        return nullptr;
    };
    for (const auto& object : objects) {
        if (BSErrorRef denied = check(object)) {
            return denied;
        }
    }
    return nullptr;
}

// Reads one app's status for one object. A missing row gives 0, and so does a failed read, so the
// caller has to look at the error before using the number, as QSDocumentQuery does.
int64_t QSObjectAuthorizationStatus(
    JMDatabaseConnection& connection, const BSUUID& objectUUID, const std::string& bundleIdentifier, BSErrorRef* error)
{
    auto value = QSReadKeyValueRow(
        connection, "protected_key_value", QSObjectAuthorizationDomain(objectUUID), bundleIdentifier, error);
    return value ? value->int64Value(0) : 0;
}
