#pragma once

#include <string>
#include <string_view>
#include <vector>

// A run of elements rendered into a string exactly as KZXMLTextWriter (libxml2's text writer,
// one blank of indent per level, no output encoding) writes them below a given number of open
// elements, for handing to `writeRaw`. The clinical document writes one observation per sample
// with some thirty elements; rendering them here costs a fraction of the text writer's calls.
// The fragment must hold whole elements (every start is ended).
class KZXMLFragment final {
public:
    // `openElements`: how many elements are open in the document where the fragment goes.
    explicit KZXMLFragment(int openElements);

    void clear();
    void startElement(const char* name);
    void writeAttribute(const char* name, std::string_view value);
    // A whole element with text content.
    void writeElement(const char* name, const std::string& text);
    void endElement();

    [[nodiscard]] const std::string& text() const { return _text; }

private:
    struct Open {
        const char* name;
        bool hasContent;
    };
    void _closeStartTag();
    void _indent();

    int _openElements;
    std::string _text;
    std::vector<Open> _stack;
    bool _indentEnd = true;
};

// What the text writer writes for text content and for attribute values (after KZXMLSafeText).
void KZXMLAppendEscapedText(std::string& out, std::string_view text);
void KZXMLAppendEscapedAttribute(std::string& out, std::string_view value);
