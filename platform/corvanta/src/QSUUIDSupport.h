#pragma once

#include "BSUUID.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

// The store's few needs of UUIDs, in one place: a fresh one, and the 16-byte form the
// databases keep.
[[nodiscard]] BSUUID QSMakeUUID();
[[nodiscard]] std::array<uint8_t, 16> QSUUIDBytes(const BSUUID& uuid);
[[nodiscard]] std::optional<BSUUID> QSUUIDFromBytes(std::span<const uint8_t> bytes);
[[nodiscard]] std::string QSUUIDString(const BSUUID& uuid);
