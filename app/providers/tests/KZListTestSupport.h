#pragma once

#include "KZDataListViewControllerDataProvider.h"
#include "KZProviderTestSupport.h"

#include <memory>
#include <vector>

// The providers' store fixture, with saving through any store of the profile (another store
// in the process stands for another app) and a list's update handler counted.
class KZListStoreTest : public KZProviderStoreTest {
protected:
    using KZProviderStoreTest::save;

    static void save(QSHealthStore& store, const std::vector<QSObjectRef>& objects) { saveWith(store, objects); }
    // Starts collecting and counts the update handler's calls.
    void start(KZDataListViewControllerDataProvider& provider)
    {
        provider.shouldStartCollectingDataWithUpdateHandler(nullptr, [this] { ++updates; });
    }
    void waitForUpdates(int count)
    {
        ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return updates >= count; }, 10));
    }

    int updates = 0;
};
