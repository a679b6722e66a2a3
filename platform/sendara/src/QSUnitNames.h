#pragma once

#include <string>

// The name key of a unit in the string table ("KILOGRAM" for "kg"); empty when it has none.
// Its texts are UNIT_<name>_SHORT, UNIT_<name>_LONG and UNIT_<name>_LONG_ONE.
[[nodiscard]] std::string _QSUnitNameKey(const std::string& unitString);
