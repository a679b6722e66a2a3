#pragma once

#include "BSDate.h"
#include "BSError.h"
#include "BSValue.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

enum BSFileType : int {
    BSFileTypeRegular = 0,
    BSFileTypeDirectory,
    BSFileTypeSymbolicLink,
    BSFileTypeOther,
};

struct BSFileAttributes {
    BSFileType type = BSFileTypeRegular;
    uint64_t size = 0;
    // Permission bits (e.g. 0644).
    mode_t permissions = 0;
    uid_t ownerAccountID = 0;
    gid_t groupOwnerAccountID = 0;
    // Empty when the account has no name.
    std::string ownerAccountName;
    BSDate modificationDate;
};

// Files and folders. Every operation reports failure through its result and an optional
// BSError (POSIX domain, errno as code, the path under BSFilePathErrorKey); none throws for
// a missing or unreadable file.
//
// Per-application folders follow the XDG base directories:
//   application data  $XDG_DATA_HOME/zovida/<app-id>            (~/.local/share/zovida/<app-id>)
//   documents         $XDG_DATA_HOME/zovida/<app-id>/Documents
//   temporary         $TMPDIR/zovida-<uid>/<app-id>             (created private, 0700)
class BSFileManager final {
public:
    [[nodiscard]] static BSFileManager& defaultManager();

    // The folder paths; nothing is created. An application id may hold letters, digits,
    // ".", "-" and "_" only (it becomes a file name); anything else throws
    // std::invalid_argument.
    [[nodiscard]] std::filesystem::path applicationDataDirectory(std::string_view applicationID) const;
    [[nodiscard]] std::filesystem::path documentsDirectory(std::string_view applicationID) const;
    // Created on demand, private to the user. If the shared parent is not ours (another user
    // took the name, or it is a link) a fresh private folder is made instead.
    [[nodiscard]] std::optional<std::filesystem::path> temporaryDirectory(
        std::string_view applicationID, BSErrorRef* error = nullptr) const;
    [[nodiscard]] static bool isValidApplicationID(std::string_view applicationID);

    // Intermediate folders get the same permissions. Succeeds when the folder already exists.
    [[nodiscard]] bool createDirectory(const std::filesystem::path& path, bool withIntermediateDirectories,
        mode_t permissions = 0755, BSErrorRef* error = nullptr) const;
    // Removes a file, or a folder with everything in it. A missing item is an error (ENOENT).
    [[nodiscard]] bool removeItem(const std::filesystem::path& path, BSErrorRef* error = nullptr) const;
    [[nodiscard]] bool moveItem(
        const std::filesystem::path& from, const std::filesystem::path& to, BSErrorRef* error = nullptr) const;
    [[nodiscard]] bool copyItem(
        const std::filesystem::path& from, const std::filesystem::path& to, BSErrorRef* error = nullptr) const;

    // Names (not paths) in the folder, sorted, without hidden entries (names starting with ".").
    [[nodiscard]] std::optional<std::vector<std::string>> contentsOfDirectory(
        const std::filesystem::path& path, BSErrorRef* error = nullptr) const;

    [[nodiscard]] bool fileExists(const std::filesystem::path& path) const;
    [[nodiscard]] bool fileExists(const std::filesystem::path& path, bool* isDirectory) const;
    [[nodiscard]] bool isDirectory(const std::filesystem::path& path) const;
    // Of the item itself (a symbolic link is not followed).
    [[nodiscard]] std::optional<BSFileAttributes> attributesOfItem(
        const std::filesystem::path& path, BSErrorRef* error = nullptr) const;
    [[nodiscard]] bool setPermissions(
        const std::filesystem::path& path, mode_t permissions, BSErrorRef* error = nullptr) const;

    // Writes through a temporary file in the same folder, flushed to disk and renamed over
    // path, so readers see the old or the new contents, never a part. The folder must exist.
    [[nodiscard]] bool writeAtomically(const std::filesystem::path& path, std::span<const uint8_t> contents,
        mode_t permissions = 0644, BSErrorRef* error = nullptr) const;
    [[nodiscard]] bool writeAtomically(const std::filesystem::path& path, std::string_view contents,
        mode_t permissions = 0644, BSErrorRef* error = nullptr) const;

    [[nodiscard]] std::optional<BSData> contentsAtPath(
        const std::filesystem::path& path, BSErrorRef* error = nullptr) const;
    [[nodiscard]] std::optional<std::string> stringContentsAtPath(
        const std::filesystem::path& path, BSErrorRef* error = nullptr) const;

    // For input from outside: the bytes of a regular file of at most maximumBytes. Anything else
    // (a device, a FIFO, a socket, a folder) is refused without being read or waited on, and so
    // is a longer file. The error (POSIX domain: the open's errno, EINVAL for what is not a
    // regular file, EFBIG for a file over the limit) names the path and the reason.
    [[nodiscard]] std::optional<std::string> contentsOfRegularFile(
        const std::filesystem::path& path, uint64_t maximumBytes, BSErrorRef* error = nullptr) const;
    // The same for a file the caller opened (and keeps open); path names it in the error.
    [[nodiscard]] std::optional<std::string> contentsOfRegularFile(
        int descriptor, const std::filesystem::path& path, uint64_t maximumBytes, BSErrorRef* error = nullptr) const;
    // The first maximumBytes (or fewer) bytes of a regular file the caller opened: a longer file
    // is cut, not refused, and nothing past the limit is read.
    [[nodiscard]] std::optional<std::string> leadingBytesOfRegularFile(
        int descriptor, const std::filesystem::path& path, uint64_t maximumBytes, BSErrorRef* error = nullptr) const;

    // $XDG_DATA_HOME, $XDG_CONFIG_HOME, $XDG_CACHE_HOME (or their defaults under $HOME; a
    // relative value is ignored, as the XDG rules say).
    [[nodiscard]] static std::filesystem::path dataHomeDirectory();
    [[nodiscard]] static std::filesystem::path configHomeDirectory();
    [[nodiscard]] static std::filesystem::path cacheHomeDirectory();
};
