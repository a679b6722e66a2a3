/*
 * Passes UUIDs between BSUUID and raw bytes or text; only reading from bytes can fail.
 */
#include "QSUUIDSupport.h"

#include <algorithm>

BSUUID QSMakeUUID() { return BSUUID(); }

std::array<uint8_t, 16> QSUUIDBytes(const BSUUID& uuid) { return uuid.bytes(); }

std::optional<BSUUID> QSUUIDFromBytes(std::span<const uint8_t> bytes)
{
    // The copy below checks no bounds, so a longer span would write past the end of raw.
    if (bytes.size() != 16) {
        return std::nullopt;
    }
    BSUUID::Bytes raw {};
    std::copy(bytes.begin(), bytes.end(), raw.begin());
    return BSUUID(raw);
}

std::string QSUUIDString(const BSUUID& uuid) { return uuid.UUIDString(); }
