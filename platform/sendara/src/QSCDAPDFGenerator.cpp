/*
 * Turns clinical-document XML into a PDF file on a background queue. The XML is read into content
 * first, then drawn page by page through cairo into a newly made file, whose URL goes to the
 * completion handler. The handler is called on that background queue, so a receiver that touches
 * views must switch to the main thread itself.
 */
#include "QSCDAPDFGenerator.h"

#include "DQQueue.h"
#include "QSCDADocumentRendering.h"
#include "QSError.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <vector>

void QSCDAPDFGenerator::generatePDFForCDAXML(const BSData& xml, CompletionHandler completionHandler) const
{
    // The block works on a copy, so the caller may change or release its generator meanwhile.
    auto generator = std::make_shared<QSCDAPDFGenerator>(*this);
    DQQueue::global(DQQueuePriorityHigh)->async([generator, xml, completionHandler = std::move(completionHandler)] {
        BSErrorRef error;
        auto path = generator->_generatePDFFileForCDAXML(xml, &error);
        if (!completionHandler) return;
        if (path) {
            completionHandler(true, BSURL::fileURLWithPath(*path), nullptr);
        } else {
            completionHandler(false, std::nullopt, error);
        }
    });
}

std::optional<std::string> QSCDAPDFGenerator::_generatePDFFileForCDAXML(const BSData& xml, BSErrorRef* error) const
{
    auto content = QSCDAReadDocumentContent(xml, error);
    if (!content) return std::nullopt;
    std::error_code code;
    const std::filesystem::path directory = _outputDirectory.empty() ? std::filesystem::temp_directory_path(code)
                                                                     : std::filesystem::path(_outputDirectory);
    std::string pattern = (directory / "cda_report_XXXXXX.pdf").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // The 4 is the length of ".pdf", which mkstemps must leave in place while it fills in the X
    // characters before it.
    const int descriptor = mkstemps(buffer.data(), 4); // owner-only, never an existing file
    if (descriptor < 0) {
        if (error)
            *error = qs_error(QSErrorCodeInvalidArgument, "the report file cannot be made in " + directory.string());
        return std::nullopt;
    }
    // The file now exists and holds the name; cairo opens it again by path.
    close(descriptor);
    const std::string path(buffer.data());
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), pageWidth, pageHeight);
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, content->title.c_str());
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_AUTHOR, content->authorName.c_str());
    cairo_t* cr = cairo_create(surface);
    // White pages; drawing starts on the first.
    auto paintPage = [cr](int) {
        cairo_save(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_restore(cr);
    };
    // Painted by hand because newPage runs between pages and so not for the first.
    paintPage(1);
    (void)QSCDADrawDocumentContent(*content, cr, pageWidth, pageHeight, paintPage);
    cairo_show_page(cr);
    cairo_destroy(cr);
    // Finishing writes out the rest of the document, so write errors show up in the status read
    // afterwards.
    cairo_surface_finish(surface);
    const cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        // Removes the incomplete file, so a failure leaves no partial report behind.
        std::filesystem::remove(path, code);
        if (error)
            *error = qs_error(QSErrorCodeInvalidArgument,
                std::string("the report could not be written: ") + cairo_status_to_string(status));
        return std::nullopt;
    }
    return path;
}
