#include "QSSampleSummaries.h"

#include "JMDatabaseConnection.h"
#include "JMStatement.h"

#include <algorithm>
#include <cmath>

int64_t QSSummaryBucketOfTime(double time, int64_t span)
{
    auto bucket = static_cast<int64_t>(std::floor(time / static_cast<double>(span)));
    // The division may round across a bucket's edge; the products are exact.
    if (QSSummaryBucketStart(bucket, span) > time) {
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
        if (!_last[level] || !(key == _lastKeys[level])) {
            // References into an unordered_map stay valid while it grows.
            _last[level] = &_buckets[key];
            _lastKeys[level] = key;
        }
        Value& value = *_last[level];
        value.minimum = value.count == 0 ? quantity : std::min(value.minimum, quantity);
        value.maximum = value.count == 0 ? quantity : std::max(value.maximum, quantity);
        value.sum += quantity;
        value.count += 1;
    }
}

bool QSSampleSummaryWriter::write(JMDatabaseConnection& connection, BSErrorRef* error)
{
    if (_buckets.empty()) {
        return true;
    }
    auto upsert = connection.cachedStatement(
        "INSERT INTO sample_summaries (data_type, span, bucket, source_id, count, sum, minimum, maximum) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"
        " ON CONFLICT (data_type, span, bucket, source_id) DO UPDATE SET count = count + excluded.count, sum = sum + excluded.sum,"
        " minimum = min(minimum, excluded.minimum), maximum = max(maximum, excluded.maximum);",
        error);
    if (!upsert) {
        return false;
    }
    for (const auto& [key, value] : _buckets) {
        upsert->bindInt64(1, key.dataType);
        upsert->bindInt64(2, key.span);
        upsert->bindInt64(3, key.bucket);
        upsert->bindInt64(4, key.sourceID);
        upsert->bindInt64(5, value.count);
        upsert->bindDouble(6, value.sum);
        upsert->bindDouble(7, value.minimum);
        upsert->bindDouble(8, value.maximum);
        if (!upsert->execute(error)) {
            return false;
        }
    }
    _buckets.clear();
    _last = {};
    return true;
}

bool QSRebuildSampleSummaries(JMDatabaseConnection& connection, const std::set<std::tuple<int64_t, int64_t, int64_t>>& buckets,
    BSErrorRef* error)
{
    if (buckets.empty()) {
        return true;
    }
    auto clear = connection.cachedStatement("DELETE FROM sample_summaries WHERE data_type = ? AND span = ? AND bucket = ?;", error);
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
        fill->bindDouble(4, QSSummaryBucketStart(bucket, span));
        fill->bindDouble(5, QSSummaryBucketStart(bucket + 1, span));
        if (!fill->execute(error)) {
            return false;
        }
    }
    return true;
}
