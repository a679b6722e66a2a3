#pragma once

#include "BSError.h"

#include <filesystem>
#include <memory>
#include <string>

// A settings plug-in: a folder with its information file "Info.plist" (SGExecutable: the shared
// library in the folder; SGFirstScreen: the class of its first screen; SGTitle: its row in the
// privacy pane) and its string tables. Loading opens the library and calls its entry
// "SGPluginLoad" with the folder, which registers the plug-in's screens.
class SGPluginBundle final {
public:
    // nullptr and an error for a folder without information file, a library that does not
    // load, lacks its entry or refuses, or a first screen it did not register. Nothing is
    // loaded from a folder others can change: the resolved folder, its Info.plist and the
    // library must be owned by this process's user or root and writable by no one else (group
    // or world); otherwise the error names the file and why.
    [[nodiscard]] static std::shared_ptr<SGPluginBundle> load(
        const std::filesystem::path& bundlePath, BSErrorRef* error);
    // The error `load` would give for a folder it does not trust, nullptr for any other folder.
    [[nodiscard]] static BSErrorRef trustError(const std::filesystem::path& bundlePath);
    ~SGPluginBundle();
    SGPluginBundle(const SGPluginBundle&) = delete;
    SGPluginBundle& operator=(const SGPluginBundle&) = delete;

    [[nodiscard]] const std::filesystem::path& bundlePath() const { return _path; }
    [[nodiscard]] const std::string& firstScreenClass() const { return _firstScreen; }
    [[nodiscard]] const std::string& title() const { return _title; }

    SGPluginBundle() = default;

private:
    std::filesystem::path _path;
    std::string _firstScreen;
    std::string _title;
    void* _handle = nullptr;
};

// The entry every plug-in exports: registers its screens; false refuses the load.
extern "C" {
using SGPluginLoadFunction = bool (*)(const char* bundlePath);
}
inline constexpr char SGPluginEntryName[] = "SGPluginLoad";
inline constexpr char SGErrorDomain[] = "SGErrorDomain";
