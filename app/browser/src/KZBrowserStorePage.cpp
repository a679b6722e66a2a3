#include "KZBrowserStorePage.h"

#include "OBProfileConnection.h"

std::shared_ptr<TKViewController> KZMakeStoreProductViewController(int64_t, std::function<void(const std::shared_ptr<TKViewController>&)>)
{
    return nullptr;
}

bool KZBrowserIsOnDeviceAppInstallationAllowed() { return OBProfileConnection::sharedConnection().isOnDeviceAppInstallationAllowed(); }
