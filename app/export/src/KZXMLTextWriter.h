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
    bool startElement(const std::string& name);
    bool writeAttribute(const std::string& name, const std::string& value);
    bool writeString(const std::string& text);
    // A whole element with text content.
    bool writeElement(const std::string& name, const std::string& text);
    bool endElement();
    // Ends every open element and the document, and flushes the file.
    bool endDocument();

    [[nodiscard]] bool failed() const { return _failed; }

private:
    explicit KZXMLTextWriter(void* writer);
    bool _check(int result);

    void* _writer; // xmlTextWriterPtr
    bool _failed = false;
};
