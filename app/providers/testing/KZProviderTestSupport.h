#pragma once

#include "BSCalendar.h"
#include "BSClock.h"
#include "BSDateComponents.h"
#include "BSLocale.h"
#include "BSRunLoop.h"
#include "BSTestRunLoop.h"
#include "BSTestSupport.h"
#include "BSTimeZone.h"
#include "KZControllerManager.h"
#include "KZPortraitDataProvider.h"
#include "QSDataUnitController.h"
#include "QSHealthStore.h"
#include "QSQueryTesting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

// Counts the calls of a provider's observers.
class KZCountingProviderObserver final : public KZPortraitDataProviderObserver {
public:
    void dataProviderDidUpdateValues(KZPortraitDataProvider&) override { ++calls; }
    int calls = 0;
};

// A fresh profile, UTC, en_US and a controlled clock at 10 March 2026, 15:00, for each test;
// one controller manager over that profile.
class KZProviderStoreTest : public ::testing::Test {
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
        EXPECT_TRUE(BSTestDrainMainQueue());
        // The shared data-unit controller would otherwise keep this manager's wheelchair cache.
        QSDataUnitController::sharedInstance()->setWheelchairUseCharacteristicCache(nullptr);
        manager.reset();
        BSClock::useSystemClock();
        BSLocale::setCurrentLocaleOverride(std::nullopt);
        BSTimeZone::setDefaultTimeZone(std::nullopt);
        _QSTestingResetQueryFailures();
    }

    // A time on a day of 2026, in March unless told (UTC).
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
    // Reads the value until a fetch has delivered it.
    template <class Provider> void load(Provider& provider)
    {
        ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return provider.hasLoadedData(); }, 5));
    }
    // Waits until the observer was told `calls` times, and the provider has loaded again.
    template <class Provider>
    void waitForUpdate(Provider& provider, const KZCountingProviderObserver& observer, int calls)
    {
        ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return observer.calls >= calls && provider.hasLoadedData(); }, 5));
    }

    BSTestHealthProfile profile;
    std::shared_ptr<KZControllerManager> manager;
};
