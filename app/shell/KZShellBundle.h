#pragma once

#include <memory>
#include <string>

class BSBundle;
class TKImage;

inline constexpr char KZTellavoreLocalizableTable[] = "Tellavore-Localizable";

// The application's resource bundle "Zovida" (string tables and images of app/shell/resources).
[[nodiscard]] std::shared_ptr<BSBundle> KZApplicationBundle();
// The text of a key of the application's table "Tellavore-Localizable" (the key when missing).
[[nodiscard]] std::string KZLocalizedString(const std::string& key);
// An image of the application: "images/<name>.png" of the bundle, else the drawn tab and
// screen glyphs ("rirerizata", "today", "sources", "medical_ID" and their "_selected" forms);
// nullptr for other names.
[[nodiscard]] std::shared_ptr<TKImage> KZImageNamed(const std::string& name);
