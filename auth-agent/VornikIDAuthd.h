#pragma once

#include "BSDate.h"
#include "BSError.h"
#include "BSValue.h"
#include "RQXValue.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

class DQQueue;
class RQXConnection;
class RQXMessage;

// The agent's entry, its two message services, request dispatch and scheduled checks.

// The command line.
struct VornikIDAuthdOptions {
    bool checkPassword = false;
    bool authentication = false;
    bool leaks = false;
    bool noPrefsFile = false;
    std::optional<std::string> authServiceName;
    std::vector<std::string> prefsFiles; // every --prefsFile value, in order
    std::vector<std::string> words; // the words after the options
    bool help = false; // --help: the rest is not read
    bool usageError = false;
    int unexpectedCharacter = 0;
    int unexpectedIndex = 0;
};

[[nodiscard]] VornikIDAuthdOptions VornikIDAuthdParseCommandLine(int argc, char** argv);
// With --authentication always; otherwise unless --checkpassword was given or more than one
// word follows the options.
[[nodiscard]] bool VornikIDAuthdOpensAuthenticationService(const VornikIDAuthdOptions& options);
// The key=value words as (key, value): split at the first "="; words without "=" and words
// that are not UTF-8 are left out.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> VornikIDAuthdMetaInfoSettings(
    const std::vector<std::string>& words);

// `main`: never returns.
[[noreturn]] void VornikIDAuthdMain(int argc, char** argv);

// The time the process started.
[[nodiscard]] BSDate VornikIDLaunchTime();

// Open a service; false (logged) when its listener cannot be made.
bool startAuthenticationService(const std::optional<std::string>& serviceName, std::shared_ptr<DQQueue> queue);
bool startCheckPasswordService(const std::string& serviceName, std::shared_ptr<DQQueue> queue);
// The authentication service's listener handling, also given to the --leaks run's anonymous
// listener.
void VornikIDHandleAuthenticationListenerEvent(const RQXValue& event);

void handleAuthenticationRQXMessage(const RQXValue& message, const std::shared_ptr<RQXConnection>& connection);
void handlePasswordCheckRQXMessage(const RQXValue& message, const std::shared_ptr<RQXConnection>& connection);

// Only the agent's own user may ask anything of it.
[[nodiscard]] bool VornikIDPeerIsAuthorized(uid_t peerUid);

// The command's name in the request log line; "?" for an unknown code.
[[nodiscard]] const char* VornikIDCommandName(int64_t code);
// The "AccountState" text of a status; nullptr for a status without one.
[[nodiscard]] const char* VornikIDAccountStateName(int64_t status);

[[nodiscard]] std::optional<BSValue> copyAccountStatusesDictionary(const std::optional<BSValue>& options);

// The certificate wait of an add: for "certwaitduration" seconds of the options, checks the
// account (with the network) until its certificate is there or a check fails, sleeping on the
// caller's thread until the account's next action between checks. Answers the add's success.
[[nodiscard]] bool VornikIDWaitForCertificate(
    const std::optional<std::string>& accountName, const std::optional<BSValue>& options);

// Scheduled checks and relaunch timing.
int setNextLaunchDate(std::optional<BSDate> date, bool forced);
// The pending launch date (read on the main queue).
[[nodiscard]] std::optional<BSDate> VornikIDPendingLaunchDate();
void wakeAccountChecker();
void startAccountCheckTimer(double minimumWait, double firstDelay);
[[noreturn]] void scheduledAccountCheckDispatcher(double minimumWait);
[[nodiscard]] std::optional<BSValue> copyAccountsWithNextActionTimes(std::optional<BSDate>* earliest);
void flushAndScheduleNextLaunch();
