#include "QSUUIDSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <utility>

namespace {

std::pair<uint64_t, uint16_t> QSTestClockParts(const QSUUIDClock& clock)
{
    return {clock.milliseconds, clock.sequence};
}

} // namespace

// More identifiers in one millisecond than the 12-bit sequence holds, and a clock that steps
// back, must still give identifiers in order.
TEST(QSUUIDClock, NeverGoesBackPastTheSequencesRoomOrWithTheClock)
{
    struct Case {
        const char* name;
        uint64_t step; // added to "now" per identifier, modulo the jump below
        uint64_t jumpBackAt; // identifier after which the clock steps back 10 s (0: never)
    };
    const Case cases[] = {
        {"one millisecond", 0, 0},
        {"clock steps back", 0, 1000},
        {"clock runs", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSUUIDClock clock;
        uint64_t now = 1'800'000'000'000;
        clock.advance(now, 0x07ff);
        auto previous = QSTestClockParts(clock);
        for (uint64_t i = 1; i < 10'000; ++i) {
            now = (c.jumpBackAt && i == c.jumpBackAt) ? now - 10'000 : now + c.step;
            clock.advance(now, static_cast<uint16_t>(i & 0x07ff));
            const auto next = QSTestClockParts(clock);
            ASSERT_LT(previous, next) << "identifier " << i;
            ASSERT_LE(next.second, 0x0fff);
            previous = next;
        }
        if (c.step == 1) {
            EXPECT_EQ(clock.milliseconds, now); // a running clock is followed, not outrun
        }
    }
}

TEST(QSUUIDSupport, IdentifiersAreVersion7InMakingOrder)
{
    std::array<uint8_t, 16> previous = QSUUIDBytes(QSMakeUUID());
    for (int i = 0; i < 20'000; ++i) {
        const std::array<uint8_t, 16> next = QSUUIDBytes(QSMakeUUID());
        ASSERT_LT(previous, next) << "identifier " << i;
        ASSERT_EQ(next[6] >> 4, 7) << "version";
        ASSERT_EQ(next[8] >> 6, 2) << "variant";
        previous = next;
    }
}
