#include "KZXMLSafeText.h"

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD

// The length of the character at `p` (of `n` bytes left) when it is well-formed UTF-8 and
// allowed in XML, else 0 with `bad` set to the bytes one replacement stands for (the longest
// start of a well-formed sequence, at least one byte).
size_t allowedCharacter(const unsigned char* p, size_t n, size_t& bad)
{
    const unsigned char c = p[0];
    bad = 1;
    if (c < 0x80) {
        return c >= 0x20 || c == '\t' || c == '\n' || c == '\r' ? 1 : 0;
    }
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c == 0xE0) {
        length = 3;
        low = 0xA0;
    } else if (c == 0xED) {
        length = 3;
        high = 0x9F; // no surrogates
    } else if (c >= 0xE1 && c <= 0xEF) {
        length = 3;
    } else if (c == 0xF0) {
        length = 4;
        low = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3) {
        length = 4;
    } else if (c == 0xF4) {
        length = 4;
        high = 0x8F;
    } else {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        const unsigned char byte = i < n ? p[i] : 0;
        if (byte < (i == 1 ? low : 0x80) || byte > (i == 1 ? high : 0xBF)) {
            bad = i;
            return 0;
        }
    }
    if (c == 0xEF && p[1] == 0xBF && p[2] >= 0xBE) {
        bad = 3; // U+FFFE, U+FFFF
        return 0;
    }
    return length;
}

} // namespace

bool KZXMLIsSafeText(std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t bad = 0;
    for (size_t i = 0; i < n;) {
        // Most text is printable ASCII.
        if (p[i] >= 0x20 && p[i] < 0x80) {
            ++i;
            continue;
        }
        const size_t length = allowedCharacter(p + i, n - i, bad);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

void KZXMLAppendSafeText(std::string& out, std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t bad = 0;
    for (size_t i = 0; i < n;) {
        const size_t length = allowedCharacter(p + i, n - i, bad);
        if (length == 0) {
            out += kReplacement;
            i += bad;
        } else {
            out.append(text.data() + i, length);
            i += length;
        }
    }
}

std::string_view KZXMLSafeText(std::string_view text, std::string& storage)
{
    if (KZXMLIsSafeText(text)) {
        return text;
    }
    storage.clear();
    KZXMLAppendSafeText(storage, text);
    return storage;
}
