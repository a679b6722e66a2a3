/*
 * Builds predicate trees and tests them against objects in memory. The factory methods check
 * arguments where needed, set the kind and fill just the fields that kind uses; evaluateWithObject
 * and description then switch on the kind and read the same fields back. And, or and not nodes
 * hold subpredicates and recurse through them. Kinds that need a particular sort of sample answer
 * false for other objects instead of throwing. A new kind therefore needs a factory and a case in
 * both switches.
 */
#include "QSPredicate.h"

#include "QSCategorySample.h"
#include "QSQuantitySample.h"
#include "QSSample.h"

#include <algorithm>
#include <stdexcept>

namespace {

const char* QSOperatorText(QSPredicateOperatorType op)
{
    switch (op) {
    case QSLessThanPredicateOperatorType: return "<";
    case QSLessThanOrEqualToPredicateOperatorType: return "<=";
    case QSGreaterThanPredicateOperatorType: return ">";
    case QSGreaterThanOrEqualToPredicateOperatorType: return ">=";
    case QSEqualToPredicateOperatorType: return "==";
    case QSNotEqualToPredicateOperatorType: return "!=";
    }
    return "?";
}

// Factories that take an operator call this before building anything. The test depends on
// not-equal having the highest value among the supported operators, so an operator added after it
// would be rejected until this bound moves.
void QSCheckOperator(QSPredicateOperatorType op)
{
    if (op > QSNotEqualToPredicateOperatorType) {
        throw std::invalid_argument("unsupported predicate operator " + std::to_string(static_cast<uint64_t>(op)));
    }
}

// A metadata value compared with a predicate value: numbers with numbers, strings with
// strings, dates with dates; anything else does not match.
bool QSCompareValues(const BSValue& stored, QSPredicateOperatorType op, const BSValue& wanted)
{
    // Booleans take part as 1.0 or 0.0, so a stored true equals a wanted 1 and is greater than a
    // wanted 0.
    if (stored.isNumber() || stored.isBool()) {
        auto left = stored.isBool() ? std::optional<double>(stored.boolValue() ? 1.0 : 0.0) : stored.asDouble();
        auto right = wanted.isBool() ? std::optional<double>(wanted.boolValue() ? 1.0 : 0.0) : wanted.asDouble();
        // The wanted value must itself be a number or boolean; a result from asDouble alone is not
        // enough to match.
        return left && right && (wanted.isNumber() || wanted.isBool()) && QSPredicateCompare(*left, op, *right);
    }
    if (stored.isString() && wanted.isString()) {
        return QSPredicateCompare(stored.requireString(), op, wanted.requireString());
    }
    if (stored.isDate() && wanted.isDate()) {
        return QSPredicateCompare(stored.requireDate(), op, wanted.requireDate());
    }
    return false;
}

} // namespace

// Differs from the text used in descriptions only for equality, which is written = in SQL and ==
// there.
const char* QSPredicateOperatorSQL(QSPredicateOperatorType op)
{
    return op == QSEqualToPredicateOperatorType ? "=" : QSOperatorText(op);
}

QSPredicate::QSPredicate(Kind kind)
    : _kind(kind)
{
}

// Null entries are dropped. If none remain, the predicate matches everything, because all_of is
// true for an empty list.
QSPredicateRef QSPredicate::andPredicateWithSubpredicates(std::vector<QSPredicateRef> subpredicates)
{
    auto predicate = std::make_shared<QSPredicate>(KindAnd);
    for (auto& sub : subpredicates) {
        if (sub) {
            predicate->_subpredicates.push_back(std::move(sub));
        }
    }
    return predicate;
}

// Null entries are dropped here too, but an empty or-list matches nothing, because any_of is false
// for an empty list.
QSPredicateRef QSPredicate::orPredicateWithSubpredicates(std::vector<QSPredicateRef> subpredicates)
{
    auto predicate = std::make_shared<QSPredicate>(KindOr);
    for (auto& sub : subpredicates) {
        if (sub) {
            predicate->_subpredicates.push_back(std::move(sub));
        }
    }
    return predicate;
}

// A null subpredicate becomes the true predicate, so its negation matches nothing. There is always
// one child, which the front() calls on this kind need.
QSPredicateRef QSPredicate::notPredicateWithSubpredicate(QSPredicateRef subpredicate)
{
    auto predicate = std::make_shared<QSPredicate>(KindNot);
    predicate->_subpredicates.push_back(subpredicate ? std::move(subpredicate) : truePredicate());
    return predicate;
}

QSPredicateRef QSPredicate::truePredicate()
{
    static const QSPredicateRef predicate = std::make_shared<QSPredicate>(KindTrue);
    return predicate;
}

// Accepts the three date keys and the data ID key, and throws for other keys. QSCompile treats a
// key that is not a date key as the data ID, so a new key must be added there as well.
QSPredicateRef QSPredicate::predicateWithKeyPath(const std::string& keyPath, QSPredicateOperatorType op, BSValue value)
{
    QSCheckOperator(op);
    const bool dateKey = keyPath == QSPredicateKeyPathStartDate || keyPath == QSPredicateKeyPathEndDate
        || keyPath == QSPredicateKeyPathCreationDate;
    if (!dateKey && keyPath != QSPredicateKeyPathDataID) {
        throw std::invalid_argument("unsupported predicate key path \"" + keyPath + "\"");
    }
    // The value type is fixed here because evaluation later calls requireDate or int64Value
    // according to the key alone.
    if (dateKey ? !value.isDate() : !value.isInteger()) {
        throw std::invalid_argument(
            "predicate value for \"" + keyPath + "\" must be a " + (dateKey ? "date" : "integer"));
    }
    auto predicate = std::make_shared<QSPredicate>(KindKeyPathCompare);
    predicate->_key = keyPath;
    predicate->_operator = op;
    predicate->_value = std::move(value);
    return predicate;
}

// A missing date leaves that side of the range open; with both missing, every sample matches but
// other objects still do not.
QSPredicateRef QSPredicate::_dateRange(std::optional<BSDate> startDate, std::optional<BSDate> endDate, uint64_t options)
{
    auto predicate = std::make_shared<QSPredicate>(KindDateRange);
    predicate->_startDate = startDate;
    predicate->_endDate = endDate;
    predicate->_options = options;
    return predicate;
}

QSPredicateRef QSPredicate::_UUIDs(std::vector<BSUUID> uuids)
{
    auto predicate = std::make_shared<QSPredicate>(KindUUIDs);
    // evaluateWithObject uses binary_search, which needs sorted input. Removing duplicates also
    // keeps the SQL list to one placeholder per distinct UUID.
    std::sort(uuids.begin(), uuids.end());
    uuids.erase(std::unique(uuids.begin(), uuids.end()), uuids.end());
    predicate->_uuids = std::move(uuids);
    return predicate;
}

QSPredicateRef QSPredicate::_sources(std::vector<std::string> bundleIdentifiers)
{
    auto predicate = std::make_shared<QSPredicate>(KindSources);
    predicate->_strings = std::move(bundleIdentifiers);
    return predicate;
}

// Shares the _uuids field with _UUIDs, holding exactly one entry that is read with front().
QSPredicateRef QSPredicate::_workout(const BSUUID& workoutUUID)
{
    auto predicate = std::make_shared<QSPredicate>(KindWorkout);
    predicate->_uuids = {workoutUUID};
    return predicate;
}

QSPredicateRef QSPredicate::_categoryValue(QSPredicateOperatorType op, int64_t value)
{
    QSCheckOperator(op);
    auto predicate = std::make_shared<QSPredicate>(KindCategoryValue);
    predicate->_operator = op;
    predicate->_value = value;
    return predicate;
}

// Keeps the caller's unit. Evaluation converts the sample to this unit, while the SQL form
// converts this value to the type's canonical unit.
QSPredicateRef QSPredicate::_quantity(QSPredicateOperatorType op, const QSQuantity& quantity)
{
    QSCheckOperator(op);
    auto predicate = std::make_shared<QSPredicate>(KindQuantity);
    predicate->_operator = op;
    predicate->_quantityValue = quantity;
    return predicate;
}

QSPredicateRef QSPredicate::_metadataExists(std::string key)
{
    auto predicate = std::make_shared<QSPredicate>(KindMetadataExists);
    predicate->_key = std::move(key);
    return predicate;
}

// Limits values to the types that QSCompareValues and QSCompileMetadata can compare; the latter
// treats whatever is not a string or date as numeric.
QSPredicateRef QSPredicate::_metadataCompare(std::string key, QSPredicateOperatorType op, BSValue value)
{
    QSCheckOperator(op);
    if (!value.isString() && !value.isNumber() && !value.isBool() && !value.isDate()) {
        throw std::invalid_argument("metadata predicates compare strings, numbers, booleans or dates");
    }
    auto predicate = std::make_shared<QSPredicate>(KindMetadataCompare);
    predicate->_key = std::move(key);
    predicate->_operator = op;
    predicate->_value = std::move(value);
    return predicate;
}

// Returns whether the object matches. QSCompile expresses the same rules in SQL, so a change to
// matching here needs the matching change there. A false caused by the wrong object type becomes
// true under a not.
bool QSPredicate::evaluateWithObject(const QSObject& object) const
{
    const auto* sample = dynamic_cast<const QSSample*>(&object);
    switch (_kind) {
    case KindTrue: return true;
    case KindAnd:
        return std::all_of(_subpredicates.begin(), _subpredicates.end(),
            [&](const auto& sub) { return sub->evaluateWithObject(object); });
    case KindOr:
        return std::any_of(_subpredicates.begin(), _subpredicates.end(),
            [&](const auto& sub) { return sub->evaluateWithObject(object); });
    case KindNot: return !_subpredicates.front()->evaluateWithObject(object);
    case KindDateRange: {
        if (!sample) {
            return false;
        }
        const BSDate start = sample->startDate();
        const BSDate end = sample->endDate();
        const bool strictStart = _options & QSQueryOptionStrictStartDate;
        const bool strictEnd = _options & QSQueryOptionStrictEndDate;
        bool ok = true;
        // Without strict flags a sample must overlap the range or start inside it. For a range
        // from 10 to 20, a sample from 5 to 10 fails both tests, while an instant at 10 passes
        // through start >= 10. With only the strict end flag that instant fails, since its end
        // must be after 10.
        if (_startDate) {
            ok = ok
                && (strictStart ? start >= *_startDate
                                : (strictEnd ? end > *_startDate : (end > *_startDate || start >= *_startDate)));
        }
        if (_endDate) {
            // The range end is exclusive for starts but inclusive for strict ends: with an end of
            // 20, a sample starting at 20 is out, and under the strict flag one ending at 20 is
            // in.
            ok = ok && (strictEnd ? end <= *_endDate : start < *_endDate);
        }
        return ok;
    }
    case KindUUIDs: return std::binary_search(_uuids.begin(), _uuids.end(), object.UUID());
    case KindSources:
        return object.source()
            && std::find(_strings.begin(), _strings.end(), object.source()->bundleIdentifier()) != _strings.end();
    // Matches objects that list the workout's UUID among their parents.
    case KindWorkout: {
        const auto& parents = object._parentUUIDs();
        return std::find(parents.begin(), parents.end(), _uuids.front()) != parents.end();
    }
    case KindCategoryValue: {
        const auto* category = dynamic_cast<const QSCategorySample*>(&object);
        return category && QSPredicateCompare(category->value(), _operator, _value.int64Value());
    }
    case KindQuantity: {
        const auto* quantitySample = dynamic_cast<const QSQuantitySample*>(&object);
        // Checking compatibility first turns a unit mismatch into no match; doubleValueForUnit
        // would throw on it.
        if (!quantitySample || !quantitySample->quantity().isCompatibleWithUnit(_quantityValue->unit())) {
            return false;
        }
        const double stored = quantitySample->quantity().doubleValueForUnit(_quantityValue->unit());
        return QSPredicateCompare(stored, _operator, _quantityValue->_rawValue());
    }
    case KindMetadataExists: return object.metadata().contains(_key);
    case KindMetadataCompare:
        // The key must be present whatever the operator, so "not equal" does not match an object
        // lacking the key.
        return object.metadata().contains(_key) && QSCompareValues(object.metadata().get(_key), _operator, _value);
    case KindKeyPathCompare: {
        if (_key == QSPredicateKeyPathDataID) {
            return QSPredicateCompare(object.dataID(), _operator, _value.int64Value());
        }
        std::optional<BSDate> date;
        if (_key == QSPredicateKeyPathCreationDate) {
            date = object._creationDate();
        } else if (sample) {
            date = _key == QSPredicateKeyPathStartDate ? sample->startDate() : sample->endDate();
        }
        // The date is still empty when a start or end key meets an object that is not a sample,
        // and that counts as no match.
        return date && QSPredicateCompare(*date, _operator, _value.requireDate());
    }
    }
    return false;
}

std::string QSPredicate::description() const
{
    auto join = [&](const char* separator) {
        std::string text = "(";
        for (size_t i = 0; i < _subpredicates.size(); ++i) {
            text += (i ? separator : "") + _subpredicates[i]->description();
        }
        return text + ")";
    };
    switch (_kind) {
    case KindTrue: return "TRUEPREDICATE";
    // Empty lists print the constant they evaluate to.
    case KindAnd: return _subpredicates.empty() ? "TRUEPREDICATE" : join(" AND ");
    case KindOr: return _subpredicates.empty() ? "FALSEPREDICATE" : join(" OR ");
    case KindNot: return "NOT " + _subpredicates.front()->description();
    case KindDateRange:
        return "dateRange(" + (_startDate ? _startDate->description() : std::string("-")) + ", "
            + (_endDate ? _endDate->description() : std::string("-")) + ", options " + std::to_string(_options) + ")";
    case KindUUIDs: return "UUID IN " + std::to_string(_uuids.size()) + " UUIDs";
    case KindSources: {
        std::string text = "source IN {";
        for (size_t i = 0; i < _strings.size(); ++i) {
            text += (i ? ", " : "") + _strings[i];
        }
        return text + "}";
    }
    case KindWorkout: return "workout == " + _uuids.front().UUIDString();
    case KindCategoryValue:
        return std::string("value ") + QSOperatorText(_operator) + " " + std::to_string(_value.int64Value());
    case KindQuantity:
        return std::string("quantity ") + QSOperatorText(_operator) + " " + _quantityValue->description();
    case KindMetadataExists: return "metadata." + _key + " != nil";
    case KindMetadataCompare: return "metadata." + _key + " " + QSOperatorText(_operator) + " " + _value.description();
    case KindKeyPathCompare: return _key + " " + QSOperatorText(_operator) + " " + _value.description();
    }
    return "?";
}
