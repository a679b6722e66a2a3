/*
 * Checks the diagnostics text a store produces, the provider that answers the daemon's requests
 * for it, and the behavior settings read from a file in the profile. The text arrives through a
 * callback, which a waiter turns into a return value. The behavior object is shared by the whole
 * process, so its test resets it at the start and at the end.
 */
#include "BSTestSupport.h"
#include "QSHealthStore.h"
#include "QSStoreTestSupport.h"
#include "_QSBehavior.h"
#include "_QSDaemonDiagnostics.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Drops the error and returns only the text, so callers treat an empty optional as failure.
std::optional<std::string> QSDiagnostics(QSHealthStore& store, const std::vector<std::string>& keys)
{
    QSTestWaiter waiter;
    bool done = false;
    std::optional<std::string> result;
    store.diagnosticsForKeys(keys, [&](const std::optional<std::string>& text, const BSErrorRef&) {
        waiter.update([&] {
            result = text;
            done = true;
        });
    });
    EXPECT_TRUE(waiter.waitUntil([&] { return done; }));
    return result;
}

} // namespace

TEST(QSDiagnosticsTest, TextShowsCountsByTypeSourcesAndLastWriteButNoValues)
{
    BSTestHealthProfile profile;
    QSHealthStore store;
    store._setSource(QSSource("Walker", "com.example.walker"));
    ASSERT_EQ(QSTestSave(store,
                  {QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 4321, "count", 0, 60),
                      QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 1234, "count", 60, 120)}),
        nullptr);
    // With no keys the text has its full set of sections; naming "sources" below leaves out the
    // samples by type.
    auto text = QSDiagnostics(store, {});
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("rirerizb_secure.sqlite: "), std::string::npos);
    EXPECT_NE(text->find("QSQuantityTypeIdentifierStepCount (7): 2"), std::string::npos) << *text;
    EXPECT_NE(text->find("Walker (com.example.walker): 2 objects"), std::string::npos);
    EXPECT_NE(text->find("Last write: "), std::string::npos);
    // One of the saved step values. The text may count samples but must not reveal what they
    // measured.
    EXPECT_EQ(text->find("4321"), std::string::npos);

    auto sourcesOnly = QSDiagnostics(store, {"sources"});
    ASSERT_TRUE(sourcesOnly);
    EXPECT_EQ(sourcesOnly->find("Samples by type"), std::string::npos);
    EXPECT_NE(sourcesOnly->find("Sources:"), std::string::npos);
}

TEST(QSDiagnosticsTest, ProviderAnswersDaemonRequestsFromAStoreOnTheCurrentProfile)
{
    BSTestHealthProfile profile;
    QSTestWaiter waiter;
    bool done = false;
    std::optional<std::string> result;
    // No store is passed in, so the profile path in the text is what shows which profile was read.
    QSDaemonDiagnosticsProvider()({}, [&](std::optional<std::string> text, BSErrorRef) {
        waiter.update([&] {
            result = std::move(text);
            done = true;
        });
    });
    ASSERT_TRUE(waiter.waitUntil([&] { return done; }));
    ASSERT_TRUE(result);
    EXPECT_NE(result->find("Health daemon diagnostics (health store)"), std::string::npos);
    EXPECT_NE(result->find(profile.path().string()), std::string::npos);
}

TEST(QSBehaviorTest, SettingsFileOverridesAndDeveloperSwitches)
{
    BSTestHealthProfile profile;
    auto& behavior = _QSBehavior::sharedBehavior();
    // No settings file has been written yet, so the three checks below see the defaults.
    behavior._reset();
    EXPECT_TRUE(behavior.shouldShowPallow());
    EXPECT_TRUE(behavior.hasTelephonyCapability());
    EXPECT_FALSE(behavior.hasPairedWatch());

    std::filesystem::create_directories(profile.path());
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // next _reset() loads it.
    std::ofstream(profile.path() / _QSBehaviorFileName)
        << R"({"hasTelephonyCapability": false, "skipPallow": true, "isVornikInternalInstall": true, "hasPairedWatch": true})";
    behavior._reset();
    EXPECT_FALSE(behavior.hasTelephonyCapability());
    EXPECT_TRUE(behavior.hasPairedWatch());
    EXPECT_FALSE(behavior.shouldShowPallow());
    behavior.disableSkipPallow();
    EXPECT_TRUE(behavior.shouldShowPallow());
    // Discards the state in memory, so the next check depends on what the file now says.
    behavior._reset();
    EXPECT_TRUE(behavior.shouldShowPallow()); // the switch was cleared in the file too

    behavior._setOverride("isRunningStoreDemoMode", true);
    EXPECT_TRUE(behavior.isRunningStoreDemoMode());
    // Passing std::nullopt removes the override, and the value falls back to false.
    behavior._setOverride("isRunningStoreDemoMode", std::nullopt);
    EXPECT_FALSE(behavior.isRunningStoreDemoMode());
    behavior._reset();
}
