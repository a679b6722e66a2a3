/*
 * Lets a test save to a store and read the outcome as a return value, and build samples from plain
 * strings and numbers. Saving wraps the store's callback in a waiter, so the caller blocks until
 * the completion has run. Samples get their type and unit from identifier and unit strings.
 */
#pragma once

#include "BSError.h"
#include "BSTestSupport.h"
#include "QSHealthStore.h"
#include "QSQuantitySample.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

using QSTestWaiter = BSTestWaiter;

// Saves and waits; returns the completion's error (null on success). The limit leaves room for
// saves of many samples in the sanitizer build.
inline BSErrorRef QSTestSave(QSHealthStore& store, const std::vector<QSObjectRef>& objects)
{
    QSTestWaiter waiter;
    bool done = false;
    BSErrorRef result;
    store.saveObjects(objects, [&](bool success, const BSErrorRef& error) {
        waiter.update([&] {
            done = true;
            // A failure that brings no error is given one here, because null is what tells the
            // caller the save succeeded.
            result = success ? nullptr : (error ? error : BSError::make("test", 1));
        });
    });
    EXPECT_TRUE(waiter.waitUntil([&] { return done; }, std::chrono::seconds(30)));
    return result;
}

inline QSQuantityTypeRef QSTestType(const char* identifier)
{
    return QSObjectType::quantityTypeForIdentifier(identifier);
}

inline std::shared_ptr<QSQuantitySample> QSTestQuantitySample(
    const char* identifier, double value, const char* unit, double start, double end, BSValue metadata = BSValue())
{
    return QSQuantitySample::quantitySampleWithType(QSTestType(identifier),
        QSQuantity(QSUnit::unitFromString(unit), value), BSDate(start), BSDate(end), std::move(metadata));
}
