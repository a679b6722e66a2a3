#pragma once

#include "BSError.h"
#include "TKDriver.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// A headless script: one step a line (see docs/toolkit-script.md). Steps run in order through
// a TKDriver; the run stops at the first step that fails.
class TKScript final {
public:
    struct Step {
        int line;
        std::string text; // the line as written
        std::vector<std::string> words; // command first; quoted words unquoted
    };

    // Nullopt with `error` set (TKDriverErrorDomain, "line N: ...") when a line cannot be read.
    [[nodiscard]] static std::optional<TKScript> parse(const std::string& source, BSErrorRef* error);
    [[nodiscard]] static std::optional<TKScript> load(const std::filesystem::path& file, BSErrorRef* error);

    [[nodiscard]] const std::vector<Step>& steps() const { return _steps; }

    // With a handler, every step that works the interface (not `wait`, `screenshot`, `expect`,
    // `expect-no` or `animations`) is followed by frames drawn until the picture is still
    // (`TKDriver::drawUntilStill`, timed from the step's start), and the handler hears the
    // figures; a picture that does not become still fails the step.
    using StepTimesHandler = std::function<void(const Step& step, const TKDriverFrameTimes& times)>;
    void setStepTimesHandler(StepTimesHandler handler) { _stepTimesHandler = std::move(handler); }

    // Runs every step; screenshots go into `screenshotDirectory`. Returns false at the first
    // failing step, with `error` naming its line, the step and why.
    [[nodiscard]] bool run(TKDriver& driver, const std::filesystem::path& screenshotDirectory, BSErrorRef* error) const;

private:
    // False with `error` saying why when the step did not do what it says.
    [[nodiscard]] bool _runStep(
        TKDriver& driver, const Step& step, const std::filesystem::path& screenshots, BSErrorRef* error) const;
    std::vector<Step> _steps;
    StepTimesHandler _stepTimesHandler;
};
