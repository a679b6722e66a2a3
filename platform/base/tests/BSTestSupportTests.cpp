#include "BSTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

TEST(BSTestSupport, TemporaryDirectoryIsRemovedWithItsContents)
{
    std::filesystem::path kept;
    {
        BSTestTemporaryDirectory directory;
        kept = directory.path();
        std::ofstream(directory / "file") << "x";
        ASSERT_TRUE(std::filesystem::is_directory(kept));
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(BSTestSupport, HealthProfileVariableIsRestoredAfterScope)
{
    const std::string before = std::getenv("ZOVIDA_HEALTH_PROFILE") ? std::getenv("ZOVIDA_HEALTH_PROFILE") : "";
    {
        BSTestHealthProfile profile;
        EXPECT_EQ(std::string(std::getenv("ZOVIDA_HEALTH_PROFILE")), profile.path().string());
    }
    const char* after = std::getenv("ZOVIDA_HEALTH_PROFILE");
    EXPECT_EQ(after ? std::string(after) : std::string(), before);
}
