#pragma once

#include "BSCalendar.h"
#include "BSClock.h"
#include "BSDateComponents.h"
#include "BSLocale.h"
#include "BSRunLoop.h"
#include "BSTestSupport.h"
#include "BSTimeZone.h"
#include "JMDatabaseConnection.h"
#include "KZControllerManager.h"
#include "KZFavoriteDataUnitsController.h"
#include "QSDataUnitController.h"
#include "QSHealthStore.h"
#include "QSObjectType.h"
#include "QSQuantitySample.h"
#include "QSQueryTesting.h"
#include "QSStoreBackend.h"
#include "QSUnit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

// A fresh profile, UTC and en_US, the clock held at Tuesday 10 March 2026, 15:00, and one
// controller manager whose favourites have loaded.
class KZTodayStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        _QSTestingResetQueryFailures();
        BSTimeZone::setDefaultTimeZone(BSTimeZone::timeZoneWithName("UTC"));
        BSLocale::setCurrentLocaleOverride(std::string("en_US"));
        BSClock::setControlled(at(10, 15).timeIntervalSinceReferenceDate());
        manager = std::make_shared<KZControllerManager>();
        ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return manager->favoriteDataUnitsController()->hasLoadedInitialState(); }, 5));
    }
    void TearDown() override
    {
        _QSTestingResetQueryFailures();
        BSErrorRef error;
        (void)manager->healthStore()->_backend()->writeAndWait([](JMDatabaseConnection&, BSErrorRef*) { return true; }, &error);
        for (int i = 0; i < 20; ++i) BSRunLoop::main().runOnce(0);
        QSDataUnitController::sharedInstance()->setWheelchairUseCharacteristicCache(nullptr);
        manager.reset();
        BSClock::useSystemClock();
        BSLocale::setCurrentLocaleOverride(std::nullopt);
        BSTimeZone::setDefaultTimeZone(std::nullopt);
    }
    [[nodiscard]] static BSDate at(int64_t day, int64_t hour, int64_t minute = 0, int64_t month = 3)
    {
        BSDateComponents components;
        components.setYear(2026);
        components.setMonth(month);
        components.setDay(day);
        components.setHour(hour);
        components.setMinute(minute);
        return *BSCalendar::currentCalendar().dateFromComponents(components);
    }
    [[nodiscard]] static QSDataUnitRef dataUnit(int64_t identifier)
    {
        return QSDataUnitController::sharedInstance()->dataUnitWithIdentifier(identifier);
    }
    [[nodiscard]] static int64_t typeCode(const char* identifier) { return QSObjectType::dataTypeForIdentifier(identifier)->code(); }
    [[nodiscard]] static QSObjectRef quantity(const char* identifier, const char* unit, double value, const BSDate& start)
    {
        return QSQuantitySample::quantitySampleWithType(QSObjectType::quantityTypeForIdentifier(identifier),
            QSQuantity(QSUnit::unitFromString(unit), value), start, start + 60);
    }
    void save(std::vector<QSObjectRef> objects)
    {
        std::atomic<bool> done{false};
        manager->healthStore()->saveObjects(objects, [&](bool, const BSErrorRef&) { done = true; });
        ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return done.load(); }, 5));
    }

    BSTestHealthProfile profile;
    std::shared_ptr<KZControllerManager> manager;
};
