#pragma once

#include "BSValue.h"

#include <memory>
#include <string>

struct zip;
struct zip_source;

enum _QSArchiveType : int64_t {
    _QSArchiveTypeZip = 0,
};

// Writes an archive of files (the export's zip). The archive is owner-only (0600): it holds
// health data. A failed addition makes the archive invalid; closing an invalid archive
// writes nothing.
class _QSArchiveCreator final {
public:
    _QSArchiveCreator(const std::string& path, int64_t archiveType);
    ~_QSArchiveCreator();
    _QSArchiveCreator(const _QSArchiveCreator&) = delete;
    _QSArchiveCreator& operator=(const _QSArchiveCreator&) = delete;

    // `pathInArchive` is relative, without "." or ".." components.
    bool addFileToArchive(const std::string& filePath, const std::string& pathInArchive);
    // An entry made from bytes in memory (copied).
    bool addDataToArchive(const BSData& data, const std::string& pathInArchive);
    [[nodiscard]] bool archiveIsValid() const { return _valid; }
    // Writes the archive; false when it was invalid or could not be written.
    bool closeArchive();
    [[nodiscard]] const std::string& lastErrorDescription() const { return _lastError; }

private:
    bool _addSource(struct zip_source* source, const std::string& pathInArchive);

    std::string _path;
    struct zip* _archive = nullptr;
    bool _valid = false;
    std::string _lastError;
};
