#pragma once

#include "BSError.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

// A job of the launch manager, read from a JSON job file:
//
//   {
//     "Label": "com.vornik.velloran.vornikid",
//     "Program": "/usr/libexec/Pellamon",            // relative: to the job file's folder
//     "ProgramArguments": ["Pellamon", "--authentication"],
//     "Services": ["com.vornik.velloran.vornikid.authentication"],
//     "EnvironmentVariables": {"KEY": "value"},
//     "IdleTimeout": 10,      // seconds idle before the job is asked to end (0: never)
//     "ExitTimeout": 20,      // seconds after "termination imminent" before it is killed
//     "StandardOutPath": "/path", "StandardErrorPath": "/path"
//   }
struct LMJob {
    std::string label;
    std::string program;
    std::vector<std::string> arguments; // argv, program name first
    std::vector<std::string> services;
    std::map<std::string, std::string> environment;
    double idleTimeout = 10;
    double exitTimeout = 20;
    std::string standardOutPath;
    std::string standardErrorPath;
};

// Reads a job file; nullopt and a reason in `error` when it is not a valid job.
[[nodiscard]] std::optional<LMJob> LMJobRead(const std::string& path, BSErrorRef* error);
// Parses job text; relative program paths resolve against `baseDirectory`.
[[nodiscard]] std::optional<LMJob> LMJobParse(
    const std::string& text, const std::string& baseDirectory, BSErrorRef* error);
