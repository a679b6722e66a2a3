/*
 * Streams XML into a file through libxml2's text writer. Each call hands its result to _check,
 * which remembers the first failure, so a caller may ignore single answers and ask at the end.
 * Attribute values and text content pass through _safe first; names, the document type definition,
 * processing instructions and raw text go out as given.
 */
#include "KZXMLTextWriter.h"

#include "KZXMLSafeText.h"

#include <libxml/xmlwriter.h>

#include <cstring>

namespace {

const xmlChar* X(const std::string& text) { return reinterpret_cast<const xmlChar*>(text.c_str()); }

const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

xmlTextWriterPtr W(void* writer) { return static_cast<xmlTextWriterPtr>(writer); }

} // namespace

std::unique_ptr<KZXMLTextWriter> KZXMLTextWriter::open(const std::string& path)
{
    xmlTextWriterPtr writer = xmlNewTextWriterFilename(path.c_str(), 0);
    if (!writer) {
        return nullptr;
    }
    xmlTextWriterSetIndent(writer, 1);
    xmlTextWriterSetIndentString(writer, reinterpret_cast<const xmlChar*>(" "));
    // The constructor is private, so std::make_unique could not reach it.
    return std::unique_ptr<KZXMLTextWriter>(new KZXMLTextWriter(writer));
}

KZXMLTextWriter::KZXMLTextWriter(void* writer)
    : _writer(writer)
{
}

KZXMLTextWriter::~KZXMLTextWriter() { xmlFreeTextWriter(W(_writer)); }

// Answers for the whole document so far and not only for this call: a call that succeeds after a
// failed one still returns false.
bool KZXMLTextWriter::_check(int result)
{
    if (result < 0) {
        _failed = true;
    }
    return !_failed;
}

bool KZXMLTextWriter::startDocument(const std::string& encoding)
{
    // A null encoding leaves the declaration without one and the writer without an output encoder.
    // It then writes characters beyond ASCII in attributes as references, which KZXMLFragment
    // imitates.
    return _check(
        xmlTextWriterStartDocument(W(_writer), "1.0", encoding.empty() ? nullptr : encoding.c_str(), nullptr));
}

bool KZXMLTextWriter::writeDTD(const std::string& rootName, const std::string& internalSubset)
{
    return _check(xmlTextWriterWriteDTD(W(_writer), X(rootName), nullptr, nullptr, X(internalSubset)));
}

bool KZXMLTextWriter::writeProcessingInstruction(const std::string& target, const std::string& content)
{
    return _check(xmlTextWriterWritePI(W(_writer), X(target), X(content)));
}

bool KZXMLTextWriter::startElement(const char* name) { return _check(xmlTextWriterStartElement(W(_writer), X(name))); }

// The result points either at the caller's text or into _safeText, where the next replacement
// overwrites it, so it has to be used at once. A NUL inside the text counts as forbidden and is
// replaced, and therefore does not cut the text short in libxml2's C string calls.
const char* KZXMLTextWriter::_safe(const char* text, size_t length)
{
    if (KZXMLIsSafeText(std::string_view(text, length))) {
        return text;
    }
    _safeText.clear();
    KZXMLAppendSafeText(_safeText, std::string_view(text, length));
    return _safeText.c_str();
}

bool KZXMLTextWriter::writeAttribute(const char* name, const char* value)
{
    return _check(xmlTextWriterWriteAttribute(W(_writer), X(name), X(_safe(value, std::strlen(value)))));
}

bool KZXMLTextWriter::writeAttribute(const char* name, const std::string& value)
{
    return _check(xmlTextWriterWriteAttribute(W(_writer), X(name), X(_safe(value.c_str(), value.size()))));
}

bool KZXMLTextWriter::writeString(const std::string& text)
{
    return _check(xmlTextWriterWriteString(W(_writer), X(_safe(text.c_str(), text.size()))));
}

bool KZXMLTextWriter::writeElement(const char* name, const char* text)
{
    return _check(xmlTextWriterWriteElement(W(_writer), X(name), X(_safe(text, std::strlen(text)))));
}

bool KZXMLTextWriter::writeElement(const char* name, const std::string& text)
{
    return _check(xmlTextWriterWriteElement(W(_writer), X(name), X(_safe(text.c_str(), text.size()))));
}

bool KZXMLTextWriter::endElement() { return _check(xmlTextWriterEndElement(W(_writer))); }

bool KZXMLTextWriter::writeRaw(const std::string& text)
{
    return _check(xmlTextWriterWriteRawLen(W(_writer), X(text), static_cast<int>(text.size())));
}

bool KZXMLTextWriter::endDocument()
{
    const bool ended = _check(xmlTextWriterEndDocument(W(_writer)));
    // The flush stands before `ended` in the condition so that it is tried even when ending the
    // document failed.
    return _check(xmlTextWriterFlush(W(_writer))) && ended;
}
