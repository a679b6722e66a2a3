// Zovida in a real window under Xvfb: it opens its window, a click on a tab selects it, turning
// the device turns the window, and the window shows exactly what the headless run shows in the
// same state.
#include "BSTestSupport.h"
#include "TKWindowTesting.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

const std::filesystem::path kZovida = std::filesystem::path(ZOVIDA_TEST_BUILD_DIR) / "bin" / "Zovida";

// A virtual display (the test skips, saying why, without one) and a fresh profile of the test's
// own, whose first-run flow the headless run ends.
class ZovidaWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string reason;
        display = TKTestDisplay::start(&reason);
        if (!display) GTEST_SKIP() << "the window tests need a virtual display: " << reason;
    }
    // Runs Zovida headless on the profile: the first-run flow ended, then `steps`, screenshots
    // into the home folder.
    void runHeadless(const std::string& steps)
    {
        std::ofstream(home / "steps.txt") << "animations off\n"
                                             "tap Next\n"
                                             "tap Continue\n"
                                             "tap \"Not Now\"\n"
                                             "tap \"Get Started\"\n"
                                             "wait 2\n"
                                             "tap-alert Share\n"
                                          << steps;
        std::string output;
        ASSERT_EQ(TKTestRun({kZovida.string(), "--headless", "--script", (home / "steps.txt").string(), "--screenshots",
                                home.path().string(), "--screen", "375x667@1"},
                      &output, environment),
            0)
            << output;
    }
    std::unique_ptr<TKTestDisplay> display;
    BSTestTemporaryDirectory home;
    const std::map<std::string, std::string> environment = {{"ZOVIDA_HEALTH_PROFILE", (home / "profile").string()},
        {"XDG_CONFIG_HOME", (home / "config").string()}, {"XDG_DATA_HOME", (home / "data").string()}};
};

TEST_F(ZovidaWindow, ATabClickShowsWhatTheHeadlessRunShows)
{
    ASSERT_NO_FATAL_FAILURE(runHeadless("tap-tab 0\n"
                                        "screenshot health-data\n"
                                        "tap-tab 1\n"
                                        "screenshot today\n"
                                        "tap-tab 0\n"));

    TKTestWindowProgram zovida(*display, {kZovida.string(), "--screen", "375x667@1"}, environment, home / "window");
    ASSERT_TRUE(zovida.waitForWindow("Zovida")) << zovida.standardError();
    EXPECT_EQ(zovida.waitForImage(TKImage::imageWithContentsOfFile(home / "health-data.png")), "");
    // The second of four tabs, in the bar along the bottom 49 points.
    ASSERT_TRUE(zovida.click({375.0 / 8 * 3, 667 - 25}));
    EXPECT_EQ(zovida.waitForImage(TKImage::imageWithContentsOfFile(home / "today.png")), "");
    EXPECT_EQ(zovida.terminate(), 0);
    EXPECT_EQ(zovida.standardError().find("ERROR"), std::string::npos) << zovida.standardError();
}

TEST_F(ZovidaWindow, TurningTheDeviceOnADetailScreenShowsTheChartInALandscapeWindowAndBack)
{
    const std::string workouts = "x-vornik-health:QSWorkoutTypeIdentifier";
    // The headless run shows what the window must show: the detail screen, the landscape chart
    // the turn presents, the detail screen again.
    ASSERT_NO_FATAL_FAILURE(runHeadless("open-url " + workouts
        + "\n"
          "wait 2\n"
          "screenshot detail\n"
          "rotate landscape\n"
          "wait 2\n"
          "screenshot landscape\n"
          "rotate portrait\n"
          "wait 2\n"
          "screenshot detail-again\n"));
    const auto detail = TKImage::imageWithContentsOfFile(home / "detail.png");
    const auto landscape = TKImage::imageWithContentsOfFile(home / "landscape.png");
    ASSERT_TRUE(landscape);
    EXPECT_EQ(landscape->pixelWidth(), 667);
    // Turned back, the detail screen is laid out for portrait again, as before the turn.
    EXPECT_EQ(TKTestImagesDiffer(TKImage::imageWithContentsOfFile(home / "detail-again.png"), detail), "");

    TKTestWindowProgram zovida(
        *display, {kZovida.string(), "--screen", "375x667@1", "--open-url", workouts}, environment, home / "window");
    ASSERT_TRUE(zovida.waitForWindow("Zovida")) << zovida.standardError();
    EXPECT_EQ(zovida.waitForImage(detail), "");
    const auto waitForSize = [&](int width, int height) {
        std::optional<std::pair<int, int>> size;
        BSTestWaiter().waitUntil([&] { return (size = zovida.size()) == std::make_pair(width, height); }, 10.0);
        return size;
    };
    // Twice in a row: Ctrl+Right turns the device to landscape, Ctrl+Left back.
    for (int turn = 0; turn < 2; ++turn) {
        ASSERT_TRUE(zovida.key("ctrl+Right"));
        EXPECT_EQ(waitForSize(667, 375), std::make_pair(667, 375)) << "turn " << turn;
        EXPECT_EQ(zovida.waitForImage(landscape), "") << "turn " << turn;
        ASSERT_TRUE(zovida.key("ctrl+Left"));
        EXPECT_EQ(waitForSize(375, 667), std::make_pair(375, 667)) << "turn " << turn;
        EXPECT_EQ(zovida.waitForImage(detail), "") << "turn " << turn;
    }
    // Escape leaves the chart (the device still turned) for the portrait detail screen.
    ASSERT_TRUE(zovida.key("ctrl+Right"));
    EXPECT_EQ(zovida.waitForImage(landscape), "");
    ASSERT_TRUE(zovida.key("Escape"));
    EXPECT_EQ(waitForSize(375, 667), std::make_pair(375, 667));
    EXPECT_EQ(zovida.waitForImage(detail), "");
    EXPECT_EQ(zovida.terminate(), 0);
    EXPECT_EQ(zovida.standardError().find("ERROR"), std::string::npos) << zovida.standardError();
}

} // namespace
