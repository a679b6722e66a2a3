/*
 * Formats log lines, sends them to syslog and to an optional sink, and turns account names,
 * queues, times and durations into short text. logMessage rejects a disabled level first, then
 * opens the log once, builds the line and gives the same text to syslog and the sink. The sink is
 * shared state, so both its call and its replacement happen under one mutex. The print functions
 * stand apart from that path.
 */
#include "VornikIDLogging.h"

#include "BSClock.h"
#include "DQQueue.h"
#include "RQXHelpers.h"
#include "VornikIDValueHelpers.h"
#include "VornikIDValuePrinting.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <syslog.h>
#include <unistd.h>

namespace {

std::mutex& sinkMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Use the returned reference only while holding sinkMutex.
std::function<void(int, const std::string&)>& sink()
{
    static std::function<void(int, const std::string&)> s;
    return s;
}

} // namespace

void VornikIDOpenTextLog()
{
    static std::once_flag once;
    // Concurrent first callers wait here until openlog has run, so logMessage sends nothing before
    // the identity is set.
    std::call_once(once, [] {
        ::openlog(kVornikIDAuthLogIdentity, LOG_PID | LOG_PERROR | LOG_NDELAY, LOG_DAEMON);
        ::setlogmask(LOG_UPTO(LOG_NOTICE));
        ::syslog(LOG_INFO,
            "%sStarting logging for vornikidauthentication ********************************************** euid=%d "
            "uid=%d BUILT approximately %s %s",
            kVornikIDAuthLogPrefix, static_cast<int>(::geteuid()), static_cast<int>(::getuid()), __DATE__, __TIME__);
    });
}

// Lower numbers are more severe: LOG_NOTICE is 5, so LOG_INFO (6) and LOG_DEBUG (7) are refused.
bool isLogLevelEnabled(int level) { return level >= 0 && level <= LOG_NOTICE; }

std::string VornikIDCurrentQueueLabel()
{
    std::string label = DQQueue::currentLabel();
    return label.empty() ? "-" : label;
}

// For "/src/a.cpp", "run", 12 and "hi" the result is the prefix, "hi (run()/a.cpp #12) " and the
// queue label. A null message prints as "-", a null file or function as nothing.
std::string VornikIDFormatLogLine(const char* file, const char* function, int line, const char* message)
{
    const char* base = "";
    if (file) {
        const char* slash = std::strrchr(file, '/');
        base = slash ? slash + 1 : file;
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%d", line);
    std::string out = kVornikIDAuthLogPrefix;
    out += message ? message : "-";
    out += " (";
    out += function ? function : "";
    out += "()/";
    out += base;
    out += " #";
    out += buffer;
    out += ") ";
    out += VornikIDCurrentQueueLabel();
    return out;
}

int logMessage(int level, const char* file, const char* function, int line, const char* message)
{
    if (!isLogLevelEnabled(level)) return -1;
    RQXTransaction transaction("logMessage");
    VornikIDOpenTextLog();
    const std::string text = VornikIDFormatLogLine(file, function, line, message);
    ::syslog(level, "%s", text.c_str());
    // The sink runs with the mutex held, so it must not set a new sink or log at an enabled level
    // itself: std::mutex is not recursive.
    std::lock_guard lock(sinkMutex());
    if (sink()) sink()(level, text);
    return 0;
}

void VornikIDSetTextLogSink(std::function<void(int level, const std::string& line)> newSink)
{
    std::lock_guard lock(sinkMutex());
    sink() = std::move(newSink);
}

const BSLog& getLogHandle()
{
    static const BSLog handle(kVornikIDAuthLogSubsystem, kVornikIDAuthLogCategory);
    return handle;
}

std::string copyMaskedAccountName(const std::optional<std::string>& accountName)
{
    if (!accountName) return "NULL";
    std::u32string s = VornikIDUTF8ToCodePoints(*accountName);
    const size_t at = s.find(U'@');
    if (at != std::u32string::npos && at >= 5) {
        s = s.substr(0, 2) + U"..." + s.substr(at - 2);
    } else if (at != std::u32string::npos && at >= 1) {
        s = std::u32string(at, U'?') + s.substr(at);
    } else if (s.size() >= 5) {
        s = s.substr(0, 2) + U"..." + s.substr(s.size() - 2);
    } else {
        s = U"???";
    }
    const size_t first = s.find(U'@');
    if (first != std::u32string::npos)
        for (size_t i = first + 1; i < s.size(); ++i)
            if (s[i] != U'.') s[i] = U'?';
    return printValue(BSValue(VornikIDCodePointsToUTF8(s)));
}

std::string printMaskedAccountNames(const std::optional<BSValue>& names)
{
    std::string out = "(";
    if (names && names->isArray()) {
        bool first = true;
        for (const BSValue& name : names->requireArray()) {
            if (!first) out += ", ";
            first = false;
            out += name.isString() ? copyMaskedAccountName(name.requireString()) : "NULL";
        }
    }
    return out + ")";
}

std::string printQueue(const std::shared_ptr<DQQueue>& queue)
{
    if (!queue) return "NULL";
    if (queue->isCurrent()) return "(current)";
    return queue->label();
}

std::string printDispatchTime(double monotonicTime)
{
    // Must come before the subtraction, which would leave infinity unchanged and print it as a
    // number of seconds.
    if (std::isinf(monotonicTime) && monotonicTime > 0) return "forever";
    const double seconds = monotonicTime - BSClock::monotonic();
    if (seconds <= 0) return "now";
    std::ostringstream out;
    out << seconds << "s";
    return out.str();
}

std::string printDuration(double seconds)
{
    const long long n = static_cast<long long>(seconds);
    std::ostringstream out;
    long long rest;
    if (n >= 1209600) {
        out << n / 604800 << " weeks ";
        rest = n % 604800;
    } else if (n >= 604800) {
        out << " 1 week ";
        rest = n % 604800;
    } else if (n >= 172800) {
        out << n / 86400 << " days ";
        rest = n % 86400;
    } else if (n >= 86400) {
        out << " 1 days ";
        rest = n % 86400;
    } else {
        rest = n;
    }
    // Smaller units drop out as the duration grows: hours from 3 days on, minutes from 12 hours,
    // seconds from 1 hour. So 3700 gives one hour and one minute, and the last 40 seconds are not
    // shown.
    if (n < 259200) {
        if (rest >= 7200) {
            out << rest / 3600 << " hours ";
            rest %= 3600;
        } else if (rest >= 3600) {
            out << " 1 hour ";
            rest -= 3600;
        }
    }
    if (n < 43200) {
        if (rest >= 120) {
            out << rest / 60 << " minutes ";
            rest %= 60;
        } else if (rest >= 60) {
            out << " 1 minute ";
            rest -= 60;
        }
    }
    if (n < 3600) {
        if (rest < 2)
            out << "1 second ";
        else
            out << rest << " seconds ";
    }
    return out.str();
}

std::string printStatusName(int32_t) { return "?"; }
