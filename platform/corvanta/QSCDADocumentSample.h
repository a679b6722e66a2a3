#pragma once

#include "BSError.h"
#include "QSSample.h"

#include <cstddef>
#include <optional>
#include <string>

// The largest clinical document accepted (bytes).
inline constexpr size_t QSCDADocumentMaximumSize = 10 * 1024 * 1024;

// A clinical document (HL7 CDA) kept by the store, with the fields lists show.
class QSCDADocumentSample final : public QSSample {
public:
    struct Document {
        BSData documentData;
        std::string title;
        std::string patientName;
        std::string authorName;
        std::string custodianName;
    };

    // Reading the fields out of the document text is the importer's job; this keeps them.
    [[nodiscard]] static std::shared_ptr<QSCDADocumentSample> _documentSampleWithDocument(
        Document document, BSDate startDate, BSDate endDate, BSValue metadata);

    // A sample for valid clinical-document text (QSCDADocumentValidation.cpp): the XML is parsed
    // without network access, DTD loading or entity expansion, and a document that declares
    // entities or a DTD, or is larger than QSCDADocumentMaximumSize, is refused. nullptr and the
    // validation error otherwise.
    [[nodiscard]] static std::shared_ptr<QSCDADocumentSample> CDADocumentSampleWithData(
        const BSData& data, BSDate startDate, BSDate endDate, BSValue metadata, BSErrorRef* validationError);

    // Without the data when the query asked for none.
    [[nodiscard]] const std::optional<Document>& document() const { return _document; }
    [[nodiscard]] std::string description() const override;

    QSCDADocumentSample(std::optional<Document> document, BSDate startDate, BSDate endDate, BSValue metadata);

private:
    std::optional<Document> _document;
};
