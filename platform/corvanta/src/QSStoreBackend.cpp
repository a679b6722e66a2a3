/*
 * Gives queries pooled, snapshot-based reads of a health profile's database and runs writes one
 * after another on a serial queue. Reads turn joined rows into sample objects, then attach
 * metadata, parents, correlation members and workout events in a second pass. A committed write is
 * posted to the backends of the same directory in this process, while a polling thread looks for
 * commits made elsewhere; both routes end in the same dispatch to the long-running queries. Caches
 * used for reading have their own mutex, whereas the ID caches used for writing have none and
 * depend on the write queue.
 */
#include "QSStoreBackend.h"

#include "BSNoDestructor.h"
#include "DQQueue.h"
#include "JMDatabaseConnection.h"
#include "JMHealthProfile.h"
#include "JMHealthSchema.h"
#include "QSCDADocumentSample.h"
#include "QSCategorySample.h"
#include "QSCorrelation.h"
#include "QSError.h"
#include "QSLocationSeriesSample.h"
#include "QSQuantitySample.h"
#include "QSQuery.h"
#include "QSUUIDSupport.h"
#include "QSWorkout.h"
#include "_QSStatisticsCalculation.h"

#include <algorithm>
#include <chrono>
#include <unordered_set>

namespace {

// Limits the idle connections that are kept, not the number of simultaneous reads: a ninth reader
// opens its own connection, which is closed on return if the pool is full by then.
constexpr size_t QSReadPoolSize = 8;
// Other processes' commits are noticed within this time.
constexpr auto QSWatchInterval = std::chrono::milliseconds(100);
// SQLite limits the bound parameters of one statement, so long ID lists are split. 1200 IDs become
// chunks of 500, 500 and 200.
constexpr size_t QSInClauseChunk = 500;

// A connection of the health databases for reads or writes, with the statistics functions.
std::unique_ptr<JMDatabaseConnection> openConnection(const JMHealthProfile& profile, bool readOnly, BSErrorRef* error)
{
    auto connection = profile.openHealthConnection(readOnly, error);
    if (connection) {
        // A connection without the statistics functions is of no use to the queries, so a failed
        // registration counts as a failed open and the connection is closed.
        if (BSErrorRef registration = QSRegisterStatisticsFunctions(*connection)) {
            if (error) {
                *error = registration;
            }
            return nullptr;
        }
    }
    return connection;
}

// Every backend of this process, by profile directory, so a commit reaches the running queries
// of every store on that profile at once.
struct QSChangeHub {
    std::mutex mutex;
    // The references are weak so that the hub does not keep a backend alive. Several backends may
    // share one directory, hence the multimap.
    std::multimap<std::string, std::weak_ptr<QSStoreBackend>> backends;

    static QSChangeHub& shared()
    {
        static BSNoDestructor<QSChangeHub> hub; // outlives every backend
        return *hub;
    }

    void add(const std::shared_ptr<QSStoreBackend>& backend)
    {
        std::lock_guard lock(mutex);
        backends.emplace(backend->directory(), backend);
    }

    // Called from the backend's destructor, when its weak reference has already expired. The entry
    // therefore goes through the expired test, along with other dead entries met on the way.
    void remove(const QSStoreBackend* backend)
    {
        std::lock_guard lock(mutex);
        for (auto it = backends.begin(); it != backends.end();) {
            auto locked = it->second.lock();
            if (!locked || locked.get() == backend) {
                it = backends.erase(it);
            } else {
                ++it;
            }
        }
    }

    void post(const std::string& directory)
    {
        // Declared outside the locked block so that the strong references are released after the
        // mutex. If one of them is the last, the backend's destructor calls remove(), which takes
        // the same mutex.
        std::vector<std::shared_ptr<QSStoreBackend>> targets;
        {
            std::lock_guard lock(mutex);
            auto range = backends.equal_range(directory);
            for (auto it = range.first; it != range.second; ++it) {
                if (auto backend = it->second.lock()) {
                    targets.push_back(std::move(backend));
                }
            }
        }
        for (const auto& backend : targets) {
            backend->_dispatchChange();
        }
    }
};

// Builds the placeholder list for an IN clause: a count of 3 gives "(?,?,?)". The caller must bind
// exactly that many values.
std::string QSInList(size_t count)
{
    std::string text = "(";
    for (size_t i = 0; i < count; ++i) {
        text += i ? ",?" : "?";
    }
    return text + ")";
}

// Stops at the first chunk whose body returns false and passes that on. An empty list succeeds
// without calling the body.
template <class F> bool QSForEachChunk(const std::vector<int64_t>& ids, F&& body)
{
    for (size_t start = 0; start < ids.size(); start += QSInClauseChunk) {
        const size_t count = std::min(QSInClauseChunk, ids.size() - start);
        if (!body(std::span<const int64_t>(ids.data() + start, count))) {
            return false;
        }
    }
    return true;
}

// The typed JSON column wins when it is present and parses. Otherwise value_type picks the plain
// column to read, and an unknown type gives a default BSValue. The column numbers are tied to the
// metadata SELECT in _loadMembersAndMetadata.
BSValue QSMetadataValueFromRow(JMStatement& row)
{
    // Columns: 2 value_type, 3 string, 4 number, 5 date, 6 data (typed JSON).
    if (!row.columnIsNull(6)) {
        const auto blob = row.columnBlob(6);
        auto value = BSValue::fromJSON(
            std::string_view(reinterpret_cast<const char*>(blob.data()), blob.size()), BSJSONTypedValues);
        if (value) {
            return *value;
        }
    }
    switch (row.columnInt64(2)) {
    case JMMetadataValueTypeString: return BSValue(row.columnText(3));
    case JMMetadataValueTypeNumber: return BSValue(row.columnDouble(4));
    case JMMetadataValueTypeDate: return BSValue(BSDate(row.columnDouble(5)));
    default: return BSValue();
    }
}

} // namespace

// _sampleFromRow reads these columns by position, so a column added or moved here must be changed
// there too. The LEFT JOINs keep a sample of any kind in the result, with nulls in the columns of
// the other kinds. Callers' conditions may use the aliases s, o, q, c and w.
const char* QSStoreBackend::sampleColumnsSQL()
{
    return "SELECT o.data_id, o.uuid, o.type, o.source_id, o.device_id, o.source_version, o.creation_date,"
           " s.data_type, s.start_date, s.end_date, q.quantity, q.original_quantity, q.original_unit, c.value,"
           " w.activity_type, w.duration, w.total_energy_burned, w.total_distance"
           " FROM samples s JOIN objects o ON o.data_id = s.data_id"
           " LEFT JOIN quantity_samples q ON q.data_id = s.data_id"
           " LEFT JOIN category_samples c ON c.data_id = s.data_id"
           " LEFT JOIN workouts w ON w.data_id = s.data_id";
}

QSStoreBackend::QSStoreBackend(Passkey, std::string directory)
    : _directory(std::move(directory))
{
}

// Does not return null when the profile fails to open. The failure is kept in _openError, and each
// later read or write reports it. Such a backend is not added to the hub, since it has nothing to
// notify about.
std::shared_ptr<QSStoreBackend> QSStoreBackend::open(const std::string& directory)
{
    BSErrorRef error;
    auto profile = JMHealthProfile::open(directory, &error);
    // The profile's own form of the directory is preferred because this string is the key by which
    // the hub finds the backends of one profile.
    auto backend = std::make_shared<QSStoreBackend>(Passkey(), profile ? profile->directory() : directory);
    backend->_profile = profile;
    backend->_writeQueue = DQQueue::createSerial("com.vornik.corvanta.database");
    if (!profile) {
        backend->_openError = qs_error(QSErrorCodeDatabaseInaccessible,
            "The health database is not accessible: "
                + (error ? error->localizedDescription() : std::string("unknown error")),
            error);
        return backend;
    }
    QSChangeHub::shared().add(backend);
    return backend;
}

QSStoreBackend::~QSStoreBackend()
{
    QSChangeHub::shared().remove(this);
    {
        // The flag is set under the mutex so that the watcher cannot test it, miss the
        // notification and then sleep for another interval before the join below succeeds.
        std::lock_guard lock(_watchState->mutex);
        _watchState->stop = true;
    }
    _watchState->condition.notify_all();
    // When the watcher held the last reference, the queues join it once it ended.
    _watchThread.join();
}

// Reuses the most recently returned connection. Opening a new one happens outside the pool lock,
// so a slow open does not hold up other readers.
std::unique_ptr<JMDatabaseConnection> QSStoreBackend::_takeReadConnection(BSErrorRef* error)
{
    {
        std::lock_guard lock(_poolMutex);
        if (!_readPool.empty()) {
            auto connection = std::move(_readPool.back());
            _readPool.pop_back();
            return connection;
        }
    }
    return openConnection(*_profile, true, error);
}

void QSStoreBackend::_returnReadConnection(std::unique_ptr<JMDatabaseConnection> connection)
{
    std::lock_guard lock(_poolMutex);
    if (_readPool.size() < QSReadPoolSize) {
        _readPool.push_back(std::move(connection));
    }
}

// Runs the body between BEGIN and ROLLBACK on a connection that no other read uses meanwhile.
// Nothing the body does is committed, so it must only read. The error pointer is handed to the
// body unchanged: a body that dereferences it needs a caller that passes one.
bool QSStoreBackend::read(const std::function<bool(JMDatabaseConnection&, BSErrorRef*)>& body, BSErrorRef* error)
{
    if (_openError) {
        if (error) {
            *error = _openError;
        }
        return false;
    }
    BSErrorRef localError;
    auto connection = _takeReadConnection(&localError);
    if (!connection) {
        if (error) {
            *error = qs_error(QSErrorCodeDatabaseInaccessible, "The health database is not accessible", localError);
        }
        return false;
    }
    // One snapshot for the whole read, so related statements agree with each other.
    const auto rollback = [&connection] {
        if (auto statement = connection->cachedStatement("ROLLBACK;", nullptr)) {
            (void)statement->execute();
        }
    };
    bool ok = false;
    {
        // Let go of the cached statement before the connection goes back to the pool (or, with
        // the pool full, is closed): its release resets it on the connection.
        const auto begin = connection->cachedStatement("BEGIN;", error);
        ok = begin && begin->execute(error);
    }
    if (ok) {
        // After an exception the transaction is rolled back and the connection is closed by its
        // owner instead of going back to the pool.
        try {
            ok = body(*connection, error);
        } catch (...) {
            rollback();
            throw;
        }
        rollback();
    }
    _returnReadConnection(std::move(connection));
    return ok;
}

// Returns at once; the body and the completion run later on the write queue, in the order of the
// calls. The captured self keeps the backend alive until then. With a source given, its row is
// made sure of before the body starts.
void QSStoreBackend::write(std::function<bool(JMDatabaseConnection&, BSErrorRef*)> body,
    std::function<void(bool, BSErrorRef)> completion, std::optional<QSSource> source)
{
    auto self = shared_from_this();
    _writeQueue->async([self, body = std::move(body), completion = std::move(completion), source = std::move(source)] {
        BSErrorRef error;
        bool ok = false;
        if (self->_openError) {
            error = self->_openError;
        } else {
            // The write connection is opened by the first write and then kept. If opening fails it
            // stays null, this write reports the error, and the next write tries again.
            if (!self->_writeConnection) {
                BSErrorRef openError;
                self->_writeConnection = openConnection(*self->_profile, false, &openError);
                if (!self->_writeConnection) {
                    error
                        = qs_error(QSErrorCodeDatabaseInaccessible, "The health database is not accessible", openError);
                }
            }
            // Source rows may be deleted by any process: what is known of them holds for one write.
            self->_sourceIDsByBundle.clear();
            if (self->_writeConnection && source) {
                // The source row is committed in a transaction of its own, so it remains even if
                // the body fails afterwards. It also leaves the ID in _sourceIDsByBundle, where a
                // look-up made by the body finds it without a query.
                const bool stored = self->_writeConnection->performTransaction(
                    [&](BSErrorRef* stepError) {
                        return self->_sourceIDForWriting(*self->_writeConnection, *source, stepError) != 0;
                    },
                    &error);
                if (!stored) {
                    self->_sourceIDsByBundle.clear();
                    if (completion) {
                        completion(false, error);
                    }
                    return;
                }
            }
            if (self->_writeConnection) {
                // Armed only after the source transaction, so the steps counted are those of the
                // body's transaction. The pending value is used up by one write, and the
                // connection is set back to -1 afterwards.
                self->_writeConnection->setFailStepAfter(self->_pendingWriteFailure);
                self->_pendingWriteFailure = -1;
                // An exception from the body is turned into an error here, so it does not leave
                // the queue's block and the completion still hears of the failure.
                try {
                    ok = self->_writeConnection->performTransaction(
                        [&](BSErrorRef* stepError) { return body(*self->_writeConnection, stepError); }, &error);
                } catch (const std::exception& exception) {
                    ok = false;
                    error = qs_error(QSErrorCodeDatabaseError, std::string("write failed: ") + exception.what());
                }
                self->_writeConnection->setFailStepAfter(-1);
                if (!ok) {
                    // What the write cached about rows may refer to rows that were rolled back.
                    self->_sourceIDsByBundle.clear();
                    self->_deviceIDs.clear();
                    self->_metadataKeyIDs.clear();
                }
                // Errors already in the QSErrorDomain domain reach the caller unchanged. Others,
                // such as those from the database layer, are wrapped and kept as the underlying
                // error.
                if (!ok && error && error->domain() != QSErrorDomain) {
                    error = qs_error(QSErrorCodeDatabaseError,
                        "The health database could not be written: " + error->localizedDescription(), error);
                }
            }
        }
        // Posted only after a commit, so a notified query can read the new rows. This comes before
        // the completion: the change is already queued for the running queries when the writer
        // learns of its success.
        if (ok) {
            QSChangeHub::shared().post(self->_directory);
        }
        if (completion) {
            completion(ok, ok ? nullptr : error);
        }
    });
}

// Blocks until the write has finished. It must not be called on the write queue, because the new
// block would wait behind the very block that is waiting for it. On success *error is set to null.
bool QSStoreBackend::writeAndWait(
    const std::function<bool(JMDatabaseConnection&, BSErrorRef*)>& body, BSErrorRef* error)
{
    std::mutex mutex;
    std::condition_variable condition;
    bool done = false;
    bool result = false;
    BSErrorRef resultError;
    write(body, [&](bool ok, BSErrorRef writeError) {
        // The mutex is held while notifying. Otherwise the waiter could see done, return and
        // destroy the condition variable, which lives on its stack, while it is still in use here.
        std::lock_guard lock(mutex);
        result = ok;
        resultError = std::move(writeError);
        done = true;
        condition.notify_all();
    });
    std::unique_lock lock(mutex);
    condition.wait(lock, [&] { return done; });
    if (error) {
        *error = resultError;
    }
    return result;
}

// Goes through the queue so that the value changes between writes and not during one. It acts on
// the next write that gets as far as its body. Calling this from the write queue would deadlock.
void QSStoreBackend::_setWriteFailureAfterSteps(int64_t count)
{
    _writeQueue->sync([&] { _pendingWriteFailure = count; });
}

// Builds one sample from a row of sampleColumnsSQL(). Null without an error means a type or kind
// that is not known here, and loadSamples() leaves such rows out. Correlations and workouts come
// back without members and events, which _loadMembersAndMetadata() adds later.
QSSampleRef QSStoreBackend::_sampleFromRow(JMDatabaseConnection& connection, JMStatement& row, BSErrorRef* error)
{
    const int64_t dataID = row.columnInt64(0);
    const int64_t kind = row.columnInt64(2);
    auto type = QSSampleType::sampleTypeWithCode(row.columnInt64(7));
    if (!type) {
        return nullptr; // a type of a newer version: not ours to show
    }
    const BSDate start(row.columnDouble(8));
    const BSDate end(row.columnDouble(9));
    std::optional<QSDevice> device;
    if (!row.columnIsNull(4)) {
        device = deviceWithID(connection, row.columnInt64(4));
    }
    const auto uuid = QSUUIDFromBytes(row.columnBlob(1));
    // Right before each construction, so no other object can take the stored UUID.
    auto prime = [&] {
        if (uuid) {
            QSObject::_useUUIDForNextObject(*uuid);
        }
    };
    QSSampleRef sample;
    switch (kind) {
    case JMObjectKindQuantitySample: {
        auto quantityType = std::static_pointer_cast<const QSQuantityType>(type);
        // The value as it was recorded is preferred. With original_quantity 70 and original_unit
        // "kg" the sample holds 70 kg; if the unit is null or does not parse, the quantity column
        // is taken in the type's canonical unit.
        std::optional<QSQuantity> quantity;
        if (!row.columnIsNull(12)) {
            if (auto unit = QSUnit::tryUnitFromString(row.columnText(12))) {
                quantity = QSQuantity(*unit, row.columnDouble(11));
            }
        }
        if (!quantity) {
            quantity = QSQuantity(quantityType->canonicalUnit(), row.columnDouble(10));
        }
        prime();
        sample = std::make_shared<QSQuantitySample>(quantityType, *quantity, start, end, device, BSValue());
        break;
    }
    case JMObjectKindCategorySample:
        prime();
        sample = std::make_shared<QSCategorySample>(
            std::static_pointer_cast<const QSCategoryType>(type), row.columnInt64(13), start, end, device, BSValue());
        break;
    case JMObjectKindCorrelation:
        prime();
        sample = std::make_shared<QSCorrelation>(std::static_pointer_cast<const QSCorrelationType>(type), start, end,
            std::vector<QSSampleRef>{}, device, BSValue());
        break;
    case JMObjectKindWorkout: {
        // A null column stays an absent total, which is different from a total of zero.
        std::optional<QSQuantity> energy;
        std::optional<QSQuantity> distance;
        if (!row.columnIsNull(16)) {
            energy = QSQuantity(QSUnit::kilocalorieUnit(), row.columnDouble(16));
        }
        if (!row.columnIsNull(17)) {
            distance = QSQuantity(QSUnit::meterUnit(), row.columnDouble(17));
        }
        prime();
        sample = std::make_shared<QSWorkout>(static_cast<QSWorkoutActivityType>(row.columnInt64(14)), start, end,
            row.columnDouble(15), std::vector<QSWorkoutEvent>{}, energy, distance, device, BSValue());
        break;
    }
    case JMObjectKindDocument: {
        auto statement = connection.cachedStatement("SELECT document_data, title, patient_name, author_name, "
                                                    "custodian_name FROM cda_documents WHERE data_id = ?;",
            error);
        if (!statement) {
            return nullptr;
        }
        statement->bindInt64(1, dataID);
        // Stays empty when there is no cda_documents row; the sample is still built, without
        // document content.
        std::optional<QSCDADocumentSample::Document> document;
        if (statement->step(error)) {
            document = QSCDADocumentSample::Document{statement->columnBlob(0), statement->columnText(1),
                statement->columnText(2), statement->columnText(3), statement->columnText(4)};
        }
        prime();
        sample = std::make_shared<QSCDADocumentSample>(std::move(document), start, end, BSValue());
        break;
    }
    case JMObjectKindSeries: {
        auto statement = connection.cachedStatement("SELECT count FROM data_series WHERE data_id = ?;", error);
        if (!statement) {
            return nullptr;
        }
        statement->bindInt64(1, dataID);
        // Only the number of locations is loaded, and the location list stays empty. A series
        // without a data_series row counts 0.
        const int64_t count = statement->step(error) ? statement->columnInt64(0) : 0;
        prime();
        sample
            = std::make_shared<QSLocationSeriesSample>(std::vector<QSLocation>{}, count, start, end, device, BSValue());
        break;
    }
    default: return nullptr;
    }
    sample->_setDataID(dataID);
    // These values are not constructor arguments, so they are set on the finished object. A null
    // source_id leaves the source unset.
    if (!row.columnIsNull(3)) {
        sample->_setSource(sourceWithID(connection, row.columnInt64(3)));
    }
    sample->_setSourceVersion(row.columnOptionalText(5));
    sample->_setCreationDate(BSDate(row.columnDouble(6)));
    return sample;
}

// The where and orderBy texts become part of the SQL as they stand, and the bindings fill their
// placeholders. The where text must not be empty, since it directly follows WHERE. A limit of 0 or
// less means no limit, and without an order the rows come by ascending data_id.
std::optional<std::vector<QSSampleRef>> QSStoreBackend::loadSamples(
    JMDatabaseConnection& connection, const SampleSelection& selection, BSErrorRef* error)
{
    std::string sql = std::string(sampleColumnsSQL()) + " WHERE " + selection.where + " ORDER BY "
        + (selection.orderBy.empty() ? std::string("s.data_id") : selection.orderBy);
    if (selection.limit > 0) {
        sql += " LIMIT " + std::to_string(selection.limit);
    }
    auto statement = connection.cachedStatement(sql, error);
    if (!statement) {
        return std::nullopt;
    }
    QSBindSQL(*statement, selection.bindings);
    std::vector<QSSampleRef> samples;
    // step() returns false both at the end of the rows and on a failure. The separate error
    // variable tells the two apart, so a broken read is not taken for a short result.
    BSErrorRef stepError;
    while (statement->step(&stepError)) {
        if (auto sample = _sampleFromRow(connection, *statement, error)) {
            samples.push_back(std::move(sample));
        }
    }
    if (stepError) {
        if (error) {
            *error = stepError;
        }
        return std::nullopt;
    }
    if (!_loadMembersAndMetadata(connection, samples, selection.withParents, error)) {
        return std::nullopt;
    }
    return samples;
}

// Completes the samples in place. Metadata and parents are first gathered by ID in chunks and then
// set on the objects. After that, correlations and workout objects with events are replaced by new
// ones, because their members and events are passed to the constructor. The vector keeps its order
// and length.
bool QSStoreBackend::_loadMembersAndMetadata(
    JMDatabaseConnection& connection, std::vector<QSSampleRef>& samples, bool withParents, BSErrorRef* error)
{
    if (samples.empty()) {
        return true;
    }
    std::unordered_map<int64_t, QSSampleRef> byID;
    std::vector<int64_t> ids;
    std::vector<int64_t> correlationIDs;
    std::vector<int64_t> workoutIDs;
    for (const auto& sample : samples) {
        byID.emplace(sample->dataID(), sample);
        ids.push_back(sample->dataID());
        if (dynamic_cast<QSCorrelation*>(sample.get())) {
            correlationIDs.push_back(sample->dataID());
        } else if (dynamic_cast<QSWorkout*>(sample.get())) {
            workoutIDs.push_back(sample->dataID());
        }
    }
    std::unordered_map<int64_t, BSValue> metadata;
    std::unordered_map<int64_t, std::vector<BSUUID>> parents;
    // Sensor data mostly has no metadata: one index probe over the ID range spares the
    // per-object look-ups then.
    const auto [lowest, highest] = std::minmax_element(ids.begin(), ids.end());
    // The probe may say yes without need but not no by mistake. For IDs 10 and 5000, metadata on
    // object 77 lies in the range, so the chunk queries run and find nothing. With no metadata
    // between 10 and 5000 they can be skipped.
    bool anyMetadata = true;
    if (auto probe = connection.cachedStatement(
            "SELECT EXISTS (SELECT 1 FROM metadata_values WHERE object_id BETWEEN ? AND ?);", error)) {
        probe->bindInt64(1, *lowest);
        probe->bindInt64(2, *highest);
        BSErrorRef probeError;
        anyMetadata = probe->step(&probeError) && probe->columnInt64(0) != 0;
        // EXISTS yields one row and is not stepped to its end, so the reset is what finishes the
        // statement.
        probe->reset();
        if (probeError) {
            if (error) {
                *error = probeError;
            }
            return false;
        }
    } else {
        return false;
    }
    bool ok = QSForEachChunk(ids, [&](std::span<const int64_t> chunk) {
        BSErrorRef stepError;
        if (anyMetadata) {
            // The value columns start at position 2 because QSMetadataValueFromRow() expects them
            // there. Positions 0 and 1 carry the object and the key.
            auto statement = connection.cachedStatement(
                "SELECT mv.object_id, mk.key, mv.value_type, mv.string_value, mv.numerical_value, mv.date_value, "
                "mv.data_value"
                " FROM metadata_values mv JOIN metadata_keys mk ON mk.ROWID = mv.key_id WHERE mv.object_id IN "
                    + QSInList(chunk.size()) + " ORDER BY mv.ROWID;",
                error);
            if (!statement) {
                return false;
            }
            // SQL parameters count from 1, so chunk entry 0 is bound to parameter 1.
            for (size_t i = 0; i < chunk.size(); ++i) {
                statement->bindInt64(static_cast<int>(i + 1), chunk[i]);
            }
            while (statement->step(&stepError)) {
                metadata[statement->columnInt64(0)].set(statement->columnText(1), QSMetadataValueFromRow(*statement));
            }
            if (stepError) {
                if (error) {
                    *error = stepError;
                }
                return false;
            }
        }
        if (!withParents) {
            return true;
        }
        // A sample may belong to several parents. Each association gives a row of its own, and the
        // UUIDs collect in a list per child.
        auto parentStatement = connection.cachedStatement("SELECT a.child_id, p.uuid FROM associations a JOIN objects "
                                                          "p ON p.data_id = a.parent_id WHERE a.child_id IN "
                + QSInList(chunk.size()) + ";",
            error);
        if (!parentStatement) {
            return false;
        }
        for (size_t i = 0; i < chunk.size(); ++i) {
            parentStatement->bindInt64(static_cast<int>(i + 1), chunk[i]);
        }
        while (parentStatement->step(&stepError)) {
            if (auto uuid = QSUUIDFromBytes(parentStatement->columnBlob(1))) {
                parents[parentStatement->columnInt64(0)].push_back(*uuid);
            }
        }
        if (stepError && error) {
            *error = stepError;
        }
        return !stepError;
    });
    if (!ok) {
        return false;
    }
    // Must come before the rebuilding below, which copies the metadata from the old objects. The
    // look-up finds a sample for each ID, as the queries asked only for IDs taken from this map.
    for (auto& [id, value] : metadata) {
        byID[id]->_setMetadata(std::move(value));
    }
    for (auto& [id, list] : parents) {
        byID[id]->_setParentUUIDs(std::move(list));
    }
    // Correlation members are whole samples themselves.
    for (int64_t correlationID : correlationIDs) {
        // loadSamples() calls back into this method, so the members arrive with their own
        // metadata, and a correlation among them gets its members the same way.
        SampleSelection members;
        members.where = "s.data_id IN (SELECT child_id FROM associations WHERE parent_id = ?)";
        members.bindings = {correlationID};
        auto loaded = loadSamples(connection, members, error);
        if (!loaded) {
            return false;
        }
        auto& correlation = static_cast<QSCorrelation&>(*byID[correlationID]);
        // Announced just before the construction, as in _sampleFromRow(), so that the new object
        // takes over the stored UUID and no other object claims it.
        QSObject::_useUUIDForNextObject(correlation.UUID());
        auto rebuilt = std::make_shared<QSCorrelation>(correlation.correlationType(), correlation.startDate(),
            correlation.endDate(), std::move(*loaded), correlation.device(), correlation.metadata());
        rebuilt->_setUUID(correlation.UUID());
        rebuilt->_setDataID(correlation.dataID());
        rebuilt->_setSource(correlation.source());
        rebuilt->_setSourceVersion(correlation.sourceVersion());
        rebuilt->_setCreationDate(correlation._creationDate());
        rebuilt->_setParentUUIDs(correlation._parentUUIDs());
        // Compares pointers, so just the entries that refer to the old object are exchanged, at
        // their old positions. The order asked for in the selection survives.
        std::replace(samples.begin(), samples.end(), byID[correlationID], QSSampleRef(rebuilt));
        // Comes last because the map owns the old object until here, and the reference used for
        // the copying points into it.
        byID[correlationID] = rebuilt;
    }
    // Events are read per workout by date, with ROWID deciding between equal dates so that the
    // order is stable.
    for (int64_t workoutID : workoutIDs) {
        auto statement = connection.cachedStatement(
            "SELECT type, date FROM workout_events WHERE owner_id = ? ORDER BY date, ROWID;", error);
        if (!statement) {
            return false;
        }
        statement->bindInt64(1, workoutID);
        std::vector<QSWorkoutEvent> events;
        BSErrorRef stepError;
        while (statement->step(&stepError)) {
            events.push_back(
                {static_cast<QSWorkoutEventType>(statement->columnInt64(0)), BSDate(statement->columnDouble(1))});
        }
        // A workout without events is already complete and keeps its first object.
        if (events.empty()) {
            continue;
        }
        auto& workout = static_cast<QSWorkout&>(*byID[workoutID]);
        QSObject::_useUUIDForNextObject(workout.UUID());
        auto rebuilt = std::make_shared<QSWorkout>(workout.workoutActivityType(), workout.startDate(),
            workout.endDate(), workout.duration(), std::move(events), workout.totalEnergyBurned(),
            workout.totalDistance(), workout.device(), workout.metadata());
        rebuilt->_setUUID(workout.UUID());
        rebuilt->_setDataID(workout.dataID());
        rebuilt->_setSource(workout.source());
        rebuilt->_setSourceVersion(workout.sourceVersion());
        rebuilt->_setCreationDate(workout._creationDate());
        std::replace(samples.begin(), samples.end(), byID[workoutID], QSSampleRef(rebuilt));
    }
    return true;
}

// The mutex covers only the map, not the database query. Two threads may therefore load the same
// source; the first entry stays and both return what they read. An ID without a row is not
// remembered, so a later call asks the database again.
std::optional<QSSource> QSStoreBackend::sourceWithID(JMDatabaseConnection& connection, int64_t sourceID)
{
    {
        std::lock_guard lock(_cacheMutex);
        auto found = _sources.find(sourceID);
        if (found != _sources.end()) {
            return found->second;
        }
    }
    auto statement = connection.cachedStatement(
        "SELECT name, bundle_id, product_type, is_application, is_local_device, requires_authorization, is_watch"
        " FROM unprotected.sources WHERE ROWID = ?;",
        nullptr);
    if (!statement) {
        return std::nullopt;
    }
    statement->bindInt64(1, sourceID);
    if (!statement->step()) {
        return std::nullopt;
    }
    QSSource source(statement->columnText(0), statement->columnText(1));
    source._setProductType(statement->columnText(2));
    source._setIsApplication(statement->columnInt64(3) != 0);
    source._setIsLocalDevice(statement->columnInt64(4) != 0);
    source._setRequiresAuthorization(statement->columnInt64(5) != 0);
    source._setIsVornikWatch(statement->columnInt64(6) != 0);
    std::lock_guard lock(_cacheMutex);
    _sources.emplace(sourceID, source);
    return source;
}

// Works like sourceWithID(), except that an ID without a row is cached as an empty device and is
// not queried again.
std::optional<QSDevice> QSStoreBackend::deviceWithID(JMDatabaseConnection& connection, int64_t deviceID)
{
    {
        std::lock_guard lock(_cacheMutex);
        auto found = _devices.find(deviceID);
        if (found != _devices.end()) {
            return found->second;
        }
    }
    auto statement = connection.cachedStatement(
        "SELECT name, manufacturer, model, hardware, firmware, software, local_identifier, udi_device_identifier"
        " FROM unprotected.devices WHERE ROWID = ?;",
        nullptr);
    if (!statement) {
        return std::nullopt;
    }
    statement->bindInt64(1, deviceID);
    std::optional<QSDevice> device;
    if (statement->step()) {
        device = QSDevice(statement->columnOptionalText(0), statement->columnOptionalText(1),
            statement->columnOptionalText(2), statement->columnOptionalText(3), statement->columnOptionalText(4),
            statement->columnOptionalText(5), statement->columnOptionalText(6), statement->columnOptionalText(7));
    }
    std::lock_guard lock(_cacheMutex);
    _devices.emplace(deviceID, device);
    return device;
}

// All IDs are collected before the sources are loaded one by one through the cache. A source that
// cannot be loaded is left out of the list and does not fail the call.
std::optional<std::vector<QSSource>> QSStoreBackend::allSources(JMDatabaseConnection& connection, BSErrorRef* error)
{
    auto statement = connection.cachedStatement("SELECT ROWID FROM unprotected.sources ORDER BY ROWID;", error);
    if (!statement) {
        return std::nullopt;
    }
    auto ids = statement->collectInt64Column(0, error);
    if (!ids) {
        return std::nullopt;
    }
    std::vector<QSSource> sources;
    for (int64_t id : *ids) {
        if (auto source = sourceWithID(connection, id)) {
            sources.push_back(*source);
        }
    }
    return sources;
}

// Returns 0 for an empty table and also when the query fails; the caller cannot tell these apart.
int64_t QSStoreBackend::maximumDataID(JMDatabaseConnection& connection)
{
    auto statement = connection.cachedStatement("SELECT ifnull(max(data_id), 0) FROM objects;", nullptr);
    return statement && statement->step() ? statement->columnInt64(0) : 0;
}

// Drops only the sources kept for reading. Devices and the ID caches of the write queue stay as
// they are.
void QSStoreBackend::_invalidateSourceCache()
{
    std::lock_guard lock(_cacheMutex);
    _sources.clear();
}

// Finds the row for the source's bundle identifier or inserts it, and returns 0 on failure. It has
// to run on the write queue, since the cache has no lock, and inside a transaction if the insert
// is to be undone with the rest. An existing row is used as it is: a changed name or product type
// is not written.
int64_t QSStoreBackend::_sourceIDForWriting(JMDatabaseConnection& connection, const QSSource& source, BSErrorRef* error)
{
    auto cached = _sourceIDsByBundle.find(source.bundleIdentifier());
    if (cached != _sourceIDsByBundle.end()) {
        return cached->second;
    }
    auto select = connection.cachedStatement("SELECT ROWID FROM unprotected.sources WHERE bundle_id = ?;", error);
    if (!select) {
        return 0;
    }
    select->bindText(1, source.bundleIdentifier());
    int64_t sourceID = 0;
    BSErrorRef stepError;
    if (select->step(&stepError)) {
        sourceID = select->columnInt64(0);
        // The select was left standing on its row. Resetting it ends the read, so it is not still
        // active when the transaction finishes.
        select->reset();
    } else if (stepError) {
        if (error) {
            *error = stepError;
        }
        return 0;
    } else {
        auto insert = connection.cachedStatement(
            "INSERT INTO unprotected.sources (uuid, bundle_id, name, product_type, is_application, is_local_device,"
            " requires_authorization, is_watch, creation_date) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?);",
            error);
        if (!insert) {
            return 0;
        }
        const auto uuid = QSUUIDBytes(QSMakeUUID());
        insert->bindBlob(1, uuid);
        insert->bindText(2, source.bundleIdentifier());
        // A source without a name is stored under its bundle identifier, so the name column does
        // not end up empty for it.
        insert->bindText(3, source.name().empty() ? source.bundleIdentifier() : source.name());
        insert->bindText(4, source._productType());
        insert->bindInt64(5, source._isApplication());
        insert->bindInt64(6, source._isLocalDevice());
        insert->bindInt64(7, source._requiresAuthorization());
        insert->bindInt64(8, source._isVornikWatch());
        insert->bindDouble(9, BSDate::now().timeIntervalSinceReferenceDate());
        if (!insert->execute(error)) {
            return 0;
        }
        // Must directly follow the insert, as another insert on this connection would change the
        // value.
        sourceID = connection.lastInsertRowID();
    }
    _sourceIDsByBundle.emplace(source.bundleIdentifier(), sourceID);
    return sourceID;
}

// Returns nothing both when there is no device and when a statement fails, so a caller has to look
// at the error to tell the cases apart. Like the source look-up, it uses an unlocked cache and
// belongs on the write queue.
std::optional<int64_t> QSStoreBackend::_deviceIDForWriting(
    JMDatabaseConnection& connection, const std::optional<QSDevice>& device, BSErrorRef* error)
{
    if (!device) {
        return std::nullopt;
    }
    // Keyed by hash, so different devices can share a bucket. The full comparison below decides
    // whether a cached ID really belongs to this device.
    auto& bucket = _deviceIDs[std::hash<QSDevice>{}(*device)];
    for (const auto& [known, id] : bucket) {
        if (known == *device) {
            return id;
        }
    }
    // IS treats two nulls as equal, which = does not. For a device with only a name, seven fields
    // are null: with = no row would match, and every uncached look-up would insert the same device
    // again.
    auto select = connection.cachedStatement(
        "SELECT ROWID FROM unprotected.devices WHERE name IS ? AND manufacturer IS ? AND model IS ? AND hardware IS ?"
        " AND firmware IS ? AND software IS ? AND local_identifier IS ? AND udi_device_identifier IS ?;",
        error);
    if (!select) {
        return std::nullopt;
    }
    // The order must match the columns of both statements. The select binds these at 1 to 8; the
    // insert binds them at 2 to 9, between the UUID at 1 and the creation date at 10.
    const std::optional<std::string>* fields[] = {&device->name(), &device->manufacturer(), &device->model(),
        &device->hardwareVersion(), &device->firmwareVersion(), &device->softwareVersion(), &device->localIdentifier(),
        &device->UDIDeviceIdentifier()};
    for (int i = 0; i < 8; ++i) {
        select->bindOptionalText(i + 1, *fields[i]);
    }
    int64_t deviceID = 0;
    BSErrorRef stepError;
    if (select->step(&stepError)) {
        deviceID = select->columnInt64(0);
        select->reset();
    } else if (stepError) {
        if (error) {
            *error = stepError;
        }
        return std::nullopt;
    } else {
        auto insert = connection.cachedStatement(
            "INSERT INTO unprotected.devices (uuid, name, manufacturer, model, hardware, firmware, software, "
            "local_identifier,"
            " udi_device_identifier, creation_date) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?);",
            error);
        if (!insert) {
            return std::nullopt;
        }
        insert->bindBlob(1, QSUUIDBytes(QSMakeUUID()));
        for (int i = 0; i < 8; ++i) {
            insert->bindOptionalText(i + 2, *fields[i]);
        }
        insert->bindDouble(10, BSDate::now().timeIntervalSinceReferenceDate());
        if (!insert->execute(error)) {
            return std::nullopt;
        }
        deviceID = connection.lastInsertRowID();
    }
    bucket.emplace_back(*device, deviceID);
    return deviceID;
}

// Inserts the key if it is new, then reads its ROWID in either case. The last inserted ID would
// not do, because an ignored insert leaves it at the value of some earlier row. Returns 0 on
// failure.
int64_t QSStoreBackend::_metadataKeyID(JMDatabaseConnection& connection, const std::string& key, BSErrorRef* error)
{
    auto cached = _metadataKeyIDs.find(key);
    if (cached != _metadataKeyIDs.end()) {
        return cached->second;
    }
    auto insert = connection.cachedStatement("INSERT OR IGNORE INTO metadata_keys (key) VALUES (?);", error);
    auto select = connection.cachedStatement("SELECT ROWID FROM metadata_keys WHERE key = ?;", error);
    if (!insert || !select) {
        return 0;
    }
    insert->bindText(1, key);
    if (!insert->execute(error)) {
        return 0;
    }
    select->bindText(1, key);
    if (!select->step(error)) {
        // No row and no error would otherwise give the caller a 0 without a reason, so an error is
        // made for this case.
        if (error && !*error) {
            *error = qs_error(QSErrorCodeDatabaseError, "metadata key \"" + key + "\" vanished while it was written");
        }
        return 0;
    }
    const int64_t id = select->columnInt64(0);
    select->reset();
    _metadataKeyIDs.emplace(key, id);
    return id;
}

// Only a weak reference is stored, so the query's owner must keep it alive. Expired entries are
// cleared on each registration, which keeps the list from growing with finished queries.
void QSStoreBackend::addLongRunningQuery(const std::shared_ptr<QSQuery>& query)
{
    {
        std::lock_guard lock(_queriesMutex);
        std::erase_if(_longRunningQueries, [](const auto& weak) { return weak.expired(); });
        _longRunningQueries.push_back(query);
    }
    _startWatchingIfNeeded();
}

// Also drops expired entries, so removing a query that is not in the list does no harm.
void QSStoreBackend::removeLongRunningQuery(const QSQuery* query)
{
    std::lock_guard lock(_queriesMutex);
    std::erase_if(_longRunningQueries, [&](const auto& weak) {
        auto locked = weak.lock();
        return !locked || locked.get() == query;
    });
}

// Takes strong references under the lock and queues the work after releasing it. Each query is
// told on its own queue, so a slow one does not hold up the others or the caller.
void QSStoreBackend::_dispatchChange()
{
    std::vector<std::shared_ptr<QSQuery>> queries;
    {
        std::lock_guard lock(_queriesMutex);
        for (const auto& weak : _longRunningQueries) {
            if (auto query = weak.lock()) {
                queries.push_back(std::move(query));
            }
        }
    }
    auto self = shared_from_this();
    for (const auto& query : queries) {
        if (query->_isStopped()) {
            continue;
        }
        query->_queue()->async([query, self] {
            // Checked again because the query may have been stopped between being queued and
            // running.
            if (!query->_isStopped()) {
                query->_backendDidChange(self);
            }
        });
    }
}

// Starts at most one watcher per backend, on the first long-running query; it then runs until the
// backend goes away. A backend whose profile did not open has nothing to watch.
void QSStoreBackend::_startWatchingIfNeeded()
{
    std::lock_guard lock(_watchThreadMutex);
    if (_watchThread.joinable() || _openError) {
        return;
    }
    // The thread holds the backend weakly, or it would keep it alive forever. The stop state, the
    // profile and the connection are shared with it, so it can wait and poll without the backend.
    std::weak_ptr<QSStoreBackend> weakSelf = shared_from_this();
    auto state = _watchState;
    auto profile = _profile;
    // The first version is read now, before the query that asked for watching reads anything,
    // so no commit of another process falls between the two.
    std::shared_ptr<JMDatabaseConnection> watcher = profile->openHealthConnection(true, nullptr);
    const int64_t firstVersion = watcher ? watcher->dataVersion() : -1;
    _watchThread = DQStartThread("qs.watcher", [weakSelf, state, profile, watcher, firstVersion]() mutable {
        int64_t lastVersion = firstVersion;
        for (;;) {
            {
                std::unique_lock lock(state->mutex);
                // wait_for() returns the value of the stop flag: true ends the thread, false means
                // the interval has passed and it is time to poll.
                if (state->condition.wait_for(lock, QSWatchInterval, [&] { return state->stop; })) {
                    return;
                }
            }
            // If the first open failed, it is tried again on each round. The version read on
            // success replaces the placeholder -1 as the base for later comparisons.
            if (!watcher) {
                watcher = profile->openHealthConnection(true, nullptr);
                if (watcher) {
                    lastVersion = watcher->dataVersion();
                }
                continue;
            }
            const int64_t version = watcher->dataVersion();
            // Only a difference matters, not its size. If the version goes from 5 to 8 within one
            // interval, the queries are notified once and have to pick up all the changes
            // together.
            if (version == lastVersion) {
                continue;
            }
            lastVersion = version;
            // The strong reference lasts only for the dispatch. When the backend is already gone
            // there is nobody left to notify, so the thread ends by itself.
            if (auto self = weakSelf.lock()) {
                self->_dispatchChange();
            } else {
                return;
            }
        }
    });
}
