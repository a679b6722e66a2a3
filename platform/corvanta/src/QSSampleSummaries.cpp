/*
 * Maintains and reads the table sample_summaries. The writer gathers samples through add() and
 * folds them into the stored rows in write(), while QSRebuildSampleSummaries computes chosen
 * buckets again from the samples, since a minimum or maximum cannot be corrected by subtracting a
 * deleted value. Both rest on the same half-open buckets, so a sample on an edge belongs to the
 * later one. Rebuilt rows use source 0 for samples without a source, and QSSummarisedSourceIDs
 * leaves that number out.
 */
#include "QSSampleSummaries.h"

#include "BSNoDestructor.h"
#include "JMDatabaseConnection.h"
#include "JMStatement.h"
#include "QSMultiRowInsert.h"

#include <algorithm>
#include <cmath>

int64_t QSSummaryBucketOfTime(double time, int64_t span)
{
    // Floor rather than truncation, so times before zero land properly: with span 900, time -1
    // goes to bucket -1, which covers -900 up to 0, and not to bucket 0.
    auto bucket = static_cast<int64_t>(std::floor(time / static_cast<double>(span)));
    // The division may round across a bucket's edge; the products are exact.
    if (QSSummaryBucketStart(bucket, span) > time) {
        // A quotient rounded up to a whole number would name a bucket that starts after the time,
        // so it goes back by one; the other branch handles rounding down.
        --bucket;
    } else if (QSSummaryBucketStart(bucket + 1, span) <= time) {
        ++bucket;
    }
    return bucket;
}

void QSSampleSummaryWriter::add(int64_t dataType, int64_t sourceID, double start, double quantity)
{
    for (size_t level = 0; level < QSSummarySpans.size(); ++level) {
        const int64_t span = QSSummarySpans[level];
        const Key key{dataType, span, QSSummaryBucketOfTime(start, span), sourceID};
        if (_lastEnd[level] != 0) {
            // Found by index and not by a kept pointer, because push_back may move the entries.
            Entry& entry = _entries[_lastEnd[level] - 1];
            if (entry.key == key) {
                entry.count += 1;
                entry.sum += quantity;
                entry.minimum = std::min(entry.minimum, quantity);
                entry.maximum = std::max(entry.maximum, quantity);
                continue;
            }
        }
        // For one type and source, samples at 100 and 200 share both their entries. One at 1000
        // moves on to quarter-hour bucket 1 but stays in hour bucket 0, so it opens one new entry
        // only.
        _entries.push_back({key, 1, quantity, quantity, quantity});
        _lastEnd[level] = _entries.size();
    }
}

bool QSSampleSummaryWriter::write(JMDatabaseConnection& connection, BSErrorRef* error)
{
    // The merging below reads the first entry and keeps at least one, so it needs a list that is
    // not empty.
    if (_entries.empty()) {
        return true;
    }
    // In key order the upserts walk the table's primary key from one end to the other; entries
    // of one key keep the order of their samples in the sum.
    std::stable_sort(_entries.begin(), _entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    // Index of the last distinct entry. It stays behind i, so nothing is overwritten before it is
    // read: keys A, A, B fold the second A into slot 0, copy B to slot 1 and leave two entries.
    size_t merged = 0;
    for (size_t i = 1; i < _entries.size(); ++i) {
        Entry& last = _entries[merged];
        const Entry& entry = _entries[i];
        if (entry.key == last.key) {
            last.count += entry.count;
            last.sum += entry.sum;
            last.minimum = std::min(last.minimum, entry.minimum);
            last.maximum = std::max(last.maximum, entry.maximum);
        } else {
            _entries[++merged] = entry;
        }
    }
    _entries.resize(merged + 1);

    static const BSNoDestructor<QSMultiRowInsert::Texts> sql(
        "INSERT INTO sample_summaries (data_type, span, bucket, source_id, count, sum, minimum, maximum) VALUES ",
        "(?,?,?,?,?,?,?,?)",
        " ON CONFLICT (data_type, span, bucket, source_id) DO UPDATE SET count = count + excluded.count,"
        " sum = sum + excluded.sum, minimum = min(minimum, excluded.minimum),"
        " maximum = max(maximum, excluded.maximum)");
    QSMultiRowInsert upserts(connection, *sql);
    for (size_t first = 0; first < _entries.size();) {
        // The size of each statement depends on how many entries are left. It must be at least 1,
        // or the loop would not end.
        const size_t rows = QSMultiRowInsert::rowsOfNextStatement(_entries.size() - first);
        JMStatement* upsert = upserts.statementForRows(rows, error);
        if (!upsert) {
            return false;
        }
        // Runs on across the rows of a statement: eight values a row, so the second row starts at
        // 9.
        int index = 1;
        for (size_t i = first; i < first + rows; ++i) {
            const Entry& entry = _entries[i];
            upsert->bindInt64(index++, entry.key.dataType);
            upsert->bindInt64(index++, entry.key.span);
            upsert->bindInt64(index++, entry.key.bucket);
            upsert->bindInt64(index++, entry.key.sourceID);
            upsert->bindInt64(index++, entry.count);
            upsert->bindDouble(index++, entry.sum);
            upsert->bindDouble(index++, entry.minimum);
            upsert->bindDouble(index++, entry.maximum);
        }
        // A failure here may follow statements that have already added their rows. The entries are
        // kept, so writing again without rolling back would count those rows twice.
        if (!upsert->execute(error)) {
            return false;
        }
        first += rows;
    }
    // The positions in _lastEnd point into _entries, so both are reset together; an old position
    // would make the next add() read past the end.
    _entries.clear();
    _lastEnd = {};
    return true;
}

bool QSRebuildSampleSummaries(
    JMDatabaseConnection& connection, const std::set<std::tuple<int64_t, int64_t, int64_t>>& buckets, BSErrorRef* error)
{
    if (buckets.empty()) {
        return true;
    }
    auto clear = connection.cachedStatement(
        "DELETE FROM sample_summaries WHERE data_type = ? AND span = ? AND bucket = ?;", error);
    auto fill = connection.cachedStatement(
        "INSERT INTO sample_summaries (data_type, span, bucket, source_id, count, sum, minimum, maximum)"
        " SELECT ?1, ?2, ?3, ifnull(o.source_id, 0), count(*), sum(s.quantity), min(s.quantity), max(s.quantity)"
        " FROM samples s JOIN objects o ON o.data_id = s.data_id"
        " WHERE s.data_type = ?1 AND s.start_date >= ?4 AND s.start_date < ?5 AND s.quantity IS NOT NULL"
        " GROUP BY ifnull(o.source_id, 0);",
        error);
    if (!clear || !fill) {
        return false;
    }
    // Each bucket is deleted before it is filled. If no quantity samples remain in it, the grouped
    // SELECT yields no rows and the bucket stays absent.
    for (const auto& [dataType, span, bucket] : buckets) {
        clear->bindInt64(1, dataType);
        clear->bindInt64(2, span);
        clear->bindInt64(3, bucket);
        if (!clear->execute(error)) {
            return false;
        }
        fill->bindInt64(1, dataType);
        fill->bindInt64(2, span);
        fill->bindInt64(3, bucket);
        // The range is half-open, as in QSSummaryBucketOfTime: bucket 2 of span 900 takes start
        // times from 1800 up to but not including 2700.
        fill->bindDouble(4, QSSummaryBucketStart(bucket, span));
        fill->bindDouble(5, QSSummaryBucketStart(bucket + 1, span));
        if (!fill->execute(error)) {
            return false;
        }
    }
    return true;
}

std::optional<std::vector<int64_t>> QSSummarisedSourceIDs(
    JMDatabaseConnection& connection, int64_t dataType, BSErrorRef* error)
{
    // One seek in the index of the hour rows' sources per source, from the one before; 0 (no
    // source) comes first and is passed over.
    auto next = connection.cachedStatement("SELECT source_id FROM sample_summaries WHERE data_type = ? AND span = 3600"
                                           " AND source_id > ? ORDER BY source_id LIMIT 1;",
        error);
    if (!next) {
        return std::nullopt;
    }
    std::vector<int64_t> ids;
    int64_t after = 0;
    // A step returns false both at the end and on failure, and the caller may pass no error
    // pointer, so a local error tells the two apart.
    BSErrorRef stepError;
    while (true) {
        next->bindInt64(1, dataType);
        next->bindInt64(2, after);
        const bool found = next->step(&stepError);
        // The column has to be read before the reset, which readies the statement for the next
        // pair of values.
        const int64_t id = found ? next->columnInt64(0) : 0;
        next->reset();
        if (!found) {
            break;
        }
        ids.push_back(id);
        // Moving the lower limit to the ID just found steps over its other rows: rows of sources
        // 0, 3, 3 and 7 give 3, then 7, then the end.
        after = id;
    }
    if (stepError) {
        if (error) {
            *error = stepError;
        }
        return std::nullopt;
    }
    return ids;
}
