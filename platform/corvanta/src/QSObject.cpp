/*
 * Gives each new object its UUID: a value left by _useUUIDForNextObject is used once, by the next
 * QSObject built on the same thread, and otherwise QSMakeUUID supplies one.
 */
#include "QSObject.h"

#include "QSUUIDSupport.h"

namespace {

thread_local std::optional<BSUUID> QSNextObjectUUID;

BSUUID QSTakeObjectUUID()
{
    if (QSNextObjectUUID) {
        BSUUID uuid = *QSNextObjectUUID;
        QSNextObjectUUID.reset();
        return uuid;
    }
    return QSMakeUUID();
}

} // namespace

void QSObject::_useUUIDForNextObject(const BSUUID& uuid) { QSNextObjectUUID = uuid; }

QSObject::QSObject(std::optional<QSDevice> device, BSValue metadata)
    : _UUID(QSTakeObjectUUID())
    , _device(std::move(device))
    , _metadata(std::move(metadata))
{
}

std::string QSObject::description() const { return "<QSObject " + QSUUIDString(_UUID) + ">"; }
