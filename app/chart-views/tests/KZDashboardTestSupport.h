#pragma once

#include "BSCalendar.h"
#include "BSClock.h"
#include "BSDateComponents.h"
#include "BSRunLoop.h"
#include "KZChartViewsTestSupport.h"
#include "KZDashboardCellChartSource.h"
#include "KZDashboardCellPrimaryValueSource.h"
#include "KZDashboardCellSecondaryValueSource.h"
#include "QSDataCategory.h"
#include "QSHealthStore.h"
#include "QSObjectType.h"
#include "QSQuantity.h"
#include "QSQuantitySample.h"

#include <atomic>
#include <vector>

// Counts the three kinds of source notices.
class KZCountingSourceDelegate final : public KZDashboardCellPrimaryValueSourceDelegate,
                                       public KZDashboardCellSecondaryValueSourceDelegate,
                                       public KZDashboardCellChartSourceDelegate {
public:
    void primaryValueSourceDidUpdate(KZDashboardCellPrimaryValueSource&) override { ++primary; }
    void secondaryValueSourceDidUpdate(KZDashboardCellSecondaryValueSource&) override { ++secondary; }
    void chartSourceDidUpdateHistoricalData(KZDashboardCellChartSource&) override { ++chart; }
    int primary = 0;
    int secondary = 0;
    int chart = 0;
};

// The chart-views fixture with a controlled clock at 10 March 2026, 15:00 (a Tuesday, UTC).
class KZDashboardTest : public KZChartViewsStoreTest {
protected:
    void SetUp() override
    {
        BSTimeZone::setDefaultTimeZone(BSTimeZone::timeZoneWithName("UTC"));
        BSClock::setControlled(at(10, 15).timeIntervalSinceReferenceDate());
        KZChartViewsStoreTest::SetUp();
    }
    void TearDown() override
    {
        KZChartViewsStoreTest::TearDown();
        BSClock::useSystemClock();
    }
    [[nodiscard]] static BSDate at(int64_t day, int64_t hour, int64_t minute = 0)
    {
        BSDateComponents components;
        components.setYear(2026);
        components.setMonth(3);
        components.setDay(day);
        components.setHour(hour);
        components.setMinute(minute);
        return *BSCalendar::currentCalendar().dateFromComponents(components);
    }
    [[nodiscard]] static QSDataCategoryRef category(const QSDataUnitRef& unit)
    {
        return QSDataCategoryController::sharedInstance()->categoryWithID(unit->categoryIdentifier());
    }
    [[nodiscard]] static QSObjectRef quantity(const char* identifier, const char* unit, double value, const BSDate& start, const BSDate& end)
    {
        return QSQuantitySample::quantitySampleWithType(QSObjectType::quantityTypeForIdentifier(identifier),
            QSQuantity(QSUnit::unitFromString(unit), value), start, end);
    }
    void save(std::vector<QSObjectRef> objects)
    {
        std::atomic<bool> done{false};
        std::atomic<bool> saved{false};
        manager->healthStore()->saveObjects(objects, [&](bool success, const BSErrorRef&) {
            saved = success;
            done = true;
        });
        ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return done.load(); }, 5));
        ASSERT_TRUE(saved.load());
    }
};
