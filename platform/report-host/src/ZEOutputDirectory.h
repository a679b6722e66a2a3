#pragma once

#include "BSError.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>

// The folder a report goes into, written only through descriptors: every folder and file below
// it is made with `mkdirat`/`openat` from the folder itself, never through a link, and every
// file is new (`O_EXCL`). Whatever an extension plants in the folder is left alone.
class ZEOutputDirectory final {
public:
    // Makes the folder (and missing parents) owner-only, or opens the one there. Refuses a link,
    // a folder of another user and one that cannot be made 0700 (null, with `error` set).
    [[nodiscard]] static std::unique_ptr<ZEOutputDirectory> open(const std::filesystem::path& path, BSErrorRef* error);
    ~ZEOutputDirectory();
    ZEOutputDirectory(const ZEOutputDirectory&) = delete;
    ZEOutputDirectory& operator=(const ZEOutputDirectory&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return _path; }

    // Creates a new 0600 file `name` in `directory` (relative, its folders made 0700 as needed),
    // or "name-2", "name-3"... when that name is taken. Returns the descriptor (the caller closes
    // it) and the file's full path in `created`; -1 and `error` on failure.
    [[nodiscard]] int createFile(const std::filesystem::path& directory, const std::string& name,
        std::filesystem::path* created, BSErrorRef* error);

    // Makes a new 0700 folder `name` in the output folder, or "name-2", "name-3"... when that
    // name is taken (by a file, a folder or a link planted there). Returns the name made; empty
    // and `error` on failure.
    [[nodiscard]] std::string createDirectory(const std::string& name, BSErrorRef* error);

private:
    ZEOutputDirectory(std::filesystem::path path, int descriptor);
    // A descriptor for `directory` below the output folder (the caller closes it), or -1 and `error`.
    [[nodiscard]] int _openDirectory(const std::filesystem::path& directory, BSErrorRef* error) const;

    std::filesystem::path _path;
    int _descriptor;
    // Next suffix to try per name: unique names in linear time, however many share one.
    std::map<std::filesystem::path, int> _nextSuffix;
};
