#pragma once

#include "BSDate.h"
#include "BSUUID.h"
#include "BSValue.h"
#include "QSQuantity.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSObject;

// Comparison operators of predicates.
enum QSPredicateOperatorType : uint64_t {
    QSLessThanPredicateOperatorType = 0,
    QSLessThanOrEqualToPredicateOperatorType = 1,
    QSGreaterThanPredicateOperatorType = 2,
    QSGreaterThanOrEqualToPredicateOperatorType = 3,
    QSEqualToPredicateOperatorType = 4,
    QSNotEqualToPredicateOperatorType = 5,
};

// Options of QSQuery::predicateForSamplesWithStartDate (a bit set).
enum QSQueryOptions : uint64_t {
    QSQueryOptionNone = 0,
    QSQueryOptionStrictStartDate = 1 << 0,
    QSQueryOptionStrictEndDate = 1 << 1,
};

// Key paths of predicates that compare a property with a value ("%K < %@").
inline constexpr char QSPredicateKeyPathStartDate[] = "startDate";
inline constexpr char QSPredicateKeyPathEndDate[] = "endDate";
inline constexpr char QSPredicateKeyPathCreationDate[] = "creationDate";
inline constexpr char QSPredicateKeyPathDataID[] = "dataID";

class QSPredicate;
using QSPredicateRef = std::shared_ptr<const QSPredicate>;

// A condition on stored objects: a typed expression tree, never SQL text. One tree evaluates
// in memory (`evaluateWithObject`) and compiles to parameterised SQL in the store, with the same
// meaning. Trees are immutable and shared.
class QSPredicate final {
public:
    enum Kind {
        KindTrue,
        KindDateRange, // dates, options
        KindUUIDs, // uuids
        KindSources, // strings: bundle identifiers
        KindWorkout, // uuids[0]: the workout
        KindCategoryValue, // op, integer
        KindQuantity, // op, quantity
        KindMetadataExists, // key
        KindMetadataCompare, // key, op, value
        KindKeyPathCompare, // keyPath, op, value (a date or a number)
        KindAnd,
        KindOr,
        KindNot,
    };

    // The compound forms; AND of nothing is true, OR of nothing is false.
    [[nodiscard]] static QSPredicateRef andPredicateWithSubpredicates(std::vector<QSPredicateRef> subpredicates);
    [[nodiscard]] static QSPredicateRef orPredicateWithSubpredicates(std::vector<QSPredicateRef> subpredicates);
    [[nodiscard]] static QSPredicateRef notPredicateWithSubpredicate(QSPredicateRef subpredicate);
    [[nodiscard]] static QSPredicateRef truePredicate();
    // "%K <op> %@": a sample's start or end date (or creation date, data ID) against a value.
    // Throws std::invalid_argument for an unknown key path or a value of the wrong kind.
    [[nodiscard]] static QSPredicateRef predicateWithKeyPath(
        const std::string& keyPath, QSPredicateOperatorType op, BSValue value);

    // What QSQuery's factories build (see QSQuery.h for their meaning).
    [[nodiscard]] static QSPredicateRef _dateRange(
        std::optional<BSDate> startDate, std::optional<BSDate> endDate, uint64_t options);
    [[nodiscard]] static QSPredicateRef _UUIDs(std::vector<BSUUID> uuids);
    [[nodiscard]] static QSPredicateRef _sources(std::vector<std::string> bundleIdentifiers);
    [[nodiscard]] static QSPredicateRef _workout(const BSUUID& workoutUUID);
    [[nodiscard]] static QSPredicateRef _categoryValue(QSPredicateOperatorType op, int64_t value);
    [[nodiscard]] static QSPredicateRef _quantity(QSPredicateOperatorType op, const QSQuantity& quantity);
    [[nodiscard]] static QSPredicateRef _metadataExists(std::string key);
    [[nodiscard]] static QSPredicateRef _metadataCompare(std::string key, QSPredicateOperatorType op, BSValue value);

    [[nodiscard]] Kind kind() const { return _kind; }
    [[nodiscard]] const std::vector<QSPredicateRef>& subpredicates() const { return _subpredicates; }
    [[nodiscard]] const std::optional<BSDate>& startDate() const { return _startDate; }
    [[nodiscard]] const std::optional<BSDate>& endDate() const { return _endDate; }
    [[nodiscard]] uint64_t options() const { return _options; }
    [[nodiscard]] const std::vector<BSUUID>& uuids() const { return _uuids; }
    [[nodiscard]] const std::vector<std::string>& strings() const { return _strings; }
    [[nodiscard]] QSPredicateOperatorType operatorType() const { return _operator; }
    [[nodiscard]] const BSValue& value() const { return _value; }
    [[nodiscard]] const std::optional<QSQuantity>& quantity() const { return _quantityValue; }
    // The metadata key or the key path.
    [[nodiscard]] const std::string& key() const { return _key; }

    // In-memory evaluation. Workout membership is read from the parents the store recorded on
    // the object when it read it (QSObject::_parentUUIDs).
    [[nodiscard]] bool evaluateWithObject(const QSObject& object) const;
    [[nodiscard]] std::string description() const;

    QSPredicate(Kind kind);

private:
    Kind _kind;
    std::vector<QSPredicateRef> _subpredicates;
    std::optional<BSDate> _startDate;
    std::optional<BSDate> _endDate;
    uint64_t _options = 0;
    std::vector<BSUUID> _uuids;
    std::vector<std::string> _strings;
    QSPredicateOperatorType _operator = QSEqualToPredicateOperatorType;
    BSValue _value;
    std::optional<QSQuantity> _quantityValue;
    std::string _key;
};

// Compares with an operator; shared by evaluation of every kind.
template <class T> [[nodiscard]] bool QSPredicateCompare(const T& left, QSPredicateOperatorType op, const T& right)
{
    switch (op) {
    case QSLessThanPredicateOperatorType: return left < right;
    case QSLessThanOrEqualToPredicateOperatorType: return left <= right;
    case QSGreaterThanPredicateOperatorType: return left > right;
    case QSGreaterThanOrEqualToPredicateOperatorType: return left >= right;
    case QSEqualToPredicateOperatorType: return left == right;
    case QSNotEqualToPredicateOperatorType: return left != right;
    }
    return false;
}

// The SQL text of an operator.
[[nodiscard]] const char* QSPredicateOperatorSQL(QSPredicateOperatorType op);
