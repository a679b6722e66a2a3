#include "QSUUIDSupport.h"

#include <algorithm>
#include <chrono>
#include <random>

// Time-ordered identifiers (the version 7 layout: 48 bits of Unix milliseconds, then random
// bits): objects saved together sit together in the databases' UUID index, so big saves append
// to it instead of touching pages all over it. The random part comes from a generator seeded
// once per thread from the system's secure source; a per-thread sequence keeps identifiers made
// within one millisecond in order, and one thread's identifiers never go back in order.
void QSUUIDClock::advance(uint64_t now, uint16_t freshSequence)
{
    if (now > milliseconds) {
        milliseconds = now;
        sequence = freshSequence;
    } else if (++sequence > 0x0fff) {
        // The 12 bits ran out within one millisecond (or the clock stepped back): borrow the next
        // millisecond rather than wrap, so identifiers never go back in order.
        ++milliseconds;
        sequence = freshSequence;
    }
}

BSUUID QSMakeUUID()
{
    struct Generator {
        std::mt19937_64 engine;
        QSUUIDClock clock;
        Generator()
        {
            const auto seed = BSUUID().bytes();
            std::seed_seq sequenceSeed(seed.begin(), seed.end());
            engine.seed(sequenceSeed);
        }
    };
    thread_local Generator generator;
    const uint64_t now = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    // A fresh millisecond's sequence starts low, leaving room to count up.
    generator.clock.advance(now, static_cast<uint16_t>(generator.engine() & 0x07ff));
    const uint64_t milliseconds = generator.clock.milliseconds;
    const uint16_t sequence = generator.clock.sequence;
    BSUUID::Bytes bytes{};
    for (int i = 0; i < 6; ++i) {
        bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(milliseconds >> (40 - 8 * i));
    }
    bytes[6] = static_cast<uint8_t>(0x70 | ((sequence >> 8) & 0x0f));
    bytes[7] = static_cast<uint8_t>(sequence & 0xff);
    const uint64_t random = generator.engine();
    for (int i = 0; i < 8; ++i) {
        bytes[static_cast<size_t>(8 + i)] = static_cast<uint8_t>(random >> (8 * i));
    }
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80); // RFC 4122 variant
    return BSUUID(bytes);
}

std::array<uint8_t, 16> QSUUIDBytes(const BSUUID& uuid) { return uuid.bytes(); }

std::optional<BSUUID> QSUUIDFromBytes(std::span<const uint8_t> bytes)
{
    if (bytes.size() != 16) {
        return std::nullopt;
    }
    BSUUID::Bytes raw{};
    std::copy(bytes.begin(), bytes.end(), raw.begin());
    return BSUUID(raw);
}

std::string QSUUIDString(const BSUUID& uuid) { return uuid.UUIDString(); }
