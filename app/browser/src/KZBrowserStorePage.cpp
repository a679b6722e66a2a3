/*
 * Builds the store's product sheet and reads the installation restriction; the detail screen uses
 * the first when its app cell asks for a store page and the second to decide whether to suggest
 * apps.
 */
#include "KZBrowserStorePage.h"

#include "OBProfileConnection.h"

std::shared_ptr<MQStoreProductViewController> KZMakeStoreProductViewController(
    int64_t storeItemIdentifier, const std::shared_ptr<MQStoreProductViewControllerDelegate>& delegate)
{
    auto sheet = std::make_shared<MQStoreProductViewController>();
    sheet->setDelegate(delegate);
    sheet->setShowsStoreButton(false);
    sheet->loadProductWithParameters(
        BSValue::dictionary({{MQStoreProductParameterITunesItemIdentifier, BSValue(storeItemIdentifier)}}), nullptr);
    return sheet;
}

bool KZBrowserIsOnDeviceAppInstallationAllowed()
{
    return OBProfileConnection::sharedConnection().isOnDeviceAppInstallationAllowed();
}
