/*
 * Groups samples under one correlation type and picks members out again by type. The shorter
 * factories lead to the six-argument one, which refuses a null type before building the object.
 * The constructor then reduces the given list to its distinct, non-null members, and
 * objectsForType and description work from that list.
 */
#include "QSCorrelation.h"

#include "QSUUIDSupport.h"

#include <stdexcept>
#include <unordered_set>

QSCorrelation::QSCorrelation(QSCorrelationTypeRef type, BSDate startDate, BSDate endDate,
    std::vector<QSSampleRef> objects, std::optional<QSDevice> device, BSValue metadata)
    : QSSample(std::move(type), startDate, endDate, std::move(device), std::move(metadata))
{
    // A set of members: the same sample given twice is one member.
    std::unordered_set<const QSSample*> seen;
    for (auto& object : objects) {
        // Members are compared by address, not by UUID: {a, null, b, a} becomes {a, b}, in the
        // order first seen. The address has to be taken before the move, which empties object.
        if (object && seen.insert(object.get()).second) {
            _objects.push_back(std::move(object));
        }
    }
}

std::shared_ptr<QSCorrelation> QSCorrelation::correlationWithType(
    const QSCorrelationTypeRef& type, BSDate startDate, BSDate endDate, std::vector<QSSampleRef> objects)
{
    return correlationWithType(type, startDate, endDate, std::move(objects), std::nullopt, BSValue());
}

std::shared_ptr<QSCorrelation> QSCorrelation::correlationWithType(const QSCorrelationTypeRef& type, BSDate startDate,
    BSDate endDate, std::vector<QSSampleRef> objects, BSValue metadata)
{
    return correlationWithType(type, startDate, endDate, std::move(objects), std::nullopt, std::move(metadata));
}

std::shared_ptr<QSCorrelation> QSCorrelation::correlationWithType(const QSCorrelationTypeRef& type, BSDate startDate,
    BSDate endDate, std::vector<QSSampleRef> objects, std::optional<QSDevice> device, BSValue metadata)
{
    if (!type) {
        throw std::invalid_argument("correlationWithType: a correlation type is required");
    }
    return std::make_shared<QSCorrelation>(
        type, startDate, endDate, std::move(objects), std::move(device), std::move(metadata));
}

std::vector<QSSampleRef> QSCorrelation::objectsForType(const QSObjectTypeRef& type) const
{
    std::vector<QSSampleRef> result;
    for (const auto& object : _objects) {
        // Types match by code, so two separate type objects with equal codes count as the same
        // type. A null type gives an empty result.
        if (type && object->sampleType() && object->sampleType()->code() == type->code()) {
            result.push_back(object);
        }
    }
    return result;
}

std::string QSCorrelation::description() const
{
    return "<" + sampleType()->identifier() + " " + QSUUIDString(UUID()) + " " + std::to_string(_objects.size())
        + " objects>";
}
