/*
 * Checks the date value as a count of seconds from the start of 2001 UTC: conversion to Unix time,
 * text, comparison and its link to the platform clock.
 */
#include "BSDate.h"

#include "BSClock.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace {

TEST(BSDate, ReferenceDateAndUnixConversions)
{
    // From 1970 to 2001 there are 11323 days, and 11323 * 86400 = 978307200.
    EXPECT_EQ(BSDate().timeIntervalSince1970(), 978307200.0);
    EXPECT_EQ(BSDate::dateWithTimeIntervalSince1970(0).timeIntervalSinceReferenceDate(), -978307200.0);
    EXPECT_EQ(BSDate().description(), "2001-01-01 00:00:00.000 +0000");
    // Half a second before the reference date belongs to the previous second, so the fraction
    // reads .500.
    EXPECT_EQ(BSDate(-0.5).description(), "2000-12-31 23:59:59.500 +0000");
    EXPECT_EQ(BSDate::distantPast().description(), "0000-12-30 00:00:00.000 +0000");
    EXPECT_LT(BSDate::distantPast(), BSDate());
    EXPECT_GT(BSDate::distantFuture(), BSDate(3e9));
}

TEST(BSDate, ArithmeticAndComparison)
{
    const BSDate a(100);
    const BSDate b = a.dateByAddingTimeInterval(50.5);
    EXPECT_EQ(b.timeIntervalSinceDate(a), 50.5);
    EXPECT_EQ(b - a, 50.5);
    EXPECT_EQ(a.earlierDate(b), a);
    EXPECT_EQ(a.laterDate(b), b);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(a.isEqualToDate(BSDate(100)));
    // Zero and minus zero compare equal and so must hash alike, leaving two entries.
    std::unordered_set<BSDate> set{BSDate(0.0), BSDate(-0.0), a};
    EXPECT_EQ(set.size(), 2u);
}

TEST(BSDate, NowFollowsThePlatformClock)
{
    BSClock::setControlled(1000);
    EXPECT_EQ(BSDate::now(), BSDate(1000));
    EXPECT_EQ(BSDate(1060).timeIntervalSinceNow(), 60);
    BSClock::advance(30);
    // The clock stands at 1000 + 30, so ten seconds from now is 1040.
    EXPECT_EQ(BSDate::dateWithTimeIntervalSinceNow(10), BSDate(1040));
    BSClock::useSystemClock();
}

} // namespace
