#pragma once

#include "BSDate.h"
#include "BSRunLoop.h"
#include "BSTestRunLoop.h"
#include "BSTestSupport.h"
#include "JMDatabaseConnection.h"
#include "KZAppDelegate.h"
#include "KZShellPlatform.h"
#include "OBProfileConnection.h"
#include "QSHealthStore.h"
#include "QSObjectType.h"
#include "QSQuantitySample.h"
#include "QSQueryTesting.h"
#include "QSStoreBackend.h"
#include "QSUnit.h"
#include "TKApplication.h"
#include "TKDriver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

// Drives the main run loop until the condition holds (or 5 s pass).
inline bool KZRunUntil(const std::function<bool()>& condition, double timeout = 5.0)
{
    return BSRunLoop::main().runUntil(condition, timeout);
}

// Launches the application with a new delegate, on a device with or without telephony and with
// or without the first-run flow due, and lets it settle.
inline std::shared_ptr<KZAppDelegate> KZLaunchApplication(bool pallow, bool telephony)
{
    KZShellPlatform::_setHasTelephonyCapability(telephony);
    KZShellPlatform::_setShouldShowPallow(pallow);
    auto delegate = std::make_shared<KZAppDelegate>();
    auto app = TKApplication::sharedApplication();
    app->setDelegate(delegate);
    app->_launch(BSValue::dictionary());
    TKDriver().settle();
    return delegate;
}

inline QSSampleTypeRef KZStepCountType()
{
    return QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierStepCount);
}

// Saves `count` step samples and waits until the store has them.
inline void KZSaveSteps(QSHealthStore& store, int count)
{
    std::vector<QSObjectRef> samples;
    for (int i = 0; i < count; ++i) {
        auto start = BSDate::dateWithTimeIntervalSinceNow(-3600 - i * 60);
        samples.push_back(QSQuantitySample::quantitySampleWithType(
            QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierStepCount),
            QSQuantity::quantityWithUnit(QSUnit::countUnit(), 100 + i), start, start + 60));
    }
    std::atomic<bool> done{false};
    store.saveObjects(samples, [&](bool, const BSErrorRef&) { done = true; });
    ASSERT_TRUE(KZRunUntil([&] { return done.load(); }));
}

// A fresh profile, no pending query failures, for each test.
class KZShellStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        _QSTestingResetQueryFailures();
        store = std::make_shared<QSHealthStore>();
    }
    void TearDown() override
    {
        _QSTestingResetQueryFailures();
        // Writes the test left queued end before its profile goes (a write queued last waits
        // for them all); then their completions run. Nothing of a test outlives it.
        BSErrorRef error;
        (void)store->_backend()->writeAndWait([](JMDatabaseConnection&, BSErrorRef*) { return true; }, &error);
        EXPECT_TRUE(BSTestDrainMainQueue());
    }

    BSTestHealthProfile profile;
    std::shared_ptr<QSHealthStore> store;
};

// Device management that forbids diagnostic submission in the profile, for the scope (so that
// no consent prompt comes up); the restrictions are read again on both ends.
class KZNoDiagnosticSubmission final {
public:
    explicit KZNoDiagnosticSubmission(const std::filesystem::path& profile)
    {
        std::ofstream(profile / OBRestrictionsFileName) << R"({"allowDiagnosticSubmission": false})";
        OBProfileConnection::sharedConnection()._reset();
    }
    ~KZNoDiagnosticSubmission() { OBProfileConnection::sharedConnection()._reset(); }
    KZNoDiagnosticSubmission(const KZNoDiagnosticSubmission&) = delete;
    KZNoDiagnosticSubmission& operator=(const KZNoDiagnosticSubmission&) = delete;
};
