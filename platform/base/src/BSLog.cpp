/*
 * Turns a printf-like format and typed arguments into one message, then hands it to installed
 * sinks and to a log file or stderr. A process-wide LogState holds the threshold, stream and
 * sinks; it is built on first use from environment variables and can be changed later through the
 * static BSLog setters. _emit renders once, feeds the sinks, then applies the threshold before
 * writing the line. Rendering hides text arguments unless the format marks them public, and a
 * mismatched or absent argument yields readable text instead of an error.
 */
#include "BSLog.h"

#include "BSClock.h"
#include "BSDate.h"
#include "BSDoubleText.h"
#include "BSPrintfValue.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

constexpr char kRedacted[] = "<private>";
constexpr char kMissing[] = "<missing>";

// Matching is exact and in lower case: "error" is found, but "Error" gives nullopt and the
// constructor then keeps the default threshold.
std::optional<BSLogLevel> levelFromName(std::string_view name)
{
    static constexpr std::pair<std::string_view, BSLogLevel> kLevels[] = {
        {"debug", BSLogLevelDebug},
        {"info", BSLogLevelInfo},
        {"default", BSLogLevelDefault},
        {"error", BSLogLevelError},
        {"fault", BSLogLevelFault},
    };
    for (const auto& [levelName, level] : kLevels) {
        if (levelName == name) {
            return level;
        }
    }
    return std::nullopt;
}

// The process's log configuration: threshold, output stream and installed sinks.
class LogState {
public:
    // The function-local static is built once, on the first call from any thread, so the
    // environment is read at that moment and not again.
    static LogState& shared()
    {
        static LogState state;
        return state;
    }

    // Atomic so that isEnabled can test it on each log call without taking a lock.
    std::atomic<int> minimumLevel{BSLogLevelDefault};
    // Mirrors _sinks.size() and is updated under _sinkMutex, so callers can skip the lock and the
    // vector copy when there are no sinks.
    std::atomic<int> sinkCount{0};

    // Opens the new file before touching the current one, so a failed open returns false and
    // logging goes on where it was. An empty path closes the file and returns output to stderr.
    bool setOutputFile(const std::string& path)
    {
        std::FILE* file = nullptr;
        if (!path.empty()) {
            // "a" appends to an existing log; "e" closes the descriptor on exec, so child programs
            // don't inherit it.
            file = std::fopen(path.c_str(), "ae");
            if (!file) {
                return false;
            }
        }
        std::lock_guard lock(_outputMutex);
        if (_file) {
            std::fclose(_file);
        }
        _file = file;
        return true;
    }

    // The lock spans the write and the flush: lines from different threads don't mix, and
    // setOutputFile can't close the stream halfway.
    void writeLine(const std::string& line)
    {
        std::lock_guard lock(_outputMutex);
        std::FILE* stream = _file ? _file : stderr;
        std::fwrite(line.data(), 1, line.size(), stream);
        std::fflush(stream);
    }

    // A sink added twice receives each entry twice; removeSink erases both copies at once.
    void addSink(const std::shared_ptr<BSLogSink>& sink)
    {
        std::lock_guard lock(_sinkMutex);
        _sinks.push_back(sink);
        sinkCount = static_cast<int>(_sinks.size());
    }

    void removeSink(const std::shared_ptr<BSLogSink>& sink)
    {
        std::lock_guard lock(_sinkMutex);
        std::erase(_sinks, sink);
        sinkCount = static_cast<int>(_sinks.size());
    }

    // Returns a copy so that _emit calls the sinks with no lock held, which lets a sink add or
    // remove sinks while it receives an entry.
    std::vector<std::shared_ptr<BSLogSink>> sinks()
    {
        std::lock_guard lock(_sinkMutex);
        return _sinks;
    }

private:
    LogState()
    {
        if (const char* level = std::getenv("ZOVIDA_LOG_LEVEL")) {
            if (const auto parsed = levelFromName(level)) {
                minimumLevel = *parsed;
            }
        }
        if (const char* path = std::getenv("ZOVIDA_LOG_FILE"); path && *path) {
            // Called on this object directly: going through shared() here would re-enter the
            // initialization of the static that is still being built.
            if (!setOutputFile(path)) {
                std::fprintf(stderr, "cannot open log file %s: %s\n", path, std::strerror(errno));
            }
        }
    }

    std::mutex _outputMutex;
    std::FILE* _file = nullptr;
    std::mutex _sinkMutex;
    std::vector<std::shared_ptr<BSLogSink>> _sinks;
};

std::string pointerText(const void* pointer)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%p", pointer);
    return buffer;
}

// The argument as plain text, for %@ and %s.
std::string argumentText(const BSLogArgument& argument)
{
    const auto& value = argument.value();
    switch (argument.kind()) {
    case BSLogArgument::KindSigned: return std::to_string(std::get<int64_t>(value));
    case BSLogArgument::KindUnsigned: return std::to_string(std::get<uint64_t>(value));
    case BSLogArgument::KindDouble: return BSShortestDoubleText(std::get<double>(value));
    case BSLogArgument::KindText: return std::get<std::string>(value);
    case BSLogArgument::KindPointer: return pointerText(std::get<const void*>(value));
    }
    return {};
}

// Reads the argument as 64 bits. Doubles lose their fraction (3.9 gives 3), and text gives
// nullopt. Unsigned values above the signed maximum turn negative here, but the cast back to
// unsigned in renderConversion restores them: 18446744073709551615 becomes -1 and then itself
// again.
std::optional<int64_t> argumentInteger(const BSLogArgument& argument)
{
    const auto& value = argument.value();
    switch (argument.kind()) {
    case BSLogArgument::KindSigned: return std::get<int64_t>(value);
    case BSLogArgument::KindUnsigned: return static_cast<int64_t>(std::get<uint64_t>(value));
    case BSLogArgument::KindDouble: {
        const double number = std::get<double>(value);
        // Converting a double outside the int64_t range is undefined behavior. The bound lies just
        // under 2^63, about 9.223e18, and NaN and infinity are turned away too.
        if (!std::isfinite(number) || std::fabs(number) >= 9.2e18) {
            return std::nullopt;
        }
        return static_cast<int64_t>(number);
    }
    case BSLogArgument::KindPointer:
        return static_cast<int64_t>(reinterpret_cast<uintptr_t>(std::get<const void*>(value)));
    case BSLogArgument::KindText: break;
    }
    return std::nullopt;
}

// Pointers and text have no floating-point reading; on nullopt the caller prints them as plain
// text.
std::optional<double> argumentDouble(const BSLogArgument& argument)
{
    const auto& value = argument.value();
    switch (argument.kind()) {
    case BSLogArgument::KindSigned: return static_cast<double>(std::get<int64_t>(value));
    case BSLogArgument::KindUnsigned: return static_cast<double>(std::get<uint64_t>(value));
    case BSLogArgument::KindDouble: return std::get<double>(value);
    case BSLogArgument::KindPointer:
    case BSLogArgument::KindText: break;
    }
    return std::nullopt;
}

// One parsed conversion: "%{public}-08.3lld" -> flags "-0", width "8", precision ".3", 'd'.
struct Conversion {
    std::string flags;
    std::string width;
    std::string precision;
    char conversion = 0;
    // Stays nullopt when the format has no braces, which leaves the choice to renderConversion.
    std::optional<bool> isPublic; // from {public} / {private}
};

// Picks the argument reading that the conversion letter asks for and prints it through
// BSPrintfValue. When the argument can't be read that way, or printing fails, its plain text is
// used: "abc" passed for %d prints abc.
std::string renderConversion(const Conversion& specifier, const BSLogArgument& argument)
{
    const char c = specifier.conversion;
    const bool textual = c == '@' || c == 's';
    // Without a modifier, %@ and %s are hidden and the other conversions are shown, so "%s %d"
    // with "Ann" and 42 gives "<private> 42".
    const bool isPublic = specifier.isPublic.value_or(!textual);
    if (!isPublic) {
        return kRedacted;
    }
    // Holds no length modifier; each branch adds the one that fits the type it passes. "%-08.3lld"
    // gives the prefix "%-08.3", and the %d branch appends "lld" again.
    const std::string prefix = "%" + specifier.flags + specifier.width + specifier.precision;
    // One argument prints at most 511 bytes.
    constexpr std::size_t kLimit = 511;
    std::optional<std::string> printed;
    if (c == '@') {
        return argumentText(argument);
    }
    if (c == 's') {
        const std::string text = argumentText(argument);
        // With neither width nor precision there is nothing for printf to do, so the text is
        // returned whole.
        if (specifier.width.empty() && specifier.precision.empty()) {
            return text;
        }
        printed = BSPrintfValue(prefix + "s", text.c_str());
    } else if (c == 'd' || c == 'i' || c == 'c') {
        const auto number = argumentInteger(argument);
        if (!number) {
            return argumentText(argument);
        }
        if (c == 'c') {
            // Keeps the low byte: 321 is 0x141, which leaves 0x41 and prints "A".
            printed = BSPrintfValue(prefix + "c", static_cast<int>(static_cast<unsigned char>(*number)));
        } else {
            printed = BSPrintfValue(prefix + "lld", static_cast<long long>(*number));
        }
    } else if (c == 'u' || c == 'x' || c == 'X' || c == 'o') {
        const auto number = argumentInteger(argument);
        if (!number) {
            return argumentText(argument);
        }
        printed = BSPrintfValue(prefix + "ll" + c, static_cast<unsigned long long>(*number));
    } else if (c == 'p') {
        const auto number = argumentInteger(argument);
        if (!number) {
            return argumentText(argument);
        }
        return pointerText(reinterpret_cast<const void*>(static_cast<uintptr_t>(*number)));
    } else {
        const auto number = argumentDouble(argument);
        if (!number) {
            return argumentText(argument);
        }
        printed = BSPrintfValue(prefix + c, *number);
    }
    if (!printed) {
        return argumentText(argument);
    }
    return printed->size() > kLimit ? printed->substr(0, kLimit) : *printed;
}

bool isConversion(char c) { return std::strchr("@sdicuxXopfFeEgGaA", c) != nullptr; }

// Goes by the number of digits: "999" is kept, "1000" becomes "256". An empty string stays empty,
// which means that no width was given.
std::string clampedNumber(std::string_view digits)
{
    // Keeps snprintf's output within its buffer whatever width a format asks for.
    if (digits.size() > 3) {
        return "256";
    }
    return std::string(digits);
}

} // namespace

const char* BSLogLevelName(BSLogLevel level)
{
    switch (level) {
    case BSLogLevelDebug: return "Debug";
    case BSLogLevelInfo: return "Info";
    case BSLogLevelDefault: return "Default";
    case BSLogLevelError: return "Error";
    case BSLogLevelFault: return "Fault";
    }
    return "Default";
}

BSLog::BSLog(std::string subsystem, std::string category)
    : _subsystem(std::move(subsystem))
    , _category(std::move(category))
{
}

// A single sink enables each level, because _emit passes sinks entries below the threshold as
// well.
bool BSLog::isEnabled(BSLogLevel level)
{
    const LogState& state = LogState::shared();
    return level >= state.minimumLevel.load(std::memory_order_relaxed)
        || state.sinkCount.load(std::memory_order_relaxed) > 0;
}

// Walks the format once, copying plain text and taking arguments strictly in order. "%%" and
// unknown conversions use up no argument, so the ones that follow still line up.
std::string BSLog::render(std::string_view format, std::span<const BSLogArgument> arguments)
{
    std::string out;
    out.reserve(format.size() + 16);
    std::size_t nextArgument = 0;
    std::size_t i = 0;
    while (i < format.size()) {
        const char c = format[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        // Remembers where the '%' stood, so that a malformed conversion can be copied out
        // unchanged.
        const std::size_t start = i++;
        if (i < format.size() && format[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        Conversion specifier;
        if (i < format.size() && format[i] == '{') {
            const std::size_t close = format.find('}', i);
            // With no closing brace the end of the modifiers is unknown, so the rest of the format
            // is copied as it stands.
            if (close == std::string_view::npos) {
                out.append(format.substr(start));
                break;
            }
            const std::string_view modifiers = format.substr(i + 1, close - i - 1);
            // Anything other than "public" (e.g. "private", "sensitive") hides the value.
            specifier.isPublic = modifiers.find("public") != std::string_view::npos
                && modifiers.find("private") == std::string_view::npos;
            i = close + 1;
        }
        while (i < format.size() && std::strchr("-+ #0'", format[i])) {
            // The apostrophe flag is accepted but dropped: "%'d" prints like "%d".
            if (format[i] != '\'') {
                specifier.flags += format[i];
            }
            ++i;
        }
        std::size_t digits = i;
        while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
            ++i;
        }
        specifier.width = clampedNumber(format.substr(digits, i - digits));
        if (i < format.size() && format[i] == '.') {
            ++i;
            digits = i;
            while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
                ++i;
            }
            // Built by appending: "." + text trips a false -Wrestrict in g++ 12.
            specifier.precision.push_back('.');
            specifier.precision += clampedNumber(format.substr(digits, i - digits));
        }
        // Length modifiers are skipped because each BSLogArgument knows its own type.
        while (i < format.size() && std::strchr("hlqzjtL", format[i])) {
            ++i;
        }
        // The character at i is not consumed here. For "%y" the "%" is copied now and the "y" on
        // the next turn of the loop.
        if (i >= format.size() || !isConversion(format[i])) {
            // Not a conversion we know: keep the text as written.
            out.append(format.substr(start, i - start));
            continue;
        }
        specifier.conversion = format[i++];
        // "%d %d" with the single argument 7 gives "7 <missing>"; surplus arguments are ignored.
        if (nextArgument >= arguments.size()) {
            out += kMissing;
            continue;
        }
        out += renderConversion(specifier, arguments[nextArgument++]);
    }
    return out;
}

void BSLog::setMinimumLevel(BSLogLevel level) { LogState::shared().minimumLevel = level; }

BSLogLevel BSLog::minimumLevel() { return static_cast<BSLogLevel>(LogState::shared().minimumLevel.load()); }

bool BSLog::setOutputFile(const std::string& path) { return LogState::shared().setOutputFile(path); }

void BSLog::addSink(const std::shared_ptr<BSLogSink>& sink) { LogState::shared().addSink(sink); }

void BSLog::removeSink(const std::shared_ptr<BSLogSink>& sink) { LogState::shared().removeSink(sink); }

// Sinks come before the threshold test, so they see entries that are never written to the stream.
void BSLog::_emit(BSLogLevel level, std::string_view format, std::span<const BSLogArgument> arguments) const
{
    LogState& state = LogState::shared();
    // One entry, with one rendered message and one timestamp, serves the sinks and the written
    // line alike.
    BSLogEntry entry{level, _subsystem, _category, render(format, arguments), BSClock::now()};
    if (state.sinkCount.load() > 0) {
        for (const auto& sink : state.sinks()) {
            sink->receive(entry);
        }
    }
    if (level < state.minimumLevel.load()) {
        return;
    }
    // "2026-03-01 08:00:00.000 +0000 Zovida[4242] <Error> [com.zovida.health:Store] message"
    std::string line = BSDate(entry.timestamp).description();
    line += ' ';
    line += program_invocation_short_name;
    line += '[' + std::to_string(::getpid()) + "] <" + BSLogLevelName(level) + "> [" + _subsystem + ':' + _category
        + "] ";
    line += entry.message;
    line += '\n';
    state.writeLine(line);
}
