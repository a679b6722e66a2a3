/*
 * Checks how the manager files chart configurations under two levels and finds them again by zoom,
 * by series or by data unit. Graph zooms are first mapped to a level, so zooms that share a level
 * see the same series. The tests add configurations by level, look them up by zoom, and then
 * replace, remove or reset them.
 */
#include "KZGraphSeriesConfiguration.h"

#include "QSDataUnitController.h"
#include "QSLineSeries.h"

#include <gtest/gtest.h>

namespace {

// Each call creates its own line series, so two configurations of the same data unit can still be
// told apart by their series.
KZGraphSeriesConfigurationRef configuration(int64_t dataUnitIdentifier)
{
    auto result = std::make_shared<KZGraphSeriesConfiguration>();
    result->setDataUnit(QSDataUnitController::sharedInstance()->dataUnitWithIdentifier(dataUnitIdentifier));
    result->setGraphSeries(QSLineSeries::create());
    return result;
}

TEST(KZGraphSeriesConfigurationManager, ZoomLevels)
{
    struct Case {
        int64_t zoom;
        int64_t level;
    };
    // Zooms 0 to 2 map to level 1, and 3 and 4 to level 2. Values outside the range, such as 5 and
    // -1, fall back to level 1.
    for (const Case c : std::vector<Case>{{0, 1}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 1}, {-1, 1}}) {
        EXPECT_EQ(KZGraphSeriesConfigurationManager::_zoomLevelForGraphZoom(c.zoom), c.level) << c.zoom;
    }
}

TEST(KZGraphSeriesConfigurationManager, WeekAndYearShareSeriesDayAndHourShareSeries)
{
    KZGraphSeriesConfigurationManager manager;
    auto week = configuration(6);
    auto day = configuration(6);
    manager.addConfiguration(week, 1);
    manager.addConfiguration(day, 2);
    manager.addConfiguration(configuration(7), 3);

    EXPECT_EQ(manager.allGraphSeriesForZoom(0), std::vector<QSGraphSeriesRef>{week->graphSeries()});
    EXPECT_EQ(manager.allGraphSeriesForZoom(2), manager.allGraphSeriesForZoom(0));
    EXPECT_EQ(manager.allGraphSeriesForZoom(3), std::vector<QSGraphSeriesRef>{day->graphSeries()});
    EXPECT_EQ(manager.allGraphSeriesForZoom(4), manager.allGraphSeriesForZoom(3));
    EXPECT_EQ(manager.configurationForGraphSeries(*day->graphSeries(), 4), day);
    // The day's series is filed under level 2, so it is found at zoom 4 but not at zoom 2, which
    // looks in level 1.
    EXPECT_EQ(manager.configurationForGraphSeries(*day->graphSeries(), 2), nullptr);
    // Zoom 7 is out of range and falls back to level 1, where the week's configuration is.
    EXPECT_EQ(manager.configurationForDataUnit(*week->dataUnit(), 7), week);
    // Level 3 does not exist: nothing was filed for steps.
    EXPECT_EQ(manager.allDataUnits().size(), 1U);

    // Removal goes by data unit and clears both levels, although the unit is taken from the week's
    // configuration.
    manager.removeConfigurationsForDataUnit(*week->dataUnit());
    EXPECT_TRUE(manager.allGraphSeriesForZoom(2).empty());
    EXPECT_TRUE(manager.allGraphSeriesForZoom(3).empty());
}

TEST(KZGraphSeriesConfigurationManager, ReplacingKeepsTheFirstReachableByItsSeriesUntilReset)
{
    KZGraphSeriesConfigurationManager manager;
    auto first = configuration(6);
    auto second = configuration(6);
    manager.addConfiguration(first, 1);
    manager.addConfiguration(second, 1);
    EXPECT_EQ(manager.configurationForDataUnit(*first->dataUnit(), 2), second);
    EXPECT_EQ(manager.configurationForGraphSeries(*first->graphSeries(), 2), first);
    // The second replaces the first in the list for its level, so one data unit does not draw two
    // series there.
    EXPECT_EQ(manager.allGraphSeriesForZoom(2).size(), 1U);
    manager.reset();
    EXPECT_EQ(manager.configurationForGraphSeries(*first->graphSeries(), 2), nullptr);
}

TEST(KZGraphSeriesConfigurationManager, OnlyLevelOneCountsAsShown)
{
    KZGraphSeriesConfigurationManager manager;
    // The unit is filed under level 2 alone, which is not enough for it to be listed.
    manager.addConfiguration(configuration(58), 2);
    EXPECT_TRUE(manager.allDataUnits().empty());
}

} // namespace
