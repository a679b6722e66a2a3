/*
 * Writes a zip archive through libzip. The constructor opens it, the add methods queue entries,
 * and closeArchive writes the file. The first failure clears _valid, after which further adds
 * return false and closeArchive discards everything, so callers may check only the last result and
 * still find the reason in _lastError.
 */
#include "_QSArchiveCreator.h"

#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

namespace {

constexpr zip_uint32_t kDeflateLevel = 1;

// Keeps entry names relative and free of steps upwards: "a/b.xml" passes, while "/a", "a//b" and
// "a/../b" are refused.
bool isSafeArchivePath(const std::string& path)
{
    if (path.empty() || path.front() == '/' || path.find('\\') != std::string::npos) {
        return false;
    }
    std::stringstream parts(path);
    std::string part;
    while (std::getline(parts, part, '/')) {
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
    }
    return true;
}

} // namespace

_QSArchiveCreator::_QSArchiveCreator(const std::string& path, int64_t archiveType)
    : _path(path)
{
    if (archiveType != _QSArchiveTypeZip) {
        _lastError = "unknown archive type " + std::to_string(archiveType);
        return;
    }
    int error = 0;
    // ZIP_TRUNCATE ignores the entries of an archive already at this path, so the result holds
    // only what is added here.
    _archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!_archive) {
        zip_error_t zipError;
        zip_error_init_with_code(&zipError, error);
        _lastError = zip_error_strerror(&zipError);
        zip_error_fini(&zipError);
        return;
    }
    _valid = true;
}

// An archive that was not closed is dropped without being written; closeArchive nulls the pointer
// so that it is not released twice.
_QSArchiveCreator::~_QSArchiveCreator()
{
    if (_archive) {
        zip_discard(_archive);
    }
}

bool _QSArchiveCreator::addFileToArchive(const std::string& filePath, const std::string& pathInArchive)
{
    if (!_valid) {
        return false;
    }
    std::error_code code;
    if (!std::filesystem::is_regular_file(filePath, code)) {
        _lastError = filePath + " is not a file";
        _valid = false;
        return false;
    }
    // libzip reads the file when the archive is closed, not here, so it must stay in place and
    // unchanged until closeArchive returns. A null source is left for _addSource to report.
    return _addSource(zip_source_file(_archive, filePath.c_str(), 0, -1), pathInArchive);
}

bool _QSArchiveCreator::addDataToArchive(const BSData& data, const std::string& pathInArchive)
{
    if (!_valid) {
        return false;
    }
    // The archive keeps its own copy until it is written.
    void* copy = data.empty() ? nullptr : std::malloc(data.size());
    if (!data.empty() && !copy) {
        _lastError = "out of memory";
        _valid = false;
        return false;
    }
    if (copy) {
        std::memcpy(copy, data.data(), data.size());
    }
    // The final 1 makes libzip free the copy together with the source. If no source was created,
    // the copy still belongs to this method and is freed below.
    zip_source_t* source = zip_source_buffer(_archive, copy, data.size(), 1);
    if (!source) {
        std::free(copy);
    }
    return _addSource(source, pathInArchive);
}

// Takes over the source in every outcome. Until zip_file_add succeeds it must be freed here;
// afterwards the archive owns it, which is why the compression failure further down does not free
// it.
bool _QSArchiveCreator::_addSource(struct zip_source* source, const std::string& pathInArchive)
{
    if (!isSafeArchivePath(pathInArchive)) {
        if (source) {
            zip_source_free(source);
        }
        _lastError = "\"" + pathInArchive + "\" is not a relative path inside the archive";
        _valid = false;
        return false;
    }
    // With ZIP_FL_OVERWRITE, adding the same path twice replaces the earlier entry instead of
    // failing.
    const zip_int64_t index
        = source ? zip_file_add(_archive, pathInArchive.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
    if (index < 0) {
        if (source) {
            zip_source_free(source);
        }
        _lastError = zip_strerror(_archive);
        _valid = false;
        return false;
    }
    // The library's default is the slowest deflate level; on large XML it was most of the time
    // of writing the archive, for a few percent of size.
    if (zip_set_file_compression(_archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, kDeflateLevel) < 0) {
        _lastError = zip_strerror(_archive);
        _valid = false;
        return false;
    }
    return true;
}

bool _QSArchiveCreator::closeArchive()
{
    if (!_archive) {
        return false;
    }
    if (!_valid) {
        zip_discard(_archive);
        _archive = nullptr;
        return false;
    }
    // A failed zip_close leaves the handle open, so the error text is read first and the handle
    // discarded after it. A successful one has already freed the handle.
    const bool written = zip_close(_archive) == 0;
    if (!written) {
        _lastError = zip_strerror(_archive);
        zip_discard(_archive);
    }
    _archive = nullptr;
    if (written) {
        std::error_code code;
        std::filesystem::permissions(_path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
            std::filesystem::perm_options::replace, code);
    }
    _valid = false;
    return written;
}
