/*
 * Checks how job text becomes a parsed job and how a refusal is reported. The parsing cases hand
 * literal JSON and a base directory to LMJobParse, while the unreadable-file case gives LMJobRead
 * a path. An accepted job is compared field by field. A refused one must yield no job and, where
 * the caller passed an error slot, an error with the expected domain, code and message.
 */
#include "LMJob.h"

#include "BSTestSupport.h"
#include "LMError.h"

#include <gtest/gtest.h>

TEST(LMJob, ReadsEveryField)
{
    BSErrorRef error;
    // The relative program "bin/prog" is resolved against the base directory "/jobs", giving
    // "/jobs/bin/prog"; the argument list keeps "prog" as written.
    auto job = LMJobParse(R"({"Label":"l","Program":"bin/prog","ProgramArguments":["prog","-a"],
        "Services":["a.b","c"],"EnvironmentVariables":{"K":"v"},"IdleTimeout":2.5,"ExitTimeout":1,
        "StandardErrorPath":"/tmp/e"})",
        "/jobs", &error);
    // The streamed text is evaluated only when the check fails, so error is dereferenced only when
    // it is set.
    EXPECT_FALSE(error) << error->description();
    ASSERT_TRUE(job);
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

TEST(LMJob, RefusesInvalidJobsWithTheReason)
{
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"[]", "the job file is not a JSON object"},
        {"{", "the job file is not a JSON object"},
        {R"({"Program":"/p","Services":["s"]})", "missing \"Label\""},
        {R"({"Label":"l","Services":["s"]})", "missing \"Program\""},
        {R"({"Label":"","Program":"/p","Services":["s"]})", "\"Label\" must be a non-empty string"},
        {R"({"Label":"l","Program":"/p"})", "\"Services\" must list at least one service name"},
        {R"({"Label":"l","Program":"/p","Services":[]})", "\"Services\" must list at least one service name"},
        {R"({"Label":"l","Program":"/p","Services":["../escape"]})",
            "not a valid service name in \"Services\": \"../escape\""},
        {R"({"Label":"l","Program":"/p","Services":["s"],"IdleTimeout":-1})",
            "\"IdleTimeout\" must be a number of seconds >= 0"},
        {R"({"Label":"l","Program":"/p","Services":["s"],"ProgramArguments":[1]})",
            "\"ProgramArguments\" must be an array of strings"},
        {R"({"Label":"l","Program":"/p","Services":["s"],"EnvironmentVariables":{"A=B":"x"}})",
            "\"EnvironmentVariables\" must be an object of strings"},
    };
    for (const auto& entry : cases) {
        BSErrorRef error;
        EXPECT_FALSE(LMJobParse(entry.text, "/", &error)) << entry.text;
        // ASSERT rather than EXPECT, because the checks below dereference error; a failure here
        // also ends the loop over the remaining cases.
        ASSERT_TRUE(error) << entry.text;
        EXPECT_EQ(error->domain(), LMErrorDomain) << entry.text;
        EXPECT_EQ(error->code(), LMErrorCodeInvalidJob) << entry.text;
        EXPECT_EQ(error->localizedDescription(), entry.reason) << entry.text;
        // Parses the same text again without an error slot: the refusal must not depend on having
        // somewhere to write the reason.
        EXPECT_FALSE(LMJobParse(entry.text, "/", nullptr)) << "no error slot: " << entry.text;
    }
}

TEST(LMJob, AJobFileThatCannotBeReadIsAnError)
{
    BSTestTemporaryDirectory directory("lm-job-read");
    // The file is never created, so the call fails at reading and not at parsing.
    const std::string path = (directory / "missing.json").string();
    BSErrorRef error;
    EXPECT_FALSE(LMJobRead(path, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), LMErrorDomain);
    EXPECT_EQ(error->code(), LMErrorCodeUnreadableJob);
    EXPECT_EQ(error->localizedDescription(), "cannot read " + path);
}
