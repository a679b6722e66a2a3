#include "BSUserDefaults.h"

#include "BSError.h"
#include "BSFileManager.h"
#include "BSTestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {
class BSUserDefaultsTest : public testing::Test {
protected:
    BSTestTemporaryDirectory directory;
    BSTestScopedEnvironment config{"XDG_CONFIG_HOME", directory.path().string()};
};
} // namespace

TEST_F(BSUserDefaultsTest, StandardDefaultsLiveInTheApplicationsFile)
{
    BSUserDefaults::setApplicationIdentifier("com.zovida.test");
    BSUserDefaults& defaults = BSUserDefaults::standardUserDefaults();
    EXPECT_EQ(defaults.file(), directory / "zovida" / "defaults" / "com.zovida.test.plist");
    EXPECT_TRUE(defaults.setBool(true, "UseDemoData"));
    EXPECT_TRUE(BSFileManager::defaultManager().fileExists(defaults.file()));
    EXPECT_EQ(BSFileManager::defaultManager().attributesOfItem(defaults.file())->permissions, 0600u);

    const auto stored = BSValue::fromPropertyList(*BSFileManager::defaultManager().contentsAtPath(defaults.file()));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->get("UseDemoData"), BSValue(true));

    BSUserDefaults::setApplicationIdentifier("com.zovida.other");
    EXPECT_FALSE(BSUserDefaults::standardUserDefaults().boolForKey("UseDemoData"));
    BSUserDefaults::setApplicationIdentifier("com.zovida.test");
    EXPECT_TRUE(BSUserDefaults::standardUserDefaults().boolForKey("UseDemoData"));
    EXPECT_THROW(BSUserDefaults::setApplicationIdentifier("../escape"), std::invalid_argument);
}

TEST_F(BSUserDefaultsTest, TypedGettersSettersAndRegistration)
{
    BSUserDefaults defaults("com.zovida.typed");
    defaults.registerDefaults(BSValue::dictionary({{"Count", 3}, {"Name", "registered"}}));
    EXPECT_EQ(defaults.integerForKey("Count"), 3);
    EXPECT_EQ(defaults.stringForKey("Name", "x"), "registered");
    EXPECT_EQ(defaults.stringForKey("Missing"), std::nullopt);
    EXPECT_EQ(defaults.doubleForKey("Missing", 1.5), 1.5);

    defaults.setInteger(9, "Count");
    defaults.setDouble(2.5, "Ratio");
    defaults.setString("stored", "Name");
    EXPECT_TRUE(defaults.setObject(BSValue::array({"a", "b"}), "List"));
    EXPECT_EQ(defaults.integerForKey("Count"), 9);
    EXPECT_EQ(defaults.doubleForKey("Ratio"), 2.5);
    EXPECT_EQ(defaults.integerForKey("Name", -1), -1);
    EXPECT_EQ(defaults.objectForKey("List"), BSValue::array({"a", "b"}));

    EXPECT_TRUE(defaults.removeObjectForKey("Count"));
    EXPECT_EQ(defaults.integerForKey("Count"), 3);
    EXPECT_EQ(defaults.dictionaryRepresentation().get("Name"), BSValue("stored"));

    // Another instance on the same file sees what was written.
    BSUserDefaults reread("com.zovida.typed");
    EXPECT_EQ(reread.doubleForKey("Ratio"), 2.5);
    EXPECT_TRUE(reread.objectForKey("Count").isNull());
}

TEST_F(BSUserDefaultsTest, UnstorableValueIsRefusedAndDoesNotBlockLaterWrites)
{
    BSUserDefaults defaults("com.zovida.refuse");
    BSErrorRef error;
    EXPECT_FALSE(defaults.setObject(BSValue::array({nullptr}), "Bad", &error));
    EXPECT_TRUE(error);
    EXPECT_TRUE(defaults.objectForKey("Bad").isNull());
    EXPECT_TRUE(defaults.setBool(true, "Good"));
    EXPECT_TRUE(BSUserDefaults("com.zovida.refuse").boolForKey("Good"));
}

TEST_F(BSUserDefaultsTest, CorruptFileIsMovedAsideNotOverwritten)
{
    const auto file = BSUserDefaults::fileForDomain("com.zovida.corrupt");
    ASSERT_TRUE(BSFileManager::defaultManager().createDirectory(file.parent_path(), true));
    ASSERT_TRUE(BSFileManager::defaultManager().writeAtomically(file, "not a property list"));
    BSUserDefaults defaults("com.zovida.corrupt");
    auto aside = file;
    aside += ".corrupt";
    // Moved aside as soon as it is read, before any change could overwrite it.
    EXPECT_FALSE(BSFileManager::defaultManager().fileExists(file));
    EXPECT_EQ(BSFileManager::defaultManager().stringContentsAtPath(aside), "not a property list");
    EXPECT_TRUE(defaults.dictionaryRepresentation().requireDictionary().empty());
    defaults.setBool(true, "Fresh");
    EXPECT_EQ(BSFileManager::defaultManager().stringContentsAtPath(aside), "not a property list");
    EXPECT_TRUE(BSUserDefaults("com.zovida.corrupt").boolForKey("Fresh"));
}

TEST_F(BSUserDefaultsTest, BooleanSwitchesWrittenAsTextOrNumbers)
{
    BSUserDefaults defaults("com.zovida.switches");
    defaults.setString("YES", "A");
    defaults.setInteger(0, "B");
    defaults.setString("maybe", "C");
    EXPECT_TRUE(defaults.boolForKey("A"));
    EXPECT_FALSE(defaults.boolForKey("B", true));
    EXPECT_TRUE(defaults.boolForKey("C", true));
}

TEST_F(BSUserDefaultsTest, ConcurrentWritersLoseNothing)
{
    BSUserDefaults defaults("com.zovida.concurrent");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&defaults, t] {
            for (int i = 0; i < 5; ++i) {
                defaults.setInteger(i, "key" + std::to_string(t) + "-" + std::to_string(i));
                (void)defaults.integerForKey("key0-0");
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    BSUserDefaults reread("com.zovida.concurrent");
    EXPECT_EQ(reread.dictionaryRepresentation().size(), 20u);
    EXPECT_EQ(reread.integerForKey("key3-4"), 4);
}
