#pragma once

#include "QSSample.h"

#include <optional>
#include <string>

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
    [[nodiscard]] static std::shared_ptr<QSCDADocumentSample> _documentSampleWithDocument(Document document, BSDate startDate,
        BSDate endDate, BSValue metadata);

    // Without the data when the query asked for none.
    [[nodiscard]] const std::optional<Document>& document() const { return _document; }
    [[nodiscard]] std::string description() const override;

    QSCDADocumentSample(std::optional<Document> document, BSDate startDate, BSDate endDate, BSValue metadata);

private:
    std::optional<Document> _document;
};
