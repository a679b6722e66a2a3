#pragma once

#include <string>

// The platform's application registry: an app is installed when a desktop entry named after its
// bundle identifier ("<bundle identifier>.desktop") is in an applications folder of the XDG data
// directories ($XDG_DATA_HOME, else ~/.local/share; then $XDG_DATA_DIRS, else /usr/local/share
// and /usr/share). Identifiers that are not plain reverse-DNS names are never installed.
[[nodiscard]] bool QSApplicationIsInstalled(const std::string& bundleIdentifier);
