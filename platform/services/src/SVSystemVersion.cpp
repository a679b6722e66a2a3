/*
 * Reads the system's name, version and build from an os-release style file, and keeps the setup
 * status as the presence of one marker file. The version file is parsed anew on each call, so a
 * changed file or environment shows at once. The two setup functions build their path through the
 * same helper, so they agree only as long as the environment variables behind it stay the same
 * between calls.
 */
#include "SVSystemVersion.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/utsname.h>
#include <system_error>

namespace {

// Strips one matching pair of quotes, then drops a backslash and keeps the character after it, so
// a\$b becomes a$b. A single quote character alone is no pair, and a backslash at the very end
// stays.
std::string unquoted(std::string value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    std::string result;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) ++i;
        result.push_back(value[i]);
    }
    return result;
}

std::filesystem::path setupStateDirectory()
{
    if (const char* dir = std::getenv("ZOVIDA_SETUP_STATE_DIR"); dir && *dir) return dir;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        return std::filesystem::path(config) / "zovida";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "/tmp") / ".config" / "zovida";
}

} // namespace

SVSystemVersion SVCopySystemVersion()
{
    const char* override = std::getenv("ZOVIDA_SYSTEM_VERSION_FILE");
    std::ifstream file((override && *override) ? override : "/etc/os-release");
    std::map<std::string, std::string> fields;
    for (std::string line; std::getline(file, line);) {
        const auto equals = line.find('=');
        if (line.empty() || line[0] == '#' || equals == std::string::npos) continue;
        fields[line.substr(0, equals)] = unquoted(line.substr(equals + 1));
    }
    SVSystemVersion version;
    version.productName = fields.count("NAME") ? fields["NAME"] : "Linux";
    // operator[] gives an empty string for an absent key, which the fallbacks for the build below
    // rely on.
    version.productVersion = fields["VERSION_ID"];
    version.productBuildVersion = fields["BUILD_ID"];
    if (version.productBuildVersion.empty()) version.productBuildVersion = version.productVersion;
    if (version.productBuildVersion.empty()) {
        utsname name{};
        if (uname(&name) == 0) version.productBuildVersion = name.release;
    }
    return version;
}

bool SVSetupAssistantNeedsToRun()
{
    // This overload does not throw; a check that fails gives false, so setup then counts as still
    // needed.
    std::error_code error;
    return !std::filesystem::exists(setupStateDirectory() / "setup-completed", error);
}

bool SVSetSetupAssistantCompleted(bool completed)
{
    const auto directory = setupStateDirectory();
    std::error_code error;
    if (!completed) {
        // Removing a marker that is not there is no error, so clearing the status twice succeeds.
        std::filesystem::remove(directory / "setup-completed", error);
        return !error;
    }
    std::filesystem::create_directories(directory, error);
    std::ofstream marker(directory / "setup-completed");
    return static_cast<bool>(marker);
}
