// Pellamon under the real launch manager: started on demand, ended when idle, started again
// when the interval it set runs out, and ended for good by "TerminateServer".

#include "BSTestSupport.h"
#include "RQXJSON.h"
#include "RQXTestProcess.h"
#include "VornikIDAuthenticationKeys.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sys/stat.h>

namespace {

size_t countOf(const std::string& text, const std::string& needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

} // namespace

TEST(PellamonLaunchManager, StartsOnDemandEndsWhenIdleAndComesBack)
{
    BSTestTemporaryDirectory directory("pellamon-launch");
    const auto services = directory / "services";
    std::filesystem::create_directory(services);
    ::chmod(services.c_str(), 0700);
    const auto job = directory / "pellamon.job.json";
    {
        std::ofstream out(job);
        out << R"({"Label":"com.vornik.velloran.vornikid","Program":")" << RQXTestProgramPath("Pellamon").string()
            << R"(","ProgramArguments":["Pellamon","--noprefsfile","--checkpassword","--authentication"],)"
            << R"("Services":[")" << kVornikIDAuthenticationServiceName << R"(",")" << kVornikIDCheckPasswordServiceName
            << R"("],"IdleTimeout":1,"ExitTimeout":5})";
    }
    RQXTestProcess::Options options;
    options.outputDirectory = directory.path();
    options.environment["RQX_SERVICE_DIR"] = services.string();
    // The agent asks to be started again 30 s after it starts; a twentieth of that here.
    RQXTestProcess manager(
        {RQXTestProgramPath("launch-manager").string(), "--job", job.string(), "--time-scale", "0.05"}, options);
    ASSERT_TRUE(BSTestWaiter().waitUntil(
        [&] { return std::filesystem::exists(services / kVornikIDCheckPasswordServiceName); }, 20))
        << manager.standardError();
    EXPECT_EQ(countOf(manager.standardError(), "started pid"), 0u) << "nothing runs before the first request";

    auto send = [&](const std::string& service, const std::string& json) {
        return RQXTestRun({RQXTestProgramPath("rqx-send").string(), service, json}, options);
    };
    auto status = send(kVornikIDAuthenticationServiceName, R"({"command":1296})");
    ASSERT_EQ(status.status, 0) << status.errorOutput << manager.standardError();
    auto reply = RQXValueFromJSON(status.output);
    ASSERT_TRUE(reply);
    const int64_t firstPid = (*reply)["status"]["pid"].int64Value();
    EXPECT_NE(
        manager.standardError().find("started pid " + std::to_string(firstPid) + " (connection)"), std::string::npos);

    // Idle for a second: told that termination is imminent, then ended.
    ASSERT_TRUE(BSTestWaiter().waitUntil(
        [&] { return manager.standardError().find("ended idle pid " + std::to_string(firstPid)) != std::string::npos; },
        30))
        << manager.standardError();
    // The start interval it set brings it back without any request.
    ASSERT_TRUE(
        BSTestWaiter().waitUntil([&] { return manager.standardError().find("(interval)") != std::string::npos; }, 30))
        << manager.standardError();
    EXPECT_NE(manager.standardError().find("start interval 29 s"), std::string::npos)
        << "30 s from its start, in whole seconds";

    // "TerminateServer" ends the agent with status 0. The agent may be in the middle of an idle
    // exit when the request comes, so it is sent again until an exit with status 0 is seen.
    bool terminated = false;
    for (int attempt = 0; attempt < 5 && !terminated; ++attempt) {
        auto terminate = send(kVornikIDAuthenticationServiceName, R"({"command":39321})");
        EXPECT_EQ(terminate.status, 1) << "no reply is sent";
        terminated = BSTestWaiter().waitUntil(
            [&] { return manager.standardError().find("exited with status 0") != std::string::npos; }, 10);
    }
    EXPECT_TRUE(terminated) << manager.standardError();
    manager.signal(SIGTERM);
    EXPECT_EQ(manager.waitForExit(20), 0);
}
