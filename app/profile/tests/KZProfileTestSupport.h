/*
 * Runs profile tests against an application launched on a fresh health profile, with helpers that
 * put known data and restrictions in place. SetUp clears the process-wide singletons and opens a
 * store; a test then writes what it needs, calls launch and works through the delegate. Those
 * singletons outlive a test, so TearDown ends the application first and then resets them for the
 * next one. The person is written through the store alone, which lets a test do that before launch
 * and have the application start with the data present.
 */
#pragma once

#include "BSRunLoop.h"
#include "BSTestRunLoop.h"
#include "BSTestSupport.h"
#include "JMDatabaseConnection.h"
#include "KZAppDelegate.h"
#include "KZProfileSubsystem.h"
#include "KZShellPlatform.h"
#include "KZShellTestSupport.h"
#include "OBProfileConnection.h"
#include "QSCharacteristics.h"
#include "QSDataUnitController.h"
#include "QSHealthStore.h"
#include "QSQueryTesting.h"
#include "QSStoreBackend.h"
#include "TKApplication.h"
#include "TKDriver.h"
#include "TKUserActivity.h"
#include "TKView.h"
#include "_QSBehavior.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

// Waits for a store call with a completion.
inline bool KZWaitForStore(const std::function<void(QSHealthStore::Completion)>& call)
{
    // The completion stores ok before done, so once the polling loop sees done the result is
    // already there. Atomics allow the completion to come from another thread.
    std::atomic<bool> done{false}, ok{false};
    call([&](bool success, const BSErrorRef&) {
        ok = success;
        done = true;
    });
    return KZRunUntil([&] { return done.load(); }) && ok;
}

// The application launched on its own fresh profile with the profile subsystem registered.
class KZProfileAppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        _QSTestingResetQueryFailures();
        TKApplication::sharedApplication()->_resetForTesting();
        TKUserActivity::_resetSystemState();
        TKView::setAnimationsEnabled(false);
        OBProfileConnection::sharedConnection()._reset();
        KZRegisterProfileSubsystem();
        store = std::make_shared<QSHealthStore>();
    }
    void TearDown() override
    {
        // The delegate is null in a test that never called launch.
        if (delegate) delegate->applicationWillTerminate(*TKApplication::sharedApplication());
        delegate.reset();
        TKApplication::sharedApplication()->_resetForTesting();
        KZShellPlatform::_setShouldShowPallow(std::nullopt);
        KZShellPlatform::_setHasTelephonyCapability(std::nullopt);
        _QSBehavior::sharedBehavior()._reset();
        _QSTestingResetQueryFailures();
        OBProfileConnection::sharedConnection()._reset();
        // The block changes nothing and its outcome is dropped; the call is there for the wait,
        // and the main queue is drained after it.
        BSErrorRef error;
        (void)store->_backend()->writeAndWait([](JMDatabaseConnection&, BSErrorRef*) { return true; }, &error);
        EXPECT_TRUE(BSTestDrainMainQueue());
        QSDataUnitController::sharedInstance()->setWheelchairUseCharacteristicCache(nullptr);
        TKView::setAnimationsEnabled(true);
    }
    void launch(bool pallow = false, bool telephony = true) { delegate = KZLaunchApplication(pallow, telephony); }
    // The demo person: name, birthday, sex, blood type, skin type.
    void writePerson()
    {
        BSDateComponents birthday;
        birthday.setYear(1988);
        birthday.setMonth(5);
        birthday.setDay(14);
        BSErrorRef error;
        // A failed ASSERT returns from this helper only; the calling test goes on.
        ASSERT_TRUE(store->_setDateOfBirthComponents(birthday, &error));
        ASSERT_TRUE(store->_setBiologicalSex(QSBiologicalSexFemale, &error));
        ASSERT_TRUE(store->_setBloodType(QSBloodTypeAPositive, &error));
        ASSERT_TRUE(store->_setFitzpatrickSkinType(QSFitzpatrickSkinTypeIII, &error));
        const BSValue name = BSValue::dictionary({{kQSTellavoreFirstNameUserDefaultKey, BSValue("Alex")},
            {kQSTellavoreLastNameUserDefaultKey, BSValue("Morgan")}});
        ASSERT_TRUE(KZWaitForStore(
            [&](auto completion) { store->setDefaultValue(name, kQSTellavoreNameUserDefaultKey, completion); }));
    }

    // Device management that forbids diagnostic submission (the restrictions file).
    void forbidDiagnosticSubmission(bool forbid)
    {
        const auto file = profile.path() / OBRestrictionsFileName;
        if (forbid) {
            std::ofstream(file) << R"({"allowDiagnosticSubmission": false})";
        } else {
            // Removing a file that is not there is no error, so lifting a ban that was never set
            // does no harm.
            std::filesystem::remove(file);
        }
        OBProfileConnection::sharedConnection()._reset();
    }

    // Declared first, so it exists before SetUp opens the store and is destroyed after the store
    // and the delegate.
    BSTestHealthProfile profile;
    std::shared_ptr<QSHealthStore> store;
    std::shared_ptr<KZAppDelegate> delegate;
};
