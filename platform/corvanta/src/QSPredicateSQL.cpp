/*
 * Translates a predicate tree into an SQL condition and the values for its placeholders.
 * QSCompilePredicate starts an empty fragment and QSCompile walks the tree, appending text and
 * bindings side by side. The ? marks are matched by position, so a binding must be appended in the
 * same order as its mark. The enclosing query has to define the aliases the text uses: s for the
 * sample columns and o for the object columns. QSBindSQL then binds the collected list to a
 * statement, starting at an index the caller picks.
 */
#include "QSPredicateSQL.h"

#include "JMHealthSchema.h"
#include "JMStatement.h"
#include "QSUUIDSupport.h"

namespace {

// Passed unchanged through the recursion. A null sampleType drops the extra start-date bound and
// makes quantity predicates match nothing, since there is no canonical unit to convert to.
struct QSCompileContext {
    QSSampleTypeRef sampleType;
    bool startDateIndexBounds;
};

void QSCompile(const QSPredicate& predicate, const QSCompileContext& context, QSSQLFragment& out);

std::vector<uint8_t> QSUUIDBlob(const BSUUID& uuid)
{
    const auto bytes = QSUUIDBytes(uuid);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The empty text stands in for a list without children: 1 for and, 0 for or, the same results as
// in memory. The parentheses keep a nested or from being split by a surrounding and.
void QSCompileList(const QSPredicate& predicate, const QSCompileContext& context, const char* separator,
    const char* empty, QSSQLFragment& out)
{
    if (predicate.subpredicates().empty()) {
        out.sql += empty;
        return;
    }
    out.sql += "(";
    for (size_t i = 0; i < predicate.subpredicates().size(); ++i) {
        if (i) {
            out.sql += separator;
        }
        QSCompile(*predicate.subpredicates()[i], context, out);
    }
    out.sql += ")";
}

void QSCompileDateRange(const QSPredicate& predicate, const QSCompileContext& context, QSSQLFragment& out)
{
    const bool strictStart = predicate.options() & QSQueryOptionStrictStartDate;
    const bool strictEnd = predicate.options() & QSQueryOptionStrictEndDate;
    // Starting with 1 lets every later clause begin with AND; a range open on both sides becomes
    // (1).
    out.sql += "(1";
    if (predicate.startDate()) {
        const double start = predicate.startDate()->timeIntervalSinceReferenceDate();
        // With both strict flags the start test alone is used, as in evaluateWithObject. Either
        // way there is one placeholder and one binding.
        if (strictStart || strictEnd) {
            out.sql += strictStart ? " AND s.start_date >= ?" : " AND s.end_date > ?";
            out.bindings.emplace_back(start);
        } else {
            // Overlaps [start, end): ends after the start, or is an instant at or after it. A
            // sample ending exactly at the start lies wholly before the range.
            out.sql += " AND (s.end_date > ? OR s.start_date >= ?)";
            out.bindings.emplace_back(start);
            out.bindings.emplace_back(start);
        }
        // Example: with a range start of 1000 and a longest duration of 300, only samples starting
        // at 700 or later are considered. The recorded maximum must never be lower than a real
        // sample's duration, or matching samples would be lost. A strict start needs no such bound
        // because its own test is already tighter.
        if (!strictStart && context.sampleType && context.startDateIndexBounds) {
            // Redundant, but it bounds the start-date index range: no sample of the type is
            // longer than its recorded longest one.
            out.sql += " AND s.start_date >= ? - ifnull((SELECT max_duration FROM sample_duration_bounds WHERE "
                       "data_type = ?), 0)";
            // The range start comes before the type code because its placeholder precedes the one
            // in the subquery.
            out.bindings.emplace_back(predicate.startDate()->timeIntervalSinceReferenceDate());
            out.bindings.emplace_back(context.sampleType->code());
        }
    }
    if (predicate.endDate()) {
        out.sql += strictEnd ? " AND s.end_date <= ?" : " AND s.start_date < ?";
        out.bindings.emplace_back(predicate.endDate()->timeIntervalSinceReferenceDate());
    }
    out.sql += ")";
}

// Looks for a metadata row of the object with the given key. A missing key gives false for every
// operator, not-equal included, as it does in memory.
void QSCompileMetadata(const QSPredicate& predicate, QSSQLFragment& out)
{
    out.sql += "EXISTS (SELECT 1 FROM metadata_values mv JOIN metadata_keys mk ON mk.ROWID = mv.key_id"
               " WHERE mv.object_id = o.data_id AND mk.key = ?";
    out.bindings.emplace_back(predicate.key());
    if (predicate.kind() == QSPredicate::KindMetadataCompare) {
        const BSValue& value = predicate.value();
        const char* op = QSPredicateOperatorSQL(predicate.operatorType());
        // Testing value_type along with the column keeps values of one type from matching a
        // predicate of another.
        if (value.isString()) {
            out.sql += " AND mv.value_type = " + std::to_string(JMMetadataValueTypeString) + " AND mv.string_value "
                + op + " ?";
            out.bindings.emplace_back(value.requireString());
        } else if (value.isDate()) {
            out.sql += " AND mv.value_type = " + std::to_string(JMMetadataValueTypeDate) + " AND mv.date_value " + op
                + " ?";
            out.bindings.emplace_back(value.requireDate().timeIntervalSinceReferenceDate());
        } else {
            // Booleans are compared as the numbers 1 and 0, in line with QSCompareValues.
            const double number = value.isBool() ? (value.boolValue() ? 1.0 : 0.0) : value.doubleValue();
            out.sql += " AND mv.value_type = " + std::to_string(JMMetadataValueTypeNumber) + " AND mv.numerical_value "
                + op + " ?";
            out.bindings.emplace_back(number);
        }
    }
    out.sql += ")";
}

void QSCompile(const QSPredicate& predicate, const QSCompileContext& context, QSSQLFragment& out)
{
    switch (predicate.kind()) {
    case QSPredicate::KindTrue: out.sql += "1"; return;
    case QSPredicate::KindAnd: QSCompileList(predicate, context, " AND ", "1", out); return;
    case QSPredicate::KindOr: QSCompileList(predicate, context, " OR ", "0", out); return;
    case QSPredicate::KindNot:
        out.sql += "NOT (";
        QSCompile(*predicate.subpredicates().front(), context, out);
        out.sql += ")";
        return;
    case QSPredicate::KindDateRange: QSCompileDateRange(predicate, context, out); return;
    case QSPredicate::KindUUIDs: {
        // An empty set matches nothing, so the constant is written instead of an IN with an empty
        // list.
        if (predicate.uuids().empty()) {
            out.sql += "0";
            return;
        }
        out.sql += "o.uuid IN (";
        for (size_t i = 0; i < predicate.uuids().size(); ++i) {
            out.sql += i ? ", ?" : "?";
            out.bindings.emplace_back(QSUUIDBlob(predicate.uuids()[i]));
        }
        out.sql += ")";
        return;
    }
    case QSPredicate::KindSources: {
        if (predicate.strings().empty()) {
            out.sql += "0";
            return;
        }
        // Sources are given by bundle identifier but objects hold a source row ID, so the subquery
        // maps one to the other and several source rows may share an identifier.
        out.sql += "o.source_id IN (SELECT ROWID FROM unprotected.sources WHERE bundle_id IN (";
        for (size_t i = 0; i < predicate.strings().size(); ++i) {
            out.sql += i ? ", ?" : "?";
            out.bindings.emplace_back(predicate.strings()[i]);
        }
        out.sql += "))";
        return;
    }
    // The object is the child and the workout the parent in the association, so the UUID is tested
    // on the joined parent row.
    case QSPredicate::KindWorkout:
        out.sql += "EXISTS (SELECT 1 FROM associations a JOIN objects p ON p.data_id = a.parent_id"
                   " WHERE a.child_id = o.data_id AND p.uuid = ?)";
        out.bindings.emplace_back(QSUUIDBlob(predicate.uuids().front()));
        return;
    case QSPredicate::KindCategoryValue:
        out.sql += std::string("EXISTS (SELECT 1 FROM category_samples cv WHERE cv.data_id = s.data_id AND cv.value ")
            + QSPredicateOperatorSQL(predicate.operatorType()) + " ?)";
        out.bindings.emplace_back(predicate.value().int64Value());
        return;
    case QSPredicate::KindQuantity: {
        // Stored values are canonical: convert the bound once instead of every row.
        auto quantityType = std::dynamic_pointer_cast<const QSQuantityType>(context.sampleType);
        // An incompatible unit yields the constant 0, not an exception, and a surrounding not
        // turns that into a match, as in memory.
        if (!quantityType || !quantityType->isCompatibleWithUnit(predicate.quantity()->unit())) {
            out.sql += "0";
            return;
        }
        out.sql
            += std::string("EXISTS (SELECT 1 FROM quantity_samples qv WHERE qv.data_id = s.data_id AND qv.quantity ")
            + QSPredicateOperatorSQL(predicate.operatorType()) + " ?)";
        out.bindings.emplace_back(predicate.quantity()->doubleValueForUnit(quantityType->canonicalUnit()));
        return;
    }
    case QSPredicate::KindMetadataExists:
    case QSPredicate::KindMetadataCompare: QSCompileMetadata(predicate, out); return;
    case QSPredicate::KindKeyPathCompare: {
        const std::string& key = predicate.key();
        // The final branch takes whatever is not a date key as the data ID, which holds because
        // predicateWithKeyPath admits no other key.
        const char* column = key == QSPredicateKeyPathStartDate ? "s.start_date"
            : key == QSPredicateKeyPathEndDate                  ? "s.end_date"
            : key == QSPredicateKeyPathCreationDate             ? "o.creation_date"
                                                                : "o.data_id";
        out.sql += std::string(column) + " " + QSPredicateOperatorSQL(predicate.operatorType()) + " ?";
        if (key == QSPredicateKeyPathDataID) {
            out.bindings.emplace_back(predicate.value().int64Value());
        } else {
            out.bindings.emplace_back(predicate.value().requireDate().timeIntervalSinceReferenceDate());
        }
        return;
    }
    }
    out.sql += "0";
}

} // namespace

// A null predicate means no restriction and compiles to 1 with no bindings.
QSSQLFragment QSCompilePredicate(
    const QSPredicateRef& predicate, const QSSampleTypeRef& sampleType, bool startDateIndexBounds)
{
    QSSQLFragment fragment;
    if (!predicate) {
        fragment.sql = "1";
        return fragment;
    }
    QSCompile(*predicate, QSCompileContext{sampleType, startDateIndexBounds}, fragment);
    return fragment;
}

// Returns the index after the last one bound, so further parameters can follow: two bindings from
// index 3 use 3 and 4, and 5 is returned.
int QSBindSQL(JMStatement& statement, const std::vector<QSSQLBinding>& bindings, int firstIndex)
{
    int index = firstIndex;
    for (const auto& binding : bindings) {
        std::visit(
            [&](const auto& value) {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, std::nullptr_t>) {
                    statement.bindNull(index);
                } else if constexpr (std::is_same_v<T, int64_t>) {
                    statement.bindInt64(index, value);
                } else if constexpr (std::is_same_v<T, double>) {
                    statement.bindDouble(index, value);
                } else if constexpr (std::is_same_v<T, std::string>) {
                    statement.bindText(index, value);
                } else {
                    // Takes whatever the earlier branches leave, here the blob bytes; a new type
                    // in the binding variant needs its own branch above.
                    statement.bindBlob(index, value);
                }
            },
            binding);
        ++index;
    }
    return index;
}
