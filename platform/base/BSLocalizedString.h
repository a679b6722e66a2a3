#pragma once

#include "BSBundle.h"
#include "BSStringWithFormat.h"

#include <memory>
#include <string>

// The English text of a key of a string table ("Tellavore-Localizable", ...), searched in the
// main bundle and then every registered bundle. A missing key (or table) gives the key itself.
[[nodiscard]] std::string BSLocalizedString(const std::string& key, const std::string& table = "Localizable");
// The same, looking only in one bundle (null: as BSLocalizedString).
[[nodiscard]] std::string BSLocalizedStringFromTableInBundle(
    const std::string& key, const std::string& table, const std::shared_ptr<const BSBundle>& bundle);
