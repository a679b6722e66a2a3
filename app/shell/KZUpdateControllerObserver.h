#pragma once

#include "QSObject.h"
#include "QSObjectType.h"
#include "QSSample.h"

#include <vector>

class KZUpdateController;

// Told on the main queue of every batch of changes of a watched type; the first call after
// subscribing carries two empty arrays.
class KZUpdateControllerObserver {
public:
    virtual ~KZUpdateControllerObserver() = default;
    virtual void didReceiveUpdateForType(KZUpdateController& controller, const QSSampleTypeRef& type,
        const std::vector<QSSampleRef>& samplesAdded, const std::vector<QSDeletedObjectRef>& objectsRemoved)
        = 0;
};
