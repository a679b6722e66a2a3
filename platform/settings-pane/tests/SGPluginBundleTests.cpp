#include "BSTestSupport.h"
#include "SGPluginBundle.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

void write(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

std::string info(const std::string& executable)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>SGExecutable</key><string>" + executable + "</string><key>SGFirstScreen</key><string>First</string></dict></plist>";
}

} // namespace

// Each broken plug-in is refused with an error that says what is wrong with it.
TEST(SGPluginBundle, ABrokenPluginIsRefusedWithAClearError)
{
    BSTestTemporaryDirectory directory("sg-plugin");
    const auto root = directory.path();
    std::filesystem::create_directories(root / "empty");
    std::filesystem::create_directories(root / "garbage");
    write(root / "garbage" / "Info.plist", "not a plist");
    std::filesystem::create_directories(root / "outside");
    write(root / "outside" / "Info.plist", info("../libc.so.6"));
    std::filesystem::create_directories(root / "missing");
    write(root / "missing" / "Info.plist", info("Missing.so"));
    std::filesystem::create_directories(root / "noentry");
    write(root / "noentry" / "Info.plist", info("libm.so.6"));
    std::filesystem::create_symlink("/lib/x86_64-linux-gnu/libm.so.6", root / "noentry" / "libm.so.6");

    const struct {
        const char* folder;
        const char* says;
    } cases[] = {
        {"nowhere", "has no information file"},
        {"empty", "has no information file"},
        {"garbage", "unreadable information file"},
        {"outside", "names no library of its own"},
        {"missing", "does not load"},
        {"noentry", "lacks its entry SGPluginLoad"},
    };
    for (const auto& c : cases) {
        BSErrorRef error;
        EXPECT_EQ(SGPluginBundle::load(root / c.folder, &error), nullptr) << c.folder;
        ASSERT_TRUE(error) << c.folder;
        EXPECT_NE(error->localizedDescription().find(c.says), std::string::npos) << c.folder << ": " << error->localizedDescription();
    }
}
