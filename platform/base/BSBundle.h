#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// A named set of resources (string tables, images, data files) of one component. A bundle's
// resources are looked up, first match wins, in:
//   1. <entry>/<name> for each entry of $ZOVIDA_RESOURCE_PATH (':'-separated), read at each look-up;
//   2. the built-in directory the component passes when it registers (its resources/ folder
//      in the source tree, handed in by CMake as a compile definition);
//   3. <install data dir>/zovida/<name> (ZOVIDA_INSTALL_DATADIR at build time, default
//      /usr/local/share).
// String tables are JSON objects of key to text in "<Table>.json", looked up first in the
// folder of the current locale's language ("de/<Table>.json"), then at the resource folder.
class BSBundle final {
public:
    // Registers a bundle, or returns the one already registered under that name (a second
    // registration adds its directory when the first had none).
    static std::shared_ptr<BSBundle> registerBundle(
        const std::string& name, const std::filesystem::path& builtInResourceDirectory = {});
    // nullptr when no bundle of that name was registered.
    [[nodiscard]] static std::shared_ptr<BSBundle> bundleWithName(const std::string& name);
    // The application's own bundle, searched first by BSLocalizedString; nullptr until set.
    [[nodiscard]] static std::shared_ptr<BSBundle> mainBundle();
    static void setMainBundle(std::shared_ptr<BSBundle> bundle);
    // Registered bundles, main bundle first, then in registration order.
    [[nodiscard]] static std::vector<std::shared_ptr<BSBundle>> allBundles();

    [[nodiscard]] const std::string& bundleName() const { return _name; }
    [[nodiscard]] std::filesystem::path builtInResourceDirectory() const;
    // The existing resource folders in look-up order.
    [[nodiscard]] std::vector<std::filesystem::path> resourceSearchPaths() const;
    // "name.ext" (extension without dot, may be empty) in the first folder that has it.
    [[nodiscard]] std::optional<std::filesystem::path> pathForResource(
        const std::string& name, const std::string& extension) const;

    // The text for the key in the table; nullopt when the table or the key is missing.
    [[nodiscard]] std::optional<std::string> stringForKey(const std::string& key, const std::string& table) const;
    // The text, else `value` when not empty, else the key itself.
    [[nodiscard]] std::string localizedStringForKey(
        const std::string& key, const std::string& value, const std::string& table) const;
    // Forgets loaded tables (after resources changed on disk or the locale changed).
    void purgeStringTables();

    explicit BSBundle(std::string name, std::filesystem::path builtInResourceDirectory);

private:
    using Table = std::map<std::string, std::string, std::less<>>;
    const Table& _tableAtPath(const std::string& path) const;

    std::string _name;
    mutable std::mutex _mutex;
    std::filesystem::path _builtInResourceDirectory;
    mutable std::map<std::string, Table> _tables;
};
