/*
 * Opens a settings plug-in's folder, information file and library, checks who owns them and who
 * may write to them, and then loads the library into the process. `openBundle` does the opening
 * and checking for both public calls: `trustError` keeps only a refusal, while `load` goes on to
 * call the plug-in's entry and to look for its first screen. Checks and reads work on open
 * descriptors instead of paths, and the library's descriptor must stay open until `dlopen` has
 * returned.
 */
#include "SGPluginBundle.h"

#include "BSFileManager.h"
#include "BSValue.h"
#include "SGViewController.h"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Codes of the errors in SGErrorDomain. `trustError` recognises a refusal by
// SGPluginErrorUntrusted alone, so a new ownership or permission check has to report that code.
enum SGPluginErrorCode : int64_t {
    SGPluginErrorNoInformationFile = 1,
    SGPluginErrorDoesNotLoad = 2,
    SGPluginErrorNoEntry = 3,
    SGPluginErrorRefused = 4,
    SGPluginErrorNoFirstScreen = 5,
    SGPluginErrorUntrusted = 6,
};

// An information file is a few hundred bytes.
constexpr uint64_t SGMaximumInformationFileBytes = 1024 * 1024;

BSErrorRef failure(SGPluginErrorCode code, const std::string& text)
{
    return BSError::withDescription(SGErrorDomain, code, text);
}

// Closes a descriptor at the end of its scope.
struct SGDescriptor {
    // -1 stands for no descriptor, and the destructor then closes nothing.
    int value = -1;
    SGDescriptor() = default;
    explicit SGDescriptor(int descriptor)
        : value(descriptor)
    {
    }
    // The source is left with -1, so each descriptor is closed by one owner only.
    SGDescriptor(SGDescriptor&& other) noexcept
        : value(std::exchange(other.value, -1))
    {
    }
    // The swap leaves the old descriptor in `other`, whose destructor closes it.
    SGDescriptor& operator=(SGDescriptor&& other) noexcept
    {
        std::swap(value, other.value);
        return *this;
    }
    ~SGDescriptor()
    {
        if (value >= 0) ::close(value);
    }
};

// Why code in the file behind `descriptor` may not run in this host, empty when it may: only
// the host's own user or root may own it, and no one else may change it.
std::string untrustedReason(int descriptor, const std::filesystem::path& path)
{
    // Examines the opened file itself; `path` serves only for the message.
    struct stat info { };
    if (::fstat(descriptor, &info) != 0) return path.string() + " cannot be examined: " + std::strerror(errno);
    if (info.st_uid != ::geteuid() && info.st_uid != 0)
        return path.string() + " belongs to another user (uid " + std::to_string(info.st_uid) + ")";
    // A file of mode 0755 passes both tests, 0775 is refused for its group, and 0777 is reported
    // as open to every user because that test comes first.
    if (info.st_mode & S_IWOTH) return path.string() + " can be changed by every user";
    if (info.st_mode & S_IWGRP) return path.string() + " can be changed by its group";
    return {};
}

// The bundle's folder, information file and library, each opened once and checked on what
// was opened, so that nothing can be swapped in between the check and the load.
struct SGOpenedBundle {
    // The path with symbolic links resolved, which can differ from the one the caller gave.
    std::filesystem::path folder;
    SGDescriptor folderDescriptor;
    BSValue info;
    std::filesystem::path library;
    SGDescriptor libraryDescriptor;
};

// Answers the opened bundle with its descriptors, which close when the result is destroyed, or
// nullopt with `error` filled if the caller passed one. No plug-in code runs here.
std::optional<SGOpenedBundle> openBundle(const std::filesystem::path& bundlePath, BSErrorRef* error)
{
    auto fail = [&](SGPluginErrorCode code, const std::string& text) -> std::optional<SGOpenedBundle> {
        if (error) *error = failure(code, "The settings plug-in " + bundlePath.string() + " " + text);
        return std::nullopt;
    };
    auto untrusted
        = [&](const std::string& reason) { return fail(SGPluginErrorUntrusted, "is refused: " + reason + "."); };
    std::error_code code;
    SGOpenedBundle bundle;
    // Resolving links first means that the real folder is examined and not a link to it. A path
    // that does not exist fails here and is reported like a folder without an information file.
    bundle.folder = std::filesystem::canonical(bundlePath, code);
    if (code) return fail(SGPluginErrorNoInformationFile, "has no information file Info.plist.");
    bundle.folderDescriptor = SGDescriptor(::open(bundle.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (bundle.folderDescriptor.value < 0)
        return fail(SGPluginErrorNoInformationFile, "has no information file Info.plist.");
    if (auto reason = untrustedReason(bundle.folderDescriptor.value, bundle.folder); !reason.empty())
        return untrusted(reason);

    const auto infoPath = bundle.folder / "Info.plist";
    // The name is looked up through the folder's descriptor, so it is found in the folder just
    // checked even if the path now leads elsewhere. O_NONBLOCK keeps the open from waiting when
    // the name is a FIFO without a writer.
    SGDescriptor infoDescriptor(
        ::openat(bundle.folderDescriptor.value, "Info.plist", O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (infoDescriptor.value < 0) return fail(SGPluginErrorNoInformationFile, "has no information file Info.plist.");
    // Ownership is checked before any of the contents are read or parsed.
    if (auto reason = untrustedReason(infoDescriptor.value, infoPath); !reason.empty()) return untrusted(reason);
    BSErrorRef readError;
    const auto bytes = BSFileManager::defaultManager().contentsOfRegularFile(
        infoDescriptor.value, infoPath, SGMaximumInformationFileBytes, &readError);
    if (!bytes)
        return fail(
            SGPluginErrorNoInformationFile, "has an unreadable information file: " + readError->localizedDescription());
    auto info = BSValue::fromPropertyList(*bytes);
    if (!info || !info->isDictionary())
        return fail(SGPluginErrorNoInformationFile, "has an unreadable information file.");
    bundle.info = *info;

    // The library must be a plain name inside the folder.
    const std::string executable = bundle.info["SGExecutable"].stringValue();
    // "screens.so" passes, while an empty name, "..", "lib/screens.so" and "../screens.so" are
    // turned down. A "." gets through here but fails as not being a regular file below.
    if (executable.empty() || executable.find('/') != std::string::npos || executable == "..")
        return fail(SGPluginErrorNoInformationFile, "names no library of its own (SGExecutable).");
    bundle.library = bundle.folder / executable;
    bundle.libraryDescriptor = SGDescriptor(
        ::openat(bundle.folderDescriptor.value, executable.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (bundle.libraryDescriptor.value < 0)
        return fail(
            SGPluginErrorDoesNotLoad, std::string("does not load: ") + executable + ": " + std::strerror(errno));
    // A folder or device can be opened as well, so the kind of file is tested separately.
    struct stat libraryInfo { };
    if (::fstat(bundle.libraryDescriptor.value, &libraryInfo) != 0 || !S_ISREG(libraryInfo.st_mode))
        return fail(SGPluginErrorDoesNotLoad, "does not load: " + bundle.library.string() + " is not a regular file");
    if (auto reason = untrustedReason(bundle.libraryDescriptor.value, bundle.library); !reason.empty())
        return untrusted(reason);
    return bundle;
}

} // namespace

// Goes through the same checks as `load` but keeps nothing open. Other failures, such as a missing
// information file, answer nullptr, so the host can still start and report them from `load`, which
// repeats the checks itself.
BSErrorRef SGPluginBundle::trustError(const std::filesystem::path& bundlePath)
{
    BSErrorRef error;
    (void)openBundle(bundlePath, &error);
    return error && error->code() == SGPluginErrorUntrusted ? error : nullptr;
}

std::shared_ptr<SGPluginBundle> SGPluginBundle::load(const std::filesystem::path& bundlePath, BSErrorRef* error)
{
    auto fail = [&](SGPluginErrorCode code, const std::string& text) -> std::shared_ptr<SGPluginBundle> {
        if (error) *error = failure(code, "The settings plug-in " + bundlePath.string() + " " + text);
        return nullptr;
    };
    auto opened = openBundle(bundlePath, error);
    // `openBundle` has already filled `error`.
    if (!opened) return nullptr;
    const BSValue& info = opened->info;
    auto bundle = std::make_shared<SGPluginBundle>();
    // This is the path as the caller gave it, and the entry below receives the same one, not the
    // resolved folder.
    bundle->_path = bundlePath;
    bundle->_firstScreen = info["SGFirstScreen"].stringValue();
    bundle->_title = info["SGTitle"].stringValue();
    // The library that was checked, through its open descriptor.
    const std::string loadable = "/proc/self/fd/" + std::to_string(opened->libraryDescriptor.value);
    // A path such as /proc/self/fd/7 leads to the file already open, so replacing the library
    // under its name does not change what is loaded. RTLD_NOW makes unresolved symbols fail here
    // and not at a later call. Static initialisers, such as those of SG_REGISTER_CONTROLLER_CLASS,
    // run during this call, before the entry.
    void* handle = dlopen(loadable.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // `dlerror` clears its message when read, so it is called once and kept; it may also
        // answer null, which must not reach the string.
        const char* reason = dlerror();
        return fail(SGPluginErrorDoesNotLoad,
            "does not load: " + opened->library.string() + ": " + (reason ? reason : "unknown reason"));
    }
    // Nothing here closes the handle, so the library stays loaded even when one of the steps below
    // fails.
    bundle->_handle = handle;
    auto entry = reinterpret_cast<SGPluginLoadFunction>(dlsym(handle, SGPluginEntryName));
    if (!entry) return fail(SGPluginErrorNoEntry, std::string("lacks its entry ") + SGPluginEntryName + ".");
    if (!entry(bundlePath.c_str())) return fail(SGPluginErrorRefused, "refused to load.");
    // Must follow the entry, which registers the screens. The controller made here only proves
    // that the name is registered and is dropped at once, so the first screen's constructor runs
    // once before the screen is ever opened.
    if (bundle->_firstScreen.empty() || !SGMakeController(bundle->_firstScreen))
        return fail(SGPluginErrorNoFirstScreen, "has no first screen \"" + bundle->_firstScreen + "\".");
    // Clears an error left in the caller's variable, since the host takes a set error after `load`
    // as a failure.
    if (error) *error = nullptr;
    return bundle;
}

// The library stays loaded for the life of the process: its screens and registered classes
// may outlive the bundle object.
SGPluginBundle::~SGPluginBundle() = default;
