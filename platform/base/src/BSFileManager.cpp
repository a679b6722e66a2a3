/*
 * Wraps POSIX and std::filesystem calls for finding an application's folders and for creating,
 * moving, copying, listing, reading and writing files. Operations that can fail return false or an
 * empty optional and fill the caller's BSErrorRef when one is given; an invalid application id
 * throws instead. The folder lookups build on each other, from the environment through the home
 * directory down to a folder per application. Writing goes through a temporary file and a rename,
 * so readers see the old or the new contents. Bounded reads share one helper that either refuses
 * an oversized file or cuts it.
 */
#include "BSFileManager.h"

#include "BSError.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Returns false so that bool methods can end with "return fail(...)". Methods returning an
// optional ignore the result and return nullopt themselves. Pass errno straight in or save it
// first, since a later call may overwrite it.
bool fail(BSErrorRef* error, int errnoValue, const fs::path& path)
{
    if (error) {
        *error = BSError::posix(errnoValue, path.string());
    }
    return false;
}

fs::path homeDirectory()
{
    // A relative or empty HOME is passed over in favour of the password database, and "/" is the
    // last resort.
    if (const char* home = std::getenv("HOME"); home && *home == '/') {
        return home;
    }
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir) {
        // pw_dir points into buffer, so it must become a path of its own before buffer is
        // destroyed on return.
        return result->pw_dir;
    }
    return "/";
}

fs::path xdgDirectory(const char* variable, const char* fallback)
{
    // The XDG rules say relative values are to be ignored.
    if (const char* value = std::getenv(variable); value && *value == '/') {
        return value;
    }
    return homeDirectory() / fallback;
}

fs::path temporaryBase()
{
    if (const char* value = std::getenv("TMPDIR"); value && *value == '/') {
        return value;
    }
    return "/tmp";
}

void checkApplicationID(std::string_view applicationID)
{
    if (!BSFileManager::isValidApplicationID(applicationID)) {
        throw std::invalid_argument("BSFileManager: invalid application id \"" + std::string(applicationID) + "\"");
    }
}

// A folder that only we can use: a real directory (not a link), ours, closed to others.
bool isPrivateDirectory(const fs::path& path)
{
    struct stat info { };
    // lstat does not follow links, so a symbolic link fails the directory test even when it points
    // to a directory we own.
    if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid()) {
        return false;
    }
    // Any group or other bit triggers the chmod. For 0755, the mask 077 leaves 055, so the folder
    // is narrowed to 0700; for 0700 it leaves 0 and nothing changes.
    if ((info.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) {
        return false;
    }
    return true;
}

bool writeAll(int descriptor, std::span<const uint8_t> contents)
{
    // write may take only part of the data, so each round continues where the last one ended. If
    // 60 of 100 bytes were taken, the next call starts at byte 60 and asks for 40. On failure
    // errno is left for the caller to read.
    std::size_t written = 0;
    while (written < contents.size()) {
        const ssize_t count = ::write(descriptor, contents.data() + written, contents.size() - written);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        written += static_cast<std::size_t>(count);
    }
    return true;
}

} // namespace

BSFileManager& BSFileManager::defaultManager()
{
    static BSFileManager manager;
    return manager;
}

bool BSFileManager::isValidApplicationID(std::string_view applicationID)
{
    // The id becomes a single folder name, so "." and ".." are refused here, and the character
    // list below leaves out "/" so that an id cannot add path levels.
    if (applicationID.empty() || applicationID == "." || applicationID == ".." || applicationID.size() > 255) {
        return false;
    }
    return std::all_of(applicationID.begin(), applicationID.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'
            || c == '_';
    });
}

fs::path BSFileManager::dataHomeDirectory() { return xdgDirectory("XDG_DATA_HOME", ".local/share"); }

fs::path BSFileManager::configHomeDirectory() { return xdgDirectory("XDG_CONFIG_HOME", ".config"); }

fs::path BSFileManager::cacheHomeDirectory() { return xdgDirectory("XDG_CACHE_HOME", ".cache"); }

fs::path BSFileManager::applicationDataDirectory(std::string_view applicationID) const
{
    checkApplicationID(applicationID);
    return dataHomeDirectory() / "zovida" / std::string(applicationID);
}

fs::path BSFileManager::documentsDirectory(std::string_view applicationID) const
{
    return applicationDataDirectory(applicationID) / "Documents";
}

std::optional<fs::path> BSFileManager::temporaryDirectory(std::string_view applicationID, BSErrorRef* error) const
{
    checkApplicationID(applicationID);
    static std::mutex mutex;
    // Holds the randomly named folder for the rest of the process, so later calls return the same
    // place. The mutex guards it and keeps two threads from each making one.
    static fs::path fallback;
    std::lock_guard lock(mutex);

    fs::path parent = temporaryBase() / ("zovida-" + std::to_string(getuid()));
    // An existing entry is accepted for now, since mkdir says nothing about who owns it or what it
    // is. isPrivateDirectory decides that next.
    if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) {
        fail(error, errno, parent);
        return std::nullopt;
    }
    // The usual name may be taken by another user, a file or a link. A folder with a random suffix
    // is then used as the parent instead of failing.
    if (!isPrivateDirectory(parent)) {
        if (fallback.empty()) {
            std::string pattern = (temporaryBase() / ("zovida-" + std::to_string(getuid()) + "-XXXXXX")).string();
            // mkdtemp writes the chosen name over the X characters in place, so pattern holds the
            // real path afterwards. It creates the folder with mode 0700.
            if (!mkdtemp(pattern.data())) {
                fail(error, errno, pattern);
                return std::nullopt;
            }
            fallback = pattern;
        }
        parent = fallback;
    }
    fs::path directory = parent / std::string(applicationID);
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        fail(error, errno, directory);
        return std::nullopt;
    }
    // Unlike the parent, the application's own folder has no fallback: if it is not private, the
    // call fails with EACCES.
    if (!isPrivateDirectory(directory)) {
        fail(error, EACCES, directory);
        return std::nullopt;
    }
    return directory;
}

bool BSFileManager::createDirectory(
    const fs::path& path, bool withIntermediateDirectories, mode_t permissions, BSErrorRef* error) const
{
    if (path.empty()) {
        return fail(error, ENOENT, path);
    }
    std::vector<fs::path> missing;
    if (withIntermediateDirectories) {
        // Walks upwards to the nearest existing ancestor. For /a/b/c where only /a exists, missing
        // becomes /a/b/c, /a/b and is then reversed so that parents are made first. If path itself
        // exists as a directory, the list stays empty and the call succeeds.
        for (fs::path current = path; !current.empty(); current = current.parent_path()) {
            struct stat info { };
            if (::stat(current.c_str(), &info) == 0) {
                if (!S_ISDIR(info.st_mode)) {
                    return fail(error, ENOTDIR, current);
                }
                break;
            }
            missing.push_back(current);
            // The parent of "/" is "/" itself, so without this test the loop would not end there.
            // A relative path ends with an empty parent instead.
            if (current == current.parent_path()) {
                break;
            }
        }
        std::reverse(missing.begin(), missing.end());
    } else {
        missing.push_back(path);
    }
    for (const fs::path& directory : missing) {
        if (::mkdir(directory.c_str(), permissions) != 0) {
            // Another process may have made the folder since the check, and a path with a trailing
            // slash lists the same folder twice. Both count as success, and a folder that was
            // already there keeps its permissions.
            if (errno == EEXIST && isDirectory(directory)) {
                continue;
            }
            return fail(error, errno, directory);
        }
        // mkdir applies the umask; the caller asked for these exact permissions.
        if (::chmod(directory.c_str(), permissions) != 0) {
            return fail(error, errno, directory);
        }
    }
    return true;
}

bool BSFileManager::removeItem(const fs::path& path, BSErrorRef* error) const
{
    std::error_code code;
    // symlink_status looks at the link itself, so a link whose target is gone can still be
    // removed. remove_all likewise deletes a link, not what it points to.
    if (!fs::exists(fs::symlink_status(path, code))) {
        return fail(error, ENOENT, path);
    }
    fs::remove_all(path, code);
    if (code) {
        return fail(error, code.value(), path);
    }
    return true;
}

bool BSFileManager::moveItem(const fs::path& from, const fs::path& to, BSErrorRef* error) const
{
    // rename replaces an existing file at the destination and cannot cross file systems. Errors
    // name the source path, even when the destination is the cause.
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return fail(error, errno, from);
    }
    return true;
}

bool BSFileManager::copyItem(const fs::path& from, const fs::path& to, BSErrorRef* error) const
{
    std::error_code code;
    // Unlike moveItem, copying refuses any existing destination, including a dangling link. Links
    // inside the source are copied as links.
    if (fs::exists(fs::symlink_status(to, code))) {
        return fail(error, EEXIST, to);
    }
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, code);
    if (code) {
        return fail(error, code.value(), from);
    }
    return true;
}

std::optional<std::vector<std::string>> BSFileManager::contentsOfDirectory(
    const fs::path& path, BSErrorRef* error) const
{
    std::error_code code;
    fs::directory_iterator iterator(path, code);
    if (code) {
        fail(error, code.value(), path);
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : iterator) {
        std::string name = entry.path().filename().string();
        // Names starting with a dot are left out, which also hides the temporary files of
        // writeAtomically. The sort below compares bytes, so "B" comes before "a".
        if (!name.starts_with('.')) {
            names.push_back(std::move(name));
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool BSFileManager::fileExists(const fs::path& path) const { return fileExists(path, nullptr); }

bool BSFileManager::fileExists(const fs::path& path, bool* isDirectory) const
{
    struct stat info { };
    // stat follows links, so a dangling link counts as not existing. On failure the isDirectory
    // output is left untouched, which is why callers should set it beforehand.
    if (::stat(path.c_str(), &info) != 0) {
        return false;
    }
    if (isDirectory) {
        *isDirectory = S_ISDIR(info.st_mode);
    }
    return true;
}

bool BSFileManager::isDirectory(const fs::path& path) const
{
    bool directory = false;
    return fileExists(path, &directory) && directory;
}

std::optional<BSFileAttributes> BSFileManager::attributesOfItem(const fs::path& path, BSErrorRef* error) const
{
    struct stat info { };
    // Describes a link itself and not its target, in contrast to fileExists.
    if (::lstat(path.c_str(), &info) != 0) {
        fail(error, errno, path);
        return std::nullopt;
    }
    BSFileAttributes attributes;
    if (S_ISREG(info.st_mode)) {
        attributes.type = BSFileTypeRegular;
    } else if (S_ISDIR(info.st_mode)) {
        attributes.type = BSFileTypeDirectory;
    } else if (S_ISLNK(info.st_mode)) {
        attributes.type = BSFileTypeSymbolicLink;
    } else {
        attributes.type = BSFileTypeOther;
    }
    attributes.size = static_cast<uint64_t>(info.st_size);
    attributes.permissions = info.st_mode & 07777;
    attributes.ownerAccountID = info.st_uid;
    attributes.groupOwnerAccountID = info.st_gid;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    // An owner without an entry in the password database is no error: the numeric id is set and
    // the name keeps its default.
    if (getpwuid_r(info.st_uid, &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_name) {
        attributes.ownerAccountName = result->pw_name;
    }
    attributes.modificationDate = BSDate::dateWithTimeIntervalSince1970(
        static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9);
    return attributes;
}

bool BSFileManager::setPermissions(const fs::path& path, mode_t permissions, BSErrorRef* error) const
{
    if (::chmod(path.c_str(), permissions) != 0) {
        return fail(error, errno, path);
    }
    return true;
}

bool BSFileManager::writeAtomically(
    const fs::path& path, std::span<const uint8_t> contents, mode_t permissions, BSErrorRef* error) const
{
    // A path such as "dir/" has no file name to write to, and an empty path ends up here as well.
    if (path.filename().empty()) {
        return fail(error, EISDIR, path);
    }
    // The temporary file must be in the target's own folder, because rename only works within one
    // file system. For a bare "notes.txt" that folder is ".".
    const fs::path directory = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::string name = ".";
    name += path.filename().string();
    name += ".tmp-XXXXXX";
    std::string temporary = (directory / name).string();
    const int descriptor = mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0) {
        return fail(error, errno, path);
    }
    int failure = 0;
    // The order matters: contents and permissions must be in place and synced before the rename
    // gives the file its final name. The chain stops at the first failure, so errno belongs to
    // that step. fchmod is needed because mkostemp creates the file with mode 0600, and it ignores
    // the umask.
    if (!writeAll(descriptor, contents) || ::fchmod(descriptor, permissions) != 0 || ::fsync(descriptor) != 0) {
        failure = errno;
    }
    // The descriptor is closed even after a failure, but a close error does not replace an earlier
    // one.
    if (::close(descriptor) != 0 && failure == 0) {
        failure = errno;
    }
    if (failure == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) {
        failure = errno;
    }
    // On any failure the temporary file is deleted and the target keeps what it had, since the
    // rename did not happen.
    if (failure != 0) {
        ::unlink(temporary.c_str());
        return fail(error, failure, path);
    }
    // The rename itself must reach the disk too.
    const int directoryDescriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The new file is already in place by now, so a folder that cannot be opened or synced does
    // not turn the result into a failure.
    if (directoryDescriptor >= 0) {
        ::fsync(directoryDescriptor);
        ::close(directoryDescriptor);
    }
    return true;
}

bool BSFileManager::writeAtomically(
    const fs::path& path, std::string_view contents, mode_t permissions, BSErrorRef* error) const
{
    return writeAtomically(
        path, std::span(reinterpret_cast<const uint8_t*>(contents.data()), contents.size()), permissions, error);
}

std::optional<BSData> BSFileManager::contentsAtPath(const fs::path& path, BSErrorRef* error) const
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        fail(error, errno, path);
        return std::nullopt;
    }
    struct stat info { };
    // Opening a directory for reading succeeds, so it has to be caught here. When fstat itself
    // fails, info is still zeroed, S_ISDIR is false and errno is used.
    if (::fstat(descriptor, &info) != 0 || S_ISDIR(info.st_mode)) {
        const int failure = S_ISDIR(info.st_mode) ? EISDIR : errno;
        ::close(descriptor);
        fail(error, failure, path);
        return std::nullopt;
    }
    BSData data;
    // The size is only a hint for the reservation. The loop reads until end of file, so a file
    // that reports size 0 or changes meanwhile is still read to its end.
    data.reserve(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)));
    uint8_t buffer[65536];
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int failure = errno;
            ::close(descriptor);
            fail(error, failure, path);
            return std::nullopt;
        }
        if (count == 0) {
            break;
        }
        data.insert(data.end(), buffer, buffer + count);
    }
    ::close(descriptor);
    return data;
}

std::optional<std::string> BSFileManager::stringContentsAtPath(const fs::path& path, BSErrorRef* error) const
{
    auto data = contentsAtPath(path, error);
    if (!data) {
        return std::nullopt;
    }
    // Bytes are taken over as they are, including zero bytes, with no check of the encoding.
    return std::string(data->begin(), data->end());
}

namespace {

// Like fail, but with a reason in words, and returning nullopt so that readers can return it
// directly.
std::nullopt_t refuseRead(BSErrorRef* error, int errnoValue, const fs::path& path, const std::string& reason)
{
    if (error) {
        *error = BSError::make(BSPOSIXErrorDomain, errnoValue,
            BSValue::dictionary({{BSLocalizedDescriptionKey, path.string() + " cannot be read: " + reason},
                {BSFilePathErrorKey, path.string()}}));
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> BSFileManager::contentsOfRegularFile(
    const fs::path& path, uint64_t maximumBytes, BSErrorRef* error) const
{
    // Non-blocking, so that opening a FIFO does not wait for a writer.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0) {
        const int failure = errno;
        return refuseRead(error, failure, path, std::strerror(failure));
    }
    // The descriptor overload does the checks on the opened file itself, so the path cannot be
    // swapped between check and read. That overload leaves the descriptor open; it is closed here
    // because it was opened here.
    auto contents = contentsOfRegularFile(descriptor, path, maximumBytes, error);
    ::close(descriptor);
    return contents;
}

namespace {

// Reads a regular file from its start; past maximumBytes it either stops (cut) or refuses.
std::optional<std::string> readRegularFile(
    int descriptor, const fs::path& path, uint64_t maximumBytes, bool cut, BSErrorRef* error)
{
    struct stat info { };
    if (::fstat(descriptor, &info) != 0) {
        const int failure = errno;
        return refuseRead(error, failure, path, std::strerror(failure));
    }
    if (!S_ISREG(info.st_mode)) {
        return refuseRead(error, EINVAL, path, "it is not a regular file");
    }
    const std::string tooLarge = "it is larger than " + std::to_string(maximumBytes) + " bytes";
    const auto size = static_cast<uint64_t>(std::max<off_t>(info.st_size, 0));
    // Refuses early when the size is already over the limit. The check inside the loop is still
    // needed for files that grow.
    if (!cut && size > maximumBytes) {
        return refuseRead(error, EFBIG, path, tooLarge);
    }
    std::string contents;
    contents.reserve(static_cast<std::size_t>(std::min(size, maximumBytes)));
    char buffer[65536];
    // From the start, whatever the descriptor's offset; a file that grows meanwhile still stops
    // at the limit.
    off_t offset = 0;
    for (;;) {
        // When cutting, a read asks for no more than is left: with a limit of 100000, the first
        // full read takes 65536, the next at most 34464, then room is 0. When refusing, it asks
        // for a whole buffer, so that bytes past the limit are noticed.
        const uint64_t room = cut ? maximumBytes - contents.size() : sizeof buffer;
        if (room == 0) {
            break;
        }
        // pread leaves the descriptor's own offset alone, so a caller sharing it is not disturbed.
        const ssize_t count
            = ::pread(descriptor, buffer, static_cast<std::size_t>(std::min<uint64_t>(room, sizeof buffer)), offset);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int failure = errno;
            return refuseRead(error, failure, path, std::strerror(failure));
        }
        if (count == 0) {
            break;
        }
        // Reached only when refusing, since a cut read cannot exceed its room. A file of exactly
        // maximumBytes passes.
        if (contents.size() + static_cast<std::size_t>(count) > maximumBytes) {
            return refuseRead(error, EFBIG, path, tooLarge);
        }
        contents.append(buffer, static_cast<std::size_t>(count));
        offset += count;
    }
    // Success clears an error left from an earlier call. The other methods here leave it as it
    // was.
    if (error) {
        *error = nullptr;
    }
    return contents;
}

} // namespace

std::optional<std::string> BSFileManager::contentsOfRegularFile(
    int descriptor, const fs::path& path, uint64_t maximumBytes, BSErrorRef* error) const
{
    return readRegularFile(descriptor, path, maximumBytes, false, error);
}

std::optional<std::string> BSFileManager::leadingBytesOfRegularFile(
    int descriptor, const fs::path& path, uint64_t maximumBytes, BSErrorRef* error) const
{
    // A longer file is not an error here: the caller gets the first maximumBytes bytes, and a
    // limit of 0 gives an empty string.
    return readRegularFile(descriptor, path, maximumBytes, true, error);
}
