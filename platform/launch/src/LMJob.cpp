/*
 * Turns the JSON text of a job file into an LMJob. LMJobRead loads the text and works out the
 * folder that relative program paths start from, and LMJobParse checks one field after another.
 * The first bad field ends the parse with a reason in the error, so a caller gets either a
 * complete job or nullopt. Unknown keys are ignored.
 */
#include "LMJob.h"

#include "LMError.h"
#include "RQXServiceDirectory.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Returns false so that a check can report and fail in one return expression; with a null error
// the reason is dropped.
bool fail(BSErrorRef* error, const std::string& text)
{
    if (error) *error = LMMakeError(LMErrorCodeInvalidJob, text);
    return false;
}

} // namespace

std::optional<LMJob> LMJobParse(const std::string& text, const std::string& baseDirectory, BSErrorRef* error)
{
    using Json = nlohmann::json;
    // With exceptions off, a syntax error gives a discarded value, which the next test catches
    // together with valid JSON that is not an object.
    Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        fail(error, "the job file is not a JSON object");
        return std::nullopt;
    }
    LMJob job;
    // An absent optional field leaves the output as it was, but a present one must be a non-empty
    // string even when it is optional.
    auto stringField = [&](const char* key, std::string& out, bool required) {
        auto it = j.find(key);
        if (it == j.end()) return !required || fail(error, std::string("missing \"") + key + "\"");
        if (!it->is_string() || it->get<std::string>().empty())
            return fail(error, std::string("\"") + key + "\" must be a non-empty string");
        out = it->get<std::string>();
        return true;
    };
    // An absent key keeps the default from LMJob, 10 or 20 seconds.
    auto secondsField = [&](const char* key, double& out) {
        auto it = j.find(key);
        if (it == j.end()) return true;
        if (!it->is_number() || it->get<double>() < 0)
            return fail(error, std::string("\"") + key + "\" must be a number of seconds >= 0");
        out = it->get<double>();
        return true;
    };
    if (!stringField("Label", job.label, true) || !stringField("Program", job.program, true)
        || !stringField("StandardOutPath", job.standardOutPath, false)
        || !stringField("StandardErrorPath", job.standardErrorPath, false)
        || !secondsField("IdleTimeout", job.idleTimeout) || !secondsField("ExitTimeout", job.exitTimeout))
        return std::nullopt;
    // For example, "../bin/tool" with the base /etc/jobs becomes /etc/bin/tool.
    if (std::filesystem::path(job.program).is_relative())
        job.program = (std::filesystem::path(baseDirectory) / job.program).lexically_normal().string();

    if (auto it = j.find("ProgramArguments"); it != j.end()) {
        if (!it->is_array()) {
            fail(error, "\"ProgramArguments\" must be an array of strings");
            return std::nullopt;
        }
        for (const Json& a : *it) {
            if (!a.is_string()) {
                fail(error, "\"ProgramArguments\" must be an array of strings");
                return std::nullopt;
            }
            job.arguments.push_back(a.get<std::string>());
        }
    }
    // Also covers an empty array, so argv has a first entry, here the resolved path.
    if (job.arguments.empty()) job.arguments.push_back(job.program);

    auto services = j.find("Services");
    if (services == j.end() || !services->is_array() || services->empty()) {
        fail(error, "\"Services\" must list at least one service name");
        return std::nullopt;
    }
    for (const Json& s : *services) {
        if (!s.is_string() || !RQXIsValidServiceName(s.get<std::string>())) {
            fail(error, "not a valid service name in \"Services\": " + s.dump());
            return std::nullopt;
        }
        job.services.push_back(s.get<std::string>());
    }
    if (auto it = j.find("EnvironmentVariables"); it != j.end()) {
        if (!it->is_object()) {
            fail(error, "\"EnvironmentVariables\" must be an object of strings");
            return std::nullopt;
        }
        for (const auto& [key, value] : it->items()) {
            // A name that is empty or holds '=' would make setenv fail in the child.
            if (!value.is_string() || key.empty() || key.find('=') != std::string::npos) {
                fail(error, "\"EnvironmentVariables\" must be an object of strings");
                return std::nullopt;
            }
            job.environment[key] = value.get<std::string>();
        }
    }
    return job;
}

std::optional<LMJob> LMJobRead(const std::string& path, BSErrorRef* error)
{
    std::ifstream in(path);
    if (!in) {
        if (error) *error = LMMakeError(LMErrorCodeUnreadableJob, "cannot read " + path);
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    // absolute() gives a bare "job.json" the current directory as its folder instead of an empty
    // one.
    return LMJobParse(text.str(), std::filesystem::absolute(path).parent_path().string(), error);
}
