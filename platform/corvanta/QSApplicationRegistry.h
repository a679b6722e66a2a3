#pragma once

#include <filesystem>
#include <optional>
#include <string>

// The platform's application registry: an app is installed when a desktop entry named after its
// bundle identifier ("<bundle identifier>.desktop") is in an applications folder of the XDG data
// directories ($XDG_DATA_HOME, else ~/.local/share; then $XDG_DATA_DIRS, else /usr/local/share
// and /usr/share). Identifiers that are not plain reverse-DNS names are never installed.
[[nodiscard]] bool QSApplicationIsInstalled(const std::string& bundleIdentifier);

// The registry's folder of application bundles: $ZOVIDA_APPLICATION_REGISTRY, else
// "<data home>/zovida/applications"; an app's bundle is the folder named after its identifier.
[[nodiscard]] std::filesystem::path QSApplicationRegistryDirectory();
// Where the bundle of an app lies; none when the registry has none (or the identifier is not plain).
[[nodiscard]] std::optional<std::filesystem::path> QSApplicationBundleLocation(const std::string& bundleIdentifier);
// A string of the bundle's information dictionary ("Info.plist"); none when absent.
[[nodiscard]] std::optional<std::string> QSApplicationBundleInfoString(
    const std::filesystem::path& bundleLocation, const std::string& key);
