/*
 * Builds readable text for logs from property-list values, dates, errors, URLs, keys,
 * certificates, trust results and RQX values. The public printValue forms open a string stream and
 * pass it to the recursive printValue in the unnamed namespace, which carries the nesting depth;
 * the error form uses the same path for its user info. RQX values have their own recursion in
 * printRQX, because they are a different type with a different notation. Nothing is masked here,
 * so a caller holding secrets must replace them first, as the call layer does with
 * VornikIDRedactForLog.
 */
#include "VornikIDValuePrinting.h"

#include "VornikIDAuthenticationKeys.h"
#include "VornikIDValueHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <sstream>

namespace {

// Values are printed to this depth; deeper levels print as "...".
constexpr int kMaximumPrintDepth = 64;

// The length comes from size() and not from a terminator, so bytes after an embedded zero are
// passed on too.
void printString(std::ostream& out, const std::string& text)
{
    out << '"';
    printEscapedBytes(out, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    out << '"';
}

// Changes A to Z and leaves other bytes alone, so the result does not depend on the locale.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool lessCaseInsensitive(const std::string& a, const std::string& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // The casts to unsigned char place bytes above 127 after ASCII, whether or not plain char
        // is signed on the platform.
        return static_cast<unsigned char>(asciiLower(x)) < static_cast<unsigned char>(asciiLower(y));
    });
}

// Writes an optional hint relative to now, then the local calendar time. Dates more than 300
// seconds away in either direction get no hint. A date 42.4 seconds in the past starts with "42
// seconds ago, ".
void printDate(std::ostream& out, const BSDate& date)
{
    const double d = date.timeIntervalSinceNow();
    // A difference of exactly -1 belongs here, because the "seconds ago" branch below excludes it.
    if (d >= -1 && d <= 0) {
        out << "now-ish ";
    } else if (d > 0 && d <= 1) {
        out << "soon-ish ";
    } else if (d > 1 && d <= 300) {
        std::ostringstream number;
        // A stream's default format keeps six significant digits, so 12.3456789 prints as 12.3457.
        // Past times are rounded to whole seconds instead.
        number << d;
        out << number.str() << " seconds from now, ";
    } else if (d >= -300 && d < -1) {
        out << static_cast<long long>(std::llround(std::fabs(d))) << " seconds ago, ";
    }
    // floor keeps times before 1970 in the right second: -0.5 becomes -1, where a plain cast would
    // give 0.
    const time_t t = static_cast<time_t>(std::floor(date.timeIntervalSince1970()));
    struct tm fields { };
    // localtime_r fills the caller's struct, so threads that log at the same time do not share a
    // buffer. tm_year counts from 1900 and tm_mon from 0, hence the additions below.
    localtime_r(&t, &fields);
    char text[64];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", fields.tm_year + 1900, fields.tm_mon + 1,
        fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
    out << text;
}

// Writes one value and calls itself for array elements and dictionary values with depth + 1.
// Callers start at 1, so 64 nested levels are printed and a value on level 65 becomes "...". This
// bounds the stack used by deeply nested input.
void printValue(std::ostream& out, const BSValue& value, int depth)
{
    if (depth > kMaximumPrintDepth) {
        out << "...";
        return;
    }
    switch (value.type()) {
    case BSValueTypeNull: out << "NULL"; return;
    case BSValueTypeBool: out << (value.requireBool() ? "true" : "false"); return;
    case BSValueTypeInteger: out << value.requireInt64(); return;
    case BSValueTypeUnsignedInteger: out << value.requireUInt64(); return;
    case BSValueTypeDouble: {
        std::ostringstream number;
        // showpoint keeps a whole double apart from an integer: 3.0 prints as 3.00000. The
        // separate stream stops that flag from sticking to out.
        number << std::showpoint << value.requireDouble();
        out << number.str();
        return;
    }
    case BSValueTypeString: printString(out, value.requireString()); return;
    case BSValueTypeData: {
        const BSData& bytes = value.requireData();
        // Data made up of text bytes prints as $"abc", other data as $ followed by hex. all_of is
        // true for an empty range, so empty data prints as $"".
        const bool printable = std::all_of(bytes.begin(), bytes.end(),
            [](uint8_t b) { return (b >= 32 && b < 127) || b == '\t' || b == '\n' || b == '\r'; });
        if (printable) {
            out << "$\"";
            printEscapedBytes(out, bytes.data(), bytes.size());
            out << '"';
        } else {
            out << '$' << createHexString(bytes.data(), bytes.size());
        }
        return;
    }
    case BSValueTypeDate: printDate(out, value.requireDate()); return;
    case BSValueTypeArray: {
        out << "( ";
        bool first = true;
        for (const BSValue& element : value.requireArray()) {
            if (!first) out << ", ";
            first = false;
            printValue(out, element, depth + 1);
        }
        out << ")";
        return;
    }
    case BSValueTypeDictionary: {
        // Sorting pointers avoids copying entries and leaves the dictionary's own order as it was.
        std::vector<const BSValue::Dictionary::Entry*> entries;
        for (const auto& entry : value.requireDictionary()) entries.push_back(&entry);
        // Sorted keys make two printed dictionaries easy to compare. The sort is stable, so keys
        // that differ only in case, such as "Key" and "key", stay in the dictionary's order.
        if (entries.size() >= 2)
            std::stable_sort(entries.begin(), entries.end(),
                [](const auto* a, const auto* b) { return lessCaseInsensitive(a->first, b->first); });
        out << "{ ";
        bool first = true;
        for (const auto* entry : entries) {
            if (!first) out << ", ";
            first = false;
            printString(out, entry->first);
            out << "=";
            printValue(out, entry->second, depth + 1);
        }
        out << " }";
        return;
    }
    }
    // Each case above returns, so this line is reached just for a type the switch does not list.
    out << "Unknown value type id=" << int(value.type());
}

} // namespace

// Searches the table from the top and returns a string literal that the caller must not free, or
// nullptr for a code that is not listed.
const char* VornikIDErrorCodeName(int64_t code)
{
    struct Name {
        int64_t code;
        const char* name;
    };
    static const Name names[] = {
        {kYBIdentityVornikIDUnknownError, "kYBIdentityVornikIDUnknownError"},
        {kYBIdentityInvalidParametersErr, "kYBIdentityInvalidParametersErr"},
        {kYBIdentityCertificateDoesNotContainRequestedValueErr,
            "kYBIdentityCertificateDoesNotContainRequestedValueErr"},
        {kYBIdentityAgentCommunicationFailure, "kYBIdentityAgentCommunicationFailure"},
        {kYBIdentityVornikIDUnknownError, "kYBIdentityVornikIDUnknownError"},
        {kYBIdentityVornikIDInvalidAccountOrPasswordErr, "kYBIdentityVornikIDInvalidAccountOrPasswordErr"},
        {kYBIdentityVornikIDAccountLogonDisabledErr, "kYBIdentityVornikIDAccountLogonDisabledErr"},
        {kYBIdentityVornikIDServerCannotBeReachedErr, "kYBIdentityVornikIDServerCannotBeReachedErr"},
        {kYBIdentityVornikIDServerProtocolErr, "kYBIdentityVornikIDServerProtocolErr"},
        {kYBIdentityVornikIDServerNoLongerSupportedErr, "kYBIdentityVornikIDServerNoLongerSupportedErr"},
        {kYBIdentityVornikIDNoCertificateForAccountErr, "kYBIdentityVornikIDNoCertificateForAccountErr"},
        {kYBIdentityVornikIDNoAccounts, "kYBIdentityVornikIDNoAccounts"},
        {kYBIdentityUnknownAccountErr, "kYBIdentityUnknownAccountErr"},
        {kYBIdentityAuthenticationFailedErr, "kYBIdentityAuthenticationFailedErr"},
        {kYBIdentityAuthenticationDisabledErr, "kYBIdentityAuthenticationDisabledErr"},
        {kYBIdentityVornikIDValidationRecordCorruptErr, "kYBIdentityVornikIDValidationRecordCorruptErr"},
        {kYBIdentityVornikIDValidationRecordBadVersionErr, "kYBIdentityVornikIDValidationRecordBadVersionErr"},
        {kYBIdentityVornikIDValidationRecordValidAsOfNotCurrentErr,
            "kYBIdentityVornikIDValidationRecordValidAsOfNotCurrentErr"},
        {kYBIdentityVornikIDValidationRecordTrustNotEstablishedErr,
            "kYBIdentityVornikIDValidationRecordTrustNotEstablishedErr"},
        {kYBIdentityUnsupportedFeatureOnThisDeviceErr, "kYBIdentityUnsupportedFeatureOnThisDeviceErr"},
    };
    for (const Name& n : names)
        if (n.code == code) return n.name;
    return nullptr;
}

// A missing value prints as "[ NULL ] ", which differs from the plain "NULL" of a value that is
// present and null.
std::string printValue(const std::optional<BSValue>& value)
{
    if (!value) return "[ NULL ] ";
    return printValue(*value);
}

std::string printValue(const BSValue& value)
{
    std::ostringstream out;
    // The stream and depth arguments select the recursive overload; depth 1 is the outermost
    // level.
    printValue(out, value, 1);
    return out.str();
}

// Writes the quoted domain, then the code after "#", then a name if one is known, then any user
// info. A null reference gives the same text as a missing value.
std::string printValue(const BSErrorRef& error)
{
    if (!error) return "[ NULL ] ";
    std::ostringstream out;
    out << "ERROR:";
    printString(out, error->domain());
    out << " #" << static_cast<int32_t>(error->code());
    // The same number can mean something else in another domain, so the name table is consulted
    // for this domain alone. An unlisted code prints as a bare number.
    if (error->domain() == YBIdentityErrorDomain)
        if (const char* name = VornikIDErrorCodeName(error->code())) out << ' ' << name;
    if (error->userInfo().isDictionary() && error->userInfo().size() > 0) {
        out << ' ';
        printValue(out, error->userInfo(), 1);
    }
    return out.str();
}

std::string printURLValue(const std::string& url, const std::optional<std::string>& baseURL)
{
    std::ostringstream out;
    printString(out, url);
    if (baseURL) {
        out << " base:";
        printString(out, *baseURL);
    }
    return out.str();
}

// Identifies a key by the SHA-256 of its bytes, so the bytes themselves stay out of the text. The
// fingerprint reads "none" if there are no bytes or no digest comes back: type "RSA" with 2048
// bits and no bytes gives KEY:"RSA 2048-bit SHA256:none".
std::string printKeyValue(const std::string& keyType, int sizeInBits, const BSData& publicKeyBytes)
{
    std::string fingerprint = "none";
    if (!publicKeyBytes.empty()) {
        auto digest = copySHA256OfString(std::string(publicKeyBytes.begin(), publicKeyBytes.end()));
        if (digest) fingerprint = createHexString(digest->data(), digest->size());
    }
    std::ostringstream out;
    out << "KEY:";
    printString(out, keyType + " " + std::to_string(sizeInBits) + "-bit SHA256:" + fingerprint);
    return out.str();
}

// The text ends in a space with or without a summary. printIdentityValue adds no separator of its
// own, so that space keeps this text apart from key text that follows.
std::string printCertificateValue(const std::optional<std::string>& subjectSummary)
{
    std::ostringstream out;
    out << "CERT:";
    if (subjectSummary) {
        printString(out, *subjectSummary);
        out << "  ";
    } else {
        out << ' ';
    }
    return out.str();
}

// Takes parts that are already formatted and joins them as they are; with both absent the result
// is "[ ] ".
std::string printIdentityValue(
    const std::optional<std::string>& certificateText, const std::optional<std::string>& keyText)
{
    std::string out = "[ ";
    if (certificateText) out += *certificateText;
    if (keyText) out += *keyText;
    return out + "] ";
}

// Turns a numeric trust result into words by using it as an index: 3 gives "deny", while 9 gives
// "unknown,9". An absent result adds no word.
std::string printTrustValue(std::optional<int> result, const std::vector<std::string>& certificateTexts)
{
    static const char* names[] = {"invalid", "proceed", "confirm", "deny", "unspecified", "recoverable trust failure",
        "fatal trust failure", "other error"};
    std::string out = "SECTRUST:[ ";
    if (result) {
        // 7 is the last index of names, so this bound and the table must change together.
        if (*result >= 0 && *result <= 7)
            out += names[*result];
        else
            out += "unknown," + std::to_string(*result);
    }
    out += " CERTs:[";
    for (size_t i = 0; i < certificateTexts.size(); ++i) {
        if (i) out += ", ";
        out += certificateTexts[i];
    }
    return out + "]";
}

namespace {

// Writes a value by recursion. Array elements follow each other without a separator, and a
// dictionary begins with its entry count and puts ", " after each entry, as in {2 a=1, b=2, }.
void printRQX(std::ostream& out, const RQXValue& value)
{
    using Type = RQXValue::Type;
    switch (value.type()) {
    case Type::None: out << "(NULL element)"; return;
    case Type::Null: out << "null"; return;
    case Type::Bool: out << (value.boolValue() ? "true" : "false"); return;
    case Type::Data: out << createHexString(value.dataValue().data(), value.dataValue().size()); return;
    case Type::Int64: out << value.int64Value(); return;
    // The suffix tells an unsigned value from a signed one with the same digits.
    case Type::UInt64: out << value.uint64Value() << "U"; return;
    case Type::String: out << '"' << value.stringValue() << '"'; return;
    case Type::Array:
        out << "[";
        for (const RQXValue& element : value.arrayValue()) printRQX(out, element);
        out << "]";
        return;
    case Type::Dictionary:
        out << "{" << value.dictionaryValue().size() << " ";
        for (const auto& [key, element] : value.dictionaryValue()) {
            out << key << "=";
            printRQX(out, element);
            out << ", ";
        }
        out << "}";
        return;
    case Type::Date: {
        if (value.dateValue() <= 0) return;
        // The value is in nanoseconds since 1970 and the division drops the fraction: 1500000000
        // becomes 1, printed as 1970/01/01 00:00:01. The time is UTC here, unlike the local time
        // in printDate.
        const time_t t = static_cast<time_t>(value.dateValue() / 1000000000);
        struct tm fields { };
        gmtime_r(&t, &fields);
        char text[64];
        std::snprintf(text, sizeof text, "%.4d/%.2d/%.2d %.2d:%.2d:%.2d ", fields.tm_year + 1900, fields.tm_mon + 1,
            fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
        out << text;
        return;
    }
    case Type::Error: out << "(Error " << value.errorDescription() << ")"; return;
    case Type::Connection: out << "(Connection)"; return;
    case Type::UUID: out << "UUID:"; return;
    case Type::Double: {
        std::ostringstream number;
        number << value.doubleValue();
        out << "rqx object:" << number.str() << " ";
        return;
    }
    }
}

} // namespace

std::string printRQXValue(const RQXValue& value)
{
    std::ostringstream out;
    printRQX(out, value);
    return out.str();
}
