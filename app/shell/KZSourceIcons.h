#pragma once

#include "QSSource.h"
#include "TKGeometry.h"

#include <memory>
#include <optional>
#include <string>

class TKImage;

// An opaque placeholder at the screen's scale: a red cross on grey on internal installs, a
// blue dot on white elsewhere.
[[nodiscard]] std::shared_ptr<TKImage> KZPlaceholderImageWithSize(TKFloat width, TKFloat height);
[[nodiscard]] std::shared_ptr<TKImage> KZBluetoothSharingImage();
// The application image in the tint colour; the 29-point placeholder when there is none.
[[nodiscard]] std::shared_ptr<TKImage> KZTintedImageNamed(const std::optional<std::string>& name);
// The app's icon, this device's picture, or the sharing symbol for other devices.
[[nodiscard]] std::shared_ptr<TKImage> KZImageForSource(const std::optional<QSSource>& source);
