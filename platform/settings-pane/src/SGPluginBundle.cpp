#include "SGPluginBundle.h"

#include "BSValue.h"
#include "SGViewController.h"

#include <dlfcn.h>
#include <fstream>
#include <iterator>

namespace {

enum SGPluginErrorCode : int64_t {
    SGPluginErrorNoInformationFile = 1,
    SGPluginErrorDoesNotLoad = 2,
    SGPluginErrorNoEntry = 3,
    SGPluginErrorRefused = 4,
    SGPluginErrorNoFirstScreen = 5,
};

BSErrorRef failure(SGPluginErrorCode code, const std::string& text) { return BSError::withDescription(SGErrorDomain, code, text); }

} // namespace

std::shared_ptr<SGPluginBundle> SGPluginBundle::load(const std::filesystem::path& bundlePath, BSErrorRef* error)
{
    auto fail = [&](SGPluginErrorCode code, const std::string& text) -> std::shared_ptr<SGPluginBundle> {
        if (error) *error = failure(code, "The settings plug-in " + bundlePath.string() + " " + text);
        return nullptr;
    };
    std::ifstream file(bundlePath / "Info.plist", std::ios::binary);
    if (!file) return fail(SGPluginErrorNoInformationFile, "has no information file Info.plist.");
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto info = BSValue::fromPropertyList(bytes);
    if (!info || !info->isDictionary()) return fail(SGPluginErrorNoInformationFile, "has an unreadable information file.");
    const std::string executable = (*info)["SGExecutable"].stringValue();
    auto bundle = std::make_shared<SGPluginBundle>();
    bundle->_path = bundlePath;
    bundle->_firstScreen = (*info)["SGFirstScreen"].stringValue();
    bundle->_title = (*info)["SGTitle"].stringValue();
    // The library must be a plain name inside the folder.
    if (executable.empty() || executable.find('/') != std::string::npos || executable == "..")
        return fail(SGPluginErrorNoInformationFile, "names no library of its own (SGExecutable).");
    const auto library = bundlePath / executable;
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        return fail(SGPluginErrorDoesNotLoad, std::string("does not load: ") + (reason ? reason : "unknown reason"));
    }
    bundle->_handle = handle;
    auto entry = reinterpret_cast<SGPluginLoadFunction>(dlsym(handle, SGPluginEntryName));
    if (!entry) return fail(SGPluginErrorNoEntry, std::string("lacks its entry ") + SGPluginEntryName + ".");
    if (!entry(bundlePath.c_str())) return fail(SGPluginErrorRefused, "refused to load.");
    if (bundle->_firstScreen.empty() || !SGMakeController(bundle->_firstScreen))
        return fail(SGPluginErrorNoFirstScreen, "has no first screen \"" + bundle->_firstScreen + "\".");
    if (error) *error = nullptr;
    return bundle;
}

// The library stays loaded for the life of the process: its screens and registered classes
// may outlive the bundle object.
SGPluginBundle::~SGPluginBundle() = default;
