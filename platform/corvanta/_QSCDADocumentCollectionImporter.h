#pragma once

#include "BSError.h"
#include "BSValue.h"

#include <cstddef>
#include <functional>
#include <string>

struct _QSCDAImportLimits {
    size_t maximumFileSize = 200 * 1024 * 1024; // the file itself
    size_t maximumEntryCount = 1000; // entries of an archive
    size_t maximumTotalUncompressedSize = 200 * 1024 * 1024; // its documents together
};

// Reads the clinical documents of a file another app handed over: one XML document, or a zip
// archive of them (its .xml entries). Limits keep a hostile file from exhausting the machine;
// a file over them is refused whole, before any document is handed out.
class _QSCDADocumentCollectionImporter final {
public:
    using Limits = _QSCDAImportLimits;

    explicit _QSCDADocumentCollectionImporter(std::string path, Limits limits = Limits())
        : _path(std::move(path))
        , _limits(limits)
    {
    }

    // Calls `block` with each document's bytes (it may set `stop`). An error for a file that
    // cannot be read, a damaged archive or one over the limits; an entry found damaged after
    // others were handed out ends the enumeration with an error too. Documents too large for
    // QSCDADocumentMaximumSize are handed out cut short (never read whole) so that validation
    // counts them as invalid.
    [[nodiscard]] BSErrorRef enumerateDocumentsUsingBlock(
        const std::function<void(const BSData& data, bool& stop)>& block);
    // After enumeration: the archive had encrypted entries, which were skipped.
    [[nodiscard]] bool archiveIsPasswordProtected() const { return _passwordProtected; }

private:
    std::string _path;
    Limits _limits;
    bool _passwordProtected = false;
};
