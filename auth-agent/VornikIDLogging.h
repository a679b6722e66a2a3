#pragma once

#include "BSLog.h"
#include "BSValue.h"

#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

class DQQueue;

// The agent's two logs. The text log goes to the system log (syslog) with the identity
// "Pellamon", the process id and a copy on standard error; levels 0 to 5 pass. The structured
// log is BSLog with subsystem "com.vornik.VornikIDAuth" and category "core".
//
// Secrets never reach either log: account names are masked in the text log and private in the
// structured log; passwords, tokens and session data are not logged at all.

inline constexpr const char* kVornikIDAuthLogIdentity = "Pellamon";
inline constexpr const char* kVornikIDAuthLogFacility = "com.vornik.velloran.vornikidauth";
inline constexpr const char* kVornikIDAuthLogSubsystem = "com.vornik.VornikIDAuth";
inline constexpr const char* kVornikIDAuthLogCategory = "core";
// Every text-log line starts with this.
inline constexpr const char* kVornikIDAuthLogPrefix = "SERVER ";

// Opens the text log once (identity, pid, copy on standard error) and sends the start banner.
void VornikIDOpenTextLog();

[[nodiscard]] bool isLogLevelEnabled(int level);
// One text-log line, "%s%s (%s()/%s #%d) %s", inside a transaction. Returns 0, or -1 when the
// level is filtered out.
int logMessage(int level, const char* file, const char* function, int line, const char* message);
// The line logMessage writes, for the label of the calling queue.
[[nodiscard]] std::string VornikIDFormatLogLine(const char* file, const char* function, int line, const char* message);
// The label of the current queue: "main", the queue's label, or "-".
[[nodiscard]] std::string VornikIDCurrentQueueLabel();
// Tests see every text-log line (level, text) while a sink is installed; null removes it.
void VornikIDSetTextLogSink(std::function<void(int level, const std::string& line)> sink);

[[nodiscard]] const BSLog& getLogHandle();

// Text-log helpers.
[[nodiscard]] std::string copyMaskedAccountName(const std::optional<std::string>& accountName);
[[nodiscard]] std::string printMaskedAccountNames(const std::optional<BSValue>& names);
[[nodiscard]] std::string printQueue(const std::shared_ptr<DQQueue>& queue);
// A time of the work-queue clock (BSClock::monotonic seconds); +infinity is "forever".
[[nodiscard]] std::string printDispatchTime(double monotonicTime);
[[nodiscard]] std::string printDuration(double seconds);
[[nodiscard]] std::string printStatusName(int32_t status);

// Writes a text-log line with the caller's position when the level is enabled. The message is
// built only then.
#define VORNIKID_LOG(level, ...)                                                                                       \
    do {                                                                                                               \
        if (isLogLevelEnabled(level)) {                                                                                \
            std::ostringstream vornikidLogStream_;                                                                     \
            vornikidLogStream_ << __VA_ARGS__;                                                                         \
            logMessage(level, __FILE__, __func__, __LINE__, vornikidLogStream_.str().c_str());                         \
        }                                                                                                              \
    } while (0)
