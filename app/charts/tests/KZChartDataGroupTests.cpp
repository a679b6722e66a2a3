/*
 * Checks how a group pulls its data sets from a data source and sums them up as ranges and
 * averages. Tests change the arrays in the source and then call one of the reload methods; until
 * then the group keeps showing the points it loaded before. The group doesn't keep its source
 * alive, and a reload without a source empties it. Existing sets are refilled in place, so
 * pointers to them stay valid across reloads, while copies are cut off from the source.
 */
#include "KZChartDataGroup.h"

#include "BSLogCapture.h"
#include "KZChartDataSet.h"
#include "KZChartPointDictionary.h"
#include "KZChartTestSupport.h"

#include <gtest/gtest.h>

TEST(KZChartDataGroup, SourceGoneReloadsToNothing)
{
    auto group = std::make_shared<KZChartDataGroup>();
    {
        // The only lasting owner of the source is this block, so the source is gone by the second
        // reload.
        auto source = std::make_shared<KZFixedGroupSource>();
        source->sets = {KZTestPoints({1, 2})};
        group->setDataSource(source);
        group->reloadData();
        ASSERT_EQ(group->numberOfDataSets(), 1u);
    }
    group->reloadData();
    EXPECT_EQ(group->numberOfDataSets(), 0u);
    EXPECT_TRUE(group->isEmpty());
    EXPECT_FALSE(group->minYValue());
    EXPECT_FALSE(group->maxYValue());
    EXPECT_FALSE(group->averageYValue());
}

TEST(KZChartDataGroup, ShrinkingKeepsTheFirstSets)
{
    KZTestGroup test({KZTestPoints({1}), KZTestPoints({2}), KZTestPoints({3})});
    auto first = test.group->dataSetAtIndex(0);
    auto second = test.group->dataSetAtIndex(1);
    EXPECT_EQ(test.group->dataSetAtIndex(2)->tag(), 2);
    EXPECT_EQ(second->tag(), 1);

    // Sets are matched by position: the first two objects are kept and refilled, the third is
    // dropped, and asking for index 2 then gives null.
    test.source->sets = {KZTestPoints({10, 11}), KZTestPoints({20})};
    test.group->reloadData();
    ASSERT_EQ(test.group->numberOfDataSets(), 2u);
    EXPECT_EQ(test.group->dataSetAtIndex(0), first);
    EXPECT_EQ(test.group->dataSetAtIndex(1), second);
    EXPECT_EQ(first->numDataPoints(), 2u);
    EXPECT_FALSE(test.group->dataSetAtIndex(2));
    EXPECT_EQ(test.group->maxYValue(), 20);
    EXPECT_EQ(test.group->minYValue(), 10);
}

TEST(KZChartDataGroup, CopiesShareThePoints)
{
    KZTestGroup test({KZTestPoints({1, 2}), KZTestPoints({3})});
    auto copy = test.group->copyWithZone();
    ASSERT_EQ(copy->numberOfDataSets(), 2u);
    EXPECT_FALSE(copy->dataSource());
    // The copied set was tagged 1 in the live group; tags don't carry over.
    EXPECT_EQ(copy->dataSetAtIndex(1)->tag(), 0);
    EXPECT_EQ(copy->dataSetAtIndex(0)->data(), test.group->dataSetAtIndex(0)->data());
    EXPECT_NE(copy->dataSetAtIndex(0), test.group->dataSetAtIndex(0));
    EXPECT_EQ(copy->minYValue(), 1);
    EXPECT_EQ(copy->maxYValue(), 3);

    // The live group moves on; the copy keeps what it was drawn from.
    test.source->sets = {KZTestPoints({100})};
    test.group->reloadData();
    EXPECT_EQ(copy->dataSetAtIndex(0)->numDataPoints(), 2u);
    EXPECT_EQ(copy->averageYValue(), 2);

    // A copy has no source, so reloading it throws away the points it held.
    copy->reloadData();
    EXPECT_EQ(copy->numberOfDataSets(), 0u);
}

TEST(KZChartDataGroup, AverageOverEveryPointWithAnAverage)
{
    KZTestGroup test({KZTestPoints({1, std::nullopt}), KZTestPoints({2, 3})});
    // (1 + 2 + 3) / 3 = 2: the point without a value is left out of the count as well as the sum.
    EXPECT_EQ(test.group->averageYValue(), 2);

    KZTestGroup noAverages({KZTestPoints({std::nullopt, std::nullopt})});
    EXPECT_FALSE(noAverages.group->averageYValue());
    // Points without values still make the group non-empty, so having data doesn't guarantee an
    // average.
    EXPECT_FALSE(noAverages.group->isEmpty());
}

TEST(KZChartDataGroup, SetRangeOverAllValues)
{
    KZChartPointArray points = {
        KZChartPointNumeric::chartPointWithXValue(BSDate(0), 5),
        KZChartPointNumeric::chartPointWithXValue(BSDate(1), std::nullopt),
        KZChartPointDictionary::chartPointWithXValue(BSDate(2), {{"min", 3}, {"max", 9}}),
    };
    KZTestGroup test({points});
    auto set = test.group->dataSetAtIndex(0);
    // The dictionary point takes part with both its values, 3 and 9. The missing value is skipped
    // here, or the minimum would be 0.
    EXPECT_EQ(set->minYValue(), 3);
    EXPECT_EQ(set->maxYValue(), 9);
    EXPECT_EQ(set->minXValue(), BSDate(0));
    EXPECT_EQ(set->maxXValue(), BSDate(2));
    EXPECT_EQ(test.group->minXValue(), BSDate(0));
    // 5 + 0 (no average) + 6
    EXPECT_EQ(set->totalYValue(), 11);
    // A set divides by all three points, including the one without a value. This differs from the
    // group's average, which leaves such points out.
    EXPECT_DOUBLE_EQ(*set->averageYValue(), 11.0 / 3);
}

TEST(KZChartDataGroup, EmptySetsHaveNoRange)
{
    KZTestGroup test({KZChartPointArray{}});
    // One set without points counts as empty, just like a group without sets.
    EXPECT_TRUE(test.group->isEmpty());
    EXPECT_FALSE(test.group->dataSetAtIndex(0)->minYValue());
    EXPECT_FALSE(test.group->dataSetAtIndex(0)->averageYValue());
    EXPECT_FALSE(test.group->minYValue());
    KZTestGroup none;
    EXPECT_TRUE(none.group->isEmpty());
}

TEST(KZChartDataGroup, ReloadOfOneSetAndOnePoint)
{
    KZTestGroup test({KZTestPoints({1, 2})});
    auto set = test.group->dataSetAtIndex(0);
    auto replacement = KZTestPoint(1, 7);
    // The change in the source shows up only after the reload, which takes the set index first and
    // the point index second.
    test.source->sets[0][1] = replacement;
    test.group->reloadDataPointInSetAtIndex(0, 1);
    EXPECT_EQ(set->pointAtIndex(1), replacement);
    // An index past the points, or past the sets, is ignored.
    test.group->reloadDataPointInSetAtIndex(0, 5);
    test.group->reloadDataPointInSetAtIndex(3, 0);
    EXPECT_EQ(set->numDataPoints(), 2u);

    test.source->sets[0].push_back(KZTestPoint(2, 3));
    test.group->reloadDataInSetAtIndex(0);
    EXPECT_EQ(set->numDataPoints(), 3u);

    // This fourth point is never loaded, so a count still at 3 below proves that the bad index
    // reloaded nothing.
    test.source->sets[0].push_back(KZTestPoint(3, 4));
    BSLogCapture capture;
    test.group->reloadDataInSetAtIndex(4);
    EXPECT_TRUE(capture.contains("Error: index 4 out of bounds"));
    // Said, and nothing else done: no set reloaded.
    EXPECT_EQ(test.group->dataSetAtIndex(0), set);
    EXPECT_EQ(set->numDataPoints(), 3u);
}

TEST(KZChartDataGroup, MissingPointIsLeftOut)
{
    KZTestGroup test({KZChartPointArray{KZTestPoint(0, 1), nullptr, KZTestPoint(2, 3)}});
    EXPECT_EQ(test.group->dataSetAtIndex(0)->numDataPoints(), 2u);
}

TEST(KZChartDataGroup, DescriptionListsSets)
{
    KZTestGroup test({KZTestPoints({1})});
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(test.group->description().rfind("Data Sets: (", 0), 0u);
    EXPECT_NE(test.group->description().find("KZChartPointNumeric"), std::string::npos);
}

TEST(KZChartDataGroup, GroupOutsideASharedPointerReloadsEmptySets)
{
    auto source = std::make_shared<KZFixedGroupSource>();
    source->sets = {KZTestPoints({1, 2})};
    // A group on the stack has no shared pointer to itself. The reload still creates the one set,
    // but it stays without points.
    KZChartDataGroup group;
    group.setDataSource(source);
    group.reloadData();
    ASSERT_EQ(group.numberOfDataSets(), 1u);
    EXPECT_TRUE(group.isEmpty());
}
