#pragma once

#include <string_view>

// Compares two texts as a person reading the current locale would sort them, ignoring case:
// negative, zero or positive.
[[nodiscard]] int BSLocalizedCaseInsensitiveCompare(std::string_view a, std::string_view b);
