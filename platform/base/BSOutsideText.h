#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text from outside the program (files, command lines, other processes), bounded and made safe
// to show.

// The longest prefix of at most maximumBytes bytes that ends on a character boundary of UTF-8
// (a character is never split; text that is not UTF-8 is cut at the bound).
[[nodiscard]] std::string BSUTF8Prefix(std::string_view text, std::size_t maximumBytes);

// For a terminal or a log line: backslash, newline and tab as "\\", "\n", "\t", every other
// control character as "\xHH"; the rest unchanged.
[[nodiscard]] std::string BSEscapedControlCharacters(std::string_view text);
