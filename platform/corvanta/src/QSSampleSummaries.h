#pragma once

#include "BSError.h"

#include <cstdint>
#include <set>
#include <unordered_map>
#include <utility>

class JMDatabaseConnection;

// The summaries kept beside the quantity samples (table sample_summaries): per type, source and
// quarter hour of the start date in UTC, the count, sum, minimum and maximum of the quantities.
// Every zone's hours and days are made of whole quarter hours, so the statistics of whole
// buckets inside a query's range come from here instead of the rows. They are written in the
// transaction that saves or deletes the samples.

inline constexpr double QSSummaryBucketSeconds = 900;

// The bucket holding `time`: the b with b * 900 <= time < (b + 1) * 900, exactly (the
// migration's SQL computes the same).
[[nodiscard]] int64_t QSSummaryBucketOfTime(double time);
[[nodiscard]] inline double QSSummaryBucketStart(int64_t bucket)
{
    return static_cast<double>(bucket) * QSSummaryBucketSeconds;
}

// Collects the quantity samples of one save and adds them to the stored summaries at the end.
class QSSampleSummaryWriter final {
public:
    void add(int64_t dataType, int64_t sourceID, double start, double quantity);
    [[nodiscard]] bool write(JMDatabaseConnection& connection, BSErrorRef* error);

private:
    struct Key {
        int64_t dataType;
        int64_t bucket;
        int64_t sourceID;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& key) const
        {
            return std::hash<int64_t>()(key.bucket * 1000003 + key.dataType * 131 + key.sourceID);
        }
    };
    struct Value {
        int64_t count = 0;
        double sum = 0;
        double minimum = 0;
        double maximum = 0;
    };

    std::unordered_map<Key, Value, KeyHash> _buckets;
    // Samples of a save mostly come in time order: the bucket of the last one is at hand.
    Key _lastKey{0, 0, 0};
    Value* _last = nullptr;
};

// Computes the given (type, bucket) summaries anew from the rows (after deletions).
[[nodiscard]] bool QSRebuildSampleSummaries(JMDatabaseConnection& connection, const std::set<std::pair<int64_t, int64_t>>& buckets,
    BSErrorRef* error);
