#pragma once

#include "BSError.h"
#include "BSValue.h"

#include <optional>
#include <string>
#include <vector>

// What a reader of a clinical document (HL7 CDA) sees: the header facts and the sections of
// the structured body with their paragraphs, list items and table rows.
struct QSCDADocumentContent {
    struct Block {
        enum Kind { Paragraph, ListItem, TableRow };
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

// Reads document text (as the store's validation does) without network access, DTD loading or entities (a document type
// declaration is refused); an error for anything but a ClinicalDocument of urn:hl7-org:v3.
[[nodiscard]] std::optional<QSCDADocumentContent> QSCDAReadDocumentContent(const BSData& xml, BSErrorRef* error);
