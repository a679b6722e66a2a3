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

// The time and sequence parts of one thread's identifiers, which only move forward.
struct QSUUIDClock {
    uint64_t milliseconds = 0; // Unix time of the last identifier
    uint16_t sequence = 0; // 12 bits
    // Moves on to the next identifier, made at `now` (Unix milliseconds); a new millisecond's
    // sequence starts at `freshSequence` (below 0x800).
    void advance(uint64_t now, uint16_t freshSequence);
};
[[nodiscard]] std::array<uint8_t, 16> QSUUIDBytes(const BSUUID& uuid);
[[nodiscard]] std::optional<BSUUID> QSUUIDFromBytes(std::span<const uint8_t> bytes);
[[nodiscard]] std::string QSUUIDString(const BSUUID& uuid);
