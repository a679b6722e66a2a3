#pragma once

#include "MQStoreProductViewController.h"

#include <cstdint>
#include <memory>

// The store's product sheet of one store item, the store button hidden, loaded without
// completion, with the presenting screen as its delegate.
[[nodiscard]] std::shared_ptr<MQStoreProductViewController> KZMakeStoreProductViewController(
    int64_t storeItemIdentifier, const std::shared_ptr<MQStoreProductViewControllerDelegate>& delegate);
// Whether the device-management restrictions allow installing apps on the device.
[[nodiscard]] bool KZBrowserIsOnDeviceAppInstallationAllowed();
