#pragma once

#include <memory>
#include <string>

// A streaming XML writer into one file (on libxml2's text writer), indenting one blank per
// level. Every call answers whether the writer took it; after a failure the writer keeps
// failing and `failed()` says so.
class KZXMLTextWriter final {
public:
    // nullptr when the file cannot be opened.
    [[nodiscard]] static std::unique_ptr<KZXMLTextWriter> open(const std::string& path);
    ~KZXMLTextWriter();
    KZXMLTextWriter(const KZXMLTextWriter&) = delete;
    KZXMLTextWriter& operator=(const KZXMLTextWriter&) = delete;

    // Version 1.0; with an encoding declaration when `encoding` is not empty.
    bool startDocument(const std::string& encoding);
    // An inline document type declaration without public or system identifier.
    bool writeDTD(const std::string& rootName, const std::string& internalSubset);
    bool writeProcessingInstruction(const std::string& target, const std::string& content);
    // Names are the writer's own literals; values are made safe (KZXMLSafeText) and escaped as
    // XML requires. No temporary strings on the way unless a value needs a change: the export
    // calls these tens of times per sample.
    bool startElement(const char* name);
    bool writeAttribute(const char* name, const char* value);
    bool writeAttribute(const char* name, const std::string& value);
    bool writeString(const std::string& text);
    // A whole element with text content.
    bool writeElement(const char* name, const char* text);
    bool writeElement(const char* name, const std::string& text);
    bool endElement();
    // Text written as it stands (already escaped and indented, see KZXMLFragment). Afterwards
    // the writer does not indent the next end tag.
    bool writeRaw(const std::string& text);
    // Ends every open element and the document, and flushes the file.
    bool endDocument();

    [[nodiscard]] bool failed() const { return _failed; }

private:
    explicit KZXMLTextWriter(void* writer);
    bool _check(int result);
    // `text` (NUL-terminated after `length` bytes) or its safe form.
    const char* _safe(const char* text, size_t length);

    void* _writer; // xmlTextWriterPtr
    bool _failed = false;
    std::string _safeText;
};
