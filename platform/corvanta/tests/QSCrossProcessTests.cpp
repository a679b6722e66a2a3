/*
 * Shows that a change query hears a save made by another process on the same profile. The parent
 * starts its query, then spawns this same test binary with a filter that selects only the helper
 * test. The profile path travels in an environment variable; without it the helper skips itself in
 * a normal run.
 */
#include "BSTestSupport.h"
#include "QSAnchoredObjectQuery.h"
#include "QSHealthStore.h"
#include "QSStoreTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>

extern char** environ;

// Run by the test below in a second process: saves one sample on the profile it is given.
TEST(QSCrossProcessHelper, SaveOneSampleWhenAsked)
{
    const char* profile = std::getenv("QS_TEST_CHILD_PROFILE");
    if (!profile) {
        GTEST_SKIP() << "only runs as the child of QSHealthStore.ChangeQueryHearsAnotherProcess";
    }
    QSHealthStore store(profile);
    store._setSource(QSSource("Child", "com.example.child"));
    ASSERT_EQ(
        QSTestSave(store, {QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 42, "count", 0, 60)}), nullptr);
}

TEST(QSHealthStore, ChangeQueryHearsAnotherProcess)
{
    BSTestHealthProfile profile;
    QSHealthStore store;
    QSTestWaiter waiter;
    int updates = 0;
    std::vector<QSSampleRef> added;
    auto query = std::make_shared<QSAnchoredObjectQuery>(QSTestType(QSQuantityTypeIdentifierStepCount), nullptr,
        QSQueryAnchor::_anchorWithRowid(INT64_MAX), 0,
        [](const auto&, const auto&, const auto&, const auto&, const auto&) {});
    query->setUpdateHandler(
        [&](const auto&, const std::vector<QSSampleRef>& samples, const auto&, const auto&, const auto&) {
            waiter.update([&] {
                ++updates;
                added.insert(added.end(), samples.begin(), samples.end());
            });
        });
    store.executeQuery(query);

    const std::string profileVariable = "QS_TEST_CHILD_PROFILE=" + profile.path().string();
    // Placed ahead of the inherited entries so that getenv meets this value first if the variable
    // is already set.
    std::vector<std::string> environment = {profileVariable};
    for (char** entry = environ; *entry; ++entry) {
        environment.emplace_back(*entry);
    }
    // Pointers are collected only once the strings are complete, as a growing vector moves its
    // strings and would leave earlier pointers dangling.
    std::vector<char*> environmentPointers;
    for (auto& entry : environment) {
        environmentPointers.push_back(entry.data());
    }
    environmentPointers.push_back(nullptr);
    // On Linux this link names the running executable, so the child needs no path to the test
    // binary.
    std::string program = "/proc/self/exe";
    std::string filter = "--gtest_filter=QSCrossProcessHelper.SaveOneSampleWhenAsked";
    char* arguments[] = {program.data(), filter.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments, environmentPointers.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    ASSERT_TRUE(waiter.waitUntil([&] { return updates >= 1; }));
    store.stopQuery(query);
    waiter.update([] {});
    // A skipped helper also exits with 0, so this sample, not the exit status, proves that the
    // child saved.
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0]->source()->bundleIdentifier(), "com.example.child");
}
