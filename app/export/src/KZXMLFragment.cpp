/*
 * Renders elements into one string, with line breaks and one blank of indent per open level. A
 * stack remembers each open element's name and whether its start tag is already closed, so the ">"
 * waits until content arrives and endElement can still choose "/>". Attributes therefore have to
 * come right after their startElement, before a child. The two escaping functions at the end first
 * swap out what XML cannot carry, then spell markup characters as references.
 */
#include "KZXMLFragment.h"

#include "KZXMLSafeText.h"

#include <cstdint>
#include <cstring>

KZXMLFragment::KZXMLFragment(int openElements)
    : _openElements(openElements)
{
    _text.reserve(2048);
}

void KZXMLFragment::clear()
{
    _text.clear();
    _stack.clear();
    _indentEnd = true;
}

// The top of the stack sits one level above the count, hence the minus one: below 3 open elements
// with 2 on the stack it gives 4 blanks. The stack must not be empty here, so startElement pushes
// before the call and endElement pops after it.
void KZXMLFragment::_indent() { _text.append(static_cast<size_t>(_openElements) + _stack.size() - 1, ' '); }

void KZXMLFragment::_closeStartTag()
{
    if (!_stack.empty() && !_stack.back().hasContent) {
        _text += ">\n";
        _stack.back().hasContent = true;
    }
}

void KZXMLFragment::startElement(const char* name)
{
    _closeStartTag();
    // Pushed after _closeStartTag, which has to see the parent on top. The stack keeps the pointer
    // and not a copy, so `name` must live until the matching endElement.
    _stack.push_back({name, false});
    _indent();
    _text += '<';
    _text += name;
}

void KZXMLFragment::writeAttribute(const char* name, std::string_view value)
{
    _text += ' ';
    _text += name;
    _text += "=\"";
    KZXMLAppendEscapedAttribute(_text, value);
    _text += '"';
}

void KZXMLFragment::writeElement(const char* name, const std::string& text)
{
    startElement(name);
    _text += '>';
    _stack.back().hasContent = true;
    KZXMLAppendEscapedText(_text, text);
    // Text content: the end tag follows at once, without indent.
    _indentEnd = false;
    endElement();
}

void KZXMLFragment::endElement()
{
    if (_stack.back().hasContent) {
        if (_indentEnd) {
            _indent();
        }
        _text += "</";
        _text += _stack.back().name;
        _text += '>';
    } else {
        _text += "/>";
    }
    // Set back so that the parent's end tag, which now starts a fresh line, is indented again.
    _indentEnd = true;
    _text += '\n';
    _stack.pop_back();
}

// A carriage return becomes a reference because a parser would read a bare one as a line feed.
// Characters beyond ASCII stay as UTF-8 bytes here, unlike in attributes.
void KZXMLAppendEscapedText(std::string& out, std::string_view raw)
{
    std::string storage;
    for (const char c : KZXMLSafeText(raw, storage)) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\r': out += "&#13;"; break;
        default: out += c; break;
        }
    }
}

// Line feeds, returns and tabs are written as references, since a parser turns bare ones in an
// attribute into blanks. Beyond ASCII the code point is put together from the bytes: C3 A9 gives
// 0x03 shifted by 6, or 0x29, which is 0xE9, written as "&#xE9;".
void KZXMLAppendEscapedAttribute(std::string& out, std::string_view raw)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string storage;
    const std::string_view value = KZXMLSafeText(raw, storage);
    const auto* cursor = reinterpret_cast<const unsigned char*>(value.data());
    const auto* const end = cursor + value.size();
    while (cursor < end) {
        const unsigned char c = *cursor;
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        case '\t': out += "&#9;"; break;
        default:
            if (c < 0x80) {
                out += static_cast<char>(c);
                break;
            }
            {
                // Without an output encoding the writer spells every other character as a
                // reference to its code point (the text is well-formed UTF-8 by now).
                int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
                uint32_t point = length == 4 ? c & 0x07 : length == 3 ? c & 0x0F : c & 0x1F;
                bool valid = length > 1;
                for (int i = 1; valid && i < length; ++i) {
                    valid = (cursor[i] & 0xC0) == 0x80;
                    point = (point << 6) | (cursor[i] & 0x3F);
                }
                if (!valid) {
                    out += static_cast<char>(c);
                    break;
                }
                char reference[16] = "&#x";
                int at = 3;
                char hex[8];
                int count = 0;
                do {
                    hex[count++] = digits[point & 0xF];
                    point >>= 4;
                } while (point);
                // The digits were gathered lowest first, so they are copied out backwards.
                while (count) {
                    reference[at++] = hex[--count];
                }
                reference[at++] = ';';
                out.append(reference, static_cast<size_t>(at));
                // Skips the continuation bytes; the increment at the end of the loop passes the
                // lead byte.
                cursor += length - 1;
            }
            break;
        }
        ++cursor;
    }
}
