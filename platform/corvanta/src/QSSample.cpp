/*
 * Adds a sample type and a start and end date, stored as given, to what QSObject keeps, and
 * describes a sample without a type by the class name instead.
 */
#include "QSSample.h"

#include "QSUUIDSupport.h"

QSSample::QSSample(
    QSSampleTypeRef type, BSDate startDate, BSDate endDate, std::optional<QSDevice> device, BSValue metadata)
    : QSObject(std::move(device), std::move(metadata))
    , _sampleType(std::move(type))
    , _startDate(startDate)
    , _endDate(endDate)
{
}

std::string QSSample::description() const
{
    return "<" + (_sampleType ? _sampleType->identifier() : std::string("QSSample")) + " " + QSUUIDString(UUID()) + " "
        + _startDate.description() + " - " + _endDate.description() + ">";
}
