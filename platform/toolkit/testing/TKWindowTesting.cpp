/*
 * Drives a real program in its own X server: starts Xvfb, launches the program on that display,
 * sends input through xdotool and compares captured pictures with expected ones. TKTestDisplay and
 * TKTestWindowProgram each own a child process and end it in their destructor, so the display
 * should outlive the program. waitForWindow has to succeed before input, size or capture calls,
 * because it stores the window id they use. Helper commands go through TKTestRun, which waits for
 * them and kills those that take too long.
 */
#include "TKWindowTesting.h"

#include "BSTestSupport.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Conditions here change in other processes: the waiter looks at them again every few ms.
bool waitUntil(const std::function<bool()>& condition, double timeout)
{
    return BSTestWaiter().waitUntil(condition, timeout);
}

std::vector<std::string> environmentWith(const std::map<std::string, std::string>& overrides)
{
    std::vector<std::string> entries;
    // Inherited entries that are overridden are dropped, so a name does not occur twice. With
    // DISPLAY=:0 inherited and :7 given, the child gets just DISPLAY=:7.
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        auto name = entry.substr(0, entry.find('='));
        if (!overrides.count(name)) entries.push_back(entry);
    }
    for (const auto& [name, value] : overrides) entries.push_back(name + "=" + value);
    return entries;
}

// Starts a program found on PATH (or by path) with its output in files; -1 when it cannot.
pid_t spawn(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment,
    const std::filesystem::path& out, const std::filesystem::path& err, int keepFd = -1)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Reading standard input gives end of file at once, so a child cannot hang waiting for a
    // terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The child finds the descriptor under number 3, whatever its number is here.
    if (keepFd >= 0) posix_spawn_file_actions_adddup2(&actions, keepFd, 3);
    std::vector<char*> argv;
    // The pointers lead into the strings of arguments, which must stay unchanged until the spawn
    // call. The cast is there because the call takes char* without writing through it.
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    auto entries = environmentWith(environment);
    std::vector<char*> envp;
    for (auto& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp returns an error number instead of setting errno; anything but 0 becomes -1.
    int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

std::string readFile(const std::filesystem::path& path)
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::filesystem::path scratch(const std::string& name)
{
    // The process id keeps test processes running side by side apart, and the counter keeps calls
    // within one process apart.
    static int counter = 0;
    return std::filesystem::temp_directory_path()
        / ("tk-window-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + "-" + name);
}

// The exit status once the child ended within `timeout` (128 + signal when killed).
std::optional<int> waitForExit(pid_t pid, double timeout)
{
    // Stays empty when the time runs out. A successful waitpid also reaps the child, so callers
    // must keep the status: asking again for the same pid fails.
    std::optional<int> status;
    waitUntil(
        [&] {
            int raw = 0;
            if (waitpid(pid, &raw, WNOHANG) != pid) return false;
            // A child ended by SIGKILL, signal 9, gives 137.
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            return true;
        },
        timeout);
    return status;
}

} // namespace

int TKTestRun(const std::vector<std::string>& arguments, std::string* output,
    const std::map<std::string, std::string>& environment, double timeout)
{
    auto out = scratch("out"), err = scratch("err");
    pid_t pid = spawn(arguments, environment, out, err);
    std::optional<int> status;
    if (pid > 0) {
        status = waitForExit(pid, timeout);
        // Kills a child that overran and waits again to reap it. The result is then normally 137,
        // while -1 stands for a program that did not start.
        if (!status) {
            kill(pid, SIGKILL);
            status = waitForExit(pid, 5);
        }
    }
    // Read after the child has ended, so its output is complete. What it wrote to standard error
    // is deleted unread.
    if (output) *output = readFile(out);
    std::error_code ignored;
    std::filesystem::remove(out, ignored);
    std::filesystem::remove(err, ignored);
    return status.value_or(-1);
}

std::unique_ptr<TKTestDisplay> TKTestDisplay::start(std::string* reason)
{
    int fds[2];
    if (pipe(fds) != 0) {
        *reason = "no pipe for Xvfb";
        return nullptr;
    }
    auto log = scratch("xvfb.log");
    // Xvfb writes the display number it took to descriptor 3: no two runs take the same one.
    pid_t pid = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1400x24", "-nolisten", "tcp", "-noreset"}, {},
        "/dev/null", log, fds[1]);
    // With this copy of the write end open, read would not see end of file if Xvfb died early.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        *reason = "Xvfb cannot start (is the xvfb package installed?)";
        return nullptr;
    }
    std::string number;
    auto deadline = Clock::now() + std::chrono::seconds(20);
    // The number may arrive in pieces, and the newline marks its end. If 9 came first and then 9
    // with a newline, stopping early would give display 9 instead of 99.
    while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        // Nothing arrived within 100 ms, or the call was interrupted: go back and check the
        // deadline.
        if (poll(&p, 1, 100) <= 0) continue;
        char buffer[16];
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        // Zero means Xvfb closed its end without finishing the line, so more waiting is useless.
        if (n <= 0) break;
        number.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        kill(pid, SIGKILL);
        waitForExit(pid, 5);
        *reason = "Xvfb did not come up: " + readFile(log);
        return nullptr;
    }
    std::error_code ignored;
    std::filesystem::remove(log, ignored);
    // Cuts the newline, so 99 becomes the display name :99.
    number.resize(number.find('\n'));
    return std::make_unique<TKTestDisplay>(pid, ":" + number);
}

TKTestDisplay::~TKTestDisplay()
{
    // SIGTERM lets the server shut down in order; SIGKILL follows if it is still there after five
    // seconds.
    kill(_pid, SIGTERM);
    if (!waitForExit(_pid, 5)) {
        kill(_pid, SIGKILL);
        waitForExit(_pid, 5);
    }
}

TKTestWindowProgram::TKTestWindowProgram(const TKTestDisplay& display, std::vector<std::string> arguments,
    std::map<std::string, std::string> environment, const std::filesystem::path& directory)
    : _display(display.name())
    , _directory(directory)
{
    std::filesystem::create_directories(directory);
    // Replaces any DISPLAY the caller passed, so the program opens on this display.
    environment["DISPLAY"] = _display;
    environment.erase("WAYLAND_DISPLAY");
    // A failed start leaves -1 in _pid. The constructor does not report it, but isRunning then
    // returns false and terminate returns nothing.
    _pid = spawn(arguments, environment, directory / "stdout.txt", directory / "stderr.txt");
}

TKTestWindowProgram::~TKTestWindowProgram()
{
    // Skipped once a status is known: the process has been reaped and its pid may belong to
    // another one.
    if (_pid > 0 && !_status && !terminate(10)) {
        kill(_pid, SIGKILL);
        waitForExit(_pid, 5);
    }
}

bool TKTestWindowProgram::isRunning()
{
    if (_pid <= 0 || _status) return false;
    int raw = 0;
    // This call reaps the process when it has ended, so the status is stored right here; it cannot
    // be fetched a second time.
    if (waitpid(_pid, &raw, WNOHANG) == _pid) {
        _status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return false;
    }
    return true;
}

std::optional<int> TKTestWindowProgram::terminate(double timeout)
{
    if (_status) return _status;
    if (_pid <= 0) return std::nullopt;
    kill(_pid, SIGTERM);
    // On a timeout _status stays empty, so the destructor still knows there is a process to kill.
    _status = waitForExit(_pid, timeout);
    return _status;
}

std::string TKTestWindowProgram::standardError() const { return readFile(_directory / "stderr.txt"); }

bool TKTestWindowProgram::_xdotool(std::vector<std::string> arguments) const
{
    arguments.insert(arguments.begin(), "xdotool");
    return TKTestRun(arguments, nullptr, {{"DISPLAY", _display}}, 20) == 0;
}

bool TKTestWindowProgram::waitForWindow(const std::string& title, double timeout)
{
    return waitUntil(
        [&] {
            if (!isRunning()) return false;
            // The title goes into a pattern anchored at both ends, so a longer title does not
            // match, and characters such as a dot keep their pattern meaning.
            std::string found;
            // Only a mapped window: it shows once its first frame is there.
            if (TKTestRun({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, &found,
                    {{"DISPLAY", _display}}, 20)
                != 0)
                return false;
            std::istringstream lines(found);
            // Takes the first id found and keeps it in _window for the later calls.
            return static_cast<bool>(std::getline(lines, _window)) && !_window.empty();
        },
        timeout);
}

namespace {
// Rounds to the nearest pixel: 10.6 becomes 11, where a plain cast would give 10.
std::string coordinate(TKFloat value) { return std::to_string(static_cast<int>(std::lround(value))); }
} // namespace

bool TKTestWindowProgram::click(TKPoint point)
{
    // Coordinates count from the window's top left corner. Move and click go in one xdotool call,
    // and button 1 is the left one.
    return _xdotool({"mousemove", "--window", _window, coordinate(point.x), coordinate(point.y), "click", "1"});
}

bool TKTestWindowProgram::drag(TKPoint from, TKPoint to, int steps, double rest)
{
    std::vector<std::string> arguments
        = {"mousemove", "--window", _window, coordinate(from.x), coordinate(from.y), "mousedown", "1"};
    // Spreads the way evenly: from x 100 to 200 in 4 steps gives 125, 150, 175 and 200, the last
    // being the target itself. With steps at 0 the button is pressed and released without moving.
    for (int i = 1; i <= steps; ++i) {
        TKFloat f = static_cast<TKFloat>(i) / steps;
        for (const auto& a : {std::string("mousemove"), std::string("--window"), _window,
                 coordinate(from.x + (to.x - from.x) * f), coordinate(from.y + (to.y - from.y) * f)})
            arguments.push_back(a);
    }
    // Holds the button down at the target for this many seconds, so the release comes from a
    // pointer at rest.
    if (rest > 0) {
        arguments.push_back("sleep");
        arguments.push_back(std::to_string(rest));
    }
    arguments.push_back("mouseup");
    arguments.push_back("1");
    return _xdotool(arguments);
}

bool TKTestWindowProgram::wheel(TKPoint point, int notches)
{
    std::vector<std::string> arguments = {"mousemove", "--window", _window, coordinate(point.x), coordinate(point.y)};
    // X reports wheel notches as button clicks, 5 for down and 4 for up. So 3 sends three clicks
    // of button 5, -2 two of button 4, and 0 just moves the pointer.
    for (int i = 0; i < std::abs(notches); ++i) {
        arguments.push_back("click");
        arguments.push_back(notches > 0 ? "5" : "4");
    }
    return _xdotool(arguments);
}

// Without a window manager the keyboard follows the pointer: it goes into the window first.
bool TKTestWindowProgram::type(const std::string& text)
{
    return _xdotool({"mousemove", "--window", _window, "1", "1", "type", "--delay", "20", text});
}

bool TKTestWindowProgram::key(const std::string& name)
{
    // Takes an X key name such as Return, or a combination such as ctrl+a, and not text to type.
    return _xdotool({"mousemove", "--window", _window, "1", "1", "key", name});
}

bool TKTestWindowProgram::resize(int width, int height)
{
    // Success means the request was sent. The window may take its new size later, so poll size()
    // before relying on it.
    return _xdotool({"windowsize", _window, std::to_string(width), std::to_string(height)});
}

std::optional<std::pair<int, int>> TKTestWindowProgram::size() const
{
    std::string shell;
    if (TKTestRun({"xdotool", "getwindowgeometry", "--shell", _window}, &shell, {{"DISPLAY", _display}}, 20) != 0)
        return std::nullopt;
    // -1 marks a line not yet seen; both lines must be found for a result.
    int width = -1, height = -1;
    std::istringstream lines(shell);
    for (std::string line; std::getline(lines, line);) {
        // Searching backwards from position 0 tests the start of the line alone. WIDTH=640 gives
        // 640.
        if (line.rfind("WIDTH=", 0) == 0) width = std::stoi(line.substr(6));
        if (line.rfind("HEIGHT=", 0) == 0) height = std::stoi(line.substr(7));
    }
    if (width < 0 || height < 0) return std::nullopt;
    return std::make_pair(width, height);
}

TKImageRef TKTestWindowProgram::capture() const
{
    auto file = _directory / "capture.png";
    std::error_code ignored;
    // Removes the last picture, so a failed capture cannot hand back an old one.
    std::filesystem::remove(file, ignored);
    if (TKTestRun({"import", "-window", _window, "png:" + file.string()}, nullptr, {{"DISPLAY", _display}}, 20) != 0)
        return nullptr;
    return TKImage::imageWithContentsOfFile(file);
}

std::string TKTestWindowProgram::waitForImage(const TKImageRef& expected, double timeout) const
{
    std::string difference = "nothing captured";
    waitUntil(
        [&] {
            // Keeps the latest result, so after a timeout the caller learns how the last capture
            // differed. Empty text means a match, with channels up to 2 apart and the top 20 pixel
            // rows left out.
            difference = TKTestImagesDiffer(capture(), expected, 2, 20);
            return difference.empty();
        },
        timeout);
    return difference;
}

std::string TKTestImagesDiffer(const TKImageRef& actual, const TKImageRef& expected, int tolerance, int skippedRows)
{
    if (!actual || !expected) return !actual ? "no image captured" : "no expected image";
    int width = expected->pixelWidth(), height = expected->pixelHeight();
    // Checked before the loops, which use the same x and y in both pictures.
    if (actual->pixelWidth() != width || actual->pixelHeight() != height) {
        return "size " + std::to_string(actual->pixelWidth()) + "x" + std::to_string(actual->pixelHeight())
            + " instead of " + std::to_string(width) + "x" + std::to_string(height);
    }
    size_t differing = 0;
    std::string first;
    // A negative count skips nothing. When it reaches the height no pixel is compared, and the
    // pictures count as equal.
    for (int y = std::max(0, skippedRows); y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            TKPixel a = actual->pixelAt(x, y), e = expected->pixelAt(x, y);
            // The channel furthest apart decides, and alpha is ignored. 100,100,100 against
            // 102,97,100 gives 3, which differs at a tolerance of 2.
            int delta = std::max({std::abs(a.red - e.red), std::abs(a.green - e.green), std::abs(a.blue - e.blue)});
            if (delta <= tolerance) continue;
            // Every differing pixel is counted, but the position is noted for the first one alone.
            if (differing++ == 0) first = " (first at " + std::to_string(x) + "," + std::to_string(y) + ")";
        }
    }
    if (differing == 0) return {};
    return std::to_string(differing) + " pixels differ" + first;
}
