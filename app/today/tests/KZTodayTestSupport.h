/*
 * Gives store-backed tests a ready fixture plus short builders for type codes and quantity
 * samples, which a test can save and then wait for on the main run loop.
 */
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
#include "KZProviderTestSupport.h"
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
class KZTodayStoreTest : public KZProviderStoreTest {
protected:
    void SetUp() override
    {
        KZProviderStoreTest::SetUp();
        // Runs the main loop for up to 5 seconds until the favourites report their initial state;
        // on a timeout the fatal assertion keeps the test body from running, though TearDown still
        // does.
        ASSERT_TRUE(BSRunLoop::main().runUntil(
            [&] { return manager->favoriteDataUnitsController()->hasLoadedInitialState(); }, 5));
    }
    void TearDown() override
    {
        // Writes still queued finish before the profile goes.
        BSErrorRef error;
        (void)manager->healthStore()->_backend()->writeAndWait(
            [](JMDatabaseConnection&, BSErrorRef*) { return true; }, &error);
        // Comes last because the wait above still goes through the manager's health store.
        KZProviderStoreTest::TearDown();
    }
    [[nodiscard]] static int64_t typeCode(const char* identifier)
    {
        // The lookup result is dereferenced unchecked, so pass only identifiers that QSObjectType
        // knows.
        return QSObjectType::dataTypeForIdentifier(identifier)->code();
    }
    [[nodiscard]] static QSObjectRef quantity(
        const char* identifier, const char* unit, double value, const BSDate& start)
    {
        // The sample ends 60 seconds after its start: one starting at 09:00 ends at 09:01.
        return QSQuantitySample::quantitySampleWithType(QSObjectType::quantityTypeForIdentifier(identifier),
            QSQuantity(QSUnit::unitFromString(unit), value), start, start + 60);
    }
};
