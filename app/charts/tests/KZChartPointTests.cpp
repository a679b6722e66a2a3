/*
 * Checks how the chart point classes answer for their y values: smallest, largest, average, by
 * key, and whether two points count as equal. A numeric point wraps one optional number, a
 * dictionary point holds keyed numbers, and a sleep point derives its answers from a list of
 * offsets. An absent answer comes back as an empty optional or a null BSValue, never as 0. The
 * points built here share one x value, kDate, unless a test shifts it on purpose, so differences
 * in equality come from the rest of their content.
 */
#include "KZActivitySummaryChartPointSet.h"
#include "KZChartPointDictionary.h"
#include "KZChartPointNumeric.h"
#include "KZDailySleepSeriesChartPoint.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const BSDate kDate = BSDate::dateWithTimeIntervalSinceReferenceDate(1000);

// Keeps the offsets in the order given, which the sleep tests depend on. Two calls with equal
// offsets yield separate objects with equal content.
std::shared_ptr<KZDailySleepSeriesChartPoint> sleepPoint(std::vector<double> offsets)
{
    auto point = std::make_shared<KZDailySleepSeriesChartPoint>();
    point->setXValue(kDate);
    point->setTimeIntervalOffsets(std::move(offsets));
    return point;
}

} // namespace

TEST(KZChartPointNumeric, NilYHasNoValues)
{
    auto point = KZChartPointNumeric::chartPointWithXValue(kDate, std::nullopt);
    EXPECT_TRUE(point->allYValues().empty());
    EXPECT_FALSE(point->minYValue());
    EXPECT_FALSE(point->maxYValue());
    EXPECT_FALSE(point->averageYValue());
    EXPECT_TRUE(point->yValue().isNull());
    EXPECT_TRUE(point->yValueForKey("anything").isNull());
}

TEST(KZChartPointNumeric, SingleValueAnswersEverything)
{
    auto point = KZChartPointNumeric::chartPointWithXValue(kDate, 7.5);
    EXPECT_EQ(point->allYValues(), std::vector<double>{7.5});
    EXPECT_EQ(point->minYValue(), 7.5);
    EXPECT_EQ(point->maxYValue(), 7.5);
    EXPECT_EQ(point->averageYValue(), 7.5);
    // The key is not looked up: a point with one value returns it for "min" too. The same call on
    // a point without a value gives null.
    EXPECT_EQ(point->yValueForKey("min").asDouble(), 7.5);
    // A value that is not a number clears the point; the earlier 7.5 does not survive.
    point->setYValue(BSValue("text"));
    EXPECT_TRUE(point->yValue().isNull());
}

TEST(KZChartPointNumeric, EqualityIgnoresAnnotation)
{
    auto a = KZChartPointNumeric::chartPointWithXValue(kDate, 3);
    auto b = KZChartPointNumeric::chartPointWithXValue(kDate, 3);
    b->setAnnotation(nullptr);
    EXPECT_TRUE(a->isEqual(*b));
    // Equal points must have equal hashes, or hashed containers would treat them as different.
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_FALSE(a->isEqualToChartPointNumeric(nullptr));
    EXPECT_FALSE(a->isEqual(*KZChartPointNumeric::chartPointWithXValue(kDate, 4)));
    // Equality takes in both coordinates: the line above changes y alone, this one x alone. Two
    // absent y values, below, count as equal.
    EXPECT_FALSE(a->isEqual(*KZChartPointNumeric::chartPointWithXValue(kDate + 1, 3)));
    EXPECT_TRUE(KZChartPointNumeric::chartPointWithXValue(kDate, std::nullopt)
                    ->isEqual(*KZChartPointNumeric::chartPointWithXValue(kDate, std::nullopt)));
}

TEST(KZChartPointDictionary, MinMaxAndAverage)
{
    auto point = KZChartPointDictionary::chartPointWithXValue(kDate, {{"min", 60}, {"max", 80}});
    EXPECT_EQ(point->minYValue(), 60);
    EXPECT_EQ(point->maxYValue(), 80);
    // (60 + 80) / 2, the result under the style a new point starts with.
    EXPECT_EQ(point->averageYValue(), 70);
    // Insertion order is the dictionary's own order.
    EXPECT_EQ(point->allYValues(), (std::vector<double>{60, 80}));
    EXPECT_EQ(point->yValueForKey("max").asDouble(), 80);
    EXPECT_TRUE(point->yValueForKey("avg").isNull());
}

TEST(KZChartPointDictionary, EmptyDictionaryHasNoValues)
{
    auto point = KZChartPointDictionary::chartPointWithXValue(kDate, {});
    EXPECT_FALSE(point->minYValue());
    EXPECT_FALSE(point->maxYValue());
    EXPECT_FALSE(point->averageYValue());
}

TEST(KZChartPointDictionary, OverflowingSumHasNoAverage)
{
    // Each value fits in a double, but their sum of 2e308 exceeds the largest finite one, about
    // 1.8e308. The average is then absent instead of infinite, while smallest and largest are
    // unaffected because they need no sum.
    auto point = KZChartPointDictionary::chartPointWithXValue(kDate, {{"a", 1e308}, {"b", 1e308}});
    EXPECT_FALSE(point->averageYValue());
    EXPECT_EQ(point->minYValue(), 1e308);
    EXPECT_EQ(point->maxYValue(), 1e308);
}

TEST(KZChartPointDictionary, AverageStyles)
{
    auto point = KZChartPointDictionary::chartPointWithXValue(kDate, {{"min", 60}, {"max", 80}});
    // The style changes what the average returns, not the stored values: the same pair that gave
    // 70 by default gives 60 under style 1 and 80 under style 5.
    point->setAverageStyle(1);
    EXPECT_EQ(point->averageYValue(), 60);
    point->setAverageStyle(5);
    EXPECT_EQ(point->averageYValue(), 80);
}

TEST(KZChartPointDictionary, Equality)
{
    auto a = KZChartPointDictionary::chartPointWithXValue(kDate, {{"min", 60}, {"max", 80}});
    // Other key order and another kind of number: still equal.
    auto b = KZChartPointDictionary::chartPointWithXValue(kDate, {{"max", 80.0}, {"min", 60.0}});
    EXPECT_TRUE(a->isEqual(*b));
    EXPECT_EQ(a->hash(), b->hash());
    // The style is part of equality, so the same pairs under another style no longer match.
    b->setAverageStyle(1);
    EXPECT_FALSE(a->isEqual(*b));
    auto numeric = KZChartPointNumeric::chartPointWithXValue(kDate, 60);
    // Compared from both sides, because equality between the two classes has to be symmetric.
    EXPECT_FALSE(a->isEqual(*numeric));
    EXPECT_FALSE(numeric->isEqual(*a));
}

TEST(KZDailySleepSeriesChartPoint, OffsetsInTheirOwnOrder)
{
    auto point = sleepPoint({10, 20, 30, 40});
    // The y value is the last offset. The average is (10 + 20 + 30 + 40) / 4 = 25.
    EXPECT_EQ(point->yValue().asDouble(), 40);
    EXPECT_EQ(point->minYValue(), 10);
    EXPECT_EQ(point->maxYValue(), 40);
    EXPECT_EQ(point->averageYValue(), 25);
    // Setting a y value has no effect here, since the answer keeps coming from the offsets.
    point->setYValue(BSValue(5));
    EXPECT_EQ(point->yValue().asDouble(), 40);

    // Nothing is sorted or compared: the minimum is simply the first offset and the maximum the
    // last, so a descending list gives a minimum of 30 above a maximum of 10.
    auto unsorted = sleepPoint({30, 10});
    EXPECT_EQ(unsorted->minYValue(), 30);
    EXPECT_EQ(unsorted->maxYValue(), 10);
    EXPECT_TRUE(unsorted->yValueForKey("min").isNull());
    EXPECT_FALSE(unsorted->annotation());
}

TEST(KZDailySleepSeriesChartPoint, EqualityIsIdentity)
{
    auto a = sleepPoint({1, 2});
    // Same x value and same offsets as a, yet not equal, because a sleep point equals itself
    // alone.
    auto b = sleepPoint({1, 2});
    EXPECT_TRUE(a->isEqual(*a));
    EXPECT_FALSE(a->isEqual(*b));
}

TEST(KZActivitySummaryChartPointSet, HoldsSixPoints)
{
    KZActivitySummaryChartPointSet set;
    set.setActiveEnergyBurnedChartPoint(KZChartPointNumeric::chartPointWithXValue(kDate, 300));
    set.setStandHoursGoalChartPoint(KZChartPointNumeric::chartPointWithXValue(kDate, 12));
    EXPECT_EQ(set.activeEnergyBurnedChartPoint()->numericYValue(), 300);
    EXPECT_EQ(set.standHoursGoalChartPoint()->numericYValue(), 12);
    // A slot that was not set stays null, and setting the others does not fill it.
    EXPECT_FALSE(set.exerciseTimeChartPoint());
}
