#pragma once

#include "QSObject.h"
#include "QSObjectType.h"
#include "QSPredicate.h"

#include <cstdint>
#include <memory>
#include <vector>

// Which kinds of object a filter applies to (bits of object kinds).
enum QSFilterClasses : uint64_t {
    QSFilterClassQuantitySample = 1 << 0,
    QSFilterClassCategorySample = 1 << 1,
    QSFilterClassCorrelation = 1 << 2,
    QSFilterClassWorkout = 1 << 3,
    QSFilterClassDocument = 1 << 4,
};

// The in-memory form of a predicate for objects of some data types: what a store query with
// that predicate would return, decided for one object at hand (a live update, say).
class _QSFilter final {
public:
    _QSFilter(QSPredicateRef predicate, std::vector<QSObjectTypeRef> dataTypes, uint64_t filterClasses);

    // A null filter accepts every object.
    [[nodiscard]] static bool filter(const std::shared_ptr<const _QSFilter>& filter, const QSObject& object);
    [[nodiscard]] bool acceptsDataObject(const QSObject& object) const;

    [[nodiscard]] const QSPredicateRef& predicate() const { return _predicate; }

private:
    QSPredicateRef _predicate;
    std::vector<QSObjectTypeRef> _dataTypes;
    uint64_t _filterClasses;
};

// The filter classes of the objects of these types.
[[nodiscard]] uint64_t QSAllFilterClasses(const std::vector<QSObjectTypeRef>& dataTypes);
// The predicate as a filter over objects of these types; null for a null predicate.
[[nodiscard]] std::shared_ptr<const _QSFilter> qs_filterRepresentationForDataTypes(
    const QSPredicateRef& predicate, const std::vector<QSObjectTypeRef>& dataTypes, uint64_t filterClasses);
