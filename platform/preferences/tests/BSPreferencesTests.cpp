/*
 * Exercises preferences through their public functions, on real files under a temporary
 * XDG_CONFIG_HOME. The cache belongs to the process, so the fixture empties it around each test,
 * and tests empty it again where a value has to come from disk. Two tests fork a child to act as a
 * second process; it reports through its exit status, because a failed expectation there would not
 * reach the parent's results.
 */
#include "BSPreferences.h"

#include "BSTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class BSPreferencesTest : public ::testing::Test {
protected:
    void SetUp() override { BSPreferencesResetCache(); }
    void TearDown() override { BSPreferencesResetCache(); }

    // Declared before _environment, which takes its path. Both are built before SetUp() runs and
    // destroyed after TearDown().
    BSTestTemporaryDirectory _config{"prefs-test"};
    BSTestScopedEnvironment _environment{"XDG_CONFIG_HOME", _config.path().string()};
};

const char* kDomain = "com.example.test.domain";

} // namespace

TEST_F(BSPreferencesTest, ValuesSurviveInAnotherProcessAfterSynchronize)
{
    BSPreferencesSetMultiple(
        {{"Accounts", BSValue::dictionary({{"a@example.com", BSValue::dictionary({{"Version", 3}})}})},
            {"Version", 100}},
        {}, kDomain, BSPreferencesCurrentUserCurrentHost);
    ASSERT_TRUE(BSPreferencesSynchronize(kDomain, BSPreferencesCurrentUserCurrentHost));

    const std::string path = BSPreferencesCopyDomainPath(kDomain, BSPreferencesCurrentUserCurrentHost);
    struct stat info { };
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // fork() copies the parent's cache, so without this the child would find the values in
        // memory and prove nothing about the file.
        BSPreferencesResetCache();
        const BSValue version = BSPreferencesCopyValue("Version", kDomain, BSPreferencesCurrentUserCurrentHost);
        const BSValue account
            = BSPreferencesCopyValue("Accounts", kDomain, BSPreferencesCurrentUserCurrentHost)["a@example.com"];
        // The same name in the other scope is a separate domain and must still be empty.
        const bool anyHostEmpty = BSPreferencesCopyKeyList(kDomain, BSPreferencesCurrentUserAnyHost).empty();
        // _exit() skips destructors and exit handlers, so the child does not clean up the fixture
        // the parent is still using.
        _exit(version.int64Value() == 100 && account["Version"].int64Value() == 3 && anyHostEmpty ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit code means something only after a normal exit, so a crashed child counts as a
    // failure.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(BSPreferencesTest, RemovingAndKeyListsKeepOrder)
{
    BSPreferencesSetValue("b", 1, kDomain, BSPreferencesCurrentUserAnyHost);
    BSPreferencesSetValue("a", 2, kDomain, BSPreferencesCurrentUserAnyHost);
    BSPreferencesSetValue("c", 3, kDomain, BSPreferencesCurrentUserAnyHost);
    // The null value removes "a", leaving b, c; the next call drops "b" and appends "d", which
    // gives c, d.
    BSPreferencesSetValue("a", BSValue(), kDomain, BSPreferencesCurrentUserAnyHost);
    BSPreferencesSetMultiple({{"d", 4}}, {"b"}, kDomain, BSPreferencesCurrentUserAnyHost);
    EXPECT_EQ(BSPreferencesCopyKeyList(kDomain, BSPreferencesCurrentUserAnyHost), (std::vector<std::string>{"c", "d"}));
    ASSERT_TRUE(BSPreferencesSynchronize(kDomain, BSPreferencesCurrentUserAnyHost));
    // The second comparison reads the file, so it shows that the order survives being written.
    BSPreferencesResetCache();
    EXPECT_EQ(BSPreferencesCopyKeyList(kDomain, BSPreferencesCurrentUserAnyHost), (std::vector<std::string>{"c", "d"}));
    EXPECT_EQ(BSPreferencesCopyDomainState(kDomain, BSPreferencesCurrentUserAnyHost), BSPreferencesDomainLoaded);
}

TEST_F(BSPreferencesTest, UnreadableFileIsNeverOverwritten)
{
    const std::string path = BSPreferencesCopyDomainPath(kDomain, BSPreferencesCurrentUserAnyHost);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "not a property list";
    // This first access loads the domain and fixes its state, which the later set does not change.
    EXPECT_EQ(BSPreferencesCopyDomainState(kDomain, BSPreferencesCurrentUserAnyHost), BSPreferencesDomainUnreadable);
    BSPreferencesSetValue("k", 1, kDomain, BSPreferencesCurrentUserAnyHost);
    EXPECT_EQ(BSPreferencesCopyValue("k", kDomain, BSPreferencesCurrentUserAnyHost).int64Value(), 1);
    EXPECT_FALSE(BSPreferencesSynchronize(kDomain, BSPreferencesCurrentUserAnyHost));
    EXPECT_EQ(BSTestReadFile(path), "not a property list");
}

TEST_F(BSPreferencesTest, DomainNamesCannotLeaveTheFolder)
{
    // The first two contain a slash, the third is empty and the last starts with a dot.
    for (const char* name : {"../escape", "a/b", "", ".hidden"}) {
        EXPECT_FALSE(BSPreferencesIsValidDomainName(name)) << name;
        // Setting reports nothing, even for a bad name; the refusal shows in the synchronize and
        // the state.
        BSPreferencesSetValue("k", 1, name, BSPreferencesCurrentUserAnyHost);
        EXPECT_FALSE(BSPreferencesSynchronize(name, BSPreferencesCurrentUserAnyHost)) << name;
        EXPECT_EQ(BSPreferencesCopyDomainState(name, BSPreferencesCurrentUserAnyHost), BSPreferencesDomainInvalidName);
    }
    EXPECT_FALSE(std::filesystem::exists(_config.path().parent_path() / "escape.plist"));
}

TEST_F(BSPreferencesTest, SynchronizeWithoutChangesRereadsTheFile)
{
    BSPreferencesSetValue("k", 1, kDomain, BSPreferencesCurrentUserAnyHost);
    ASSERT_TRUE(BSPreferencesSynchronize(kDomain, BSPreferencesCurrentUserAnyHost));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        BSPreferencesResetCache();
        // Writes from a second process while the parent's copy is clean and still holds 1.
        BSPreferencesSetValue("k", 2, kDomain, BSPreferencesCurrentUserAnyHost);
        _exit(BSPreferencesSynchronize(kDomain, BSPreferencesCurrentUserAnyHost) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Still the cached 1, as reading a value does not look at the file again. The synchronize that
    // follows has nothing to write, so it reloads and finds 2.
    EXPECT_EQ(BSPreferencesCopyValue("k", kDomain, BSPreferencesCurrentUserAnyHost).int64Value(), 1);
    ASSERT_TRUE(BSPreferencesSynchronize(kDomain, BSPreferencesCurrentUserAnyHost));
    EXPECT_EQ(BSPreferencesCopyValue("k", kDomain, BSPreferencesCurrentUserAnyHost).int64Value(), 2);
}

TEST_F(BSPreferencesTest, FoldersItMakesAreTheOwnersOnly)
{
    const auto home = _config.path() / "made" / "here";
    // Replaces the fixture's value for this test with a path whose last two folders do not exist
    // yet.
    BSTestScopedEnvironment nested{"XDG_CONFIG_HOME", home.string()};
    BSPreferencesSetValue("k", 1, "com.example.test.folders", BSPreferencesCurrentUserAnyHost);
    ASSERT_TRUE(BSPreferencesSynchronize("com.example.test.folders", BSPreferencesCurrentUserAnyHost));
    // Covers the created parents as well as the preferences folder itself, since a mode applied to
    // the last one alone would leave the others to the umask.
    for (const auto& folder : {_config.path() / "made", home, home / "preferences"}) {
        struct stat info { };
        ASSERT_EQ(::stat(folder.c_str(), &info), 0) << folder;
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }
}
