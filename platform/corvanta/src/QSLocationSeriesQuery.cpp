/*
 * Reads the locations of a saved route in time order and hands them to a handler batch by batch.
 * _executeWithBackend finds the route's row, then repeats a short read and a delivery until a
 * batch comes up short, an error occurs or the query is stopped. The place reached is carried from
 * one read to the next in local variables. _deliverError reports through the same handler, with no
 * locations and the done flag set.
 */
#include "QSLocationSeriesQuery.h"

#include "JMDatabaseConnection.h"
#include "JMStatement.h"
#include "QSError.h"
#include "QSStoreBackend.h"
#include "QSStoreWriting.h"

#include <stdexcept>

// The base is initialised before the body can reject a null route, hence the test in its argument.
// It also reads series before the next initialiser moves it away.
QSLocationSeriesQuery::QSLocationSeriesQuery(
    std::shared_ptr<const QSLocationSeriesSample> series, DataHandler dataHandler)
    : QSQuery(series ? series->sampleType() : nullptr, nullptr)
    , _series(std::move(series))
    , _dataHandler(std::move(dataHandler))
{
    if (!_series) {
        throw std::invalid_argument("QSLocationSeriesQuery needs a route");
    }
}

void QSLocationSeriesQuery::_executeWithBackend(const std::shared_ptr<QSStoreBackend>& backend)
{
    // Needs the query to be owned by a shared_ptr; self keeps it alive during the loop and is what
    // the handler receives.
    auto self = std::static_pointer_cast<QSLocationSeriesQuery>(shared_from_this());
    int64_t seriesID = _series->dataID();
    // Keyset paging on (time stamp, row): each batch is one short read, and equal time stamps
    // keep the order they were saved in.
    double lastTimestamp = 0;
    int64_t lastRow = 0;
    // Lets the first page through whatever its time stamps are, so the 0 in lastTimestamp is no
    // lower bound.
    bool first = true;
    for (;;) {
        std::vector<QSLocation> batch;
        BSErrorRef error;
        (void)backend->read(
            [&](JMDatabaseConnection& connection, BSErrorRef* readError) {
                // A sample without a row id is looked up by UUID. The id found is kept outside the
                // read, so later pages skip this step.
                if (seriesID == 0) {
                    seriesID = QSDataIDForUUID(connection, _series->UUID(), readError);
                    if (seriesID == 0) {
                        if (!*readError) {
                            *readError = qs_error(QSErrorCodeInvalidArgument,
                                "QSLocationSeriesQuery: the route is not saved in the health store");
                        }
                        return false;
                    }
                }
                // After a page ending at time 10, row 7, the next one starts with row 8 of time 10
                // or, failing that, a later time.
                auto statement = connection.cachedStatement("SELECT ROWID, timestamp, latitude, longitude, altitude, "
                                                            "speed, course, horizontal_accuracy, vertical_accuracy"
                                                            " FROM location_series_data WHERE series_id = ?1 AND (?2 "
                                                            "OR timestamp > ?3 OR (timestamp = ?3 AND ROWID > ?4))"
                                                            " ORDER BY timestamp, ROWID LIMIT ?5;",
                    readError);
                if (!statement) {
                    return false;
                }
                statement->bindInt64(1, seriesID);
                statement->bindInt64(2, first ? 1 : 0);
                statement->bindDouble(3, lastTimestamp);
                statement->bindInt64(4, lastRow);
                statement->bindInt64(5, static_cast<int64_t>(batchSize));
                while (statement->step(readError)) {
                    lastRow = statement->columnInt64(0);
                    lastTimestamp = statement->columnDouble(1);
                    // QSLocation takes both accuracies before course and speed, so the columns are
                    // read as 7, 8, 6, 5.
                    batch.push_back({BSDate(lastTimestamp), statement->columnDouble(2), statement->columnDouble(3),
                        statement->columnDouble(4), statement->columnDouble(7), statement->columnDouble(8),
                        statement->columnDouble(6), statement->columnDouble(5)});
                }
                return !*readError;
            },
            &error);
        first = false;
        // A route that fills its last page exactly gets one more, empty batch, which carries the
        // done flag.
        const bool done = error || batch.size() < batchSize || _isStopped();
        _deliver([&] {
            if (_dataHandler) {
                _dataHandler(self, error ? std::vector<QSLocation>{} : batch, done, error);
            }
        });
        if (done) {
            return;
        }
    }
}

void QSLocationSeriesQuery::_deliverError(const BSErrorRef& error)
{
    auto self = std::static_pointer_cast<QSLocationSeriesQuery>(shared_from_this());
    _deliver([&] {
        if (_dataHandler) {
            _dataHandler(self, {}, true, error);
        }
    });
}
