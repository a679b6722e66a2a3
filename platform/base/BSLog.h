#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

// Structured logging by subsystem and category.
//
//   static const BSLog log("com.zovida.health", "Launch");
//   log.info("Opened %{public}@ in %.1f s for %@", storeName, seconds, userName);
//   -> "Opened HealthStore in 0.4 s for <private>"
//
// Format rules (printf-like; each placeholder takes the next argument):
// - "%@" takes any argument and prints its description: strings as they are, BSValue, BSDate,
//   BSError and any type with a `description()` member (also through shared_ptr or pointer;
//   a null pointer prints "(null)").
// - printf conversions %d %i %u %x %X %o %c %s %p %f %F %e %E %g %G with flags, width, precision
//   and length modifiers (hh h l ll q z j t L; the length is only checked for syntax, the value
//   comes from the typed argument). "%%" prints "%".
// - Privacy: "%@" and "%s" (text that may hold personal data) print "<private>" unless written
//   "%{public}@" / "%{public}s"; numbers, characters and pointers print unless written with
//   "{private}" ("%{private}d"). Both modifiers work on every conversion.
// - A missing argument prints "<missing>"; extra arguments are ignored; an argument of another
//   kind than the conversion expects is converted when it is a number and otherwise printed
//   as its text (a log call never crashes because of its format).
//
// Output: lines at or above the threshold go to standard error, or appended to the file named by
// ZOVIDA_LOG_FILE. The threshold comes from ZOVIDA_LOG_LEVEL (debug, info, default, error,
// fault; default "default") or BSLog::setMinimumLevel. Installed sinks (BSLogCapture in tests)
// receive every level.

enum BSLogLevel : int {
    BSLogLevelDebug = 0,
    BSLogLevelInfo,
    BSLogLevelDefault,
    BSLogLevelError,
    BSLogLevelFault,
};

[[nodiscard]] const char* BSLogLevelName(BSLogLevel level);

template <class T>
concept BSLogDescribable = requires(const T& value)
{
    {
        value.description()
        } -> std::convertible_to<std::string>;
};

// One argument of a log call, converted from the caller's typed value.
class BSLogArgument final {
public:
    enum Kind : int { KindSigned, KindUnsigned, KindDouble, KindText, KindPointer };

    BSLogArgument(bool value)
        : _value(static_cast<int64_t>(value))
    {
    }
    template <std::integral T>
    requires(!std::same_as<T, bool>) BSLogArgument(T value)
    {
        if constexpr (std::is_signed_v<T>) {
            _value = static_cast<int64_t>(value);
        } else {
            _value = static_cast<uint64_t>(value);
        }
    }
    template <class T>
    requires std::is_enum_v<T> BSLogArgument(T value)
        : BSLogArgument(static_cast<std::underlying_type_t<T>>(value))
    {
    }
    template <std::floating_point T>
    BSLogArgument(T value)
        : _value(static_cast<double>(value))
    {
    }
    BSLogArgument(const char* value)
        : _value(std::string(value ? value : "(null)"))
    {
    }
    BSLogArgument(std::string value)
        : _value(std::move(value))
    {
    }
    BSLogArgument(std::string_view value)
        : _value(std::string(value))
    {
    }
    BSLogArgument(std::nullptr_t)
        : _value(std::string("(null)"))
    {
    }
    template <BSLogDescribable T>
    BSLogArgument(const T& value)
        : _value(std::string(value.description()))
    {
    }
    template <BSLogDescribable T>
    BSLogArgument(const std::shared_ptr<T>& value)
        : _value(value ? std::string(value->description()) : std::string("(null)"))
    {
    }
    template <class T>
    requires(!BSLogDescribable<T> && !std::same_as<std::remove_cv_t<T>, char>)
        BSLogArgument(const std::shared_ptr<T>& value)
        : _value(static_cast<const void*>(value.get()))
    {
    }
    template <class T>
    requires(!std::same_as<std::remove_cv_t<T>, char>) BSLogArgument(T* value)
    {
        if constexpr (BSLogDescribable<T>) {
            _value = value ? std::string(value->description()) : std::string("(null)");
        } else {
            _value = static_cast<const void*>(value);
        }
    }

    [[nodiscard]] Kind kind() const { return static_cast<Kind>(_value.index()); }
    [[nodiscard]] const std::variant<int64_t, uint64_t, double, std::string, const void*>& value() const
    {
        return _value;
    }

private:
    std::variant<int64_t, uint64_t, double, std::string, const void*> _value;
};

struct BSLogEntry {
    BSLogLevel level = BSLogLevelDefault;
    std::string subsystem;
    std::string category;
    // The rendered message, private fields already redacted.
    std::string message;
    // BSClock wall time (seconds since 2001).
    double timestamp = 0.0;
};

// Receives every log entry while installed (BSLog::addSink); called on the logging thread.
class BSLogSink {
public:
    virtual ~BSLogSink() = default;
    virtual void receive(const BSLogEntry& entry) = 0;
};

class BSLog final {
public:
    BSLog(std::string subsystem, std::string category);

    [[nodiscard]] const std::string& subsystem() const { return _subsystem; }
    [[nodiscard]] const std::string& category() const { return _category; }

    template <class... Args> void debug(std::string_view format, const Args&... args) const
    {
        write(BSLogLevelDebug, format, args...);
    }
    template <class... Args> void info(std::string_view format, const Args&... args) const
    {
        write(BSLogLevelInfo, format, args...);
    }
    // The default level.
    template <class... Args> void log(std::string_view format, const Args&... args) const
    {
        write(BSLogLevelDefault, format, args...);
    }
    template <class... Args> void error(std::string_view format, const Args&... args) const
    {
        write(BSLogLevelError, format, args...);
    }
    template <class... Args> void fault(std::string_view format, const Args&... args) const
    {
        write(BSLogLevelFault, format, args...);
    }

    template <class... Args> void write(BSLogLevel level, std::string_view format, const Args&... args) const
    {
        if (!isEnabled(level)) {
            return;
        }
        if constexpr (sizeof...(Args) == 0) {
            _emit(level, format, {});
        } else {
            const BSLogArgument arguments[] = {BSLogArgument(args)...};
            _emit(level, format, arguments);
        }
    }

    // Whether a line at level would go anywhere (threshold or an installed sink).
    [[nodiscard]] static bool isEnabled(BSLogLevel level);

    // Renders format with its arguments, redacting as described above.
    [[nodiscard]] static std::string render(std::string_view format, std::span<const BSLogArgument> arguments);
    template <class... Args>
    [[nodiscard]] static std::string renderArguments(std::string_view format, const Args&... args)
    {
        if constexpr (sizeof...(Args) == 0) {
            return render(format, {});
        } else {
            const BSLogArgument arguments[] = {BSLogArgument(args)...};
            return render(format, arguments);
        }
    }

    // Threshold of the standard error / file output.
    static void setMinimumLevel(BSLogLevel level);
    [[nodiscard]] static BSLogLevel minimumLevel();
    // Sends further output to path (appending), or back to standard error when path is empty.
    // Returns false (and keeps the current output) when the file cannot be opened.
    static bool setOutputFile(const std::string& path);

    static void addSink(const std::shared_ptr<BSLogSink>& sink);
    static void removeSink(const std::shared_ptr<BSLogSink>& sink);

private:
    void _emit(BSLogLevel level, std::string_view format, std::span<const BSLogArgument> arguments) const;

    std::string _subsystem;
    std::string _category;
};
