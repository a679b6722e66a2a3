#pragma once

#include "BSCalendar.h"
#include "BSClock.h"
#include "BSDateComponents.h"
#include "BSLocale.h"
#include "BSRunLoop.h"
#include "BSTestSupport.h"
#include "BSTimeZone.h"
#include "KZControllerManager.h"
#include "QSDataUnitController.h"
#include "QSHealthStore.h"
#include "QSQuantitySample.h"
#include "QSQueryTesting.h"
#include "QSSampleQuery.h"
#include "QSUnit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

// A fresh profile in UTC and en_US with the clock at 10 March 2026, 15:00, and one controller
// manager over it.
class KZDataListStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        _QSTestingResetQueryFailures();
        BSTimeZone::setDefaultTimeZone(BSTimeZone::timeZoneWithName("UTC"));
        BSLocale::setCurrentLocaleOverride(std::string("en_US"));
        BSClock::setControlled(at(10, 15).timeIntervalSinceReferenceDate());
        manager = std::make_shared<KZControllerManager>();
    }
    void TearDown() override
    {
        for (int i = 0; i < 20; ++i) BSRunLoop::main().runOnce(0);
        QSDataUnitController::sharedInstance()->setWheelchairUseCharacteristicCache(nullptr);
        manager.reset();
        BSClock::useSystemClock();
        BSLocale::setCurrentLocaleOverride(std::nullopt);
        BSTimeZone::setDefaultTimeZone(std::nullopt);
        _QSTestingResetQueryFailures();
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
    [[nodiscard]] static QSDataUnitRef dataUnit(int64_t identifier)
    {
        return QSDataUnitController::sharedInstance()->dataUnitWithIdentifier(identifier);
    }
    [[nodiscard]] static QSSampleRef quantity(const char* identifier, const char* unit, double value, const BSDate& start, double seconds = 0)
    {
        return QSQuantitySample::quantitySampleWithType(QSObjectType::quantityTypeForIdentifier(identifier),
            QSQuantity::quantityWithUnit(QSUnit::unitFromString(unit), value), start, start + seconds);
    }
    static void saveWith(QSHealthStore& store, const std::vector<QSObjectRef>& objects)
    {
        std::atomic<bool> done{false};
        std::atomic<bool> saved{false};
        store.saveObjects(objects, [&](bool success, const BSErrorRef&) {
            saved = success;
            done = true;
        });
        ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return done.load(); }, 10));
        ASSERT_TRUE(saved.load());
    }
    void save(const std::vector<QSObjectRef>& objects) { saveWith(*manager->healthStore(), objects); }
    // What a new store on the profile holds of a type: the check that a deletion reached the disk.
    [[nodiscard]] std::vector<QSSampleRef> storedSamples(const char* typeIdentifier) const
    {
        auto store = std::make_shared<QSHealthStore>(profile.path().string());
        std::atomic<bool> done{false};
        std::vector<QSSampleRef> result;
        store->executeQuery(std::make_shared<QSSampleQuery>(QSObjectType::quantityTypeForIdentifier(typeIdentifier), nullptr, 0,
            std::vector<QSSortDescriptor>{}, [&](const auto&, const std::vector<QSSampleRef>& samples, const BSErrorRef&) {
                result = samples;
                done = true;
            }));
        EXPECT_TRUE(BSRunLoop::main().runUntil([&] { return done.load(); }, 10));
        return result;
    }

    BSTestHealthProfile profile;
    std::shared_ptr<KZControllerManager> manager;
};
