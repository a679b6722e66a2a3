/*
 * Decides in memory whether an object passes a query's restrictions: it has to be a sample, its
 * type code has to be listed, its kind has to match the class mask and the predicate has to accept
 * it, in that order, so the predicate runs last. An empty list, a zero mask or a null predicate
 * lifts its own restriction.
 */
#include "_QSFilter.h"

#include "QSCDADocumentSample.h"
#include "QSCategorySample.h"
#include "QSCorrelation.h"
#include "QSQuantitySample.h"
#include "QSWorkout.h"

#include <algorithm>

namespace {

uint64_t QSFilterClassOfKind(QSObjectTypeKind kind)
{
    switch (kind) {
    case QSObjectTypeKindQuantity: return QSFilterClassQuantitySample;
    case QSObjectTypeKindCategory: return QSFilterClassCategorySample;
    case QSObjectTypeKindCorrelation: return QSFilterClassCorrelation;
    case QSObjectTypeKindWorkout: return QSFilterClassWorkout;
    case QSObjectTypeKindDocument: return QSFilterClassDocument;
    // A kind without a class adds no bit to a mask and fails every non-zero mask in
    // acceptsDataObject.
    default: return 0;
    }
}

} // namespace

_QSFilter::_QSFilter(QSPredicateRef predicate, std::vector<QSObjectTypeRef> dataTypes, uint64_t filterClasses)
    : _predicate(std::move(predicate))
    , _dataTypes(std::move(dataTypes))
    , _filterClasses(filterClasses)
{
}

bool _QSFilter::filter(const std::shared_ptr<const _QSFilter>& filter, const QSObject& object)
{
    return !filter || filter->acceptsDataObject(object);
}

bool _QSFilter::acceptsDataObject(const QSObject& object) const
{
    const auto* sample = dynamic_cast<const QSSample*>(&object);
    if (!sample || !sample->sampleType()) {
        return false;
    }
    // Types match by code, not by pointer. Null entries match nothing, so a list holding only
    // nulls rejects every sample.
    if (!_dataTypes.empty() && std::none_of(_dataTypes.begin(), _dataTypes.end(), [&](const auto& type) {
            return type && type->code() == sample->sampleType()->code();
        })) {
        return false;
    }
    if (_filterClasses != 0 && (QSFilterClassOfKind(sample->sampleType()->kind()) & _filterClasses) == 0) {
        return false;
    }
    return !_predicate || _predicate->evaluateWithObject(object);
}

uint64_t QSAllFilterClasses(const std::vector<QSObjectTypeRef>& dataTypes)
{
    uint64_t classes = 0;
    for (const auto& type : dataTypes) {
        if (type) {
            classes |= QSFilterClassOfKind(type->kind());
        }
    }
    return classes;
}

std::shared_ptr<const _QSFilter> qs_filterRepresentationForDataTypes(
    const QSPredicateRef& predicate, const std::vector<QSObjectTypeRef>& dataTypes, uint64_t filterClasses)
{
    // A null result makes filter() accept every object, so the types and the mask take effect only
    // together with a predicate.
    if (!predicate) {
        return nullptr;
    }
    return std::make_shared<const _QSFilter>(predicate, dataTypes, filterClasses);
}
