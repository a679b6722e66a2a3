/*
 * Writes health samples into the SQLite tables of the store, finds stored samples and turns
 * deleted ones into tombstones. A save is checked by QSValidateObjectsForSaving first, because
 * QSInsertObjects casts its objects without looking at them again. QSInsertObjects then hands them
 * one by one to a QSInserter, where plain quantity samples pass through two queues, first for
 * their objects rows and then for their samples and quantity rows, while the other kinds are
 * written at once. Durations and summaries gather along the way and are written after the last
 * flush. The functions begin and end no transaction themselves, so after a failure the rows
 * already written are the caller's to roll back.
 */
#include "QSStoreWriting.h"

#include "BSNoDestructor.h"
#include "JMDatabaseConnection.h"
#include "JMError.h"
#include "JMHealthSchema.h"
#include "QSCDADocumentSample.h"
#include "QSCategorySample.h"
#include "QSCorrelation.h"
#include "QSError.h"
#include "QSHealthStore.h"
#include "QSLocationSeriesSample.h"
#include "QSMultiRowInsert.h"
#include "QSPredicateSQL.h"
#include "QSQuantitySample.h"
#include "QSSampleSummaries.h"
#include "QSStoreBackend.h"
#include "QSUUIDSupport.h"
#include "QSWorkout.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <span>
#include <tuple>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>

namespace {

BSErrorRef QSInvalid(const std::string& description) { return qs_error(QSErrorCodeInvalidArgument, description); }

BSErrorRef QSValidateSample(const QSSample& sample, bool asMember);

// A missing quantity passes, since a workout may come without energy or distance. The text in what
// opens each message, so that the caller learns which of the two was refused.
BSErrorRef QSValidateQuantity(
    const std::string& what, const std::optional<QSQuantity>& quantity, const QSUnit& expected)
{
    if (!quantity) {
        return nullptr;
    }
    // Compatibility is settled first, so that the conversion below is only asked for between units
    // that can be converted.
    if (!quantity->isCompatibleWithUnit(expected)) {
        return QSInvalid(
            what + " unit " + quantity->unit().unitString() + " is not compatible with " + expected.unitString());
    }
    // The value is tested both as given and as converted, because a finite number can become
    // infinite in the expected unit.
    if (!std::isfinite(quantity->_rawValue()) || quantity->_rawValue() < 0
        || !std::isfinite(quantity->doubleValueForUnit(expected))) {
        return QSInvalid(what + " must be a finite, non-negative number");
    }
    return nullptr;
}

// Dates the store keeps: from the distant past to the distant future (years 1 to 4000).
bool QSIsStorableDate(const BSDate& date) { return date >= BSDate::distantPast() && date <= BSDate::distantFuture(); }

// The kind nearly every save is made of, told by one type comparison (the class is final).
const QSQuantitySample* QSAsQuantitySample(const QSSample& sample)
{
    return typeid(sample) == typeid(QSQuantitySample) ? static_cast<const QSQuantitySample*>(&sample) : nullptr;
}

// Goes from the rules all samples share to those of each kind and returns the first breach, or
// null for a valid sample. asMember is true only in the call this function makes for the members
// of a correlation; as a correlation is refused there, the recursion is never more than one level
// deep.
BSErrorRef QSValidateSample(const QSSample& sample, bool asMember)
{
    const auto& type = sample.sampleType();
    if (!type) {
        return QSInvalid("a sample needs a sample type");
    }
    const std::string& name = type->identifier();
    if (!QSIsStorableDate(sample.startDate()) || !QSIsStorableDate(sample.endDate())) {
        return QSInvalid(name + ": start and end date must be real dates between the years 1 and 4000");
    }
    // Equal dates pass, so a sample may stand for a single moment.
    if (sample.endDate() < sample.startDate()) {
        return QSInvalid(name + ": the end date " + sample.endDate().description() + " is before the start date "
            + sample.startDate().description());
    }
    if (!sample.metadata().isNull() && !sample.metadata().isDictionary()) {
        return QSInvalid(name + ": metadata must be a dictionary");
    }
    if (const auto* metadata = sample.metadata().dictionaryPointer()) {
        for (const auto& [key, value] : *metadata) {
            if (key.empty()) {
                return QSInvalid(name + ": metadata keys must not be empty");
            }
            // A null would fall into the last branch of _insertMetadata and be stored as a value
            // of another kind, so it is turned away here.
            if (value.isNull()) {
                return QSInvalid(name + ": metadata value of \"" + key + "\" is empty");
            }
        }
    }
    if (const auto* quantitySample = QSAsQuantitySample(sample)) {
        const auto& quantityType = static_cast<const QSQuantityType&>(*type);
        const QSQuantity& quantity = quantitySample->quantity();
        if (!quantityType.isCompatibleWithUnit(quantity.unit())) {
            return QSInvalid(name + ": the unit " + quantity.unit().unitString()
                + " is not allowed for this type (use a unit of " + quantityType.canonicalUnit().unitString() + ")");
        }
        // Also in the canonical unit the store keeps: a finite value in a small unit can overflow there.
        const QSUnit& canonical = quantityType.canonicalUnit();
        // The conversion is skipped when the unit is the canonical one already. Negative values
        // pass here, unlike in QSValidateQuantity.
        if (!std::isfinite(quantity._rawValue())
            || (!(quantity.unit() == canonical) && !std::isfinite(quantity.doubleValueForUnit(canonical)))) {
            return QSInvalid(name + ": the value must be a finite number");
        }
    } else if (const auto* category = dynamic_cast<const QSCategorySample*>(&sample)) {
        const auto categoryType = category->categoryType();
        if (!categoryType->isValidValue(category->value())) {
            return QSInvalid(name + ": the value " + std::to_string(category->value()) + " is out of range ("
                + std::to_string(categoryType->minimumValue()) + " to " + std::to_string(categoryType->maximumValue())
                + ")");
        }
    } else if (const auto* correlation = dynamic_cast<const QSCorrelation*>(&sample)) {
        if (asMember) {
            return QSInvalid(name + ": a correlation cannot be a member of another correlation");
        }
        if (correlation->objects().empty()) {
            return QSInvalid(name + ": a correlation needs at least one member");
        }
        for (const auto& member : correlation->objects()) {
            // The member's type is tested for null here because the check of the member itself
            // comes later, and both allowsMemberType and the messages below need a type.
            if (!member->sampleType() || !correlation->correlationType()->allowsMemberType(*member->sampleType())) {
                return QSInvalid(name + ": "
                    + (member->sampleType() ? member->sampleType()->identifier() : std::string("a sample"))
                    + " is not a member type of this correlation");
            }
            // The limits are inclusive: a correlation from 10:00 to 10:05 takes a member from
            // 10:00 to 10:05, but not one that ends at 10:06.
            if (member->startDate() < sample.startDate() || member->endDate() > sample.endDate()) {
                return QSInvalid(
                    name + ": member " + member->sampleType()->identifier() + " lies outside the correlation's dates");
            }
            if (auto error = QSValidateSample(*member, true)) {
                return error;
            }
        }
    } else if (const auto* workout = dynamic_cast<const QSWorkout*>(&sample)) {
        if (!_QSWorkoutActivityTypeIsValid(workout->workoutActivityType())) {
            return QSInvalid("workout: unknown activity type "
                + std::to_string(static_cast<uint64_t>(workout->workoutActivityType())));
        }
        // The duration is taken as given; it is not compared with the time between the start and
        // end dates.
        if (!std::isfinite(workout->duration()) || workout->duration() < 0) {
            return QSInvalid("workout: the duration must be a finite, non-negative number of seconds");
        }
        if (auto error
            = QSValidateQuantity("workout: total energy", workout->totalEnergyBurned(), QSUnit::kilocalorieUnit())) {
            return error;
        }
        if (auto error = QSValidateQuantity("workout: total distance", workout->totalDistance(), QSUnit::meterUnit())) {
            return error;
        }
    } else if (const auto* series = dynamic_cast<const QSLocationSeriesSample*>(&sample)) {
        if (series->locations().empty()) {
            return QSInvalid(name + ": a route needs at least one location");
        }
        for (const QSLocation& location : series->locations()) {
            const double values[] = {location.latitude, location.longitude, location.altitude,
                location.horizontalAccuracy, location.verticalAccuracy, location.course, location.speed};
            // This goes before the range test because comparisons with NaN are false, so a NaN
            // latitude would pass as lying within 90 degrees.
            if (!std::all_of(std::begin(values), std::end(values), [](double value) { return std::isfinite(value); })) {
                return QSInvalid(name + ": every value of a location must be a finite number");
            }
            // The limits themselves are allowed: a latitude of exactly 90 or a longitude of
            // exactly -180 passes.
            if (std::abs(location.latitude) > 90 || std::abs(location.longitude) > 180) {
                return QSInvalid(name + ": a latitude lies within 90 and a longitude within 180 degrees");
            }
        }
    } else if (!dynamic_cast<const QSCDADocumentSample*>(&sample)) {
        return QSInvalid(name + ": objects of this kind cannot be saved");
    }
    return nullptr;
}

// Document is what remains when no other kind fits. That holds because QSValidateSample has
// refused the samples that are of none of these kinds, so a new kind must be added in both
// functions.
JMObjectKind QSObjectKindOf(const QSSample& sample)
{
    if (QSAsQuantitySample(sample)) {
        return JMObjectKindQuantitySample;
    }
    if (dynamic_cast<const QSCategorySample*>(&sample)) {
        return JMObjectKindCategorySample;
    }
    if (dynamic_cast<const QSCorrelation*>(&sample)) {
        return JMObjectKindCorrelation;
    }
    if (dynamic_cast<const QSWorkout*>(&sample)) {
        return JMObjectKindWorkout;
    }
    if (dynamic_cast<const QSLocationSeriesSample*>(&sample)) {
        return JMObjectKindSeries;
    }
    return JMObjectKindDocument;
}

// Plain quantity samples go in many rows to a statement, in all three tables: their objects rows
// are all of one kind, without a source version, and their samples rows keep the canonical
// quantity too, where the start-date index covers it for statistics.
const QSMultiRowInsert::Texts& QSObjectRowsSQL()
{
    // Each row takes four bound values, in the order UUID, source, device and creation date, so
    // the second row starts at index 5. This is a plain INSERT without OR IGNORE on purpose: a row
    // skipped in silence would upset the count from which _writeObjectRows works out the new IDs.
    static const BSNoDestructor<QSMultiRowInsert::Texts> sql(
        "INSERT INTO objects (uuid, type, source_id, device_id, source_version, creation_date) VALUES ",
        "(?," + std::to_string(JMObjectKindQuantitySample) + ",?,?,NULL,?)");
    return *sql;
}

const QSMultiRowInsert::Texts& QSQuantitySampleRowsSQL()
{
    // Five bound values to a row; _flushSamples must bind them in this order.
    static const BSNoDestructor<QSMultiRowInsert::Texts> sql(
        "INSERT INTO samples (data_id, data_type, start_date, end_date, quantity) VALUES ", "(?,?,?,?,?)");
    return *sql;
}

const QSMultiRowInsert::Texts& QSQuantityRowsSQL()
{
    // Four bound values to a row. The last two stay NULL when the sample was saved in the
    // canonical unit.
    static const BSNoDestructor<QSMultiRowInsert::Texts> sql(
        "INSERT INTO quantity_samples (data_id, quantity, original_quantity, original_unit) VALUES ", "(?,?,?,?)");
    return *sql;
}

// The statements of one save, kept compiled on the connection from one save to the next and
// reused for every object.
class QSInserter {
public:
    // prepare must succeed before the first insert. The samples have to outlive the last flush,
    // because both queues keep pointers into them rather than copies.
    QSInserter(QSStoreBackend& backend, JMDatabaseConnection& connection)
        : _backend(backend)
        , _connection(connection)
        , _objectRows(connection, QSObjectRowsSQL())
        , _sampleRows(connection, QSQuantitySampleRowsSQL())
        , _quantityRows(connection, QSQuantityRowsSQL())
    {
    }

    [[nodiscard]] bool prepare(BSErrorRef* error)
    {
        // OR IGNORE turns a taken UUID into a statement that changes no row instead of an error;
        // insert tells the two cases apart by the number of changes.
        _object = _connection.cachedStatement(
            "INSERT OR IGNORE INTO objects (uuid, type, source_id, device_id, source_version, creation_date)"
            " VALUES (?, ?, ?, ?, ?, ?);",
            error);
        _sample = _connection.cachedStatement(
            "INSERT INTO samples (data_id, data_type, start_date, end_date) VALUES (?, ?, ?, ?);", error);
        _category = _connection.cachedStatement("INSERT INTO category_samples (data_id, value) VALUES (?, ?);", error);
        // A link that is already there is skipped without an error, as when a correlation names
        // the same member twice.
        _association = _connection.cachedStatement(
            "INSERT OR IGNORE INTO associations (parent_id, child_id) VALUES (?, ?);", error);
        _metadata = _connection.cachedStatement(
            "INSERT INTO metadata_values (object_id, key_id, value_type, string_value, numerical_value, date_value,"
            " data_value) VALUES (?, ?, ?, ?, ?, ?, ?);",
            error);
        // The kind is read along with the ID, since it decides whether the row found is a live
        // object or a tombstone.
        _existing = _connection.cachedStatement("SELECT data_id, type FROM objects WHERE uuid = ?;", error);
        _removeTombstone = _connection.cachedStatement("DELETE FROM objects WHERE data_id = ?;", error);
        return _object && _sample && _category && _association && _metadata && _existing && _removeTombstone;
    }

    // A plain quantity sample given at the top level goes in with others, many rows to a
    // statement; its ID is written to *slot when its rows are written (by flush at the latest).
    std::optional<int64_t> insertTopLevel(const QSSample& sample, int64_t sourceID, int64_t* slot, BSErrorRef* error)
    {
        const auto* quantitySample = QSAsQuantitySample(sample);
        const auto* metadata = sample.metadata().dictionaryPointer();
        // A sample takes the single-row path if it is of another kind, has metadata, which needs
        // the data ID at once, or comes after a correlation, since its UUID may then be in _done.
        // As _done is not emptied during a save, all samples after the first correlation go this
        // way.
        if (!quantitySample || (metadata && !metadata->empty()) || !_done.empty()) {
            // The waiting rows go first to keep the order in which the objects were given: of two
            // new objects with the same UUID, the earlier one is stored and the later one gets its
            // ID.
            if (!_flushObjects(error)) {
                return std::nullopt;
            }
            auto id = insert(sample, sourceID, std::nullopt, error);
            if (id) {
                *slot = *id;
            }
            return id;
        }
        std::optional<int64_t> deviceID;
        if (sample.device()) {
            deviceID = _backend._deviceIDForWriting(_connection, sample.device(), error);
            if (!deviceID) {
                return std::nullopt;
            }
        }
        // Nothing is written yet. The slot must stay at its address until the queue is flushed,
        // when the ID is stored through it.
        _pendingObjects.push_back({quantitySample, sourceID, deviceID, slot});
        if (_pendingObjects.size() >= QSMultiRowInsert::maximumRows && !_flushObjects(error)) {
            return std::nullopt;
        }
        // The 0 says only that the sample was accepted; its ID reaches *slot later. A caller must
        // test whether there is a value, not what it is.
        return 0;
    }

    // Writes one sample with everything that belongs to it and returns the ID of the row that now
    // stands for it, which may be that of an object stored before. The source and its version are
    // handed on to the members of a correlation.
    std::optional<int64_t> insert(
        const QSSample& sample, int64_t sourceID, const std::optional<std::string>& sourceVersion, BSErrorRef* error)
    {
        const auto uuid = QSUUIDBytes(sample.UUID());
        // An object given twice in one save (a member also given alone) is found again by its
        // UUID below; the members of correlations are remembered to spare that statement.
        if (!_done.empty()) {
            auto done = _done.find(sample.UUID());
            if (done != _done.end()) {
                return done->second;
            }
        }
        // Members first, so that the correlation's row is complete when anyone reads it.
        std::vector<int64_t> memberIDs;
        if (const auto* correlation = dynamic_cast<const QSCorrelation*>(&sample)) {
            // The recursion binds the same compiled statements, so it has to be over before this
            // object binds values of its own.
            for (const auto& member : correlation->objects()) {
                auto memberID = insert(*member, sourceID, sourceVersion, error);
                if (!memberID) {
                    return std::nullopt;
                }
                memberIDs.push_back(*memberID);
                // A later copy of this member, alone or in another correlation, is answered from
                // here.
                _done.emplace(member->UUID(), *memberID);
            }
        }
        auto deviceID = _backend._deviceIDForWriting(_connection, sample.device(), error);
        if (sample.device() && !deviceID) {
            return std::nullopt;
        }
        int64_t dataID = 0;
        // A second round happens only when the first one met a tombstone. Say the UUID belongs to
        // tombstone 7: the insert changes no row, row 7 is read and deleted, and the next round
        // inserts the object as a new row. A dataID of 0 means not inserted yet.
        for (int attempt = 0; attempt < 2 && dataID == 0; ++attempt) {
            _object->bindBlob(1, uuid);
            _object->bindInt64(2, QSObjectKindOf(sample));
            _object->bindInt64(3, sourceID);
            if (deviceID) {
                _object->bindInt64(4, *deviceID);
            } else {
                _object->bindNull(4);
            }
            _object->bindOptionalText(5, sourceVersion);
            _object->bindDouble(6, _now);
            if (!_object->execute(error)) {
                return std::nullopt;
            }
            // One change means the row went in, none means that OR IGNORE skipped it. The row ID
            // is read at once, before another insert on this connection replaces it.
            if (_connection.changes() == 1) {
                dataID = _connection.lastInsertRowID();
                break;
            }
            // The UUID is taken: a live object is kept as it is; a tombstone gives way.
            _existing->bindBlob(1, uuid);
            if (!_existing->step(error)) {
                // step also returns false when there is simply no row, and then no error is set.
                // One is made here, so that a failed insert does not come back without a reason.
                if (error && !*error) {
                    *error = qs_error(
                        QSErrorCodeDatabaseError, "an object with the UUID of a saved object could not be read");
                }
                return std::nullopt;
            }
            const int64_t existingID = _existing->columnInt64(0);
            const int64_t existingKind = _existing->columnInt64(1);
            // Both columns are read before this, since they are not valid after a reset. The reset
            // ends the read before the row may be deleted below.
            _existing->reset();
            // For a live object nothing more of the given sample is written: no samples row, no
            // metadata, no links, and nothing is added to the summaries or durations.
            if (existingKind != JMObjectKindTombstone) {
                return existingID;
            }
            _removeTombstone->bindInt64(1, existingID);
            if (!_removeTombstone->execute(error)) {
                return std::nullopt;
            }
        }
        if (const auto* quantitySample = QSAsQuantitySample(sample)) {
            // The bulk of every big save: rows wait and go in many to a statement.
            _bufferQuantitySample(*quantitySample, dataID, sourceID);
            if (_pendingSamples.size() >= QSMultiRowInsert::maximumRows && !_flushSamples(error)) {
                return std::nullopt;
            }
            // Metadata can go in at once even while the samples row still waits, because it is
            // tied to the objects row, which exists by now.
            if (!_insertMetadata(sample, dataID, error)) {
                return std::nullopt;
            }
        } else {
            // Rows of other kinds refer to their samples row, and ours must follow the waiting ones.
            if (!_flushSamples(error)) {
                return std::nullopt;
            }
            // The quantity column is left out here; only quantity samples fill it, through the
            // statements with many rows.
            _sample->bindInt64(1, dataID);
            _sample->bindInt64(2, sample.sampleType()->code());
            _sample->bindDouble(3, sample.startDate().timeIntervalSinceReferenceDate());
            _sample->bindDouble(4, sample.endDate().timeIntervalSinceReferenceDate());
            if (!_sample->execute(error) || !_insertKind(sample, dataID, error)
                || !_insertMetadata(sample, dataID, error)) {
                return std::nullopt;
            }
        }
        // The IDs may belong to objects of earlier saves, so a new correlation can link to samples
        // that were stored long before it.
        for (int64_t memberID : memberIDs) {
            _association->bindInt64(1, dataID);
            _association->bindInt64(2, memberID);
            if (!_association->execute(error)) {
                return std::nullopt;
            }
        }
        // Reached only for newly written samples. Objects found by their UUID have returned above.
        _recordDuration(sample);
        return dataID;
    }

    // Writes the rows still waiting.
    [[nodiscard]] bool flush(BSErrorRef* error)
    {
        // This order is needed: writing the objects rows puts new entries into the samples queue,
        // which would be left waiting if it were flushed first.
        if (!_flushObjects(error)) {
            return false;
        }
        return _flushSamples(error);
    }

private:
    // Writes the samples and quantity_samples rows of the queue side by side, the same group of
    // rows to each table. An empty queue succeeds without a statement. After a failure the queue
    // is left as it was, and the save has to be given up.
    [[nodiscard]] bool _flushSamples(BSErrorRef* error)
    {
        for (size_t first = 0; first < _pendingSamples.size();) {
            const size_t rows = QSMultiRowInsert::rowsOfNextStatement(_pendingSamples.size() - first);
            // The second statement is asked for only when the first was had, so one test covers
            // both and the error of the first failure stays in place.
            JMStatement* samples = _sampleRows.statementForRows(rows, error);
            JMStatement* quantities = samples ? _quantityRows.statementForRows(rows, error) : nullptr;
            if (!quantities) {
                return false;
            }
            // The two indexes run on across the rows of a group at different speeds: for two rows,
            // samples takes the values 1 to 10 and quantities 1 to 8.
            int sampleIndex = 1;
            int quantityIndex = 1;
            for (size_t i = first; i < first + rows; ++i) {
                const PendingQuantitySample& row = _pendingSamples[i];
                samples->bindInt64(sampleIndex++, row.dataID);
                samples->bindInt64(sampleIndex++, row.dataType);
                samples->bindDouble(sampleIndex++, row.start);
                samples->bindDouble(sampleIndex++, row.end);
                samples->bindDouble(sampleIndex++, row.quantity);
                quantities->bindInt64(quantityIndex++, row.dataID);
                quantities->bindDouble(quantityIndex++, row.quantity);
                // Both columns are bound in either case. Leaving them out would shift the values
                // of the next rows, and SQLite keeps old bindings on a reused statement, so an
                // earlier unit could show up again.
                if (row.originalUnit) {
                    quantities->bindDouble(quantityIndex++, row.originalQuantity);
                    quantities->bindText(quantityIndex++, *row.originalUnit);
                } else {
                    quantities->bindNull(quantityIndex++);
                    quantities->bindNull(quantityIndex++);
                }
            }
            if (!samples->execute(error) || !quantities->execute(error)) {
                return false;
            }
            first += rows;
        }
        _pendingSamples.clear();
        return true;
    }

public:
    // Adds the saved quantities to the stored summaries.
    [[nodiscard]] bool writeSummaries(BSErrorRef* error) { return _summaries.write(_connection, error); }

    // Keeps each type's longest duration, which time-range queries use as a bound.
    [[nodiscard]] bool recordDurationBounds(BSErrorRef* error)
    {
        // The stored bound only grows: with 3600 in the table, a save whose longest sample lasts
        // 1800 seconds leaves it alone and one of 7200 raises it. QSDeleteDataIDs does not lower
        // it, so it may be larger than the longest sample still stored, which is harmless for an
        // upper bound.
        auto statement = _connection.prepare(
            "INSERT INTO sample_duration_bounds (data_type, max_duration) VALUES (?, ?)"
            " ON CONFLICT(data_type) DO UPDATE SET max_duration = max(max_duration, excluded.max_duration);",
            error);
        if (!statement) {
            return false;
        }
        for (const auto& [type, longest] : _longestByType) {
            statement->bindInt64(1, type);
            statement->bindDouble(2, longest);
            if (!statement->execute(error)) {
                return false;
            }
        }
        return true;
    }

private:
    // A quantity sample whose objects row is not written yet. Both the sample and the slot belong
    // to the caller of insertTopLevel and must stay in place until the flush.
    struct PendingObject {
        const QSQuantitySample* sample;
        int64_t sourceID;
        std::optional<int64_t> deviceID;
        int64_t* slot;
    };

    // SQLite's extended result codes carry the primary code in their lowest byte, hence the mask:
    // SQLITE_CONSTRAINT_UNIQUE is 2067, and 2067 & 0xff gives 19, which is SQLITE_CONSTRAINT.
    // Without it only the plain code would match.
    static bool _isConstraintError(const BSErrorRef& error)
    {
        return error && error->domain() == JMErrorDomain && error->code() == JMErrorCodeSQLite
            && (error->userInfo().get(JMSQLiteResultCodeKey).int64Value() & 0xff) == SQLITE_CONSTRAINT;
    }

    // Writes the waiting objects rows, many to a statement. A UUID that is taken (a saved
    // object, a tombstone, or twice in this save) fails its statement, and that statement's rows
    // go in one by one.
    [[nodiscard]] bool _flushObjects(BSErrorRef* error)
    {
        if (_pendingObjects.empty()) {
            return true;
        }
        // The rows leave the queue first: going in one by one may queue samples rows, never objects rows.
        _flushingObjects.swap(_pendingObjects);
        // The result is held back so that the list is emptied after a failure too. clear keeps the
        // vector's memory, which the next swap hands back to the queue.
        const bool ok = _writeObjectRows(_flushingObjects, error);
        _flushingObjects.clear();
        return ok;
    }

    [[nodiscard]] bool _writeObjectRows(const std::vector<PendingObject>& rows, BSErrorRef* error)
    {
        for (size_t first = 0; first < rows.size();) {
            const size_t count = QSMultiRowInsert::rowsOfNextStatement(rows.size() - first);
            const std::span<const PendingObject> group(rows.data() + first, count);
            // Moved on here already, because the path that writes rows one by one leaves this
            // round with continue.
            first += count;
            JMStatement* objects = _objectRows.statementForRows(count, error);
            if (!objects) {
                return false;
            }
            int index = 1;
            for (const auto& row : group) {
                // The UUID's bytes live in the sample, which outlives the statement's step.
                objects->bindStaticBlob(index++, row.sample->UUID().bytes());
                objects->bindInt64(index++, row.sourceID);
                if (row.deviceID) {
                    objects->bindInt64(index++, *row.deviceID);
                } else {
                    objects->bindNull(index++);
                }
                objects->bindDouble(index++, _now);
            }
            // A taken UUID is expected here and dealt with below, so the error is caught in a
            // local first and reaches the caller only when it is of another sort.
            BSErrorRef stepError;
            if (!objects->execute(&stepError)) {
                // A failing statement undoes its own rows; the transaction goes on.
                objects->reset();
                if (!_isConstraintError(stepError)) {
                    if (error) {
                        *error = stepError;
                    }
                    return false;
                }
                // insert settles each row by itself: one whose UUID is live gets the ID of that
                // object, one that meets a tombstone replaces it, and the others go in as new. It
                // also queues the samples rows and records the durations, so the loop further down
                // must not run for this group.
                for (const auto& row : group) {
                    auto id = insert(*row.sample, row.sourceID, std::nullopt, error);
                    if (!id) {
                        return false;
                    }
                    *row.slot = *id;
                }
                continue;
            }
            // One statement on one connection: the new rows take consecutive IDs after the largest one.
            const int64_t firstID = _connection.lastInsertRowID() - static_cast<int64_t>(count) + 1;
            // The ID reported is that of the last row, so with 130 reported for 100 rows the first
            // is 130 - 100 + 1 = 31, and the rows of the group have 31 to 130 in the order they
            // were bound.
            for (size_t i = 0; i < count; ++i) {
                const int64_t dataID = firstID + static_cast<int64_t>(i);
                *group[i].slot = dataID;
                _bufferQuantitySample(*group[i].sample, dataID, group[i].sourceID);
                _recordDuration(*group[i].sample);
                // The samples queue can be flushed at any point, since a sample enters it only
                // after its objects row was written.
                if (_pendingSamples.size() >= QSMultiRowInsert::maximumRows && !_flushSamples(error)) {
                    return false;
                }
            }
        }
        return true;
    }

    // Each type's longest duration in this save; saves are mostly of one type.
    void _recordDuration(const QSSample& sample)
    {
        // The time between the dates counts, also for a workout, whose own duration may differ
        // from it.
        const int64_t type = sample.sampleType()->code();
        // The pointer test makes the first call look up its entry even if the type's code is 0,
        // the starting value of _lastLongestType.
        if (!_lastLongest || _lastLongestType != type) {
            // A new entry starts at 0. The pointer may be kept because an unordered_map does not
            // move its elements when it grows.
            _lastLongest = &_longestByType[type];
            _lastLongestType = type;
        }
        *_lastLongest = std::max(*_lastLongest, sample.endDate() - sample.startDate());
    }

    // What the samples and quantity_samples rows of one sample need, with the dates as seconds
    // since the reference date. quantity is in the canonical unit, originalQuantity in the unit
    // the sample was saved in.
    struct PendingQuantitySample {
        int64_t dataID;
        int64_t dataType;
        double start;
        double end;
        double quantity;
        double originalQuantity;
        const std::string* originalUnit; // the text of the unit saved in, when not the canonical one
    };

    void _bufferQuantitySample(const QSQuantitySample& sample, int64_t dataID, int64_t sourceID)
    {
        // Both ways of saving a quantity sample come through here once its objects row is new, so
        // the summaries count each stored sample once and leave out a repeated UUID.
        const QSQuantity& quantity = sample.quantity();
        const QSUnit& canonical = static_cast<const QSQuantityType&>(*sample.sampleType()).canonicalUnit();
        PendingQuantitySample row{dataID, sample.sampleType()->code(),
            sample.startDate().timeIntervalSinceReferenceDate(), sample.endDate().timeIntervalSinceReferenceDate(),
            quantity._rawValue(), quantity._rawValue(), nullptr};
        // The row was filled as if the unit were canonical, and only another unit changes it. A
        // distance of 1.5 km for a type kept in metres gives a quantity of 1500, while
        // originalQuantity stays 1.5 and originalUnit points to the text "km". That text is not
        // copied, so the sample has to live until the flush.
        if (!(quantity.unit() == canonical)) {
            row.quantity = quantity.doubleValueForUnit(canonical);
            row.originalUnit = &quantity.unit().unitString();
        }
        _summaries.add(row.dataType, sourceID, row.start, row.quantity);
        _pendingSamples.push_back(row);
    }

    // Writes the rows that only this kind of sample has, under the ID of a samples row that must
    // already be there. Quantity samples do not come here; they have a queue of their own.
    [[nodiscard]] bool _insertKind(const QSSample& sample, int64_t dataID, BSErrorRef* error)
    {
        if (const auto* category = dynamic_cast<const QSCategorySample*>(&sample)) {
            _category->bindInt64(1, dataID);
            _category->bindInt64(2, category->value());
            return _category->execute(error);
        }
        if (const auto* workout = dynamic_cast<const QSWorkout*>(&sample)) {
            auto statement = _connection.prepare("INSERT INTO workouts (data_id, activity_type, duration, "
                                                 "total_energy_burned, total_distance) VALUES (?, ?, ?, ?, ?);",
                error);
            if (!statement) {
                return false;
            }
            statement->bindInt64(1, dataID);
            statement->bindInt64(2, static_cast<int64_t>(workout->workoutActivityType()));
            statement->bindDouble(3, workout->duration());
            // Energy is stored in kilocalories and distance in metres, whatever unit they were
            // given in. A missing total becomes NULL and so stays distinct from a total of 0.
            if (workout->totalEnergyBurned()) {
                statement->bindDouble(4, workout->totalEnergyBurned()->doubleValueForUnit(QSUnit::kilocalorieUnit()));
            } else {
                statement->bindNull(4);
            }
            if (workout->totalDistance()) {
                statement->bindDouble(5, workout->totalDistance()->doubleValueForUnit(QSUnit::meterUnit()));
            } else {
                statement->bindNull(5);
            }
            if (!statement->execute(error)) {
                return false;
            }
            // Events refer to the workout by its data ID, so they are written after the workouts
            // row.
            for (const auto& event : workout->workoutEvents()) {
                auto eventStatement
                    = _connection.prepare("INSERT INTO workout_events (owner_id, date, type) VALUES (?, ?, ?);", error);
                if (!eventStatement) {
                    return false;
                }
                eventStatement->bindInt64(1, dataID);
                eventStatement->bindDouble(2, event.date.timeIntervalSinceReferenceDate());
                eventStatement->bindInt64(3, event.type);
                if (!eventStatement->execute(error)) {
                    return false;
                }
            }
            return true;
        }
        if (const auto* document = dynamic_cast<const QSCDADocumentSample*>(&sample)) {
            auto statement = _connection.prepare(
                "INSERT INTO cda_documents (data_id, document_data, title, patient_name, author_name,"
                " custodian_name) VALUES (?, ?, ?, ?, ?, ?);",
                error);
            if (!statement) {
                return false;
            }
            statement->bindInt64(1, dataID);
            // The sample may carry no document; its row is written all the same, with the five
            // document columns NULL.
            if (document->document()) {
                statement->bindBlob(2, document->document()->documentData);
                statement->bindText(3, document->document()->title);
                statement->bindText(4, document->document()->patientName);
                statement->bindText(5, document->document()->authorName);
                statement->bindText(6, document->document()->custodianName);
            } else {
                for (int i = 2; i <= 6; ++i) {
                    statement->bindNull(i);
                }
            }
            return statement->execute(error);
        }
        if (const auto* series = dynamic_cast<const QSLocationSeriesSample*>(&sample)) {
            auto statement = _connection.cachedStatement(
                "INSERT INTO data_series (data_id, frozen, count) VALUES (?, 1, ?);", error);
            if (!statement) {
                return false;
            }
            statement->bindInt64(1, dataID);
            statement->bindInt64(2, series->count());
            if (!statement->execute(error)) {
                return false;
            }
            // One compiled statement is bound anew for every point, so a long route costs no
            // further compiling.
            auto location = _connection.cachedStatement(
                "INSERT INTO location_series_data (series_id, timestamp, latitude, longitude,"
                " altitude, speed, course, horizontal_accuracy, vertical_accuracy)"
                " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?);",
                error);
            if (!location) {
                return false;
            }
            for (const QSLocation& point : series->locations()) {
                // The numbers follow the column list above, where speed comes before course and
                // the horizontal accuracy before the vertical one. All of these are doubles, so a
                // mix-up would go unnoticed.
                location->bindInt64(1, dataID);
                location->bindDouble(2, point.timestamp.timeIntervalSinceReferenceDate());
                location->bindDouble(3, point.latitude);
                location->bindDouble(4, point.longitude);
                location->bindDouble(5, point.altitude);
                location->bindDouble(6, point.speed);
                location->bindDouble(7, point.course);
                location->bindDouble(8, point.horizontalAccuracy);
                location->bindDouble(9, point.verticalAccuracy);
                if (!location->execute(error)) {
                    return false;
                }
            }
            return true;
        }
        return true; // correlations keep everything in samples and associations
    }

    // Writes one row for each metadata entry. A sample without a dictionary has nothing to write
    // and succeeds.
    [[nodiscard]] bool _insertMetadata(const QSSample& sample, int64_t dataID, BSErrorRef* error)
    {
        const auto* dictionary = sample.metadata().dictionaryPointer();
        if (!dictionary) {
            return true;
        }
        for (const auto& [key, value] : *dictionary) {
            // Keys are stored as numbers, and 0 stands for a failed lookup.
            const int64_t keyID = _backend._metadataKeyID(_connection, key, error);
            if (keyID == 0) {
                return false;
            }
            // Each kind of value binds only some of the seven parameters. Without clearing, a date
            // that follows a string would be stored with that string still in the fourth.
            _metadata->clearBindings();
            _metadata->bindInt64(1, dataID);
            _metadata->bindInt64(2, keyID);
            if (value.isString()) {
                _metadata->bindInt64(3, JMMetadataValueTypeString);
                _metadata->bindText(4, value.requireString());
            } else if (value.isDate()) {
                _metadata->bindInt64(3, JMMetadataValueTypeDate);
                _metadata->bindDouble(6, value.requireDate().timeIntervalSinceReferenceDate());
            } else {
                // A bool counts as a number, so true is stored as 1.0 in the numeric column, while
                // the JSON beside it still tells it from a real 1. Values that are neither, such
                // as arrays, have only the JSON.
                const bool number = value.isNumber() || value.isBool();
                _metadata->bindInt64(3, number ? JMMetadataValueTypeNumber : JMMetadataValueTypeOther);
                if (number) {
                    _metadata->bindDouble(5, value.isBool() ? (value.boolValue() ? 1.0 : 0.0) : value.doubleValue());
                }
                // The exact kind (bool, integer, double, array, ...) survives as typed JSON.
                auto json = value.toJSON(BSJSONTypedValues, error);
                if (!json) {
                    return false;
                }
                _metadata->bindBlob(
                    7, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(json->data()), json->size()));
            }
            if (!_metadata->execute(error)) {
                return false;
            }
        }
        return true;
    }

    QSStoreBackend& _backend;
    JMDatabaseConnection& _connection;
    // Taken once, so that all objects of a save have the same creation date.
    double _now = BSDate::now().timeIntervalSinceReferenceDate();
    std::shared_ptr<JMStatement> _object, _sample, _category, _association, _metadata, _existing, _removeTombstone;
    QSMultiRowInsert _objectRows, _sampleRows, _quantityRows;
    // _pendingObjects gathers new samples; _flushingObjects holds the batch being written. Between
    // flushes the second one is empty.
    std::vector<PendingObject> _pendingObjects, _flushingObjects;
    std::vector<PendingQuantitySample> _pendingSamples;
    // The IDs of correlation members by UUID. Other objects of the save are not kept here, and a
    // repeat of one of those is found by its row in the database.
    std::unordered_map<BSUUID, int64_t> _done;
    std::unordered_map<int64_t, double> _longestByType;
    int64_t _lastLongestType = 0;
    // Points into _longestByType at the entry of _lastLongestType, which spares a lookup while the
    // type stays the same. Removing entries from that map would leave it dangling.
    double* _lastLongest = nullptr;
    QSSampleSummaryWriter _summaries;
};

} // namespace

// Every object is checked before the first row is written, so bad input is refused without
// touching the database. The first error found is the one returned.
BSErrorRef QSValidateObjectsForSaving(const std::vector<QSObjectRef>& objects)
{
    if (objects.empty()) {
        return QSInvalid("there is nothing to save");
    }
    for (const auto& object : objects) {
        // The null test must come first, as typeid throws when it is given a dereferenced null
        // pointer. A null object then ends as a null sample and is refused below.
        const bool quantity = object && typeid(*object) == typeid(QSQuantitySample);
        const auto* sample
            = quantity ? static_cast<const QSSample*>(object.get()) : dynamic_cast<const QSSample*>(object.get());
        if (!sample) {
            return QSInvalid("only samples can be saved");
        }
        if (auto error = QSValidateSample(*sample, false)) {
            return error;
        }
    }
    return nullptr;
}

// The IDs come back in the order of the objects, and an object that is already stored or given
// twice yields the ID of the stored one: if A is new and becomes row 5, saving A, A returns 5, 5.
// On failure there is no list, though some rows may have been written.
std::optional<std::vector<int64_t>> QSInsertObjects(QSStoreBackend& backend, JMDatabaseConnection& connection,
    const std::vector<QSObjectRef>& objects, const QSSource& source, BSErrorRef* error)
{
    // 0 is the mark of a failed lookup, not a usable source ID.
    const int64_t sourceID = backend._sourceIDForWriting(connection, source, error);
    if (sourceID == 0) {
        return std::nullopt;
    }
    QSInserter inserter(backend, connection);
    if (!inserter.prepare(error)) {
        return std::nullopt;
    }
    // Sized up front: waiting rows hold pointers to their slots.
    std::vector<int64_t> ids(objects.size(), 0);
    for (size_t i = 0; i < objects.size(); ++i) {
        if (!inserter.insertTopLevel(static_cast<const QSSample&>(*objects[i]), sourceID, &ids[i], error)) {
            return std::nullopt;
        }
    }
    // The flush has to come first: rows still waiting add their durations and quantities only when
    // they are written, and the two calls after it store what was gathered by then.
    return inserter.flush(error) && inserter.recordDurationBounds(error) && inserter.writeSummaries(error)
        ? std::optional(std::move(ids))
        : std::nullopt;
}

int64_t QSDataIDForUUID(JMDatabaseConnection& connection, const BSUUID& uuid, BSErrorRef* error)
{
    // Type 0 is what QSDeleteDataIDs gives a tombstone, so a deleted object counts as not found
    // although its UUID is still in the table.
    auto statement = connection.prepare("SELECT data_id FROM objects WHERE uuid = ? AND type != 0;", error);
    if (!statement) {
        return 0;
    }
    statement->bindBlob(1, QSUUIDBytes(uuid));
    // Not found is 0 with no error; a failing read sets *error.
    return statement->step(error) ? statement->columnInt64(0) : 0;
}

// Links already stored are passed over, so calling this again with the same children does no harm.
// An empty list succeeds without writing a row.
bool QSAssociate(
    JMDatabaseConnection& connection, int64_t parentID, const std::vector<int64_t>& childIDs, BSErrorRef* error)
{
    auto statement
        = connection.prepare("INSERT OR IGNORE INTO associations (parent_id, child_id) VALUES (?, ?);", error);
    if (!statement) {
        return false;
    }
    for (int64_t child : childIDs) {
        statement->bindInt64(1, parentID);
        statement->bindInt64(2, child);
        if (!statement->execute(error)) {
            return false;
        }
    }
    return true;
}

std::optional<std::vector<int64_t>> QSDataIDsMatching(JMDatabaseConnection& connection, const QSSampleTypeRef& type,
    const QSPredicateRef& predicate, const std::optional<std::string>& bundleIdentifier, BSErrorRef* error)
{
    const QSSQLFragment fragment = QSCompilePredicate(predicate, type);
    // The parentheses hold the predicate together: without them a fragment such as a OR b would be
    // read as (type AND a) OR b and match samples of other types.
    std::string sql
        = "SELECT s.data_id FROM samples s JOIN objects o ON o.data_id = s.data_id WHERE s.data_type = ? AND ("
        + fragment.sql + ")";
    // Several sources may share a bundle identifier, hence IN with a subquery instead of a single
    // source ID.
    if (bundleIdentifier) {
        sql += " AND o.source_id IN (SELECT ROWID FROM unprotected.sources WHERE bundle_id = ?)";
    }
    auto statement = connection.prepare(sql + " ORDER BY s.data_id;", error);
    if (!statement) {
        return std::nullopt;
    }
    statement->bindInt64(1, type->code());
    // Parameter 1 is the type, and those of the predicate follow from 2. With three of them they
    // take 2 to 4, and the bundle identifier, which stands last in the SQL text, gets 5.
    const int next = QSBindSQL(*statement, fragment.bindings, 2);
    if (bundleIdentifier) {
        statement->bindText(next, *bundleIdentifier);
    }
    return statement->collectInt64Column(0, error);
}

// Replaces each object by a tombstone that keeps its UUID, source and sample type, and returns how
// many were deleted. IDs that are repeated or no longer stored are passed over and not counted.
// The list is taken by value because children are appended to it.
std::optional<uint64_t> QSDeleteDataIDs(
    JMDatabaseConnection& connection, std::vector<int64_t> dataIDs, uint64_t options, BSErrorRef* error)
{
    if (options & QSDeletionOptionDeleteAssociatedObjects) {
        auto children = connection.prepare("SELECT child_id FROM associations WHERE parent_id = ?;", error);
        if (!children) {
            return std::nullopt;
        }
        // The count is fixed before the list grows, so only direct children are added and not
        // children of children. If 10 has the children 20 and 21, the list 10, 11 becomes 10, 11,
        // 20, 21. The loop goes by index because appending may move the vector's memory.
        const size_t parents = dataIDs.size();
        for (size_t i = 0; i < parents; ++i) {
            children->bindInt64(1, dataIDs[i]);
            auto childIDs = children->collectInt64Column(0, error);
            if (!childIDs) {
                return std::nullopt;
            }
            dataIDs.insert(dataIDs.end(), childIDs->begin(), childIDs->end());
        }
    }
    // The join finds only objects with a samples row. A tombstone made below has none, so deleting
    // an ID a second time does nothing.
    auto read = connection.prepare("SELECT o.uuid, o.source_id, s.data_type, s.start_date, s.quantity FROM objects o "
                                   "JOIN samples s ON s.data_id = o.data_id"
                                   " WHERE o.data_id = ?;",
        error);
    auto remove = connection.prepare("DELETE FROM objects WHERE data_id = ?;", error);
    auto tombstone
        = connection.prepare("INSERT INTO objects (uuid, type, source_id, creation_date) VALUES (?, 0, ?, ?);", error);
    auto tombstoneType = connection.prepare("INSERT INTO tombstones (data_id, data_type) VALUES (?, ?);", error);
    if (!read || !remove || !tombstone || !tombstoneType) {
        return std::nullopt;
    }
    const double now = BSDate::now().timeIntervalSinceReferenceDate();
    std::unordered_set<int64_t> seen;
    // A set, so that many samples deleted from the same stretch of time lead to a single rebuild
    // of its bucket.
    std::set<std::tuple<int64_t, int64_t, int64_t>> summaryBuckets; // (type, span, bucket) of deleted quantities
    uint64_t count = 0;
    for (int64_t dataID : dataIDs) {
        // An ID can come up twice when two parents share a child, or when a child was also given
        // directly.
        if (!seen.insert(dataID).second) {
            continue;
        }
        read->bindInt64(1, dataID);
        // A local error is needed to tell a failing read from a missing row even when the caller
        // passed no place for errors.
        BSErrorRef stepError;
        if (!read->step(&stepError)) {
            if (stepError) {
                if (error) {
                    *error = stepError;
                }
                return std::nullopt;
            }
            continue; // already gone
        }
        // All columns are read before the reset below, after which the row is no longer available.
        const auto uuid = read->columnBlob(0);
        const bool hasSource = !read->columnIsNull(1);
        const int64_t sourceID = read->columnInt64(1);
        const int64_t dataType = read->columnInt64(2);
        // Only quantity samples fill this column, and only they are summarised. Each has one
        // bucket in every span, chosen by its start date.
        if (!read->columnIsNull(4)) {
            for (const int64_t span : QSSummarySpans) {
                summaryBuckets.emplace(dataType, span, QSSummaryBucketOfTime(read->columnDouble(3), span));
            }
        }
        read->reset();
        // The old row goes before the tombstone is inserted, because both carry the same UUID and
        // a UUID can be in the table only once.
        remove->bindInt64(1, dataID);
        if (!remove->execute(error)) {
            return std::nullopt;
        }
        tombstone->bindBlob(1, uuid);
        if (hasSource) {
            tombstone->bindInt64(2, sourceID);
        } else {
            tombstone->bindNull(2);
        }
        tombstone->bindDouble(3, now);
        if (!tombstone->execute(error)) {
            return std::nullopt;
        }
        // This is the ID of the tombstone's own row, read before the next insert changes it. The
        // sample type is kept here since the objects row has no place for it.
        tombstoneType->bindInt64(1, connection.lastInsertRowID());
        tombstoneType->bindInt64(2, dataType);
        if (!tombstoneType->execute(error)) {
            return std::nullopt;
        }
        ++count;
    }
    // Runs after the last deletion, so that the buckets are worked out from the samples that
    // remain.
    if (!QSRebuildSampleSummaries(connection, summaryBuckets, error)) {
        return std::nullopt;
    }
    return count;
}
