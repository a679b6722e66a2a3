#pragma once

#include "BSCalendar.h"
#include "BSClock.h"
#include "BSDateComponents.h"
#include "BSLocale.h"
#include "BSRunLoop.h"
#include "BSTestSupport.h"
#include "BSTimeZone.h"
#include "KZControllerManager.h"
#include "KZProviderTestSupport.h"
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
class KZDataListStoreTest : public KZProviderStoreTest {
protected:
    [[nodiscard]] static QSSampleRef quantity(
        const char* identifier, const char* unit, double value, const BSDate& start, double seconds = 0)
    {
        return QSQuantitySample::quantitySampleWithType(QSObjectType::quantityTypeForIdentifier(identifier),
            QSQuantity::quantityWithUnit(QSUnit::unitFromString(unit), value), start, start + seconds);
    }
    // What a new store on the profile holds of a type: the check that a deletion reached the disk.
    [[nodiscard]] std::vector<QSSampleRef> storedSamples(const char* typeIdentifier) const
    {
        auto store = std::make_shared<QSHealthStore>(profile.path().string());
        std::atomic<bool> done{false};
        std::vector<QSSampleRef> result;
        store->executeQuery(std::make_shared<QSSampleQuery>(QSObjectType::quantityTypeForIdentifier(typeIdentifier),
            nullptr, 0, std::vector<QSSortDescriptor>{},
            [&](const auto&, const std::vector<QSSampleRef>& samples, const BSErrorRef&) {
                result = samples;
                done = true;
            }));
        EXPECT_TRUE(BSRunLoop::main().runUntil([&] { return done.load(); }, 10));
        return result;
    }
};
