#include "VornikIDAuthenticationImpl.h"

#include "LVLockState.h"
#include "RQXHelpers.h"
#include "VornikIDAuthenticationDB.h"
#include "VornikIDAuthenticationKeys.h"

namespace {

bool unavailable(const char* function, BSErrorRef* error)
{
    if (error) *error = VornikIDUnavailableOperationError(function);
    return false;
}

} // namespace

BSErrorRef VornikIDUnavailableOperationError(const char* function)
{
    return createIdentityError(kYBIdentityVornikIDUnknownError, std::string("not available in this build"),
        std::nullopt, std::nullopt, std::nullopt, function, __FILE__, __LINE__);
}

// This platform has neither a sharing framework to probe nor a multi-user mode: the agent
// always runs as on a single-user device.
bool isVornikIDAuthenticationSupported() { return true; }

bool VornikIDDeviceUnlockedSinceBoot() { return LVDeviceUnlockedSinceBoot(); }

bool copyVornikIDs(std::optional<BSValue>* names, BSErrorRef* error) { return __VornikIDDBCopyVornikIDs(names, error); }

bool YBIdentityUpdateLinkedIdentityProvisioning(const BSData&, BSErrorRef* error)
{
    return unavailable(__func__, error);
}
