#pragma once

#include "QSObjectType.h"
#include "QSPredicate.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

class JMStatement;

// A parameter of compiled SQL.
using QSSQLBinding = std::variant<std::nullptr_t, int64_t, double, std::string, std::vector<uint8_t>>;

// A piece of a WHERE clause and its parameters, in order.
struct QSSQLFragment {
    std::string sql;
    std::vector<QSSQLBinding> bindings;
};

// Compiles a predicate against the aliases `o` (objects) and `s` (samples) of the protected
// database, with the unprotected one attached. `sampleType` converts quantity comparisons to
// the stored (canonical) unit. A null predicate is "1". Values are always parameters, never
// SQL text. A date range that matches samples starting before it also bounds their start by
// the type's longest sample, so the start-date index closes the range; a statement that bounds
// the start date itself passes `startDateIndexBounds` false (there the term is only one more
// test per row: it never excludes a match).
[[nodiscard]] QSSQLFragment QSCompilePredicate(
    const QSPredicateRef& predicate, const QSSampleTypeRef& sampleType, bool startDateIndexBounds = true);

// Binds `bindings` to `statement` starting at parameter `firstIndex`; returns the next index.
int QSBindSQL(JMStatement& statement, const std::vector<QSSQLBinding>& bindings, int firstIndex = 1);
