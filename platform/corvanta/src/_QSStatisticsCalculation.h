#pragma once

#include "BSDate.h"
#include "BSError.h"
#include "QSObjectType.h"
#include "QSPredicate.h"
#include "QSStatistics.h"

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

class JMDatabaseConnection;

// The statistics engine shared by the statistics queries: one streaming pass over the matching
// samples in start-date order, never the whole set in memory. Discrete types are gathered inside
// SQLite by an aggregate function (see QSRegisterStatisticsFunctions); cumulative ones, which
// need the sources' ranks and the overlaps, by a sweep over the rows that another aggregate
// function feeds inside the statement.
//
// Cumulative sums: a sample counts evenly over its duration, so a sample that spans several
// intervals counts in each in proportion to its overlap. Where samples of different sources
// overlap, each instant counts once: only the samples of the highest-ranked source covering
// that instant contribute (see QSSourceRanks). Samples of one source are all summed. A sample
// without duration counts whole at its start, unless a sample of a higher-ranked source covers
// that instant: then it was counted by that source already.
//
// Discrete average, minimum and maximum: each sample counts in the interval holding its start
// (a sample that starts before the first interval but reaches into it counts in the first).

// An error when the options do not fit the type's aggregation style, or are empty.
[[nodiscard]] BSErrorRef QSValidateStatisticsOptions(const QSQuantityTypeRef& type, uint64_t options);

// Source ranks of a type, 0 the highest: the type's source order first (by position), then the
// device's own sources, then every other source by the order in which it was first stored.
[[nodiscard]] std::optional<std::unordered_map<int64_t, int64_t>> QSSourceRanks(
    JMDatabaseConnection& connection, int64_t typeCode, BSErrorRef* error);

// The earliest start and latest end of the matching samples; nullopt with no error when none match.
struct QSSampleExtent {
    BSDate startDate;
    BSDate endDate;
};
[[nodiscard]] std::optional<QSSampleExtent> QSExtentOfSamples(JMDatabaseConnection& connection,
    const QSQuantityTypeRef& type, const QSPredicateRef& predicate, BSErrorRef* error);

// Registers the engine's SQL functions on a connection; QSComputeStatistics needs them. Once per
// connection, before its first statistics (registering again would recompile its statements).
[[nodiscard]] BSErrorRef QSRegisterStatisticsFunctions(JMDatabaseConnection& connection);

// Statistics of the intervals [boundaries[i], boundaries[i+1]) (boundaries ascending, at least
// two). Returns one value per interval; an interval without samples has none of its quantities.
[[nodiscard]] std::optional<std::vector<QSStatistics>> QSComputeStatistics(JMDatabaseConnection& connection,
    const QSQuantityTypeRef& type, const QSPredicateRef& predicate, uint64_t options,
    const std::vector<BSDate>& boundaries, BSErrorRef* error);

// The date bounds a predicate sets on every sample it matches (from its date-range parts at
// the top level or under AND); open ends stay absent.
struct QSPredicateDateBounds {
    std::optional<BSDate> startDate;
    std::optional<BSDate> endDate;
};
[[nodiscard]] QSPredicateDateBounds QSDateBoundsOfPredicate(const QSPredicateRef& predicate);
