/*
 * Answers whether an application is installed, by looking for its desktop entry in the XDG data
 * directories, and finds an application's bundle directory and the strings in its Info.plist. Both
 * lookups by identifier check it with isPlainIdentifier before it becomes part of a path. Nothing
 * is cached, so changes to the environment or the disk show at the next call.
 */
#include "QSApplicationRegistry.h"

#include "BSFileManager.h"
#include "BSValue.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

namespace {

// Keeps the identifier a single path component: "org.example.app-1" passes, while "a/b", "../x",
// ".hidden" and an empty string are refused.
bool isPlainIdentifier(const std::string& identifier)
{
    if (identifier.empty() || identifier.front() == '.' || identifier.find("..") != std::string::npos) {
        return false;
    }
    // The unsigned type matters, as std::isalnum is undefined for negative values.
    for (unsigned char c : identifier) {
        if (!std::isalnum(c) && c != '.' && c != '-' && c != '_') {
            return false;
        }
    }
    return true;
}

std::vector<std::filesystem::path> dataDirectories()
{
    std::vector<std::filesystem::path> directories;
    const char* home = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME counts as unset, and the directory under HOME is used instead.
    if (home && *home == '/') {
        directories.emplace_back(home);
    } else if (const char* user = std::getenv("HOME"); user && *user) {
        directories.push_back(std::filesystem::path(user) / ".local/share");
    }
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::stringstream list(dirs && *dirs ? dirs : "/usr/local/share:/usr/share");
    std::string entry;
    while (std::getline(list, entry, ':')) {
        if (!entry.empty() && entry.front() == '/') {
            directories.emplace_back(entry);
        }
    }
    return directories;
}

} // namespace

bool QSApplicationIsInstalled(const std::string& bundleIdentifier)
{
    if (!isPlainIdentifier(bundleIdentifier)) {
        return false;
    }
    for (const auto& directory : dataDirectories()) {
        // With an error code the check does not throw for an unreadable directory; it counts as no
        // match and the search goes on.
        std::error_code code;
        if (std::filesystem::is_regular_file(directory / "applications" / (bundleIdentifier + ".desktop"), code)) {
            return true;
        }
    }
    return false;
}

std::filesystem::path QSApplicationRegistryDirectory()
{
    if (const char* configured = std::getenv("ZOVIDA_APPLICATION_REGISTRY"); configured && *configured) {
        return configured;
    }
    return BSFileManager::dataHomeDirectory() / "zovida" / "applications";
}

std::optional<std::filesystem::path> QSApplicationBundleLocation(const std::string& bundleIdentifier)
{
    if (!isPlainIdentifier(bundleIdentifier)) {
        return std::nullopt;
    }
    std::error_code code;
    auto location = QSApplicationRegistryDirectory() / bundleIdentifier;
    if (!std::filesystem::is_directory(location, code)) {
        return std::nullopt;
    }
    return location;
}

// Gives nothing when the file cannot be read within the 1 MiB bound, is not a property list, or
// has no string under `key`.
std::optional<std::string> QSApplicationBundleInfoString(
    const std::filesystem::path& bundleLocation, const std::string& key)
{
    // An app's information file is a few kilobytes.
    const auto bytes
        = BSFileManager::defaultManager().contentsOfRegularFile(bundleLocation / "Info.plist", 1024 * 1024);
    if (!bytes) {
        return std::nullopt;
    }
    auto info = BSValue::fromPropertyList(std::string_view(*bytes));
    return info ? info->get(key).asString() : std::nullopt;
}
