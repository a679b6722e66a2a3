#pragma once

#include "BSError.h"
#include "BSValue.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// Key-value settings kept in one XML property-list file per application:
// $XDG_CONFIG_HOME/zovida/defaults/<app-id>.plist (~/.config when XDG_CONFIG_HOME is unset).
//
// A lookup consults the stored values first, then the registration domain (defaults the
// program registers at start, never stored). Every change is written through at once
// (atomically), so nothing is lost when the process ends. Thread-safe.
//
// A file that cannot be read as a dictionary is moved aside to "<file>.corrupt" (and logged)
// instead of being overwritten, and the defaults start empty.
class BSUserDefaults final {
public:
    // The program calls this first thing; the standard defaults then use that application's
    // file. Changing it later makes the standard defaults load the new application's file.
    // Throws std::invalid_argument for an id that cannot be a file name (see BSFileManager).
    static void setApplicationIdentifier(const std::string& applicationID);
    // "" until set.
    [[nodiscard]] static std::string applicationIdentifier();
    // For the application identifier (or, when none was set, the program's name).
    [[nodiscard]] static BSUserDefaults& standardUserDefaults();
    [[nodiscard]] static std::filesystem::path fileForDomain(std::string_view domain);

    // The defaults of another domain (e.g. an agent's preferences domain), in the same folder.
    explicit BSUserDefaults(std::string_view domain);
    // Defaults kept in an explicit file.
    [[nodiscard]] static std::unique_ptr<BSUserDefaults> defaultsWithFile(std::filesystem::path file);
    BSUserDefaults(const BSUserDefaults&) = delete;
    BSUserDefaults& operator=(const BSUserDefaults&) = delete;

    // Null when neither stored nor registered.
    [[nodiscard]] BSValue objectForKey(std::string_view key) const;
    // A null value removes the key. Returns false (with error) when the file could not be
    // written; the value is still kept in memory and written with the next change.
    [[nodiscard]] bool setObject(BSValue value, std::string_view key, BSErrorRef* error = nullptr);
    [[nodiscard]] bool removeObjectForKey(std::string_view key, BSErrorRef* error = nullptr);

    // Typed getters: the value when it has the right kind, else the default.
    [[nodiscard]] bool boolForKey(std::string_view key, bool defaultValue = false) const;
    [[nodiscard]] int64_t integerForKey(std::string_view key, int64_t defaultValue = 0) const;
    [[nodiscard]] double doubleForKey(std::string_view key, double defaultValue = 0.0) const;
    [[nodiscard]] std::optional<std::string> stringForKey(std::string_view key) const;
    [[nodiscard]] std::string stringForKey(std::string_view key, std::string_view defaultValue) const;

    bool setBool(bool value, std::string_view key) { return setObject(BSValue(value), key); }
    bool setInteger(int64_t value, std::string_view key) { return setObject(BSValue(value), key); }
    bool setDouble(double value, std::string_view key) { return setObject(BSValue(value), key); }
    bool setString(std::string_view value, std::string_view key) { return setObject(BSValue(value), key); }

    // Adds to the registration domain (a dictionary value; other kinds are ignored).
    void registerDefaults(const BSValue& defaults);
    // Stored values over registered ones, as one dictionary.
    [[nodiscard]] BSValue dictionaryRepresentation() const;
    // Re-reads the file (changes made by another process).
    void reload();
    [[nodiscard]] const std::filesystem::path& file() const { return _file; }

private:
    struct FileTag { };
    BSUserDefaults(std::filesystem::path file, FileTag);
    void _load();
    [[nodiscard]] bool _store(BSErrorRef* error);
    void _switchToFile(std::filesystem::path file);

    mutable std::mutex _mutex;
    std::filesystem::path _file;
    BSValue _values = BSValue::dictionary();
    BSValue _registered = BSValue::dictionary();
};
