// Validation of clinical documents (HL7 CDA) with libxml2, for import.
#include "QSCDADocumentSample.h"
#include "QSError.h"
#include "_QSCDADocumentContent.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <memory>
#include <string_view>

namespace {

constexpr char QSCDANamespace[] = "urn:hl7-org:v3";

// These deleters tie the libxml2 objects to unique_ptr, so every early return in the parser
// function frees them.
struct QSXMLDocumentDeleter {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
struct QSXMLContextDeleter {
    void operator()(xmlParserCtxt* context) const { xmlFreeParserCtxt(context); }
};

BSErrorRef invalid(const std::string& reason)
{
    return qs_error(QSErrorCodeInvalidArgument, "the clinical document is not valid: " + reason);
}

// Compares the local name and the namespace address, not the prefix, so "title" and "cda:title"
// both match when bound to the CDA namespace. A null node is simply no match.
bool isElement(const xmlNode* node, std::string_view name)
{
    return node && node->type == XML_ELEMENT_NODE && name == reinterpret_cast<const char*>(node->name) && node->ns
        && std::string_view(reinterpret_cast<const char*>(node->ns->href)) == QSCDANamespace;
}

// Finds the first direct child of that name, not deeper descendants. A null parent gives null,
// which lets path() and the readers below chain lookups without checking each step.
const xmlNode* child(const xmlNode* parent, std::string_view name)
{
    for (const xmlNode* node = parent ? parent->children : nullptr; node; node = node->next) {
        if (isElement(node, name)) {
            return node;
        }
    }
    return nullptr;
}

// Once a step is missing, `from` stays null through the remaining names. Only the first match is
// followed at each step, so with two authors only the first is looked at.
const xmlNode* path(const xmlNode* from, std::initializer_list<std::string_view> names)
{
    for (auto name : names) {
        from = child(from, name);
    }
    return from;
}

std::string collapsed(std::string_view text)
{
    std::string result;
    bool space = false;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
            // The space is only remembered here and written before the next visible character,
            // which drops it at the end; the test for an empty result drops it at the start. "  a
            // \n b " becomes "a b".
            space = !result.empty();
            continue;
        }
        if (space) result += ' ';
        space = false;
        result += c;
    }
    return result;
}

std::string textOf(const xmlNode* node)
{
    if (!node) {
        return {};
    }
    // xmlNodeGetContent returns a new copy of the text of the node and everything below it. It has
    // to be released with xmlFree, after the std::string has taken its own copy.
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    // Names are spread over elements and lines.
    return collapsed(text);
}

// "given family" of a name element (or its text when it has no parts).
std::string personName(const xmlNode* name)
{
    if (!name) {
        return {};
    }
    std::string result;
    // The outer loop runs over the parts, so the result has this order whatever the order in the
    // document. Repeated parts, such as two given names, keep their document order.
    for (const char* part : {"prefix", "given", "family", "suffix"}) {
        for (const xmlNode* node = name->children; node; node = node->next) {
            if (isElement(node, part)) {
                const std::string text = textOf(node);
                if (!text.empty()) {
                    result += (result.empty() ? "" : " ") + text;
                }
            }
        }
    }
    return result.empty() ? textOf(name) : result;
}

// For display (QSCDAReadDocumentContent): the narrative blocks of the sections.
std::string attribute(const xmlNode* node, const char* name)
{
    if (!node) return {};
    // The value is a copy that must be freed here. A missing attribute and an empty one both come
    // back as an empty string.
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    std::string text = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return text;
}

// "20251214103000+0000" as "2025-12-14 10:30"; the date alone when no time is given.
std::string readableTime(const std::string& value)
{
    // Anything that does not start with eight digits is returned unchanged, so a bare year "2025"
    // stays "2025" and the substr calls below always have enough characters.
    if (value.size() < 8 || !std::all_of(value.begin(), value.begin() + 8, [](char c) { return c >= '0' && c <= '9'; }))
        return value;
    std::string text = value.substr(0, 4) + "-" + value.substr(4, 2) + "-" + value.substr(6, 2);
    if (value.size() >= 12) text += " " + value.substr(8, 2) + ":" + value.substr(10, 2);
    return text;
}

// A code outside these three is shown as it stands, and an empty one stays empty.
std::string genderName(const std::string& code)
{
    if (code == "F") return "Female";
    if (code == "M") return "Male";
    if (code == "UN") return "Undifferentiated";
    return code;
}

// Looks only at direct "tr" children, which is why addNarrative can call it for each row group and
// again for the table itself without adding a row twice.
void addTableRows(const xmlNode* group, bool heading, QSCDADocumentContent::Section& section)
{
    for (const xmlNode* row = group->children; row; row = row->next) {
        if (!isElement(row, "tr")) continue;
        QSCDADocumentContent::Block block;
        block.kind = QSCDADocumentContent::Block::TableRow;
        block.heading = heading;
        for (const xmlNode* cell = row->children; cell; cell = cell->next) {
            if (isElement(cell, "td") || isElement(cell, "th")) {
                // Empty cells are kept too, so the later cells of the row stay in their columns.
                block.cells.push_back(textOf(cell));
                // One "th" is enough to make the whole row a heading, even in a table body.
                block.heading = block.heading || isElement(cell, "th");
            }
        }
        if (!block.cells.empty()) section.blocks.push_back(std::move(block));
    }
}

// The narrative block: paragraphs, lists, tables; loose text becomes a paragraph.
void addNarrative(const xmlNode* text, QSCDADocumentContent::Section& section)
{
    // Collects text and inline elements until a break or block element arrives, so a sentence with
    // marked-up words in it ends up as one paragraph.
    std::string loose;
    auto flushLoose = [&] {
        const std::string paragraph = collapsed(loose);
        if (!paragraph.empty()) section.blocks.push_back({QSCDADocumentContent::Block::Paragraph, {paragraph}, false});
        loose.clear();
    };
    for (const xmlNode* node = text->children; node; node = node->next) {
        if (node->type == XML_TEXT_NODE && node->content) {
            loose += reinterpret_cast<const char*>(node->content);
            continue;
        }
        if (isElement(node, "content") || isElement(node, "linkHtml") || isElement(node, "sub")
            || isElement(node, "sup")) {
            // The added spaces keep neighbouring words apart; collapsed() later removes the
            // surplus.
            loose += " " + textOf(node) + " ";
            continue;
        }
        if (isElement(node, "br")) {
            flushLoose();
            continue;
        }
        // Loose text must be written out before the block that follows it, or it would land behind
        // that block.
        flushLoose();
        if (isElement(node, "paragraph")) {
            const std::string paragraph = textOf(node);
            if (!paragraph.empty())
                section.blocks.push_back({QSCDADocumentContent::Block::Paragraph, {paragraph}, false});
        } else if (isElement(node, "list")) {
            for (const xmlNode* item = node->children; item; item = item->next) {
                if (isElement(item, "item"))
                    section.blocks.push_back({QSCDADocumentContent::Block::ListItem, {textOf(item)}, false});
            }
        } else if (isElement(node, "table")) {
            for (const xmlNode* group = node->children; group; group = group->next) {
                if (isElement(group, "thead")) addTableRows(group, true, section);
                if (isElement(group, "tbody") || isElement(group, "tfoot")) addTableRows(group, false, section);
            }
            addTableRows(node, false, section); // rows straight under the table
        }
    }
    // Text after the last block has nothing following it to trigger the flush.
    flushLoose();
}

// Turns a section and its nested sections into a flat list, the outer one first. With outer title
// "Results" and own title "Blood" the entry is called "Results: Blood"; if one of them is empty,
// the other stands alone.
void addSection(const xmlNode* node, QSCDADocumentContent& content, const std::string& outerTitle)
{
    QSCDADocumentContent::Section section;
    const std::string title = textOf(child(node, "title"));
    section.title
        = outerTitle.empty() || title.empty() ? (title.empty() ? outerTitle : title) : outerTitle + ": " + title;
    if (const xmlNode* text = child(node, "text")) addNarrative(text, section);
    // A section with neither title nor blocks is left out, but its nested sections are still
    // visited below.
    if (!section.title.empty() || !section.blocks.empty()) content.sections.push_back(std::move(section));
    for (const xmlNode* component = node->children; component; component = component->next) {
        if (isElement(component, "component")) {
            // Passes on the section's own title, not the joined one, so a third level is labelled
            // with its direct parent only.
            if (const xmlNode* inner = child(component, "section")) addSection(inner, content, title);
        }
    }
}

// Silences libxml2's default error printer for one parse.
void QSIgnoreXMLError(void*, const xmlError*) { }

// The parsed document when it is a ClinicalDocument: no network, no DTD loading, no entity
// substitution, and a document type declaration (where entities live; clinical documents need
// none) is refused. Otherwise null and `error` (QSErrorCodeInvalidArgument) saying why.
std::unique_ptr<xmlDoc, QSXMLDocumentDeleter> QSParseClinicalDocument(const BSData& data, BSErrorRef* error)
{
    // Writes through `error` without a null check, so callers must pass a valid address. The
    // reasons are worded as clauses because both callers put their own introduction in front.
    const auto fail = [&](const std::string& reason) {
        *error = qs_error(QSErrorCodeInvalidArgument, reason);
        return nullptr;
    };
    std::unique_ptr<xmlParserCtxt, QSXMLContextDeleter> context(xmlNewParserCtxt());
    if (!context) {
        return fail("the XML parser cannot be made");
    }
    // The handler is set outside this parser context, so it has to be taken off again right after
    // the parse, before any return. That puts back libxml2's default, not a handler set earlier.
    xmlSetStructuredErrorFunc(nullptr, reinterpret_cast<xmlStructuredErrorFunc>(&QSIgnoreXMLError));
    // XML_PARSE_NOCDATA turns CDATA sections into ordinary text nodes, the only kind of loose text
    // addNarrative picks up.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
    std::unique_ptr<xmlDoc, QSXMLDocumentDeleter> document(xmlCtxtReadMemory(context.get(),
        reinterpret_cast<const char*>(data.data()), static_cast<int>(data.size()), "document.xml", nullptr, options));
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    if (!document) {
        // The error belongs to the context, so its message is copied into the reason while the
        // context still exists.
        const xmlError* parserError = xmlCtxtGetLastError(context.get());
        return fail(parserError && parserError->message ? std::string("malformed XML (") + parserError->message + ")"
                                                        : "malformed XML");
    }
    if (document->intSubset || document->extSubset) {
        return fail("it declares a document type (DTDs and entities are not accepted)");
    }
    if (!isElement(xmlDocGetRootElement(document.get()), "ClinicalDocument")) {
        return fail("its root element is not ClinicalDocument of namespace urn:hl7-org:v3");
    }
    return document;
}

// The author's name, else the author's organisation.
std::string authorNameOf(const xmlNode* root)
{
    std::string name = personName(path(root, {"author", "assignedAuthor", "assignedPerson", "name"}));
    return name.empty() ? textOf(path(root, {"author", "assignedAuthor", "representedOrganization", "name"})) : name;
}

std::string custodianNameOf(const xmlNode* root)
{
    return textOf(path(root, {"custodian", "assignedCustodian", "representedCustodianOrganization", "name"}));
}

} // namespace

// The cheap checks on size and dates come before the parse, and no sample is made until all of
// them pass. A patient name is required, while title, author and custodian may end up empty.
std::shared_ptr<QSCDADocumentSample> QSCDADocumentSample::CDADocumentSampleWithData(
    const BSData& data, BSDate startDate, BSDate endDate, BSValue metadata, BSErrorRef* validationError)
{
    auto fail = [&](BSErrorRef error) -> std::shared_ptr<QSCDADocumentSample> {
        if (validationError) {
            *validationError = std::move(error);
        }
        return nullptr;
    };
    if (data.empty()) {
        return fail(invalid("it is empty"));
    }
    if (data.size() > QSCDADocumentMaximumSize) {
        return fail(invalid("it is larger than " + std::to_string(QSCDADocumentMaximumSize) + " bytes"));
    }
    // Equal dates are accepted, so a document may cover a single moment.
    if (endDate < startDate) {
        return fail(qs_error(QSErrorCodeInvalidArgument, "the document's end date is before its start date"));
    }
    BSErrorRef parseError;
    auto document = QSParseClinicalDocument(data, &parseError);
    if (!document) {
        return fail(invalid(parseError->localizedDescription()));
    }
    const xmlNode* root = xmlDocGetRootElement(document.get());
    Document fields;
    // The sample keeps the document's bytes beside the extracted fields. Those fields are
    // std::string copies, so they outlive the parsed tree, which is freed on return.
    fields.documentData = data;
    fields.title = textOf(child(root, "title"));
    fields.patientName = personName(path(root, {"recordTarget", "patientRole", "patient", "name"}));
    fields.authorName = authorNameOf(root);
    fields.custodianName = custodianNameOf(root);
    if (fields.patientName.empty()) {
        return fail(invalid("it names no patient (recordTarget)"));
    }
    return _documentSampleWithDocument(std::move(fields), startDate, endDate, std::move(metadata));
}

// Less strict than the import above: only an empty, unparsable or wrongly rooted document fails.
// Any other missing part, the patient's name included, leaves its field empty.
std::optional<QSCDADocumentContent> QSCDAReadDocumentContent(const BSData& xml, BSErrorRef* error)
{
    auto fail = [&](const std::string& reason) -> std::optional<QSCDADocumentContent> {
        if (error) *error = qs_error(QSErrorCodeInvalidArgument, "the clinical document cannot be read: " + reason);
        return std::nullopt;
    };
    if (xml.empty()) return fail("it is empty");
    BSErrorRef parseError;
    auto document = QSParseClinicalDocument(xml, &parseError);
    if (!document) return fail(parseError->localizedDescription());
    const xmlNode* root = xmlDocGetRootElement(document.get());

    QSCDADocumentContent content;
    content.title = textOf(child(root, "title"));
    // A missing element needs no check here: child() gives null, attribute() turns that into an
    // empty string, and readableTime() returns it unchanged.
    content.effectiveDate = readableTime(attribute(child(root, "effectiveTime"), "value"));
    const xmlNode* patient = path(root, {"recordTarget", "patientRole", "patient"});
    content.patientName = personName(child(patient, "name"));
    content.patientBirthDate = readableTime(attribute(child(patient, "birthTime"), "value"));
    content.patientGender = genderName(attribute(child(patient, "administrativeGenderCode"), "code"));
    content.authorName = authorNameOf(root);
    content.custodianName = custodianNameOf(root);
    // The body sits inside the root's first component, as either structured sections or one block
    // of other content. With neither, the section list stays empty.
    const xmlNode* body = child(root, "component");
    if (const xmlNode* structured = child(body, "structuredBody")) {
        for (const xmlNode* component = structured->children; component; component = component->next) {
            if (!isElement(component, "component")) continue;
            // Top-level sections have no outer title, so their own is used alone.
            if (const xmlNode* section = child(component, "section")) addSection(section, content, "");
        }
    } else if (const xmlNode* unstructured = child(body, "nonXMLBody")) {
        QSCDADocumentContent::Section section;
        const xmlNode* text = child(unstructured, "text");
        const std::string mediaType = attribute(text, "mediaType");
        // Only text with no media type or with text/plain is shown as words. For application/pdf,
        // `words` stays empty and the paragraph is the sentence naming that type.
        const std::string words = mediaType.empty() || mediaType == "text/plain" ? textOf(text) : std::string();
        section.blocks.push_back({QSCDADocumentContent::Block::Paragraph,
            {words.empty() ? "This document holds content of the type " + mediaType + ", which cannot be shown here."
                           : words},
            false});
        content.sections.push_back(std::move(section));
    }
    return content;
}
