// The launch-manager program supervising a small test job.

#include "BSTestSupport.h"
#include "LMJob.h"
#include "RQXJSON.h"
#include "RQXTestProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sys/stat.h>

namespace {

std::string readText(const std::filesystem::path& path)
{
    // A file that cannot be opened reads as an empty string. Callers here look for text that must
    // be present, so a missing log fails their check instead of passing unnoticed.
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(LMSupervisor, HandsOverSocketsEndsIdleJobsAndHonoursTheStartInterval)
{
    BSTestTemporaryDirectory directory("lm-supervisor");
    const auto services = directory / "services";
    // The mode is set in a separate step because create_directory leaves the permissions subject
    // to the umask.
    std::filesystem::create_directory(services);
    ::chmod(services.c_str(), 0700);
    const auto job = directory / "job.json";
    const auto jobLog = directory / "job.err";
    {
        // The enclosing block destroys the stream, which flushes and closes the file before the
        // manager is started on it.
        std::ofstream out(job);
        out << R"({"Label":"test.job","Program":")" << RQXTestProgramPath("lm-test-job").string()
            << R"(","ProgramArguments":["lm-test-job","test.lm.first","test.lm.second"],)"
            << R"("Services":["test.lm.first","test.lm.second"],"IdleTimeout":0.5,"ExitTimeout":5,)"
            << R"("StandardErrorPath":")" << jobLog.string() << R"("})";
    }
    RQXTestProcess::Options options;
    options.outputDirectory = directory.path();
    // The same options go to the manager and to every rqx-send, so both sides look for the sockets
    // in this temporary directory.
    options.environment["RQX_SERVICE_DIR"] = services.string();
    // The scale applies to start intervals: the 100 s requested below become 100 * 0.01 = 1 s,
    // short enough to wait for.
    RQXTestProcess manager(
        {RQXTestProgramPath("launch-manager").string(), "--job", job.string(), "--time-scale", "0.01"}, options);
    // Fetches the manager's output anew on each call, so the wait conditions below see lines
    // written since the last poll.
    auto log = [&] { return manager.standardError(); };
    // Sending waits until the socket file exists; before that a client would have nothing to
    // connect to.
    ASSERT_TRUE(BSTestWaiter().waitUntil([&] { return std::filesystem::exists(services / "test.lm.second"); }, 20))
        << log();

    auto send = [&](const std::string& service, const std::string& json) {
        return RQXTestRun({RQXTestProgramPath("rqx-send").string(), service, json}, options);
    };
    // The second socket reaches the job under its own name.
    auto first = send("test.lm.second", R"({"interval":100})");
    ASSERT_EQ(first.status, 0) << first.errorOutput << log();
    // The job answers with its own pid, which ties the log checks below to this run of the job and
    // not to a later restart.
    const int64_t pid = (*RQXValueFromJSON(first.output))["pid"].int64Value();
    EXPECT_NE(log().find("started pid " + std::to_string(pid) + " (connection)"), std::string::npos) << log();
    EXPECT_NE(log().find("start interval 100 s"), std::string::npos) << log();

    // Idle: first told, then ended.
    ASSERT_TRUE(BSTestWaiter().waitUntil(
        [&] { return log().find("ended idle pid " + std::to_string(pid)) != std::string::npos; }, 20))
        << log();
    EXPECT_NE(readText(jobLog).find("termination imminent"), std::string::npos);
    // 100 s scaled to one second: started again without a connection.
    ASSERT_TRUE(BSTestWaiter().waitUntil([&] { return log().find("(interval)") != std::string::npos; }, 20)) << log();

    // The job may be in the middle of an idle exit; ask again until it exits by itself.
    bool exited = false;
    // A request can meet a job that is already going away, so the send's result is ignored and
    // only the manager's log decides. Each of the at most five attempts waits up to 10 s for the
    // exit line.
    for (int attempt = 0; attempt < 5 && !exited; ++attempt) {
        (void)send("test.lm.first", R"({"exit":3})");
        exited = BSTestWaiter().waitUntil([&] { return log().find("exited with status 3") != std::string::npos; }, 10);
    }
    EXPECT_TRUE(exited) << log();
    manager.signal(SIGTERM);
    // Status 0 shows that the manager treats SIGTERM as an ordinary stop, even after its job has
    // exited with status 3.
    EXPECT_EQ(manager.waitForExit(20), 0);
    EXPECT_FALSE(std::filesystem::exists(services / "test.lm.first")) << "the manager removes its sockets";
}

// A stop of the manager asks the job to end and waits its exit time-out before killing it, so
// a job that needs a few seconds to write what it holds still does.
TEST(LMSupervisor, StoppingGivesTheJobItsExitTimeOut)
{
    BSTestTemporaryDirectory directory("lm-stop");
    const auto services = directory / "services";
    std::filesystem::create_directory(services);
    ::chmod(services.c_str(), 0700);
    const auto job = directory / "job.json";
    const auto jobLog = directory / "job.err";
    // The stream is a temporary, destroyed at the end of this statement, so the job file is
    // complete before the manager reads it.
    std::ofstream(job)
        << R"({"Label":"test.job","Program":")" << RQXTestProgramPath("lm-test-job").string()
        << R"(","ProgramArguments":["lm-test-job","test.lm.stop"],"Services":["test.lm.stop"],"ExitTimeout":20,)"
        << R"("StandardErrorPath":")" << jobLog.string() << R"("})";
    RQXTestProcess::Options options;
    options.outputDirectory = directory.path();
    options.environment["RQX_SERVICE_DIR"] = services.string();
    RQXTestProcess manager({RQXTestProgramPath("launch-manager").string(), "--job", job.string()}, options);
    ASSERT_TRUE(BSTestWaiter().waitUntil([&] { return std::filesystem::exists(services / "test.lm.stop"); }, 20))
        << manager.standardError();
    // This request both starts the job and makes it linger for 3 s after SIGTERM. That lies well
    // inside the ExitTimeout of 20 s, so the job should end by itself.
    const auto started
        = RQXTestRun({RQXTestProgramPath("rqx-send").string(), "test.lm.stop", R"({"stopTakes":3})"}, options);
    ASSERT_EQ(started.status, 0) << started.errorOutput << manager.standardError();
    manager.signal(SIGTERM);
    // The 30 s limit is longer than the job's 20 s exit time-out, so even a manager that had to
    // kill the job could finish, and the log checks below would then tell the two cases apart.
    EXPECT_EQ(manager.waitForExit(30), 0);
    // The job writes this line only once its delay has run out, so finding it proves that the job
    // was not cut short.
    EXPECT_NE(readText(jobLog).find("stopped after SIGTERM"), std::string::npos) << manager.standardError();
    EXPECT_EQ(manager.standardError().find("killed pid"), std::string::npos) << manager.standardError();
}

TEST(LMSupervisor, RefusesABadJobFile)
{
    BSTestTemporaryDirectory directory("lm-bad-job");
    const auto job = directory / "job.json";
    // Both "Program" and "Services" are absent; the message expected below is the one about
    // "Program".
    std::ofstream(job) << R"({"Label":"x"})";
    RQXTestProcess::Options options;
    options.outputDirectory = directory.path();
    auto result = RQXTestRun({RQXTestProgramPath("launch-manager").string(), "--job", job.string()}, options);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.errorOutput.find("missing \"Program\""), std::string::npos) << result.errorOutput;
    // Without --job the manager stops at its command line with status 2, distinct from the 1 it
    // gives for a bad job file.
    EXPECT_EQ(RQXTestRun({RQXTestProgramPath("launch-manager").string()}, options).status, 2);
}

TEST(LMSupervisor, RefusesAServiceItCannotBind)
{
    BSTestTemporaryDirectory directory("lm-cannot-bind");
    const auto services = directory / "services";
    std::filesystem::create_directory(services);
    ::chmod(services.c_str(), 0700);
    // An ordinary file takes the path where the manager would put its socket. The manager must
    // report it and exit with status 1 instead of starting to supervise.
    std::ofstream(services / "test.lm.taken") << "not a socket";
    const auto job = directory / "job.json";
    std::ofstream(job) << R"({"Label":"test.job","Program":"/bin/true","Services":["test.lm.taken"]})";
    RQXTestProcess::Options options;
    options.outputDirectory = directory.path();
    options.environment["RQX_SERVICE_DIR"] = services.string();
    auto result = RQXTestRun({RQXTestProgramPath("launch-manager").string(), "--job", job.string()}, options);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.errorOutput.find(
                  "launch-manager: " + (services / "test.lm.taken").string() + " exists and is not a socket"),
        std::string::npos)
        << result.errorOutput;
}

TEST(LMJob, TheShippedExampleJobIsValid)
{
    const char* source = std::getenv("ZOVIDA_SOURCE_DIR");
    // The variable has to come from the environment of the test run. Stopping here keeps a null
    // pointer from reaching the std::string constructor below.
    ASSERT_TRUE(source);
    BSErrorRef error;
    auto job
        = LMJobRead(std::string(source) + "/platform/launch/examples/com.vornik.velloran.vornikid.job.json", &error);
    EXPECT_FALSE(error) << error->description();
    ASSERT_TRUE(job);
    EXPECT_EQ(job->services.size(), 2u);
    // Only the last path component is compared, so the check does not depend on the directory the
    // program resolves to.
    EXPECT_EQ(std::filesystem::path(job->program).filename(), "Pellamon");
}
