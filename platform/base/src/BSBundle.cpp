/*
 * Keeps a process-wide registry of named bundles and finds resource files and localized strings
 * for them. Both kinds of look-up walk the same ordered folders: those from the environment, then
 * the built-in one, then the installed data. String tables are JSON files that are parsed on first
 * use and cached per path until purged. The registry and each bundle have their own mutex; code
 * that needs both takes the registry's first.
 */
#include "BSBundle.h"

#include "BSLocale.h"
#include "BSNoDestructor.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#ifndef ZOVIDA_INSTALL_DATADIR
#define ZOVIDA_INSTALL_DATADIR "/usr/local/share"
#endif

namespace {

// The mutex guards both other members. main may be null; otherwise it is also in bundles, which
// setMainBundle ensures.
struct Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<BSBundle>> bundles;
    std::shared_ptr<BSBundle> main;
};

Registry& registry()
{
    static BSNoDestructor<Registry> instance; // outlives static teardown of callers
    return *instance;
}

// Splits a colon-separated list and skips empty parts, so "/a::/b" gives /a and /b. The variable
// is read on each call, so a change takes effect at the next look-up.
std::vector<std::filesystem::path> environmentRoots()
{
    std::vector<std::filesystem::path> roots;
    const char* value = std::getenv("ZOVIDA_RESOURCE_PATH");
    if (!value) {
        return roots;
    }
    const std::string list = value;
    size_t start = 0;
    while (start <= list.size()) {
        // Without another colon find returns npos, which is clamped to the end of the list. start
        // then becomes size + 1 and ends the loop.
        const size_t end = std::min(list.find(':', start), list.size());
        if (end > start) {
            roots.emplace_back(list.substr(start, end - start));
        }
        start = end + 1;
    }
    return roots;
}

// The error_code overload makes a missing or unreadable path count as false instead of throwing;
// isFile relies on the same.
bool isDirectory(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

bool isFile(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

} // namespace

BSBundle::BSBundle(std::string name, std::filesystem::path builtInResourceDirectory)
    : _name(std::move(name))
    , _builtInResourceDirectory(std::move(builtInResourceDirectory))
{
}

// Registering a name again returns the existing bundle, so callers share one object per name. A
// folder given later is adopted only if the bundle had none; otherwise the first one stays.
std::shared_ptr<BSBundle> BSBundle::registerBundle(
    const std::string& name, const std::filesystem::path& builtInResourceDirectory)
{
    auto& state = registry();
    std::lock_guard lock(state.mutex);
    for (const auto& bundle : state.bundles) {
        if (bundle->_name == name) {
            // The bundle may already be in use on other threads, and their look-ups hold only this
            // mutex, not the registry's.
            std::lock_guard bundleLock(bundle->_mutex);
            if (bundle->_builtInResourceDirectory.empty() && !builtInResourceDirectory.empty()) {
                bundle->_builtInResourceDirectory = builtInResourceDirectory;
                bundle->_tables.clear();
            }
            return bundle;
        }
    }
    auto bundle = std::make_shared<BSBundle>(name, builtInResourceDirectory);
    state.bundles.push_back(bundle);
    return bundle;
}

std::shared_ptr<BSBundle> BSBundle::bundleWithName(const std::string& name)
{
    auto& state = registry();
    std::lock_guard lock(state.mutex);
    for (const auto& bundle : state.bundles) {
        if (bundle->_name == name) {
            return bundle;
        }
    }
    return nullptr;
}

std::shared_ptr<BSBundle> BSBundle::mainBundle()
{
    auto& state = registry();
    std::lock_guard lock(state.mutex);
    return state.main;
}

// Registers a bundle that is not yet known, compared by pointer and not by name, so that
// bundleWithName and allBundles can find it. Passing null clears the main bundle but leaves it
// registered.
void BSBundle::setMainBundle(std::shared_ptr<BSBundle> bundle)
{
    auto& state = registry();
    std::lock_guard lock(state.mutex);
    if (bundle) {
        bool known = false;
        for (const auto& registered : state.bundles) {
            known = known || registered == bundle;
        }
        if (!known) {
            state.bundles.push_back(bundle);
        }
    }
    state.main = std::move(bundle);
}

// Returns a snapshot with the main bundle first and the others in registration order; later
// registrations do not alter it.
std::vector<std::shared_ptr<BSBundle>> BSBundle::allBundles()
{
    auto& state = registry();
    std::lock_guard lock(state.mutex);
    std::vector<std::shared_ptr<BSBundle>> bundles;
    if (state.main) {
        bundles.push_back(state.main);
    }
    for (const auto& bundle : state.bundles) {
        if (bundle != state.main) {
            bundles.push_back(bundle);
        }
    }
    return bundles;
}

// Returns a copy made under the lock, since registerBundle can still fill in the folder later.
std::filesystem::path BSBundle::builtInResourceDirectory() const
{
    std::lock_guard lock(_mutex);
    return _builtInResourceDirectory;
}

// With roots /a and /b and a bundle named x, the order is /a/x, /b/x, the built-in folder, then
// zovida/x under the install directory. The built-in folder is used as it stands, without the name
// appended. Folders that do not exist are dropped.
std::vector<std::filesystem::path> BSBundle::resourceSearchPaths() const
{
    std::vector<std::filesystem::path> candidates;
    for (const auto& root : environmentRoots()) {
        candidates.push_back(root / _name);
    }
    if (auto builtIn = builtInResourceDirectory(); !builtIn.empty()) {
        candidates.push_back(std::move(builtIn));
    }
    candidates.push_back(std::filesystem::path(ZOVIDA_INSTALL_DATADIR) / "zovida" / _name);
    std::vector<std::filesystem::path> paths;
    for (auto& candidate : candidates) {
        if (isDirectory(candidate)) {
            paths.push_back(std::move(candidate));
        }
    }
    return paths;
}

std::optional<std::filesystem::path> BSBundle::pathForResource(
    const std::string& name, const std::string& extension) const
{
    // Resource names are plain file names; a name that climbs out of the folder finds nothing.
    const std::string fileName = extension.empty() ? name : name + "." + extension;
    // A leading slash has to be refused because joining a folder with an absolute path discards
    // the folder. The ".." test is broad and also rejects names such as "a..b".
    if (fileName.empty() || fileName.find("..") != std::string::npos || fileName.front() == '/') {
        return std::nullopt;
    }
    for (const auto& directory : resourceSearchPaths()) {
        if (auto candidate = directory / fileName; isFile(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

// The returned reference points into _tables, so it may be used only while the caller still holds
// _mutex; a purge would invalidate it.
const BSBundle::Table& BSBundle::_tableAtPath(const std::string& path) const
{
    // Called with _mutex held.
    if (const auto found = _tables.find(path); found != _tables.end()) {
        return found->second;
    }
    Table table;
    std::ifstream file(path, std::ios::binary);
    try {
        const nlohmann::json json = nlohmann::json::parse(file);
        if (json.is_object()) {
            for (const auto& [key, value] : json.items()) {
                // Entries that are not strings are skipped without a message; the rest of the
                // table stays usable.
                if (value.is_string()) {
                    table.emplace(key, value.get<std::string>());
                }
            }
        } else {
            std::fprintf(stderr, "string table %s is not a JSON object; ignored\n", path.c_str());
        }
    } catch (const nlohmann::json::exception& error) {
        std::fprintf(stderr, "string table %s cannot be read (%s); ignored\n", path.c_str(), error.what());
    }
    // A file that failed to parse is cached as an empty table, so its message appears once and not
    // at every look-up, until the tables are purged.
    return _tables.emplace(path, std::move(table)).first->second;
}

std::optional<std::string> BSBundle::stringForKey(const std::string& key, const std::string& table) const
{
    // The table name becomes part of a path, so it must not contain separators or climb out of the
    // folder.
    if (table.empty() || table.find('/') != std::string::npos || table.find("..") != std::string::npos) {
        return std::nullopt;
    }
    const std::string language = BSLocale::currentLocale().languageCode();
    const std::string fileName = table + ".json";
    // Every folder in look-up order, the language's own table before the plain one, so a table
    // under $ZOVIDA_RESOURCE_PATH may override a few keys and leave the rest to the built-in one.
    std::vector<std::filesystem::path> files;
    for (const auto& directory : resourceSearchPaths()) {
        if (!language.empty()) {
            if (auto candidate = directory / language / fileName; isFile(candidate)) {
                files.push_back(std::move(candidate));
            }
        }
        if (auto candidate = directory / fileName; isFile(candidate)) {
            files.push_back(std::move(candidate));
        }
    }
    // Taken only now because resourceSearchPaths locks _mutex itself through
    // builtInResourceDirectory; locking earlier would deadlock.
    std::lock_guard lock(_mutex);
    // The first file containing the key wins. Folder order counts before language, so a plain
    // table in an earlier folder beats a language table in a later one.
    for (const auto& file : files) {
        const Table& strings = _tableAtPath(file.string());
        if (const auto found = strings.find(key); found != strings.end()) {
            return found->second;
        }
    }
    return std::nullopt;
}

// Falls back to value, and to the key itself when value is empty, so a missing translation still
// shows some text. A translation that exists but is empty is returned as it is.
std::string BSBundle::localizedStringForKey(
    const std::string& key, const std::string& value, const std::string& table) const
{
    if (auto text = stringForKey(key, table)) {
        return *text;
    }
    return value.empty() ? key : value;
}

// The next look-up reads the files from disk again, which picks up edited tables and retries those
// that failed.
void BSBundle::purgeStringTables()
{
    std::lock_guard lock(_mutex);
    _tables.clear();
}
