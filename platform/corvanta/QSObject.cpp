/*
 * Gives each object a UUID at construction and builds its default description from that UUID.
 */
#include "QSObject.h"

#include "QSUUIDSupport.h"

QSObject::QSObject(std::optional<QSDevice> device, BSValue metadata)
    : _UUID(QSMakeUUID())
    , _device(std::move(device))
    , _metadata(std::move(metadata))
{
}

std::string QSObject::description() const
{
    return "<QSObject " + QSUUIDString(_UUID) + ">";
}
