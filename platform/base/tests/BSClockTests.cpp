/*
 * Drives the process-wide clock by hand and checks how wall time, monotonic time and observers
 * react.
 */
#include "BSClock.h"

#include <gtest/gtest.h>

class BSClockTest : public ::testing::Test {
protected:
    // The clock is shared by the whole process, so it is released even when a test stops early.
    void TearDown() override { BSClock::useSystemClock(); }
};

TEST_F(BSClockTest, ControlledClockMovesOnlyWhenAdvancedAndTellsObservers)
{
    BSClock::setControlled(1000.0);
    const double monotonicStart = BSClock::monotonic();
    int heard = 0;
    const auto token = BSClock::addObserver([&] { ++heard; });
    EXPECT_DOUBLE_EQ(BSClock::now(), 1000.0);
    BSClock::advance(90.5);
    EXPECT_DOUBLE_EQ(BSClock::now(), 1090.5);
    EXPECT_NEAR(BSClock::monotonic() - monotonicStart, 90.5, 1e-6);
    // Setting the wall time may move it backwards; the monotonic reading stays where the advance
    // left it.
    BSClock::setWallTime(5.0);
    EXPECT_DOUBLE_EQ(BSClock::now(), 5.0);
    EXPECT_NEAR(BSClock::monotonic() - monotonicStart, 90.5, 1e-6);
    // One call came from advance and one from setWallTime.
    EXPECT_EQ(heard, 2);
    BSClock::removeObserver(token);
    BSClock::advance(1);
    EXPECT_EQ(heard, 2);
    EXPECT_THROW(BSClock::advance(-1), std::invalid_argument);
}

TEST_F(BSClockTest, SystemClockIsNearTheRealDate)
{
    // 2020-01-01 is 599616000 s after the reference date; the system clock is later than that.
    EXPECT_GT(BSClock::now(), 599616000.0);
    EXPECT_THROW(BSClock::advance(1), std::logic_error);
}
