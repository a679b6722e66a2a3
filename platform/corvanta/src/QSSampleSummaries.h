#pragma once

#include "BSError.h"

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

class JMDatabaseConnection;

// The summaries kept beside the quantity samples (table sample_summaries): per type, source and
// bucket of the start date in UTC, the count, sum, minimum and maximum of the quantities, for
// buckets of a quarter hour and of an hour. Every zone's hours and days are made of whole
// quarter hours, so the statistics of whole buckets inside a query's range come from here
// instead of the rows (hours where they fit, quarter hours at the rest). They are written in
// the transaction that saves or deletes the samples.

// The bucket lengths in seconds; the first divides every other.
inline constexpr std::array<int64_t, 2> QSSummarySpans = {900, 3600};

// The bucket of length `span` holding `time`: the b with b * span <= time < (b + 1) * span,
// exactly (the migration's SQL computes the same).
[[nodiscard]] int64_t QSSummaryBucketOfTime(double time, int64_t span);
[[nodiscard]] inline double QSSummaryBucketStart(int64_t bucket, int64_t span)
{
    return static_cast<double>(bucket) * static_cast<double>(span);
}

// Collects the quantity samples of one save and adds them to the stored summaries at the end,
// in key order and many buckets to a statement. Samples mostly come in time order, so each new
// sample usually falls in the buckets of the one before: those are added to in place, and a
// sample elsewhere opens entries of its own, merged with their equals when written.
class QSSampleSummaryWriter final {
public:
    void add(int64_t dataType, int64_t sourceID, double start, double quantity);
    [[nodiscard]] bool write(JMDatabaseConnection& connection, BSErrorRef* error);

private:
    struct Key {
        int64_t dataType;
        int64_t span;
        int64_t bucket;
        int64_t sourceID;
        auto operator<=>(const Key&) const = default;
    };
    struct Entry {
        Key key;
        int64_t count;
        double sum;
        double minimum;
        double maximum;
    };

    std::vector<Entry> _entries;
    // Per span, one past the index of the entry the last sample went to (0: none yet).
    std::array<size_t, QSSummarySpans.size()> _lastEnd{};
};

// Computes the given (type, span, bucket) summaries anew from the rows (after deletions).
[[nodiscard]] bool QSRebuildSampleSummaries(JMDatabaseConnection& connection,
    const std::set<std::tuple<int64_t, int64_t, int64_t>>& buckets, BSErrorRef* error);

// The sources with hourly summaries of a type (so with quantity samples of it), in ID order,
// without those of no source: a few index seeks, however many hours the type holds.
[[nodiscard]] std::optional<std::vector<int64_t>> QSSummarisedSourceIDs(
    JMDatabaseConnection& connection, int64_t dataType, BSErrorRef* error);
