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
    // load, lacks its entry or refuses, or a first screen it did not register.
    [[nodiscard]] static std::shared_ptr<SGPluginBundle> load(const std::filesystem::path& bundlePath, BSErrorRef* error);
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
