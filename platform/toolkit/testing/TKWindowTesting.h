#pragma once

#include "TKGeometry.h"
#include "TKImage.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// Tests of programs in a real window: a virtual X display (Xvfb), the program on it, clicks
// and keys through xdotool and the window's pixels through ImageMagick's `import`.

// Xvfb on a display number of its own choosing; stopped when the object ends.
class TKTestDisplay final {
public:
    // Null, with `reason`, when Xvfb is missing or does not come up.
    static std::unique_ptr<TKTestDisplay> start(std::string* reason);
    ~TKTestDisplay();
    TKTestDisplay(const TKTestDisplay&) = delete;
    TKTestDisplay& operator=(const TKTestDisplay&) = delete;

    // ":N", for DISPLAY.
    [[nodiscard]] const std::string& name() const { return _name; }

    TKTestDisplay(pid_t pid, std::string name)
        : _pid(pid)
        , _name(std::move(name))
    {
    }

private:
    pid_t _pid;
    std::string _name;
};

// A program started on the display (its output in files of `directory`); SIGTERM and then
// SIGKILL when the object ends while it runs.
class TKTestWindowProgram final {
public:
    TKTestWindowProgram(const TKTestDisplay& display, std::vector<std::string> arguments,
        std::map<std::string, std::string> environment, const std::filesystem::path& directory);
    ~TKTestWindowProgram();
    TKTestWindowProgram(const TKTestWindowProgram&) = delete;
    TKTestWindowProgram& operator=(const TKTestWindowProgram&) = delete;

    // Waits until a window titled `title` is shown; false after `timeout` seconds.
    bool waitForWindow(const std::string& title, double timeout = 20);
    // A click (button 1 press and release) at a point of the window, in pixels.
    bool click(TKPoint point);
    // Presses at `from`, moves to `to` in `steps` moves, holds still there for `rest` seconds
    // (0: lifts while moving) and releases.
    bool drag(TKPoint from, TKPoint to, int steps, double rest = 0);
    // Wheel notches at a point: positive turns the wheel down (towards the person).
    bool wheel(TKPoint point, int notches);
    // Types text, or presses one key by its X name ("Escape", "ctrl+Left").
    bool type(const std::string& text);
    bool key(const std::string& name);
    bool resize(int width, int height);
    // The window's size in pixels.
    [[nodiscard]] std::optional<std::pair<int, int>> size() const;
    // The window's pixels now.
    [[nodiscard]] TKImageRef capture() const;
    // Captures until the window shows `expected` (see TKTestImagesDiffer) or `timeout` passes;
    // answers the last difference, empty when they matched. The status bar's 20 rows (at scale
    // 1) are left out: the window's clock shows the time of day, a headless picture 9:41.
    std::string waitForImage(const TKImageRef& expected, double timeout = 10) const;

    // SIGTERM and the exit status (128 + signal when killed); nullopt when it did not end.
    std::optional<int> terminate(double timeout = 10);
    [[nodiscard]] bool isRunning();
    [[nodiscard]] pid_t pid() const { return _pid; }
    [[nodiscard]] std::string standardError() const;

private:
    bool _xdotool(std::vector<std::string> arguments) const;

    std::string _display;
    std::filesystem::path _directory;
    pid_t _pid = -1;
    std::optional<int> _status;
    std::string _window;
};

// Why two images differ (size, or how many pixels differ by more than `tolerance` in a
// channel, and the first), the top `skippedRows` rows left out; empty when they match.
std::string TKTestImagesDiffer(
    const TKImageRef& actual, const TKImageRef& expected, int tolerance = 2, int skippedRows = 0);

// Runs a program to its end; its exit status (or -1) and standard output.
int TKTestRun(const std::vector<std::string>& arguments, std::string* output = nullptr,
    const std::map<std::string, std::string>& environment = {}, double timeout = 60);
