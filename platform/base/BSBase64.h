#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Standard base64 (RFC 4648, with padding).
[[nodiscard]] std::string BSBase64Encode(std::span<const uint8_t> bytes);
// Accepts missing padding and ignores ASCII whitespace (line-wrapped input); nullopt on any
// other character or a truncated final group.
[[nodiscard]] std::optional<std::vector<uint8_t>> BSBase64Decode(std::string_view text);
