// Zovida given hostile outside input: a continued activity with a chain of 64,000 breadcrumbs,
// an activity file of megabytes, a FIFO and a device in a file's place, a card with a name of
// megabytes and a Medical ID archive of 25 MB. Each is refused or cut at once (the run goes on
// and ends well, under the sanitizers without a report), and SIGTERM ends the application
// promptly throughout.
#include "BSTestSupport.h"
#include "RQXTestProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/stat.h>

namespace {

class ZovidaOutsideInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(home / "profile");
        std::filesystem::create_directories(home / "data" / "zovida");
        options.outputDirectory = home.path();
        options.environment
            = {{"ZOVIDA_HEALTH_PROFILE", (home / "profile").string()}, {"XDG_DATA_HOME", (home / "data").string()},
                {"XDG_CONFIG_HOME", (home / "config").string()}, {"HOME", home.path().string()}};
        // 64,000 breadcrumbs in a small file; the same chain padded to 3.4 MB.
        std::string chain;
        for (int i = 0; i < 64000; ++i) chain += "<dict/>";
        const std::string head
            = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>UserInfo</key><dict>"
              "<key>_ActivityBreadcrumbKey</key><array>";
        std::ofstream(home / "chain.plist") << head << chain << "</array></dict></dict></plist>";
        std::ofstream(home / "large.plist") << head << chain << "</array><key>padding</key><string>"
                                            << std::string(3 * 1000 * 1000, 'p') << "</string></dict></dict></plist>";
        ASSERT_EQ(::mkfifo((home / "fifo.plist").c_str(), 0600), 0);
        std::ofstream(home / "data" / "zovida" / "me.vcf")
            << "BEGIN:VCARD\nVERSION:4.0\nN:" << std::string(7 * 1000 * 1000, 'M')
            << ";Alex\nBDAY:19880231\nEND:VCARD\n";
        std::ofstream(home / "profile" / "MedicalIDData.archive") << std::string(25 * 1000 * 1000, 'x');
    }

    std::vector<std::string> arguments(const std::string& script)
    {
        std::ofstream(home / "steps.txt") << script;
        return {RQXTestProgramPath("Zovida").string(), "--headless", "--script", (home / "steps.txt").string(),
            "--screenshots", home.path().string(), "--continue-activity", (home / "chain.plist").string(),
            "--continue-activity", (home / "large.plist").string(), "--continue-activity",
            (home / "fifo.plist").string(), "--continue-activity", "/dev/zero", "--open-url",
            "x-vornik-health:\x1b[2J"};
    }

    BSTestTemporaryDirectory home;
    RQXTestProcess::Options options;
};

// The first-run flow (which offers the card's name) and the Medical ID tab.
const char* const kThroughTheMedicalID
    = "animations off\n"
      "tap Next\n"
      "wait 1\n"
      "screenshot my-info\n"
      "tap Continue\n"
      "wait 1\n"
      "tap \"Not Now\"\n"
      "wait 1\n"
      "tap \"Get Started\"\n"
      "wait 2\n"
      "tap-alert Share\n"
      "tap-tab 3\n"
      "wait 1\n"
      "screenshot medical-id\n"
      "expect \"Your Medical ID could not be read. Creating a new one replaces it.\"\n";

TEST_F(ZovidaOutsideInput, EachIsRefusedOrCutAndTheRunGoesOn)
{
    const auto run = RQXTestRun(arguments(kThroughTheMedicalID), options, 60);
    EXPECT_EQ(run.status, 0) << run.errorOutput.substr(0, 4000);
    const auto& err = run.errorOutput;
    EXPECT_NE(err.find("continue-activity " + (home / "chain.plist").string() + ": refused"), std::string::npos)
        << err.substr(0, 4000);
    EXPECT_NE(err.find("large.plist cannot be read: it is larger than 1048576 bytes"), std::string::npos)
        << err.substr(0, 4000);
    EXPECT_NE(err.find("fifo.plist cannot be read: it is not a regular file"), std::string::npos)
        << err.substr(0, 4000);
    EXPECT_NE(err.find("/dev/zero cannot be read: it is not a regular file"), std::string::npos) << err.substr(0, 4000);
    // The control characters of a link come out escaped, never raw to the terminal.
    EXPECT_NE(err.find("open-url x-vornik-health:\\x1b[2J"), std::string::npos) << err.substr(0, 4000);
    EXPECT_EQ(err.find("\x1b"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(home / "medical-id.png"));
}

TEST_F(ZovidaOutsideInput, SIGTERMEndsTheApplicationPromptly)
{
    RQXTestProcess zovida(arguments(std::string(kThroughTheMedicalID) + "wait 30\n"), options);
    // Once the Medical ID tab is on screen, everything outside has been read.
    BSTestWaiter waiter;
    ASSERT_TRUE(
        waiter.waitUntil([&] { return std::filesystem::exists(home / "medical-id.png") || !zovida.isRunning(); }, 60.0))
        << zovida.standardError().substr(0, 4000);
    ASSERT_TRUE(zovida.isRunning()) << zovida.standardError().substr(0, 4000);
    zovida.signal(SIGTERM);
    // The stop takes a fraction of a second; seconds leave room for a loaded machine.
    const auto status = zovida.waitForExit(3);
    ASSERT_TRUE(status) << "still running 3 s after SIGTERM";
    EXPECT_NE(zovida.standardError().find("stopped by a signal"), std::string::npos)
        << zovida.standardError().substr(0, 4000);
}

} // namespace
