#pragma once

#include <memory>
#include <string>

class TKImage;

// The profile subsystem's texts: its own entries of "Tellavore-Localizable"
// (app/profile/resources), then the application's.
[[nodiscard]] std::string KZProfileLocalizedString(const std::string& key);
