#pragma once

#include "BSError.h"
#include "BSURL.h"
#include "BSValue.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

// Renders a clinical document (HL7 CDA) into a PDF file: the header (title, patient, author,
// organisation, date) and every section of the structured body, on A4 pages with page numbers,
// text by pango on cairo's PDF surface. The file is new in `outputDirectory` (default: the
// temporary directory), owner-only, and the caller's to remove.
class QSCDAPDFGenerator final : public std::enable_shared_from_this<QSCDAPDFGenerator> {
public:
    using CompletionHandler
        = std::function<void(bool success, const std::optional<BSURL>& fileURL, const BSErrorRef& error)>;

    QSCDAPDFGenerator() = default;

    void setOutputDirectory(std::string directory) { _outputDirectory = std::move(directory); }
    [[nodiscard]] const std::string& outputDirectory() const { return _outputDirectory; }

    // Renders on a queue of its own; the handler runs there.
    void generatePDFForCDAXML(const BSData& xml, CompletionHandler completionHandler) const;
    // The same on the calling thread.
    [[nodiscard]] std::optional<std::string> _generatePDFFileForCDAXML(const BSData& xml, BSErrorRef* error) const;

    // A4 in points.
    static constexpr double pageWidth = 595.0;
    static constexpr double pageHeight = 842.0;

private:
    std::string _outputDirectory;
};
