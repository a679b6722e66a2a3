#pragma once

#include "BSError.h"

#include <cstdint>
#include <string>

// Test hook of the platform: the next `count` queries of a kind ("QSAnchoredObjectQuery",
// "QSSampleQuery", "_QSDateRangeQuery", ..., or "*" for any kind) fail with `error` instead of
// reading the store, so that retry rules can be tested. The characteristic writers are kinds
// of their own, named after the setter ("_setBiologicalSex", "_setBloodType",
// "_setDateOfBirthComponents", "_setFitzpatrickSkinType", "_setWheelchairUse"): the next
// writes fail with the error and change nothing. Process-wide; every store honours it.
enum QSQueryFailurePhase : int64_t {
    // The query's first results (what executeQuery would deliver).
    QSQueryFailurePhaseResults = 0,
    // A later update of a running query (its update handler gets the error; the query ends).
    QSQueryFailurePhaseUpdates = 1,
};

void _QSTestingFailNextQueries(
    const std::string& kind, int64_t count, BSErrorRef error, QSQueryFailurePhase phase = QSQueryFailurePhaseResults);
// Drops every pending failure.
void _QSTestingResetQueryFailures();
// For the store: the error to deliver instead of running, consuming one pending failure.
[[nodiscard]] BSErrorRef _QSTestingConsumeQueryFailure(const std::string& kind, QSQueryFailurePhase phase);
