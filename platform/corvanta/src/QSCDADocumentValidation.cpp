// Validation of clinical documents (HL7 CDA) with libxml2, for import.
#include "QSCDADocumentSample.h"

#include "QSError.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
#include <string_view>

namespace {

constexpr char QSCDANamespace[] = "urn:hl7-org:v3";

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

bool isElement(const xmlNode* node, std::string_view name)
{
    return node && node->type == XML_ELEMENT_NODE && name == reinterpret_cast<const char*>(node->name) && node->ns
        && std::string_view(reinterpret_cast<const char*>(node->ns->href)) == QSCDANamespace;
}

const xmlNode* child(const xmlNode* parent, std::string_view name)
{
    for (const xmlNode* node = parent ? parent->children : nullptr; node; node = node->next) {
        if (isElement(node, name)) {
            return node;
        }
    }
    return nullptr;
}

const xmlNode* path(const xmlNode* from, std::initializer_list<std::string_view> names)
{
    for (auto name : names) {
        from = child(from, name);
    }
    return from;
}

std::string textOf(const xmlNode* node)
{
    if (!node) {
        return {};
    }
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    // Collapse white space: names are spread over elements and lines.
    std::string result;
    bool space = false;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
            space = !result.empty();
            continue;
        }
        if (space) {
            result += ' ';
            space = false;
        }
        result += c;
    }
    return result;
}

// "given family" of a name element (or its text when it has no parts).
std::string personName(const xmlNode* name)
{
    if (!name) {
        return {};
    }
    std::string result;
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

// Silences libxml2's default error printer for one parse.
void QSIgnoreXMLError(void*, const xmlError*) { }

} // namespace

std::shared_ptr<QSCDADocumentSample> QSCDADocumentSample::CDADocumentSampleWithData(const BSData& data, BSDate startDate, BSDate endDate,
    BSValue metadata, BSErrorRef* validationError)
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
    if (endDate < startDate) {
        return fail(qs_error(QSErrorCodeInvalidArgument, "the document's end date is before its start date"));
    }
    std::unique_ptr<xmlParserCtxt, QSXMLContextDeleter> context(xmlNewParserCtxt());
    if (!context) {
        return fail(qs_error(QSErrorCodeDatabaseError, "the XML parser cannot be made"));
    }
    xmlSetStructuredErrorFunc(nullptr, reinterpret_cast<xmlStructuredErrorFunc>(&QSIgnoreXMLError));
    // No network, no DTD loading, no entity substitution, no huge documents; errors are ours.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
    std::unique_ptr<xmlDoc, QSXMLDocumentDeleter> document(xmlCtxtReadMemory(context.get(), reinterpret_cast<const char*>(data.data()),
        static_cast<int>(data.size()), "document.xml", nullptr, options));
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    if (!document) {
        const xmlError* error = xmlCtxtGetLastError(context.get());
        return fail(invalid(error && error->message ? std::string("malformed XML (") + error->message + ")" : "malformed XML"));
    }
    // A document type declaration is where entities live; clinical documents need none.
    if (document->intSubset || document->extSubset) {
        return fail(invalid("it declares a document type (DTDs and entities are not accepted)"));
    }
    const xmlNode* root = xmlDocGetRootElement(document.get());
    if (!isElement(root, "ClinicalDocument")) {
        return fail(invalid("its root element is not ClinicalDocument of namespace urn:hl7-org:v3"));
    }
    Document fields;
    fields.documentData = data;
    fields.title = textOf(child(root, "title"));
    fields.patientName = personName(path(root, {"recordTarget", "patientRole", "patient", "name"}));
    fields.authorName = personName(path(root, {"author", "assignedAuthor", "assignedPerson", "name"}));
    if (fields.authorName.empty()) {
        fields.authorName = textOf(path(root, {"author", "assignedAuthor", "representedOrganization", "name"}));
    }
    fields.custodianName = textOf(path(root, {"custodian", "assignedCustodian", "representedCustodianOrganization", "name"}));
    if (fields.patientName.empty()) {
        return fail(invalid("it names no patient (recordTarget)"));
    }
    return _documentSampleWithDocument(std::move(fields), startDate, endDate, std::move(metadata));
}
