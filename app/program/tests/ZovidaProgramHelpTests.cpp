// Every program of the suite on its command line: `--help` says what it does and its options
// and exits 0, without doing anything else; a wrong option prints the usage on standard error
// and exits 2.
#include "BSTestSupport.h"
#include "RQXTestProcess.h"

#include <gtest/gtest.h>

namespace {

TEST(ZovidaPrograms, HelpSaysWhatEachDoesAndAWrongOptionExits2)
{
    BSTestTemporaryDirectory home;
    RQXTestProcess::Options options;
    options.outputDirectory = home.path();
    options.environment
        = {{"ZOVIDA_HEALTH_PROFILE", (home / "profile").string()}, {"XDG_DATA_HOME", (home / "data").string()},
            {"XDG_CONFIG_HOME", (home / "config").string()}, {"ASAN_OPTIONS", "detect_leaks=0"}};
    const struct {
        const char* program;
        const char* says; // a phrase of what it does
        const char* option; // one of its options, listed in the help
    } programs[] = {
        {"push-send", "Delivers one push message", "USERINFO-JSON"},
        {"Pellamon", "The account agent", "--checkpassword"},
        {"report-host", "Runs one diagnostic-report extension", "--parameter KEY=VALUE"},
        {"rqx-send", "Sends one request", "--no-reply"},
        {"launch-manager", "Supervises one job", "--time-scale F"},
        {"settings-host", "privacy settings pane", "--plugin BUNDLE-FOLDER"},
        {"Zovida", "opens in a window", "--continue-activity FILE"},
    };
    for (const auto& p : programs) {
        const auto path = RQXTestProgramPath(p.program).string();
        const auto help = RQXTestRun({path, "--help"}, options);
        EXPECT_EQ(help.status, 0) << p.program << ": " << help.errorOutput;
        EXPECT_NE(help.output.find(std::string("usage: ") + p.program), std::string::npos)
            << p.program << ": " << help.output;
        EXPECT_NE(help.output.find(p.says), std::string::npos) << p.program << ": " << help.output;
        EXPECT_NE(help.output.find(p.option), std::string::npos) << p.program << ": " << help.output;
        EXPECT_NE(help.output.find("--help"), std::string::npos) << p.program << ": " << help.output;
        // Help alone: no push sent, no service opened, no log line.
        EXPECT_EQ(help.errorOutput, "") << p.program;

        const auto wrong = RQXTestRun({path, "--no-such-option"}, options);
        EXPECT_EQ(wrong.status, 2) << p.program << ": " << wrong.errorOutput;
        EXPECT_NE(wrong.errorOutput.find("usage: "), std::string::npos) << p.program << ": " << wrong.errorOutput;
        EXPECT_NE(wrong.errorOutput.find("--no-such-option"), std::string::npos)
            << p.program << ": " << wrong.errorOutput;
        EXPECT_EQ(wrong.output, "") << p.program;
    }
}

} // namespace
