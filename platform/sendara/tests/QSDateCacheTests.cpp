/*
 * Checks the day, week, month and year bounds that a date cache reports, and the notifications it
 * sends when the clock moves. The fixture holds the clock at 23:59 on 10 March 2026 in Berlin
 * before a test creates its cache. Tests then advance or set the clock by hand and turn the main
 * run loop, which lets the notifications reach a recording observer. The recorded names, and the
 * bounds read afterwards, show what the cache made of the change.
 */
#include "QSDateCache.h"

#include "BSClock.h"
#include "BSRunLoop.h"
#include "BSTimeZone.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class RecordingObserver final : public QSDateCacheObserver {
public:
    // Keeps the names in order of arrival, so a test can tell a missing notification from a
    // doubled one. Delivery on another thread fails the test.
    void dateCacheDidUpdate(QSDateCache&, const BSNotification& notification) override
    {
        EXPECT_TRUE(BSRunLoop::isMainThread());
        names.push_back(notification.name());
    }
    std::vector<std::string> names;
};

BSCalendar berlinCalendar()
{
    BSCalendar calendar("gregorian");
    calendar.setTimeZone(*BSTimeZone::timeZoneWithName("Europe/Berlin"));
    // Weekdays count from Sunday as 1, so 2 makes weeks begin on Monday.
    calendar.setFirstWeekday(2);
    return calendar;
}

// 2026-03-10 (a Tuesday) at hh:mm in Berlin.
BSDate berlin(int64_t day, int64_t hour, int64_t minute)
{
    BSDateComponents components;
    components.setYear(2026);
    components.setMonth(3);
    components.setDay(day);
    components.setHour(hour);
    components.setMinute(minute);
    return *berlinCalendar().dateFromComponents(components);
}

class QSDateCacheTest : public ::testing::Test {
protected:
    // The controlled clock is shared by the whole process, so TearDown has to give the system
    // clock back or later tests would run at this frozen time.
    void SetUp() override { BSClock::setControlled(berlin(10, 23, 59).timeIntervalSinceReferenceDate()); }
    void TearDown() override { BSClock::useSystemClock(); }
};

} // namespace

TEST_F(QSDateCacheTest, PeriodsOfTheCurrentDayWeekMonthAndYear)
{
    const auto cache = QSDateCache::create(berlinCalendar());
    EXPECT_EQ(cache->startOfDayMidnight(), berlin(10, 0, 0));
    EXPECT_EQ(cache->endOfDayMidnight(), berlin(11, 0, 0));
    // The noon-based day named after the 10th runs from noon on the 9th to noon on the 10th. It is
    // not the noon-to-noon span that holds the current time, 23:59.
    EXPECT_EQ(cache->startOfDay(true), berlin(9, 12, 0));
    EXPECT_EQ(cache->endOfDayNoon(), berlin(10, 12, 0));
    EXPECT_EQ(cache->startOfWeekMidnight(), berlin(9, 0, 0)); // Monday
    EXPECT_EQ(cache->endOfWeek(false), berlin(16, 0, 0));
    EXPECT_EQ(cache->startOfMonthMidnight(), berlin(1, 0, 0));
    // Noon before 1 March falls in February, which berlin() cannot name because it fixes the month
    // at 3; hence the twelve hours taken off.
    EXPECT_EQ(cache->startOfMonth(true), berlin(1, 0, 0) - 12 * 3600);
    BSDateComponents newYear;
    newYear.setYear(2026);
    newYear.setMonth(1);
    newYear.setDay(1);
    EXPECT_EQ(cache->startOfYearMidnight(), *berlinCalendar().dateFromComponents(newYear));
    EXPECT_TRUE(cache->isDateInToday(berlin(10, 8, 0)));
    // The end of a day is exclusive: midnight of the 11th already belongs to the next day.
    EXPECT_FALSE(cache->isDateInToday(berlin(11, 0, 0)));
    EXPECT_TRUE(cache->isDateInWeekend(berlin(14, 12, 0)));
    EXPECT_FALSE(cache->isDateInWeekend(berlin(13, 12, 0)));
}

TEST_F(QSDateCacheTest, ObserversHearTheDayChangeWhenTheClockPassesMidnight)
{
    const auto cache = QSDateCache::create(berlinCalendar());
    const auto observer = std::make_shared<RecordingObserver>();
    const auto removed = std::make_shared<RecordingObserver>();
    cache->addObserver(observer);
    cache->addObserver(removed);
    cache->removeObserver(removed.get());

    BSClock::advance(30); // 23:59:30: same day
    // One turn of the loop gives a wrongly sent notification the chance to arrive before the list
    // is checked for being empty.
    BSRunLoop::main().runOnce(0);
    EXPECT_TRUE(observer->names.empty());

    BSClock::advance(60); // 00:00:30 of the next day
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return !observer->names.empty(); }, 5));
    // Comparing the whole list also rules out a second notification for the same midnight.
    EXPECT_EQ(observer->names, std::vector<std::string>{QSDateCacheDayDidChangeNotification});
    EXPECT_TRUE(removed->names.empty());
    EXPECT_EQ(cache->startOfDayMidnight(), berlin(11, 0, 0));
    EXPECT_EQ(cache->endOfDayNoon(), berlin(11, 12, 0));
}

TEST_F(QSDateCacheTest, AJumpOfTheClockIsASignificantTimeChange)
{
    const auto cache = QSDateCache::create(berlinCalendar());
    const auto observer = std::make_shared<RecordingObserver>();
    cache->addObserver(observer);
    BSClock::setWallTime(berlin(10, 23, 0).timeIntervalSinceReferenceDate()); // back an hour, same day
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return !observer->names.empty(); }, 5));
    EXPECT_EQ(observer->names.front(), QSDateCacheSignificantTimeChangeNotification);
    EXPECT_EQ(cache->startOfDayMidnight(), berlin(10, 0, 0));
}

TEST_F(QSDateCacheTest, ObserverThatWentAwayIsSkipped)
{
    const auto cache = QSDateCache::create(berlinCalendar());
    auto gone = std::make_shared<RecordingObserver>();
    // Watches the observer without owning it, so the test can prove that its own pointer was the
    // last owner.
    const std::weak_ptr<RecordingObserver> goneReference = gone;
    const auto staying = std::make_shared<RecordingObserver>();
    cache->addObserver(gone);
    cache->addObserver(staying);
    gone.reset();
    // The cache does not keep its observers alive...
    ASSERT_TRUE(goneReference.expired());
    BSClock::advance(120); // 00:01 of the next day
    // ...and the day change passes the one that went away and reaches the other.
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return !staying->names.empty(); }, 5));
    EXPECT_EQ(staying->names, std::vector<std::string>{QSDateCacheDayDidChangeNotification});
}
