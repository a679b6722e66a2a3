/*
 * Runs the chart data sources against a real health store in a test profile. Each test saves
 * samples around one fixed UTC day, asks a source for the block containing a date, and checks the
 * points that come back through a chart cache on the main run loop. Zoom 3 gives day blocks and
 * zoom 2 gives month blocks with one point a day. The last test carries the path through to a
 * graph view and looks at the drawn pixels.
 */
#include "BSRunLoop.h"
#include "BSTimeZone.h"
#include "QSBloodPressureDataSource.h"
#include "QSCacheBackedChartSeriesDataSource.h"
#include "QSCategorySample.h"
#include "QSChartCache.h"
#include "QSDailySleepSeriesDataSource.h"
#include "QSDataUnitController.h"
#include "QSFetchOperation.h"
#include "QSGraphTestSupport.h"
#include "QSOutstandingFetchOperationManager.h"
#include "QSQuantitySample.h"
#include "QSQuantityTypeDataSource.h"
#include "QSSampleTypeCountDataSource.h"
#include "QSSendaraTestSupport.h"
#include "QSUnitController.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

// Seconds since the start of 2001, exactly 9204 days of 86400, so adding hours to it lands on
// whole UTC hours.
constexpr double kDay = 795'225'600; // 2026-03-15 00:00 UTC

class QSChartDataSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Hours and days are cut in the default time zone. Without UTC here kDay would not be
        // midnight and the expected blocks and sums would depend on the machine. The setting is
        // shared by the whole process, so TearDown takes it back.
        BSTimeZone::setDefaultTimeZone(BSTimeZone::timeZoneWithName("UTC"));
        store = profile.makeStore();
    }
    void TearDown() override { BSTimeZone::setDefaultTimeZone(std::nullopt); }

    // Saving is asynchronous: the completion sets the flag through the waiter, and the method
    // returns once the waiter sees it, so a query made afterwards finds the samples. A failed
    // ASSERT_TRUE leaves only this helper, not the test that called it.
    void save(const std::vector<QSObjectRef>& objects)
    {
        bool saved = false;
        store->saveObjects(objects, [&](bool success, const BSErrorRef&) { waiter.update([&] { saved = success; }); });
        ASSERT_TRUE(waiter.waitUntil([&] { return saved; }));
    }

    // The block's points through a chart cache, on the main queue.
    QSGraphSeriesPointArrayRef fetch(
        const std::shared_ptr<QSChartCacheDataSource>& source, const QSGraphSeriesDataBlockPath& path)
    {
        // A new cache for each call means nothing is served from an earlier fetch; every call goes
        // to the data source.
        auto cache = QSChartCache::create();
        cache->setDataSource(source);
        cache->setOperationManager(manager);
        QSGraphSeriesPointArrayRef points;
        bool done = false;
        cache->fetchResultsForBlockPath(path, [&](QSGraphSeriesPointArrayRef result, const BSErrorRef& error) {
            EXPECT_FALSE(error);
            points = result;
            // A flag of its own, since points may be null when the fetch fails and waiting on
            // points would then run into the time limit.
            done = true;
        });
        EXPECT_TRUE(BSRunLoop::main().runUntil([&] { return done; }, 10.0));
        return points;
    }

    static QSDataUnitRef dataUnit(int64_t identifier)
    {
        return QSDataUnitController::sharedInstance()->dataUnitWithIdentifier(identifier);
    }

    QSSendaraTestProfile profile;
    std::shared_ptr<QSHealthStore> store;
    QSSendaraWaiter waiter;
    std::shared_ptr<QSOutstandingFetchOperationManager> manager
        = QSOutstandingFetchOperationManager::initWithMaxConcurrentFetchOperations(2);
};

// Makes the operation without starting it and counts the queries it would run. An operation of
// another kind gives 0, which no caller expects, so a wrong operation type fails the test too.
size_t queryCount(const std::shared_ptr<QSChartCacheDataSource>& source, const QSGraphSeriesDataBlockPath& path)
{
    auto operation = std::dynamic_pointer_cast<QSHealthQueryFetchOperation>(
        source->fetchOperationForBlockPath(path, [](auto, auto&) {}));
    return operation ? operation->queries().size() : 0;
}

} // namespace

TEST_F(QSChartDataSourceTest, HeartRateMinimumAndMaximumPerHourFromOneQueryPerBlock)
{
    const auto heartRate = QSObjectType::quantityTypeForIdentifier("QSQuantityTypeIdentifierHeartRate");
    const QSUnit bpm = QSUnit::unitFromString("count/min");
    std::vector<QSObjectRef> samples;
    // Every 10 minutes of the day: 60 + minute of the hour.
    for (int i = 0; i < 144; ++i) {
        // Six samples an hour for 24 hours. Within each hour the values run 60, 70, 80, 90, 100,
        // 110, so every hour has the same minimum and maximum.
        const BSDate at(kDay + i * 600.0);
        samples.push_back(
            QSQuantitySample::quantitySampleWithType(heartRate, QSQuantity(bpm, 60 + (i % 6) * 10), at, at));
    }
    save(samples);
    auto unitController = QSUnitController::create(store);
    std::vector<std::string> made;
    auto source = std::make_shared<QSQuantityTypeDataSource>(
        unitController, QSStatisticsOptionDiscreteMin | QSStatisticsOptionDiscreteMax, dataUnit(6), store);
    int blocks = 0;
    // The block is called once per statistics object, and what it returns becomes the point's
    // userInfo. Returning the start date lets the loop below check that each point carries the
    // value made from its own hour.
    source->setUserInfoCreationBlock([&](const QSStatistics& statistics) {
        ++blocks;
        return std::any(statistics.startDate());
    });
    // Any moment of the day picks the same block; 01:00 is used to show that the date need not be
    // the block's start.
    const auto path = QSGraphSeriesDataBlockPathContainingDate(BSDate(kDay + 3600), 3);
    EXPECT_EQ(queryCount(source, path), 1u);
    const auto points = fetch(source, path);
    ASSERT_TRUE(points);
    ASSERT_EQ(points->size(), 24u);
    EXPECT_EQ(blocks, 24);
    for (const auto& point : *points) {
        // 60 is the sample on the hour and 110 the one at ten to the next; a sample counted in the
        // wrong hour would leave some hour without one of them.
        EXPECT_EQ(point.minValue, 60);
        EXPECT_EQ(point.maxValue, 110);
        EXPECT_EQ(point.endDate - point.startDate, 3600);
        EXPECT_EQ(std::any_cast<BSDate>(point.userInfo), point.startDate);
        EXPECT_FALSE(point.reportsDateRange);
    }
}

TEST_F(QSChartDataSourceTest, BloodPressureWithOnlySystolicReadingsHasNoDiastolicStatistics)
{
    const auto systolic = QSObjectType::quantityTypeForIdentifier("QSQuantityTypeIdentifierBloodPressureSystolic");
    const QSUnit mmHg = QSUnit::unitFromString("mmHg");
    save({QSQuantitySample::quantitySampleWithType(
              systolic, QSQuantity(mmHg, 120), BSDate(kDay + 3600), BSDate(kDay + 3600)),
        QSQuantitySample::quantitySampleWithType(
            systolic, QSQuantity(mmHg, 130), BSDate(kDay + 7200), BSDate(kDay + 7200))});
    auto source = std::make_shared<QSBloodPressureDataSource>(dataUnit(13), store);
    bool diastolicMissing = false;
    // Each side is optional, so a day with readings of one pressure only still produces a call,
    // with the other side empty.
    source->setUserInfoCreationBlock([&](const std::optional<QSStatistics>& s, const std::optional<QSStatistics>& d) {
        diastolicMissing = s.has_value() && !d.has_value();
        return std::any();
    });
    // Week zoom: one point a day, in month blocks.
    const auto path = QSGraphSeriesDataBlockPathContainingDate(BSDate(kDay), 2);
    // Two queries are made although the store holds only systolic readings; the absence shows in
    // the results, not in what is asked.
    EXPECT_EQ(queryCount(source, path), 2u);
    const auto points = fetch(source, path);
    ASSERT_TRUE(points);
    // Both readings fall on 15 March and merge into one point from 120 to 130. Days of the month
    // without readings give no point at all.
    ASSERT_EQ(points->size(), 1u);
    EXPECT_EQ((*points)[0].minValue, 120);
    EXPECT_EQ((*points)[0].maxValue, 130);
    // The diastolic side stays unset instead of becoming 0, which a chart would draw as a reading.
    EXPECT_FALSE((*points)[0].secondaryMinValue);
    EXPECT_TRUE(diastolicMissing);
}

TEST_F(QSChartDataSourceTest, StepsAreSummedPerDayAndCountedPerDay)
{
    const auto steps = QSObjectType::quantityTypeForIdentifier("QSQuantityTypeIdentifierStepCount");
    std::vector<QSObjectRef> samples;
    // Days count backwards from 15 March while the amount grows: day 0 has 4 samples of 100 steps,
    // day 1 has 4 of 200 and day 2 has 4 of 300.
    for (int day = 0; day < 3; ++day) {
        for (int k = 0; k < 4; ++k) {
            // Samples start at 08:00, 08:10, 08:20 and 08:30 and last five minutes, so none
            // overlap and none cross midnight into another day's sum.
            const BSDate at(kDay - day * 86400.0 + 8 * 3600 + k * 600);
            samples.push_back(QSQuantitySample::quantitySampleWithType(
                steps, QSQuantity(QSUnit::countUnit(), 100 * (day + 1)), at, at + 300));
        }
    }
    save(samples);
    auto sums = std::make_shared<QSQuantityTypeDataSource>(
        QSUnitController::create(store), QSStatisticsOptionCumulativeSum, dataUnit(7), store);
    const auto path = QSGraphSeriesDataBlockPathContainingDate(BSDate(kDay), 2);
    const auto sumPoints = fetch(sums, path);
    ASSERT_TRUE(sumPoints);
    // 13, 14 and 15 March: 1200, 800, 400.
    ASSERT_EQ(sumPoints->size(), 3u);
    // Points are ordered by date, oldest first, so index 0 is 13 March, the last day the loop
    // made: 4 x 300 = 1200.
    EXPECT_EQ((*sumPoints)[0].value, 1200);
    EXPECT_EQ((*sumPoints)[2].value, 400);
    auto counts = std::make_shared<QSSampleTypeCountDataSource>(dataUnit(7), store);
    const auto countPoints = fetch(counts, path);
    ASSERT_TRUE(countPoints);
    ASSERT_EQ(countPoints->size(), 3u);
    // The count is of samples, not steps: 4 on 14 March, whatever amounts they hold.
    EXPECT_EQ((*countPoints)[1].value, 4);
}

TEST_F(QSChartDataSourceTest, ANightBelongsToTheDayItEndsOn)
{
    const auto sleep = QSObjectType::categoryTypeForIdentifier(QSCategoryTypeIdentifierSleepAnalysis);
    // In bed 22:00 on 14 March to 07:00 on 15 March, asleep 23:00 to 06:30.
    save({QSCategorySample::categorySampleWithType(
              sleep, QSCategoryValueSleepAnalysisInBed, BSDate(kDay - 2 * 3600), BSDate(kDay + 7 * 3600)),
        QSCategorySample::categorySampleWithType(
            sleep, QSCategoryValueSleepAnalysisAsleep, BSDate(kDay - 3600), BSDate(kDay + 6.5 * 3600))});
    auto source = std::make_shared<QSDailySleepSeriesDataSource>(dataUnit(58), store);
    std::vector<std::pair<int64_t, double>> readOuts;
    // Called with the category value and the total seconds, once for each of the two points.
    source->setUserInfoCreationBlock([&](int64_t value, double seconds) {
        readOuts.emplace_back(value, seconds);
        return std::any();
    });
    // The day block of 15 March holds the night; the block of 14 March does not.
    const auto points = fetch(source, QSGraphSeriesDataBlockPathContainingDate(BSDate(kDay + 3600), 3));
    ASSERT_TRUE(points);
    ASSERT_EQ(points->size(), 2u);
    EXPECT_EQ((*points)[0].categoryValue, QSCategoryValueSleepAnalysisInBed);
    // From 22:00 to 07:00 is 9 hours. The two hours before midnight are included, so the night is
    // not cut at the day boundary; asleep from 23:00 to 06:30 is 7.5 hours in the same way.
    EXPECT_EQ((*points)[0].value, 9 * 3600);
    EXPECT_EQ((*points)[1].value, 7.5 * 3600);
    EXPECT_EQ(readOuts.size(), 2u);
    // 23:00 on 14 March lies within the night itself, yet its day block stays empty. The result is
    // an empty array, not null, because the fetch succeeded and found nothing for that day.
    const auto before = fetch(source, QSGraphSeriesDataBlockPathContainingDate(BSDate(kDay - 3600), 3));
    ASSERT_TRUE(before);
    EXPECT_TRUE(before->empty());
}

TEST_F(QSChartDataSourceTest, AGraphViewDrawsStoreDataOnceItsBlocksArrive)
{
    const auto heartRate = QSObjectType::quantityTypeForIdentifier("QSQuantityTypeIdentifierHeartRate");
    const QSUnit bpm = QSUnit::unitFromString("count/min");
    std::vector<QSObjectRef> samples;
    // 288 samples five minutes apart fill 14 March exactly, ending just before kDay. Each hour
    // runs from 55 to 110 in steps of 5.
    for (int i = 0; i < 288; ++i) {
        const BSDate at(kDay - 86400 + i * 300.0);
        samples.push_back(
            QSQuantitySample::quantitySampleWithType(heartRate, QSQuantity(bpm, 55 + (i % 12) * 5), at, at));
    }
    save(samples);
    auto cache = QSChartCache::create();
    cache->setDataSource(std::make_shared<QSQuantityTypeDataSource>(QSUnitController::create(store),
        QSStatisticsOptionDiscreteMin | QSStatisticsOptionDiscreteMax, dataUnit(6), store));
    cache->setOperationManager(manager);
    // Buffering must be on before the first snapshot, otherwise a block could arrive early and the
    // check for a missing axis range would depend on timing.
    cache->setShouldBufferFetchOperations(true);
    auto source = std::make_shared<QSCacheBackedChartSeriesDataSource>();
    source->setChartCache(cache);
    auto series = QSGraphTestMakeSeries(QSGraphTestMinMax, TKColor::systemRedColor());
    series->setDataSource(source);
    series->setAxisScalingRule(dataUnit(6)->chartingRules()->axisScalingRule());
    auto delegate = std::make_shared<QSGraphTestDelegate>();
    delegate->series = {series};
    auto graph = QSGraphTestMakeGraphView(QSGraphZoomLevelDay, {667, 375});
    graph->setDelegate(delegate);
    graph->setAxisRange({BSDate(kDay - 30 * 86400.0), BSDate(kDay)});
    // The first frame asks for the blocks; they wait while the cache buffers its fetches.
    (void)graph->snapshotImage(1);
    // With no points at hand the series has no vertical range yet; drawing must cope with that.
    EXPECT_FALSE(series->_minYValue());
    EXPECT_GE(cache->_bufferedFetchCount(), 1u);
    cache->setShouldBufferFetchOperations(false);
    // ASSERT, because the optional values are dereferenced right after this.
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return series->_minYValue().has_value(); }, 10.0));
    // Hourly minimum 55 and maximum 110 bpm: the axis fitted to whole steps around them.
    EXPECT_LE(*series->_minYValue(), 55);
    EXPECT_GE(*series->_maxYValue(), 110);
    // Shows that the axis is fitted to the data: one that started at zero would have to span at
    // least 110 to hold the maximum.
    EXPECT_LT(*series->_maxYValue() - *series->_minYValue(), 100);
    const auto image = graph->snapshotImage(2);
    int tinted = 0;
    // Every second pixel in both directions is looked at, a quarter of the image, which is enough
    // to tell a drawn series from an empty graph.
    for (int y = 0; y < image->pixelHeight(); y += 2) {
        for (int x = 0; x < image->pixelWidth(); x += 2) {
            const TKPixel p = image->pixelAt(x, y);
            // Counts pixels clearly redder than they are green or blue, as the series is drawn in
            // the system red; white, grey and black have nearly equal channels and do not count.
            tinted += (p.red > p.green + 40 && p.red > p.blue + 40) ? 1 : 0;
        }
    }
    EXPECT_GT(tinted, 500);
    // Saves the picture for viewing only when the variable names a folder; the test result does
    // not depend on it.
    if (const char* folder = std::getenv("QS_GRAPH_PNG_DIR")) {
        image->writePNGToFile(std::filesystem::path(folder) / "graph-store-heartrate-day.png");
    }
}
