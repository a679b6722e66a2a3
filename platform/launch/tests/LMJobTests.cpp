#include <gtest/gtest.h>

#include "LMJob.h"

TEST(LMJob, ReadsEveryField)
{
    std::string error;
    auto job = LMJobParse(R"({"Label":"l","Program":"bin/prog","ProgramArguments":["prog","-a"],
        "Services":["a.b","c"],"EnvironmentVariables":{"K":"v"},"IdleTimeout":2.5,"ExitTimeout":1,
        "StandardErrorPath":"/tmp/e"})",
        "/jobs", &error);
    ASSERT_TRUE(job) << error;
    EXPECT_EQ(job->program, "/jobs/bin/prog");
    EXPECT_EQ(job->arguments, (std::vector<std::string>{"prog", "-a"}));
    EXPECT_EQ(job->services, (std::vector<std::string>{"a.b", "c"}));
    EXPECT_EQ(job->environment.at("K"), "v");
    EXPECT_DOUBLE_EQ(job->idleTimeout, 2.5);
    EXPECT_DOUBLE_EQ(job->exitTimeout, 1);
    EXPECT_EQ(job->standardErrorPath, "/tmp/e");
}

TEST(LMJob, ArgumentsDefaultToTheProgram)
{
    auto job = LMJobParse(R"({"Label":"l","Program":"/p","Services":["s"]})", "/", nullptr);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->arguments, std::vector<std::string>{"/p"});
}

TEST(LMJob, RefusesInvalidJobs)
{
    const char* cases[] = {
        "[]",
        "{",
        R"({"Program":"/p","Services":["s"]})",
        R"({"Label":"l","Services":["s"]})",
        R"({"Label":"l","Program":"/p"})",
        R"({"Label":"l","Program":"/p","Services":[]})",
        R"({"Label":"l","Program":"/p","Services":["../escape"]})",
        R"({"Label":"l","Program":"/p","Services":["s"],"IdleTimeout":-1})",
        R"({"Label":"l","Program":"/p","Services":["s"],"ProgramArguments":[1]})",
        R"({"Label":"l","Program":"/p","Services":["s"],"EnvironmentVariables":{"A=B":"x"}})",
    };
    for (const char* text : cases) {
        std::string error;
        EXPECT_FALSE(LMJobParse(text, "/", &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}
