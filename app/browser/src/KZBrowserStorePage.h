#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class TKViewController;

// The store's product sheet of one store item, with the store button hidden and loaded without
// completion; `finished` is the sheet's delegate call when the user closes it. Null when the
// platform has no store sheet.
[[nodiscard]] std::shared_ptr<TKViewController> KZMakeStoreProductViewController(int64_t storeItemIdentifier,
    std::function<void(const std::shared_ptr<TKViewController>& sheet)> finished);
// Whether the device-management restrictions allow installing apps on the device.
[[nodiscard]] bool KZBrowserIsOnDeviceAppInstallationAllowed();
