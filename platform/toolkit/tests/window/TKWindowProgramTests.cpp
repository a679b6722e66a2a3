// The sample program in a real window under Xvfb: what a person's clicks, wheel and keys do
// must look exactly like what the headless driver's steps give.
#include "BSTestSupport.h"
#include "TKWindowTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace {

const std::filesystem::path kProgram = std::filesystem::path(ZOVIDA_TEST_BUILD_DIR) / "bin" / "tk-window-sample";
const std::string kTitle = "tk-window-sample";

class TKWindowProgramTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        display = TKTestDisplay::start(&reason).release();
        if (!display) return;
        // What the same states look like headless, at the window's scale.
        references = new BSTestTemporaryDirectory();
        auto script = references->path() / "steps.txt";
        std::ofstream(script) << "animations off\n"
                                 "screenshot list\n"
                                 "tap \"Row 3\"\n"
                                 "screenshot detail\n"
                                 "back\n"
                                 "scroll 120\n"
                                 "screenshot list-scrolled\n"
                                 "tap-tab 1\n"
                                 "tap Name\n"
                                 "type hello\n"
                                 "screenshot form-typed\n"
                                 "tap-tab 0\n"
                                 "scroll -120\n"
                                 "drag 187 500 0 -200\n"
                                 "screenshot list-dragged\n"
                                 "scroll -200\n"
                                 "swipe left on \"Row 2\"\n"
                                 "screenshot row-swiped\n";
        ASSERT_EQ(TKTestRun({kProgram.string(), "--headless", "--script", script.string(), "--screenshots",
                      references->path().string(), "--screen", "375x667@1"}),
            0);
        std::ofstream(references->path() / "wide.txt") << "animations off\nscreenshot wide\n";
        ASSERT_EQ(TKTestRun({kProgram.string(), "--headless", "--script", (references->path() / "wide.txt").string(),
                      "--screenshots", references->path().string(), "--screen", "420x600@1"}),
            0);
    }
    static void TearDownTestSuite()
    {
        delete display;
        display = nullptr;
        delete references;
        references = nullptr;
    }
    void SetUp() override
    {
        if (!display) GTEST_SKIP() << "the window tests need a virtual display: " << reason;
        program = std::make_unique<TKTestWindowProgram>(*display,
            std::vector<std::string>{kProgram.string(), "--screen", "375x667@1"}, std::map<std::string, std::string>{},
            directory.path() / "program");
        ASSERT_TRUE(program->waitForWindow(kTitle)) << program->standardError();
    }
    void TearDown() override
    {
        if (!program) return;
        // It ends on SIGTERM, cleanly (the sanitizers report nothing).
        EXPECT_EQ(program->terminate(), 0);
        EXPECT_EQ(program->standardError().find("ERROR"), std::string::npos) << program->standardError();
    }
    static TKImageRef reference(const std::string& name)
    {
        return TKImage::imageWithContentsOfFile(references->path() / (name + ".png"));
    }

    static inline TKTestDisplay* display = nullptr;
    static inline std::string reason;
    static inline BSTestTemporaryDirectory* references = nullptr;
    BSTestTemporaryDirectory directory;
    std::unique_ptr<TKTestWindowProgram> program;
};

TEST_F(TKWindowProgramTest, ClicksTheWheelAndTypingShowWhatTheHeadlessStepsShow)
{
    EXPECT_EQ(program->waitForImage(reference("list")), "");
    // Three notches down over the list: 120 points.
    ASSERT_TRUE(program->wheel({187, 300}, 3));
    EXPECT_EQ(program->waitForImage(reference("list-scrolled")), "");
    // The second tab of two, then the first text field (90 points below the 64-point bar).
    ASSERT_TRUE(program->click({281, 642}));
    ASSERT_TRUE(program->click({187, 64 + 90 + 20}));
    ASSERT_TRUE(program->type("hello"));
    EXPECT_EQ(program->waitForImage(reference("form-typed")), "");
}

TEST_F(TKWindowProgramTest, AListFollowsADragThatComesToRestBeforeLifting)
{
    // Held still at the end: a drag, no fling.
    ASSERT_TRUE(program->drag({187, 500}, {187, 300}, 10, 0.2));
    EXPECT_EQ(program->waitForImage(reference("list-dragged")), "");
}

TEST_F(TKWindowProgramTest, AQuickStrokeLeftOnARowOffersToDeleteIt)
{
    // The second row, lifted while still moving.
    ASSERT_TRUE(program->drag({300, 64 + 44 + 22}, {180, 64 + 44 + 22}, 4));
    EXPECT_EQ(program->waitForImage(reference("row-swiped")), "");
}

TEST_F(TKWindowProgramTest, ARowOpensItsScreenAndEscapeGoesBack)
{
    // The third row: below the 64-point bar, rows of 44 points.
    ASSERT_TRUE(program->click({187, 64 + 2 * 44 + 22}));
    EXPECT_EQ(program->waitForImage(reference("detail")), "");
    ASSERT_TRUE(program->key("Escape"));
    EXPECT_EQ(program->waitForImage(reference("list")), "");
}

TEST_F(TKWindowProgramTest, ResizingLaysTheScreenOutAgainAndCtrlArrowsTurnTheDevice)
{
    ASSERT_TRUE(program->resize(420, 600));
    EXPECT_EQ(program->waitForImage(reference("wide")), "");
    // A quarter turn: the window takes the landscape shape.
    ASSERT_TRUE(program->key("ctrl+Left"));
    std::optional<std::pair<int, int>> size;
    BSTestWaiter().waitUntil([&] { return (size = program->size()) == std::make_pair(600, 420); }, 10.0);
    EXPECT_EQ(size, std::make_pair(600, 420));
}

TEST(TKWindowProgram, ADisplayThatDoesNotAnswerIsOneLineAndExit1)
{
    std::string output;
    BSTestTemporaryDirectory directory;
    auto log = directory / "stderr.txt";
    // Standard error into a file through the shell, so that its lines can be counted.
    int status = TKTestRun({"sh", "-c", "exec \"$0\" 2>\"$1\"", kProgram.string(), log.string()}, &output,
        {{"DISPLAY", ":65000"}, {"WAYLAND_DISPLAY", ""}});
    EXPECT_EQ(status, 1);
    std::string err = BSTestReadFile(log);
    EXPECT_NE(err.find("cannot open the display DISPLAY=:65000"), std::string::npos) << err;
    EXPECT_NE(err.find("run with --headless"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

} // namespace
