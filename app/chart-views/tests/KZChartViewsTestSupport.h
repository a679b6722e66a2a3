#pragma once

#include "BSLocale.h"
#include "BSRunLoop.h"
#include "BSTestRunLoop.h"
#include "BSTestSupport.h"
#include "BSTimeZone.h"
#include "KZControllerManager.h"
#include "KZDataCacheController.h"
#include "QSDataUnitController.h"

#include <gtest/gtest.h>

#include <memory>

// A fresh profile, UTC and en_US for each test; one controller manager with the provider cache.
class KZChartViewsStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        BSTimeZone::setDefaultTimeZone(BSTimeZone::timeZoneWithName("UTC"));
        BSLocale::setCurrentLocaleOverride(std::string("en_US"));
        KZRegisterDataCacheController();
        manager = std::make_shared<KZControllerManager>();
    }
    void TearDown() override
    {
        EXPECT_TRUE(BSTestDrainMainQueue());
        // The shared data-unit controller would otherwise keep this manager's wheelchair cache.
        QSDataUnitController::sharedInstance()->setWheelchairUseCharacteristicCache(nullptr);
        manager.reset();
        BSLocale::setCurrentLocaleOverride(std::nullopt);
        BSTimeZone::setDefaultTimeZone(std::nullopt);
    }
    [[nodiscard]] static QSDataUnitRef dataUnit(int64_t identifier)
    {
        auto unit = QSDataUnitController::sharedInstance()->dataUnitWithIdentifier(identifier);
        EXPECT_TRUE(unit) << identifier;
        return unit;
    }

    BSTestHealthProfile profile;
    std::shared_ptr<KZControllerManager> manager;
};
