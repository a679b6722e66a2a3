#pragma once

#include "BSError.h"
#include "BSValue.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct _cairo;

// What a reader of a clinical document (HL7 CDA) sees: the header facts and the sections of
// the structured body with their paragraphs, list items and table rows.
struct QSCDADocumentContent {
    struct Block {
        enum Kind { Paragraph,
            ListItem,
            TableRow };
        Kind kind = Paragraph;
        std::vector<std::string> cells; // one for paragraphs and list items
        bool heading = false; // a table's header row
    };
    struct Section {
        std::string title;
        std::vector<Block> blocks;
    };
    std::string title;
    std::string patientName;
    std::string patientBirthDate; // as written, YYYY-MM-DD
    std::string patientGender;
    std::string authorName;
    std::string custodianName;
    std::string effectiveDate; // as written, YYYY-MM-DD HH:MM
    std::vector<Section> sections;
};

// Reads document text without network access, DTD loading or entities (a document type
// declaration is refused); an error for anything but a ClinicalDocument of urn:hl7-org:v3.
[[nodiscard]] std::optional<QSCDADocumentContent> QSCDAReadDocumentContent(const BSData& xml, BSErrorRef* error);

// Lays the content out in a column of `width` points and draws it with cairo and pango. With
// `pageHeight` the column is cut into pages (`newPage` is called between them); without, it is
// one long column. A null context only measures. Answers the height used (of the last page).
struct QSCDADocumentLayoutResult {
    double height = 0;
    int pages = 1;
};
QSCDADocumentLayoutResult QSCDADrawDocumentContent(const QSCDADocumentContent& content, struct _cairo* cr, double width,
    std::optional<double> pageHeight, const std::function<void(int page)>& newPage);
