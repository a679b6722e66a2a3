/*
 * Tests that the lock settings are kept in a file below the runtime directory, that defaults apply
 * when the file says nothing usable, and that a change is posted as a notification. The fixture
 * points XDG_RUNTIME_DIR at a temporary directory, so the settings of one test do not reach the
 * next. The notification test runs the main run loop itself while it waits for handlers on the
 * main queue.
 */
#include "LVLockState.h"

#include "BSRunLoop.h"
#include "BSTestSupport.h"
#include "DQQueue.h"
#include "NTNotify.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

namespace {

// Each test gets its own session state.
class LVLockStateTest : public ::testing::Test {
protected:
    // Must stay declared before environment, whose initialiser uses its path. Members are
    // destroyed in reverse order, so the directory also outlasts the override.
    BSTestTemporaryDirectory runtime{"lv-runtime"};
    BSTestScopedEnvironment environment{"XDG_RUNTIME_DIR", runtime.path().string()};
};

} // namespace

TEST_F(LVLockStateTest, DefaultsToAnUnlockedProtectedDevice)
{
    EXPECT_EQ(LVGetDeviceLockState(), LVDeviceLockStateUnlocked);
    EXPECT_TRUE(LVDeviceUnlockedSinceBoot());
    EXPECT_TRUE(LVDeviceFormattedForContentProtection());
}

TEST_F(LVLockStateTest, SettingsAreKeptInTheSessionFile)
{
    ASSERT_TRUE(LVSetDeviceUnlockedSinceBoot(false));
    ASSERT_TRUE(LVSetDeviceFormattedForContentProtection(false));
    ASSERT_TRUE(LVSetDeviceLockState(9));
    EXPECT_EQ(LVGetDeviceLockState(), 9);
    EXPECT_FALSE(LVDeviceUnlockedSinceBoot());
    EXPECT_FALSE(LVDeviceFormattedForContentProtection());
    // The file lies in a folder of its own: the runtime directory, one folder, then the file.
    EXPECT_EQ(LVDeviceStatePath().parent_path().parent_path(), runtime.path());

    // The flag was set to false above, so a true below can come only from this change to unlocked.
    ASSERT_TRUE(LVSetDeviceLockState(LVDeviceLockStateUnlocked));
    EXPECT_TRUE(LVDeviceUnlockedSinceBoot()) << "unlocking is an unlock since boot";
}

TEST_F(LVLockStateTest, UnreadableSettingReadsAsTheDefaults)
{
    std::ofstream(LVDeviceStatePath()) << "not json";
    EXPECT_EQ(LVGetDeviceLockState(), LVDeviceLockStateUnlocked);
    EXPECT_TRUE(LVDeviceFormattedForContentProtection());
}

TEST_F(LVLockStateTest, ChangeReachesTheMainQueueUntilCancelled)
{
    std::atomic<int> calls = 0;
    std::atomic<bool> onMain = false;
    const NTNotifyToken token
        = NTNotifyRegisterDispatch(kLockvaneLockStatusNotifyToken, DQQueue::main(), [&](NTNotifyToken) {
              // Recorded before the count goes up, since the waiting condition looks only at
              // calls.
              onMain = BSRunLoop::isMainThread();
              ++calls;
          });
    ASSERT_GT(token, 0);
    ASSERT_TRUE(LVSetDeviceLockState(LVDeviceLockStateLocked));
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return calls.load() == 1; }, 10.0));
    EXPECT_TRUE(onMain);

    // The handler refers to locals of this test, so it must not stay registered after the test
    // returns.
    NTNotifyCancel(token);
    // A second registration sees the next post; the cancelled one does not.
    std::atomic<int> witness = 0;
    const NTNotifyToken second
        = NTNotifyRegisterDispatch(kLockvaneLockStatusNotifyToken, DQQueue::main(), [&](NTNotifyToken) { ++witness; });
    ASSERT_TRUE(LVSetDeviceLockState(LVDeviceLockStateUnlocked));
    // Waiting for the witness gives the check on calls its meaning: without it, a count of 1 could
    // merely mean that the second post had not been delivered yet.
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return witness.load() == 1; }, 10.0));
    EXPECT_EQ(calls.load(), 1);
    NTNotifyCancel(second);
}

TEST_F(LVLockStateTest, NotificationNamesMustBeOnePathComponent)
{
    // A registration that is refused gives 0, while the valid token in the test above is greater
    // than 0.
    EXPECT_EQ(NTNotifyRegisterDispatch("../escape", DQQueue::main(), [](NTNotifyToken) {}), 0);
    EXPECT_EQ(NTNotifyRegisterDispatch("", DQQueue::main(), [](NTNotifyToken) {}), 0);
    EXPECT_FALSE(NTNotifyPost("a/b"));
    EXPECT_TRUE(NTNotifyPost("plain.name"));
}
