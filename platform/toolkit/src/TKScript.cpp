/*
 * Reads scripts with one step per line and plays them on the interface through a driver. load()
 * reads the file for parse(), which splits lines into words and checks the command names;
 * arguments are checked later, when _runStep() reaches the step. run() takes the steps in order,
 * lets the driver settle between them, and ends at the first failure or stop request. Reasons are
 * written where a step fails, and run() adds the line number and the step's text.
 */
#include "TKScript.h"

#include "BSFileManager.h"
#include "BSURL.h"
#include "TKApplication.h"
#include "TKDriverError.h"
#include "TKDriverGestures.h"
#include "TKPreviewing.h"
#include "TKUserActivity.h"
#include "TKView.h"
#include "TKWindow.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// A wait longer than a day is a mistake in the script, not a wish.
constexpr double kLongestWait = 86400;

// Splits a line into words; "double quotes" keep blanks, \" and \\ escape inside them.
[[nodiscard]] bool splitWords(const std::string& line, std::vector<std::string>* words, BSErrorRef* error)
{
    // A blank line or a comment succeeds with no words. The line tap "Sign in" # go gives two
    // words, tap and Sign in.
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        // Starts a comment only where a word could begin: a#b is one word, and a # inside quotes
        // is text.
        if (line[i] == '#') break;
        std::string word;
        // A quote opens quoted text only at the start of a word; inside a plain word it is an
        // ordinary character. The closing quote ends the word even without a blank after it, so
        // "a"b gives two words.
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char c = line[i++];
                // The backslash takes whatever character follows as it is, so \n gives the letter
                // n and no line break.
                if (c == '\\' && i < line.size())
                    word += line[i++];
                else if (c == '"') {
                    closed = true;
                    break;
                } else
                    word += c;
            }
            if (!closed) {
                *error = TKMakeDriverError(TKDriverErrorCodeInvalidScript, "unterminated quoted text");
                return false;
            }
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') word += line[i++];
        }
        // Quoted text may be empty, and then it still counts as an argument.
        words->push_back(word);
    }
    return true;
}

bool number(const std::string& text, double* value)
{
    char* end = nullptr;
    *value = std::strtod(text.c_str(), &end);
    // The whole text has to be a number: "12" passes and "12px" does not. Empty text needs its own
    // test, because strtod() then stops at the terminating zero as if all had been read. `value`
    // is written even when the answer is false.
    return end && *end == '\0' && !text.empty();
}

// Must stay in step with the branches of _runStep(): parse() rejects a command that is missing
// here, and one listed without a branch fails as an unknown step when it runs.
const char* const kCommands[] = {"tap", "tap-point", "tap-tab", "tap-alert", "back", "long-press", "scroll", "drag",
    "swipe", "rotate", "type", "wait", "screenshot", "expect", "expect-no", "animations", "open-url", "shortcut",
    "continue-activity", "background", "foreground", "run-test", "press-drag", "fling", "press-firmly", "release-press",
    "press-hold", "tap-if"};

// Steps that only wait, look or set the stage: nothing a person does, so nothing to time.
bool worksTheInterface(const std::string& command)
{
    return command != "wait" && command != "screenshot" && command != "expect" && command != "expect-no"
        && command != "animations";
}

} // namespace

std::optional<TKScript> TKScript::parse(const std::string& source, BSErrorRef* error)
{
    TKScript script;
    std::istringstream in(source);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Blank lines and comments count too, so a number in an error matches the line in the
        // file.
        ++number;
        // getline() leaves the carriage return of a CRLF line end, which would otherwise stick to
        // the last word.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        Step step{number, line, {}};
        BSErrorRef lineError;
        if (!splitWords(line, &step.words, &lineError)) {
            if (error)
                *error = TKMakeDriverError(TKDriverErrorCodeInvalidScript,
                    "line " + std::to_string(number) + ": " + lineError->localizedDescription() + ": " + line);
            return std::nullopt;
        }
        // So a stored step has at least one word, which run() and _runStep() rely on when they
        // read the first.
        if (step.words.empty()) continue;
        bool known = false;
        for (const char* c : kCommands) known = known || step.words[0] == c;
        if (!known) {
            if (error)
                *error = TKMakeDriverError(TKDriverErrorCodeInvalidScript,
                    "line " + std::to_string(number) + ": unknown step \"" + step.words[0] + "\"");
            // One bad line rejects the whole script, so no step of it runs.
            return std::nullopt;
        }
        script._steps.push_back(std::move(step));
    }
    return script;
}

std::optional<TKScript> TKScript::load(const std::filesystem::path& file, BSErrorRef* error)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        if (error)
            *error = TKMakeDriverError(TKDriverErrorCodeUnreadableScript, "cannot read the script " + file.string());
        return std::nullopt;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    return parse(buffer.str(), error);
}

bool TKScript::run(TKDriver& driver, const std::filesystem::path& screenshots, BSErrorRef* error) const
{
    driver.settle();
    for (const auto& step : _steps) {
        BSErrorRef stepError;
        // Taken before the step, so the measured time includes the step's own work.
        const auto started = std::chrono::steady_clock::now();
        // A stop that is already requested keeps the step from starting.
        bool done = !TKDriver::isStopRequested() && _runStep(driver, step, screenshots, &stepError);
        if (done && _stepTimesHandler && worksTheInterface(step.words[0])) {
            // Timing happens when a handler is set and the step works the interface. A drawing
            // that fails here turns a finished step into a failed one.
            auto times = driver.drawUntilStill(started);
            if (times)
                _stepTimesHandler(step, *times);
            else {
                stepError = TKMakeDriverError(TKDriverErrorCodeStepFailed, driver.lastError());
                done = false;
            }
        }
        // Asked again because the stop may arrive during the step: the run then fails even if the
        // step itself was done, and the stop is reported in place of the step's own error.
        if (!done || TKDriver::isStopRequested()) {
            // A stop ends the step that runs and every later one.
            const bool stopped = TKDriver::isStopRequested();
            const std::string why
                = stopped ? "stopped by a signal" : (stepError ? stepError->localizedDescription() : std::string());
            if (error)
                *error = TKMakeDriverError(stopped ? TKDriverErrorCodeStopped : TKDriverErrorCodeStepFailed,
                    "line " + std::to_string(step.line) + ": " + step.text + ": " + why);
            return false;
        }
        driver.settle();
    }
    return true;
}

bool TKScript::_runStep(
    TKDriver& driver, const Step& step, const std::filesystem::path& screenshots, BSErrorRef* error) const
{
    const auto& w = step.words;
    const std::string& command = w[0];
    // Writes through `error` without a test, so callers must pass a pointer; run() passes its own
    // stepError.
    const auto fail = [&](std::string why) { *error = TKMakeDriverError(TKDriverErrorCodeStepFailed, std::move(why)); };
    // Counts the arguments without the command, so one argument means two words, and a TEXT with
    // blanks has to be quoted.
    auto needs = [&](size_t count, const char* usage) {
        if (w.size() == count + 1) return true;
        fail(std::string("expected ") + usage);
        return false;
    };
    // Written after || behind a driver call: it runs when the call returns false, keeps the
    // driver's last error as the reason and gives false for the step.
    auto failed = [&] {
        fail(driver.lastError());
        return false;
    };
    auto app = TKApplication::sharedApplication();
    if (command == "tap") {
        if (!needs(1, "tap TEXT")) return false;
        return driver.tapText(w[1]) || failed();
    }
    if (command == "tap-if") {
        // A screen that shows only sometimes (an offer the data decides on): nothing to do when absent.
        if (!needs(1, "tap-if TEXT")) return false;
        // Text that is not shown makes the step succeed at once; shown text has to take the tap.
        return !driver.isShowingText(w[1]) || driver.tapText(w[1]) || failed();
    }
    if (command == "tap-point") {
        double x, y;
        // The count is tested first, so w[1] and w[2] exist when they are read. The same order
        // protects the other steps with numbers.
        if (!needs(2, "tap-point X Y") || !number(w[1], &x) || !number(w[2], &y)) {
            fail("expected tap-point X Y");
            return false;
        }
        return driver.tapPoint({x, y}) || failed();
    }
    if (command == "tap-tab") {
        if (!needs(1, "tap-tab INDEX-OR-TITLE")) return false;
        double index;
        // A number from 0 up is an index, cut to a whole one, so 2.7 means 2. A tab whose title is
        // such a number cannot be named by its title; other words, -1 among them, are titles.
        if (number(w[1], &index) && index >= 0) return driver.tapTab(static_cast<size_t>(index)) || failed();
        return driver.tapTabTitled(w[1]) || failed();
    }
    if (command == "tap-alert") {
        if (!needs(1, "tap-alert TITLE")) return false;
        return driver.tapAlertAction(w[1]) || failed();
    }
    if (command == "back") return driver.tapBackButton() || failed();
    if (command == "long-press") {
        if (!needs(1, "long-press TEXT")) return false;
        // Looked up here so that a missing text gets a message that names it.
        auto view = driver.viewWithText(w[1]);
        if (!view) {
            fail("nothing on screen shows \"" + w[1] + "\"");
            return false;
        }
        return driver.longPress(view) || failed();
    }
    if (command == "scroll") {
        double dy;
        // Two words or four: the distance alone, or followed by "on" and a text. The sizes come
        // first, which keeps the later words from being read when they are not there.
        if ((w.size() != 2 && w.size() != 4) || !number(w[1], &dy) || (w.size() == 4 && w[2] != "on")) {
            fail("expected scroll POINTS [on TEXT]");
            return false;
        }
        std::shared_ptr<TKView> within;
        // Without "on TEXT" `within` stays null and goes to the driver like that.
        if (w.size() == 4 && !(within = driver.viewWithText(w[3]))) {
            fail("nothing on screen shows \"" + w[3] + "\"");
            return false;
        }
        return driver.scroll(dy, within) || failed();
    }
    if (command == "drag") {
        double x, y, dx, dy;
        if (!needs(4, "drag X Y DX DY") || !number(w[1], &x) || !number(w[2], &y) || !number(w[3], &dx)
            || !number(w[4], &dy)) {
            fail("expected drag X Y DX DY");
            return false;
        }
        return driver.drag({x, y}, dx, dy) || failed();
    }
    if (command == "press-drag" || command == "fling") {
        double x, y, dx, dy;
        if (!needs(4, "X Y DX DY") || !number(w[1], &x) || !number(w[2], &y) || !number(w[3], &dx)
            || !number(w[4], &dy)) {
            fail("expected " + command + " X Y DX DY");
            return false;
        }
        // These functions answer with a bool alone, so the reason is worded here and not taken
        // from the driver's last error.
        bool taken = command == "fling" ? TKDriverFling(driver.window(), {x, y}, dx, dy)
                                        : TKDriverPressAndDrag(driver.window(), {x, y}, dx, dy);
        if (!taken) fail(command == "fling" ? "no scroll view there takes it" : "nothing there takes a long press");
        return taken;
    }
    if (command == "press-firmly") {
        // The plain form commits and opens the controller; with "peek" the preview stays up until
        // release-press or a later firm press takes it down.
        if ((w.size() != 2 && w.size() != 3) || (w.size() == 3 && w[2] != "peek")) {
            fail("expected press-firmly TEXT [peek]");
            return false;
        }
        auto view = driver.viewWithText(w[1]);
        auto window = driver.window();
        if (!view || !window) {
            fail("nothing on screen shows \"" + w[1] + "\"");
            return false;
        }
        // The press takes a point in the window, so the centre of the view is converted from the
        // view's own coordinates.
        TKPoint point = TKRectGetCenter(view->convertRectToView(view->bounds(), window.get()));
        BSErrorRef pressError;
        const bool pressed = TKDriverPressFirmly(window, point, w.size() == 2, &pressError);
        // Already a driver error with its reason, so it is passed on as it is.
        if (!pressed) *error = pressError;
        return pressed;
    }
    if (command == "press-hold") {
        double x, y;
        if (!needs(2, "press-hold X Y") || !number(w[1], &x) || !number(w[2], &y)) {
            fail("expected press-hold X Y");
            return false;
        }
        if (!TKDriverPressAndHold(driver.window(), {x, y})) {
            fail("nothing there takes a long press");
            return false;
        }
        return true;
    }
    if (command == "release-press") {
        // Ends both kinds of press that can outlast their step, a peek and a held press, whichever
        // there is; the step succeeds either way.
        TKDriverReleaseFirmPress();
        TKDriverLiftHeldPress();
        return true;
    }
    if (command == "swipe") {
        if (w.size() < 2 || w.size() > 4) {
            fail("expected swipe left|right|up|down [on TEXT]");
            return false;
        }
        TKDriverSwipeDirection d;
        if (w[1] == "left")
            d = TKDriverSwipeLeft;
        else if (w[1] == "right")
            d = TKDriverSwipeRight;
        else if (w[1] == "up")
            d = TKDriverSwipeUp;
        else if (w[1] == "down")
            d = TKDriverSwipeDown;
        else {
            fail("expected swipe left|right|up|down [on TEXT]");
            return false;
        }
        std::shared_ptr<TKView> on;
        if (w.size() == 4 && !(on = driver.viewWithText(w[3]))) {
            fail("nothing on screen shows \"" + w[3] + "\"");
            return false;
        }
        return driver.swipe(d, on) || failed();
    }
    if (command == "rotate") {
        if (!needs(1, "rotate portrait|landscape|landscape-left|landscape-right")) return false;
        TKInterfaceOrientation o;
        // Plain "landscape" means the same as landscape-left.
        if (w[1] == "portrait")
            o = TKInterfaceOrientationPortrait;
        else if (w[1] == "landscape" || w[1] == "landscape-left")
            o = TKInterfaceOrientationLandscapeLeft;
        else if (w[1] == "landscape-right")
            o = TKInterfaceOrientationLandscapeRight;
        else {
            fail("expected rotate portrait|landscape|landscape-left|landscape-right");
            return false;
        }
        return driver.rotate(o) || failed();
    }
    if (command == "type") {
        if (!needs(1, "type TEXT")) return false;
        return driver.typeText(w[1]) || failed();
    }
    if (command == "wait") {
        double seconds = 0;
        // `seconds` keeps its 0 when no number is given, so a bare wait does no more than settle.
        if (w.size() > 2 || (w.size() == 2 && (!number(w[1], &seconds) || seconds < 0 || seconds > kLongestWait))) {
            fail("expected wait [SECONDS] (at most a day, 86400)");
            return false;
        }
        // The time passes first and the settling follows, so what the wait set going can finish
        // before the next step.
        if (seconds > 0) driver.wait(seconds);
        return driver.settle() || failed();
    }
    if (command == "screenshot") {
        if (!needs(1, "screenshot NAME")) return false;
        std::string name = w[1];
        // The name is joined to the screenshots folder below; a slash or a dot name could lead out
        // of it.
        if (name.empty() || name.find('/') != std::string::npos || name == ".." || name == ".") {
            fail("a screenshot name is a plain file name");
            return false;
        }
        // The size test comes first because size() - 4 is unsigned and would wrap around for a
        // short name. "home" becomes home.png, and "home.png" stays.
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".png") != 0) name += ".png";
        // A folder that cannot be made fails the screenshot below, which is reported.
        (void)BSFileManager::defaultManager().createDirectory(screenshots, true, 0700);
        if (!driver.screenshot(screenshots / name)) {
            fail("cannot write " + (screenshots / name).string());
            return false;
        }
        return true;
    }
    if (command == "expect" || command == "expect-no") {
        if (!needs(1, "expect TEXT")) return false;
        bool shown = driver.isShowingText(w[1]);
        // One comparison serves both commands: expect passes when the text is shown, expect-no
        // when it is not. On a mismatch `shown` tells which of the two messages fits.
        if (shown == (command == "expect")) return true;
        fail(shown ? "\"" + w[1] + "\" is shown" : "\"" + w[1] + "\" is not shown");
        return false;
    }
    if (command == "animations") {
        if (!needs(1, "animations on|off") || (w[1] != "on" && w[1] != "off")) {
            fail("expected animations on|off");
            return false;
        }
        // A setting of TKView as a whole, not of this run: it holds for later steps, and run()
        // does not set it back at the end.
        TKView::setAnimationsEnabled(w[1] == "on");
        return true;
    }
    if (command == "open-url") {
        if (!needs(1, "open-url URL")) return false;
        auto url = BSURL::URLWithString(w[1]);
        if (!url) {
            fail("not a URL");
            return false;
        }
        auto delegate = app->delegate();
        // No delegate and a delegate that refuses give the same message. The options passed along
        // are empty.
        if (!delegate || !delegate->openURL(*app, *url, BSValue::dictionary())) {
            fail("the application did not open the URL");
            return false;
        }
        return true;
    }
    if (command == "shortcut") {
        if (!needs(1, "shortcut TYPE")) return false;
        // Nothing is reported back here, so the step succeeds whatever the application does with
        // the shortcut.
        app->_performShortcut(w[1]);
        return true;
    }
    if (command == "continue-activity") {
        if (!needs(1, "continue-activity TITLE-OR-TYPE")) return false;
        // The word may be a title or a type; an activity that is not found fails the step before
        // the application is asked.
        auto activity = TKUserActivity::_findKeptActivity(w[1]);
        if (!activity) {
            fail("the system keeps no activity \"" + w[1] + "\"");
            return false;
        }
        if (!app->_continueUserActivity(activity)) {
            fail("the application did not continue the activity");
            return false;
        }
        return true;
    }
    if (command == "run-test") {
        // run-test NAME [KEY=VALUE...]: the application-testing callback; numbers stay numbers.
        if (w.size() < 2) {
            fail("expected run-test NAME [KEY=VALUE...]");
            return false;
        }
        // The delegate takes part if it also implements TKApplicationTesting; a missing delegate
        // gives null here as well.
        auto tester = std::dynamic_pointer_cast<TKApplicationTesting>(app->delegate());
        if (!tester) {
            fail("the application delegate runs no tests");
            return false;
        }
        BSValue options = BSValue::dictionary();
        for (size_t i = 2; i < w.size(); ++i) {
            auto eq = w[i].find('=');
            // The first = divides the word, so a=b=c gives the key a and the value b=c. An empty
            // key is refused, while an empty value is kept as text.
            if (eq == std::string::npos || eq == 0) {
                fail("expected KEY=VALUE, not \"" + w[i] + "\"");
                return false;
            }
            std::string key = w[i].substr(0, eq), value = w[i].substr(eq + 1);
            double n;
            // A number that survives the trip through int64_t unchanged is stored as an integer: 5
            // and 5.0 both give 5, while 2.5 stays a double. Then come true and false as booleans,
            // and the rest is text.
            if (number(value, &n))
                options.set(key,
                    n == static_cast<double>(static_cast<int64_t>(n)) ? BSValue(static_cast<int64_t>(n)) : BSValue(n));
            else if (value == "true" || value == "false")
                options.set(key, value == "true");
            else
                options.set(key, value);
        }
        // Success means the application accepted the test; the result of the test itself is not
        // looked at here.
        if (!tester->runTest(*app, w[1], options)) {
            fail("the application did not start the test");
            return false;
        }
        return true;
    }
    if (command == "background") {
        app->_enterBackground();
        return true;
    }
    if (command == "foreground") {
        app->_enterForeground();
        return true;
    }
    // Reached by a command that is in kCommands but has no branch above.
    fail("unknown step");
    return false;
}
