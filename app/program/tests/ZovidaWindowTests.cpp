// Zovida in a real window under Xvfb: it opens its window, a click on a tab selects it, and the
// window shows exactly what the headless run shows in the same state.
#include "BSTestSupport.h"
#include "TKWindowTesting.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

const std::filesystem::path kZovida = std::filesystem::path(ZOVIDA_TEST_BUILD_DIR) / "bin" / "Zovida";

TEST(ZovidaWindow, ATabClickShowsWhatTheHeadlessRunShows)
{
    std::string reason;
    auto display = TKTestDisplay::start(&reason);
    if (!display) GTEST_SKIP() << "the window tests need a virtual display: " << reason;
    BSTestTemporaryDirectory home;
    // A fresh profile of its own, whose first-run flow the headless run ends.
    std::map<std::string, std::string> environment = {{"ZOVIDA_HEALTH_PROFILE", (home / "profile").string()},
        {"XDG_CONFIG_HOME", (home / "config").string()}, {"XDG_DATA_HOME", (home / "data").string()}};
    std::ofstream(home / "steps.txt") << "animations off\n"
                                         "tap Next\n"
                                         "tap Continue\n"
                                         "tap \"Not Now\"\n"
                                         "tap \"Get Started\"\n"
                                         "wait 2\n"
                                         "tap-alert Share\n"
                                         "tap-tab 0\n"
                                         "screenshot health-data\n"
                                         "tap-tab 1\n"
                                         "screenshot today\n"
                                         "tap-tab 0\n";
    std::string output;
    ASSERT_EQ(TKTestRun({kZovida.string(), "--headless", "--script", (home / "steps.txt").string(), "--screenshots", home.path().string(), "--screen", "375x667@1"},
                  &output, environment),
        0)
        << output;

    TKTestWindowProgram zovida(*display, {kZovida.string(), "--screen", "375x667@1"}, environment, home / "window");
    ASSERT_TRUE(zovida.waitForWindow("Zovida")) << zovida.standardError();
    EXPECT_EQ(zovida.waitForImage(TKImage::imageWithContentsOfFile(home / "health-data.png")), "");
    // The second of four tabs, in the bar along the bottom 49 points.
    ASSERT_TRUE(zovida.click({375.0 / 8 * 3, 667 - 25}));
    EXPECT_EQ(zovida.waitForImage(TKImage::imageWithContentsOfFile(home / "today.png")), "");
    EXPECT_EQ(zovida.terminate(), 0);
    EXPECT_EQ(zovida.standardError().find("ERROR"), std::string::npos) << zovida.standardError();
}

} // namespace
