/*
 * Keeps an owner-only output folder open and creates the report's folders and files relative to
 * its descriptor. open() makes and checks the folder before an object exists; createFile() then
 * walks to the wanted subfolder through _openDirectory(), and createDirectory() works directly
 * below the root. Both creators share the counters in `_nextSuffix`, so a taken name moves on to
 * "-2", "-3" and so on.
 */
#include "ZEOutputDirectory.h"

#include "ZEError.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Reads errno, so it has to run before another call can change it.
std::string failure(const std::string& what, const fs::path& path)
{
    return what + " " + path.string() + ": " + std::strerror(errno);
}

// Makes `name` below `parent` (0700) unless it is there, then opens it as a folder without
// following a link.
int openOrMakeDirectoryAt(int parent, const char* name)
{
    if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) {
        return -1;
    }
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

} // namespace

std::unique_ptr<ZEOutputDirectory> ZEOutputDirectory::open(const fs::path& path, BSErrorRef* error)
{
    const fs::path absolute = fs::absolute(path).lexically_normal();
    // Missing parents are made owner-only too; existing ones are taken as they are.
    fs::path prefix;
    // The prefix grows one component at a time, "/", "/home", "/home/u", and EEXIST is the normal
    // answer for those already there.
    for (const auto& component : absolute.parent_path()) {
        prefix /= component;
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            ZESetError(error, ZEErrorCodeOutputDirectory, failure("cannot make the output directory's parent", prefix));
            return nullptr;
        }
    }
    if (::mkdir(absolute.c_str(), 0700) != 0 && errno != EEXIST) {
        ZESetError(error, ZEErrorCodeOutputDirectory, failure("cannot make the output directory", absolute));
        return nullptr;
    }
    // mkdir also reports EEXIST for a plain file or a link; this open is what turns them down,
    // with ENOTDIR or ELOOP.
    const int descriptor = ::open(absolute.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        ZESetError(error, ZEErrorCodeOutputDirectory,
            errno == ELOOP || errno == ENOTDIR
                ? "the output directory " + absolute.string() + " is not a directory of its own"
                : failure("cannot open the output directory", absolute));
        return nullptr;
    }
    // Owner and mode are handled through the descriptor, not the path, so they concern the same
    // folder that later files go into.
    struct stat info { };
    if (::fstat(descriptor, &info) != 0 || info.st_uid != ::geteuid()) {
        ZESetError(error, ZEErrorCodeOutputDirectory,
            "the output directory " + absolute.string() + " belongs to another user");
        ::close(descriptor);
        return nullptr;
    }
    // Reports hold health data: the folder is its owner's alone, or nothing is written.
    if (::fchmod(descriptor, 0700) != 0) {
        ZESetError(error, ZEErrorCodeOutputDirectory, failure("cannot make the output directory owner-only", absolute));
        ::close(descriptor);
        return nullptr;
    }
    // The new object takes over the descriptor and closes it in its destructor.
    return std::unique_ptr<ZEOutputDirectory>(new ZEOutputDirectory(absolute, descriptor));
}

ZEOutputDirectory::ZEOutputDirectory(fs::path path, int descriptor)
    : _path(std::move(path))
    , _descriptor(descriptor)
{
}

ZEOutputDirectory::~ZEOutputDirectory() { ::close(_descriptor); }

int ZEOutputDirectory::_openDirectory(const fs::path& directory, BSErrorRef* error) const
{
    // Starts from a duplicate because each step closes the folder it leaves, and the root has to
    // stay open. An empty `directory` returns this duplicate; the caller closes whatever comes
    // back.
    int current = ::fcntl(_descriptor, F_DUPFD_CLOEXEC, 0);
    fs::path reached = _path;
    for (const auto& component : directory) {
        if (current < 0) {
            break;
        }
        if (component.empty() || component == ".") {
            continue;
        }
        reached /= component;
        // ".." is refused with EINVAL, since a step upwards could leave the output directory.
        const int next = component == ".." ? -1 : openOrMakeDirectoryAt(current, component.c_str());
        if (next < 0 && component == "..") {
            errno = EINVAL;
        }
        // Closing may overwrite errno, which the message after the loop still needs.
        const int code = errno;
        ::close(current);
        current = next;
        errno = code;
    }
    if (current < 0) {
        ZESetError(error, ZEErrorCodeCannotWrite,
            errno == ELOOP || errno == ENOTDIR ? "not a directory of the report: " + reached.string()
                                               : failure("cannot make the directory", reached));
    }
    return current;
}

int ZEOutputDirectory::createFile(
    const fs::path& directory, const std::string& name, fs::path* created, BSErrorRef* error)
{
    const int folder = _openDirectory(directory, error);
    if (folder < 0) {
        return -1;
    }
    // A new entry starts at 0 and is raised to 1, which stands for the plain name without a
    // suffix.
    int& suffix = _nextSuffix[directory / name];
    suffix = std::max(suffix, 1);
    int descriptor = -1;
    std::string candidate;
    for (;; ++suffix) {
        candidate = suffix == 1 ? name : name + "-" + std::to_string(suffix);
        // O_EXCL makes creation itself the test for a free name, so a file left by an earlier run
        // is stepped over and never overwritten.
        descriptor = ::openat(folder, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (descriptor >= 0 || errno != EEXIST) {
            break;
        }
    }
    const int code = errno;
    ::close(folder);
    if (descriptor < 0) {
        errno = code;
        ZESetError(error, ZEErrorCodeCannotWrite, failure("cannot write", _path / directory / candidate));
        return -1;
    }
    // Moves past the name just used: after "a" the next call for "a" starts with "a-2" and need
    // not try the plain name again. The descriptor returned is the caller's to close.
    ++suffix;
    *created = (_path / directory / candidate).lexically_normal();
    return descriptor;
}

std::string ZEOutputDirectory::createDirectory(const std::string& name, BSErrorRef* error)
{
    // This is the key createFile uses for an empty directory, so a top-level file and folder of
    // the same name count on together.
    int& suffix = _nextSuffix[name];
    suffix = std::max(suffix, 1);
    std::string candidate;
    for (;; ++suffix) {
        candidate = suffix == 1 ? name : name + "-" + std::to_string(suffix);
        if (::mkdirat(_descriptor, candidate.c_str(), 0700) == 0) {
            break;
        }
        if (errno != EEXIST) {
            ZESetError(error, ZEErrorCodeCannotWrite, failure("cannot make the directory", _path / candidate));
            return {};
        }
    }
    ++suffix;
    // Returns the name actually made, which may carry a suffix, so callers must use it in place of
    // `name`; an empty string means failure.
    return candidate;
}
