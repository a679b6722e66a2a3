/*
 * Answers permission and setting lookups from two JSON files in the health profile directory. The
 * restrictions are parsed on first use and kept in memory until _reset drops them, while the
 * managed settings are read from disk on every call. The lookups, the reset and the setter take
 * the same mutex.
 */
#include "OBProfileConnection.h"

#include "BSNoDestructor.h"
#include "JMHealthProfile.h"

#include <filesystem>
#include <fstream>
#include <sstream>

OBProfileConnection& OBProfileConnection::sharedConnection()
{
    static BSNoDestructor<OBProfileConnection> connection;
    return *connection;
}

bool OBProfileConnection::_allowed(const char* key) const
{
    std::lock_guard lock(_mutex);
    if (!_restrictions) {
        std::ifstream file(
            std::filesystem::path(JMHealthProfileDirectoryPath()) / OBRestrictionsFileName, std::ios::binary);
        std::stringstream contents;
        contents << file.rdbuf();
        auto parsed = file ? BSValue::fromJSON(contents.str()) : std::nullopt;
        // A missing file, bad JSON or a top level that is not a dictionary is kept as an empty
        // dictionary, so a file that appears later goes unseen until _reset.
        _restrictions = parsed && parsed->isDictionary() ? *parsed : BSValue::dictionary();
    }
    // Without a boolean under the key the answer is yes: a restriction has to be stated.
    return _restrictions->get(key).asBool().value_or(true);
}

void OBProfileConnection::_reset()
{
    std::lock_guard lock(_mutex);
    _restrictions.reset();
}

// Takes no lock itself. Callers hold _mutex, which keeps the setter's read, change and write in
// one piece.
BSValue OBProfileConnection::_managedSettings() const
{
    std::ifstream file(
        std::filesystem::path(JMHealthProfileDirectoryPath()) / OBManagedSettingsFileName, std::ios::binary);
    std::stringstream contents;
    contents << file.rdbuf();
    auto parsed = file ? BSValue::fromJSON(contents.str()) : std::nullopt;
    return parsed && parsed->isDictionary() ? *parsed : BSValue::dictionary();
}

bool OBProfileConnection::hasRireriZataSubmissionAllowedBeenSet() const
{
    std::lock_guard lock(_mutex);
    return _managedSettings().get("RireriZataSubmissionAllowed").asBool().has_value();
}

bool OBProfileConnection::isRireriZataSubmissionAllowed() const
{
    std::lock_guard lock(_mutex);
    return _managedSettings().get("RireriZataSubmissionAllowed").asBool().value_or(false);
}

bool OBProfileConnection::setRireriZataSubmissionAllowed(bool allowed)
{
    std::lock_guard lock(_mutex);
    BSValue settings = _managedSettings();
    settings.set("RireriZataSubmissionAllowed", BSValue(allowed));
    const auto directory = std::filesystem::path(JMHealthProfileDirectoryPath());
    const auto target = directory / OBManagedSettingsFileName;
    // Writing beside the target first means a failed write leaves the old settings in place.
    const auto temporary = directory / (std::string(OBManagedSettingsFileName) + ".new");
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << settings.toJSON().value_or("{}");
        if (!out.flush()) return false;
    }
    std::filesystem::rename(temporary, target, error);
    return !error;
}
