#pragma once

#include <filesystem>
#include <memory>
#include <string>

class BSBundle;
class TKImage;

// The framework's string tables.
inline constexpr char QSSendaraLocalizableTable[] = "Sendara-Localizable";
inline constexpr char QSSendaraLocalizablePemmickTable[] = "Sendara-Localizable-Pemmick";

// The framework's resource bundle "Sendara": its string tables, images and the data-unit
// catalogue (resources/ in the source tree, or ZOVIDA_RESOURCE_PATH, or the install folder).
[[nodiscard]] std::shared_ptr<BSBundle> QSSendaraFrameworkBundle();

// The text of a key of one of the framework's tables (the key itself when it is missing).
[[nodiscard]] std::string QSSendaraLocalizedString(
    const std::string& key, const std::string& table = QSSendaraLocalizableTable);

// An image of the framework's bundle ("images/<name>.png"); nullptr when there is none.
[[nodiscard]] std::shared_ptr<TKImage> QSSendaraImageNamed(const std::string& name);
