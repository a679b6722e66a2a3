/*
 * Reads, builds, merges and walks dynamic values, and converts between strings, bytes, Base64,
 * hex, UTF-8 and date text. The typed getters share one lookup and fall back to the caller's
 * default when an entry is absent or of another type. Many builders return nullopt instead of an
 * empty container, so callers must check the result before use. PEM text passes through
 * stripPEMMarkers, base64Decode and base64DecodeBytes in turn. The functions keep no state between
 * calls.
 */
#include "VornikIDValueHelpers.h"

#include "BSClock.h"
#include "BSDate.h"

#include <openssl/evp.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <sstream>

namespace {

// Returns null for a null key, a value that is no dictionary or a key that is not there. The
// pointer refers into the dictionary, so it must not outlive it.
const BSValue* entry(const BSValue& dictionary, const char* key)
{
    if (!key) return nullptr;
    const BSValue::Dictionary* d = dictionary.dictionaryPointer();
    return d ? d->find(key) : nullptr;
}

// The position of a character is its 6-bit value; base64Value must remain the exact inverse.
const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Value(uint8_t c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool isBase64WhiteSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Case-insensitive search for an ASCII needle.
size_t findCaseInsensitive(const std::string& text, const char* needle, size_t from, bool last)
{
    const size_t n = std::strlen(needle);
    // Without this, text.size() - n below would wrap around for a short text.
    if (text.size() < n) return std::string::npos;
    auto matchAt = [&](size_t at) {
        for (size_t i = 0; i < n; ++i) {
            char a = text[at + i];
            char b = needle[i];
            if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
            if (b >= 'A' && b <= 'Z') b = char(b - 'A' + 'a');
            if (a != b) return false;
        }
        return true;
    };
    if (last) {
        // Starts one past the last possible position because the decrement happens before the
        // body. With 10 characters and a needle of 4 it tests 6 first and from last.
        for (size_t at = text.size() - n + 1; at-- > from;)
            if (matchAt(at)) return at;
        return std::string::npos;
    }
    for (size_t at = from; at + n <= text.size(); ++at)
        if (matchAt(at)) return at;
    return std::string::npos;
}

} // namespace

// Only a real boolean counts; a value of another type gives the default.
bool getBooleanValue(const BSValue& dictionary, const char* key, bool defaultValue)
{
    const BSValue* v = entry(dictionary, key);
    if (!v || !v->isBool()) return defaultValue;
    return v->requireBool();
}

int32_t getInt32Value(const BSValue& dictionary, const char* key, int32_t defaultValue)
{
    const BSValue* v = entry(dictionary, key);
    if (!v || !v->isNumber()) return defaultValue;
    auto i = v->asInt64();
    // Out-of-range values give the default instead of being cut to 32 bits: 2147483648 is one too
    // large.
    if (!i || *i < std::numeric_limits<int32_t>::min() || *i > std::numeric_limits<int32_t>::max()) return defaultValue;
    return static_cast<int32_t>(*i);
}

int64_t getLongValue(const BSValue& dictionary, const char* key, int64_t defaultValue)
{
    const BSValue* v = entry(dictionary, key);
    if (!v || !v->isNumber()) return defaultValue;
    return v->asInt64().value_or(defaultValue);
}

double getDoubleValue(const BSValue& dictionary, const char* key, double defaultValue)
{
    const BSValue* v = entry(dictionary, key);
    if (!v || !v->isNumber()) return defaultValue;
    return v->asDouble().value_or(defaultValue);
}

// Pairs with a null key or no value are left out. If none remains, the result is nullopt, not an
// empty dictionary.
std::optional<BSValue> createDictionaryFromPairs(std::initializer_list<VornikIDKeyValuePair> pairs)
{
    BSValue::Dictionary result;
    for (const auto& [key, value] : pairs)
        if (key && value) result.set(key, *value);
    if (result.empty()) return std::nullopt;
    return BSValue(std::move(result));
}

std::optional<BSValue> createArrayFromValues(std::initializer_list<std::optional<BSValue>> values)
{
    BSValue::Array result;
    for (const auto& value : values)
        if (value) result.push_back(*value);
    if (result.empty()) return std::nullopt;
    return BSValue(std::move(result));
}

// With {a:1, b:2} and overrides {b:3, c:4}, replace gives {a:1, b:3, c:4}; without it b stays 2
// and only c is added. If one side is absent the other is returned as it is, and if either is no
// dictionary, base wins.
std::optional<BSValue> createMergedDictionary(
    const std::optional<BSValue>& base, const std::optional<BSValue>& overrides, bool replace)
{
    if (!base) return overrides;
    if (!overrides) return base;
    BSValue merged = *base;
    const BSValue::Dictionary* extra = overrides->dictionaryPointer();
    if (!merged.isDictionary() || !extra) return merged;
    for (const auto& [key, value] : *extra)
        if (replace || !merged.contains(key)) merged.set(key, value);
    return merged;
}

// The result is a dictionary even when the input is absent or of another type. A null key or
// missing value adds nothing.
BSValue createDictionaryWithValue(
    const std::optional<BSValue>& dictionary, const char* key, const std::optional<BSValue>& value)
{
    BSValue copy = dictionary && dictionary->isDictionary() ? *dictionary : BSValue::dictionary();
    if (key && value) copy.set(key, *value);
    return copy;
}

std::optional<BSValue> createArrayOfDictionaryKeys(const std::optional<BSValue>& dictionary)
{
    if (!dictionary || !dictionary->isDictionary() || dictionary->size() == 0) return std::nullopt;
    BSValue::Array keys;
    for (const auto& key : dictionary->keys()) keys.emplace_back(key);
    return BSValue(std::move(keys));
}

std::optional<BSValue> createDataFromUUID(const std::optional<std::array<uint8_t, 16>>& uuid)
{
    if (!uuid) return std::nullopt;
    return BSValue(BSData(uuid->begin(), uuid->end()));
}

std::optional<BSValue> createUTF8DataFromString(const std::optional<std::string>& string)
{
    if (!string) return std::nullopt;
    return BSValue::data(std::string_view(*string));
}

// True means there was at least one element and the callback accepted each. False can mean absent,
// empty, not an array or stopped early. The elements are walked in place, so the callback must not
// change the array.
bool forEachArrayValue(const std::optional<BSValue>& array, const std::function<bool(const BSValue&)>& callback)
{
    if (!array || !callback) return false;
    const BSValue::Array* elements = array->arrayPointer();
    if (!elements || elements->empty()) return false;
    for (const BSValue& element : *elements)
        if (!callback(element)) return false;
    return true;
}

bool forEachDictionaryEntry(
    const std::optional<BSValue>& dictionary, const std::function<bool(const std::string&, const BSValue&)>& callback)
{
    if (!dictionary || !callback || !dictionary->isDictionary() || dictionary->size() == 0) return false;
    // The loop runs over its own copy, so the callback may change the original dictionary.
    const BSValue::Dictionary snapshot = dictionary->requireDictionary();
    for (const auto& [key, value] : snapshot)
        if (!callback(key, value)) return false;
    return true;
}

// Unlike the array and dictionary versions, an empty set returns true.
bool forEachSetValue(
    const std::optional<std::vector<BSValue>>& set, const std::function<bool(const BSValue&)>& callback)
{
    if (!set || !callback) return false;
    const std::vector<BSValue> held = *set;
    for (const BSValue& value : held)
        if (!callback(value)) return false;
    return true;
}

std::optional<BSData> copySHA256OfString(const std::optional<std::string>& string)
{
    // The limit is 2^31 - 2 bytes; longer strings are refused before hashing. An empty string is
    // hashed like any other.
    if (!string || string->size() > 2147483646u) return std::nullopt;
    BSData digest(32);
    unsigned int length = 0;
    if (EVP_Digest(string->data(), string->size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 || length != 32)
        return std::nullopt;
    return digest;
}

// Counts bytes, not characters: a letter stored in two bytes counts as 2.
size_t utf8ByteLength(const std::string& string) { return string.size(); }

std::optional<std::string> base64Encode(
    const std::optional<BSData>& data, const char* header, const char* footer, size_t lineLength)
{
    if (!data || data->size() > 4611686018427387902ull) return std::nullopt;
    std::string out = header ? header : "";
    size_t written = 0;
    auto put = [&](char c) {
        out += c;
        // Only encoded characters count towards the line, not the header. The test for 0 comes
        // first, so a length of 0 means no breaks and no division by zero. With 64, an input of 48
        // bytes fills one line exactly and ends with a line break.
        if (lineLength > 0 && ++written % lineLength == 0) out += '\n';
    };
    const BSData& bytes = *data;
    size_t i = 0;
    // Written as i + 2 because size() - 2 would wrap around for inputs of 0 or 1 byte. The bytes
    // of "Man" form 0x4D616E and give "TWFu".
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t v = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        put(kBase64Alphabet[(v >> 18) & 63]);
        put(kBase64Alphabet[(v >> 12) & 63]);
        put(kBase64Alphabet[(v >> 6) & 63]);
        put(kBase64Alphabet[v & 63]);
    }
    const size_t rest = bytes.size() - i;
    // One or two bytes are left and are padded to four characters: "M" gives "TQ==", "Ma" gives
    // "TWE=".
    if (rest > 0) {
        uint32_t v = uint32_t(bytes[i]) << 16;
        if (rest == 2) v |= uint32_t(bytes[i + 1]) << 8;
        put(kBase64Alphabet[(v >> 18) & 63]);
        put(kBase64Alphabet[(v >> 12) & 63]);
        put(rest == 2 ? kBase64Alphabet[(v >> 6) & 63] : '=');
        put('=');
    }
    out += footer ? footer : "";
    return out;
}

std::optional<std::string> base64EncodeWrapped(const std::optional<BSData>& data)
{
    return base64Encode(data, nullptr, nullptr, 64);
}

std::optional<BSData> base64Decode(const std::optional<std::string>& string)
{
    if (!string) return std::nullopt;
    for (unsigned char c : *string)
        if (c >= 0x80) return std::nullopt;
    // Handled here because base64DecodeBytes answers nullopt for a count of 0.
    if (string->empty()) return BSData();
    return base64DecodeBytes(reinterpret_cast<const uint8_t*>(string->data()), string->size());
}

// Lenient decoder: characters outside the alphabet are skipped, and the first '<' ends the input.
// Output is produced only for full groups of four, so an incomplete last group adds no bytes.
std::optional<BSData> base64DecodeBytes(const uint8_t* bytes, size_t count)
{
    if (!bytes || count == 0) return std::nullopt;
    BSData out;
    int pending = 0;
    uint32_t accumulator = 0;
    int counted = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t c = bytes[i];
        if (c == '<') break;
        int value;
        if (c == '=') {
            ++pending;
            value = 0;
        } else {
            // White space keeps the count of '=' signs, so padding may be split across lines; any
            // other character resets it. For "TQ==" the accumulator is 0x4D0000 and pending is 2,
            // so only the byte 0x4D is kept.
            if (!isBase64WhiteSpace(c)) pending = 0;
            value = base64Value(c);
            if (value < 0) continue;
        }
        accumulator = (accumulator << 6) | uint32_t(value);
        if (++counted == 4) {
            const uint8_t group[3] = {uint8_t(accumulator >> 16), uint8_t(accumulator >> 8), uint8_t(accumulator)};
            const int keep = pending >= 2 ? 1 : pending == 1 ? 2 : 3;
            out.insert(out.end(), group, group + keep);
            counted = 0;
            accumulator = 0;
        }
    }
    return out;
}

// Expects one PEM block: the body starts after the first BEGIN line and stops before the last END
// marker. Either marker may be missing, in which case that end of the text is used.
std::optional<BSData> stripPEMMarkers(const std::optional<std::string>& pem)
{
    if (!pem) return std::nullopt;
    const std::string& text = *pem;
    size_t start = 0;
    const size_t begin = findCaseInsensitive(text, "----BEGIN", 0, false);
    // The needle has four dashes, so the usual five put the match at 1 or later. Adding 9 skips
    // "----BEGIN"; the loops then skip the label and its closing dashes.
    if (begin != std::string::npos && begin > 0) {
        start = begin + 9;
        while (start < text.size() && text[start] != '-') ++start;
        while (start < text.size() && text[start] == '-') ++start;
    }
    size_t end = text.size();
    const size_t endMarker = findCaseInsensitive(text, "-----END", 0, true);
    if (endMarker != std::string::npos) {
        end = endMarker;
        while (end > start && text[end - 1] == '-') --end;
    }
    if (end <= start) return std::nullopt;
    return base64Decode(text.substr(start, end - start));
}

// Control bytes print as a backslash and the byte plus 96, so 1 becomes "\a". Bytes from 32 up
// pass unchanged, which keeps UTF-8 sequences whole.
void printEscapedBytes(std::ostream& stream, const uint8_t* bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const uint8_t b = bytes[i];
        if (b == 0)
            stream << "(null)";
        else if (b == '\t')
            stream << "\\t";
        else if (b == '\n')
            stream << "\\n";
        else if (b == '\r')
            stream << "\\r";
        else if (b < 32)
            stream << '\\' << char(b + 96);
        else
            stream << char(b);
    }
}

std::string createHexString(const uint8_t* bytes, size_t count)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// Absent and empty data both give an empty string.
std::string createHexStringFromData(const std::optional<BSData>& data)
{
    if (!data) return {};
    return createHexString(data->data(), data->size());
}

std::optional<BSData> createDataFromHexString(const std::optional<std::string>& text)
{
    if (!text) return std::nullopt;
    std::string s = *text;
    // A leading '$' is dropped only when the length is odd: "$0a1f" becomes "0a1f" and gives the
    // bytes 0x0A and 0x1F.
    if (s.size() % 2 == 1 && !s.empty() && s[0] == '$') s.erase(0, 1);
    auto digit = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    BSData out;
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
        const int high = digit(s[i]);
        const int low = digit(s[i + 1]);
        if (high < 0 || low < 0) break;
        out.push_back(uint8_t(high * 16 + low));
    }
    // Detects that the loop stopped at a character that is no hex digit: "12zz" yields one byte
    // where two are due.
    if (out.size() != s.size() / 2) return std::nullopt;
    return out;
}

std::string stringToStdString(const std::optional<std::string>& string) { return string ? *string : std::string(); }

std::optional<std::string> createReversedString(const std::optional<std::string>& string)
{
    if (!string) return std::nullopt;
    // UTF-8 to UTF-16 code units.
    std::vector<uint16_t> units;
    for (char32_t cp : VornikIDUTF8ToCodePoints(*string)) {
        if (cp >= 0x10000) {
            // Splits into a surrogate pair: U+1F600 leaves 0xF600, which gives 0xD83D and 0xDE00.
            cp -= 0x10000;
            units.push_back(uint16_t(0xD800 + (cp >> 10)));
            units.push_back(uint16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            units.push_back(uint16_t(cp));
        }
    }
    // Reversed units back to UTF-8; a surrogate half that lost its partner becomes U+FFFD.
    std::u32string out;
    auto append = [&](uint32_t cp) { out.push_back(char32_t(cp)); };
    for (size_t i = units.size(); i-- > 0;) {
        const uint16_t u = units[i];
        // Reversing can pair halves of neighbouring characters. U+1F600 twice is D83D DE00 D83D
        // DE00; read backwards, the middle two units form U+1F600 again and the outer ones become
        // U+FFFD. The extra --i skips the unit already used.
        if (u >= 0xD800 && u <= 0xDBFF && i > 0 && units[i - 1] >= 0xDC00 && units[i - 1] <= 0xDFFF) {
            append(0x10000 + ((uint32_t(u) - 0xD800) << 10) + (uint32_t(units[i - 1]) - 0xDC00));
            --i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            append(0xFFFD);
        } else {
            append(u);
        }
    }
    return VornikIDCodePointsToUTF8(out);
}

std::string formatAbsoluteTime(int mode, double absoluteTime)
{
    // floor rounds times before 1970 down as well, where the cast alone would round towards zero.
    const double unixSeconds = std::floor(absoluteTime + BSTimeIntervalSince1970OfReferenceDate);
    const time_t t = static_cast<time_t>(unixSeconds);
    struct tm fields { };
    gmtime_r(&t, &fields);
    const int year = fields.tm_year + 1900;
    const int values[6] = {year, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec};
    char text[64];
    if (mode == 0) {
        std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", values[0], values[1], values[2], values[3],
            values[4], values[5]);
        return text;
    }
    static const char* units[6] = {"year", "month", "day", "hour", "minute", "second"};
    std::string out;
    auto field = [&](int index) {
        std::snprintf(text, sizeof text, index == 0 ? "%04d%s%s, " : "%02d%s%s, ", values[index], units[index],
            (values[index] == 0 || values[index] > 1) ? "s" : "");
        out += text;
    };
    // Prints the first field that is at least 1 and the one after it, such as "2024years,
    // 03months, ". Stopping at the minute keeps i + 1 inside the six fields; seconds alone are
    // handled below.
    for (int i = 0; i < 5; ++i) {
        if (values[i] >= 1) {
            field(i);
            field(i + 1);
            return out;
        }
    }
    if (values[5] > 0) field(5);
    return out;
}

std::u32string VornikIDUTF8ToCodePoints(const std::string& text)
{
    std::u32string out;
    const icu::UnicodeString units = icu::UnicodeString::fromUTF8(text);
    // moveIndex32 steps over whole code points, so a surrogate pair gives one entry. ICU has
    // already replaced malformed UTF-8 with U+FFFD.
    for (int32_t i = 0; i < units.length(); i = units.moveIndex32(i, 1)) {
        out.push_back(char32_t(units.char32At(i)));
    }
    return out;
}

std::string VornikIDCodePointsToUTF8(const std::u32string& codePoints)
{
    icu::UnicodeString units;
    for (char32_t cp : codePoints) {
        units.append(UChar32(cp));
    }
    std::string out;
    // toUTF8String appends to out and writes unpaired surrogates as U+FFFD.
    units.toUTF8String(out);
    return out;
}
