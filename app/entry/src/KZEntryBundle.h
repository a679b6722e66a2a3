#pragma once

#include <string>

// The texts of the add-data screens: the application's table "Tellavore-Localizable", which this
// component's resources extend.
[[nodiscard]] std::string KZEntryLocalizedString(const std::string& key);
