/*
 * Writes an XML-RPC call and its HTTP headers. body wraps the encoded parameter in the method
 * call, and XREncodeValue descends into arrays and dictionaries by calling itself, with small
 * helpers for numbers, dates and binary data. headerFields builds the same body again to measure
 * it; URL, method and parameter have no setters, so both calls agree.
 */
#include "XRRequest.h"

#include "BSBase64.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <strings.h>

namespace {

// Writes the shortest digits that read back as the same double, without an exponent: 1e20 becomes
// a 1 followed by twenty zeros. The largest double needs 309 digits, which the buffer holds.
std::string plainDecimal(double value)
{
    char buffer[400];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (error != std::errc()) {
        std::snprintf(buffer, sizeof buffer, "%.17g", value);
        return buffer;
    }
    return std::string(buffer, end);
}

// Inserts the text as it is, so the caller must have escaped it already.
std::string tagged(const char* tag, const std::string& text)
{
    return std::string("<value><") + tag + ">" + text + "</" + tag + "></value>";
}

std::string dateText(const BSDate& date)
{
    using namespace std::chrono;
    // Rounding down keeps times before 1970 right: -0.5 becomes -1, then the day 1969-12-31 plus
    // 86399 seconds, written "19691231T23:59:59Z". Fractions of a second are dropped.
    const double unixSeconds = std::floor(date.timeIntervalSince1970());
    const sys_seconds point{seconds(static_cast<int64_t>(unixSeconds))};
    const sys_days day = floor<days>(point);
    const year_month_day ymd{day};
    const hh_mm_ss<seconds> time{point - day};
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.4d%.2u%.2uT%.2d:%.2d:%.2dZ", int(ymd.year()), unsigned(ymd.month()),
        unsigned(ymd.day()), int(time.hours().count()), int(time.minutes().count()), int(time.seconds().count()));
    return buffer;
}

std::string base64Lines(const BSData& data)
{
    const std::string flat = BSBase64Encode(data);
    std::string out;
    // The line break goes between lines, not after the last: 100 bytes give 136 characters, in
    // lines of 64, 64 and 8.
    for (size_t i = 0; i < flat.size(); i += 64) {
        if (i) {
            out += "\r\n";
        }
        out += flat.substr(i, 64);
    }
    return out;
}

} // namespace

std::string XREscape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // A single pass over the input never sees its own output, so the "&" of an inserted entity is
    // not escaped again: "a<b" becomes "a&lt;b".
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#x27;"; break;
        case '>': out += "&gt;"; break;
        case '<': out += "&lt;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string XREncodeValue(const BSValue& value)
{
    switch (value.type()) {
    case BSValueTypeNull: return "<value><nil/></value>";
    case BSValueTypeBool: return tagged("boolean", value.requireBool() ? "1" : "0");
    case BSValueTypeInteger: {
        const int64_t number = value.requireInt64();
        // 2147483647 still goes out as "i4", 2147483648 as a double. Doubles hold every whole
        // number up to 2^53; larger ones may be rounded.
        if (number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<int32_t>::max()) {
            return tagged("double", plainDecimal(double(number)));
        }
        return tagged("i4", std::to_string(number));
    }
    case BSValueTypeUnsignedInteger: {
        const uint64_t number = value.requireUInt64();
        // An unsigned number cannot be too small, so the upper limit is enough.
        if (number > uint64_t(std::numeric_limits<int32_t>::max())) {
            return tagged("double", plainDecimal(double(number)));
        }
        return tagged("i4", std::to_string(number));
    }
    case BSValueTypeDouble: return tagged("double", plainDecimal(value.requireDouble()));
    case BSValueTypeString: return tagged("string", XREscape(value.requireString()));
    case BSValueTypeData: return tagged("base64", base64Lines(value.requireData()));
    case BSValueTypeDate: return tagged("dateTime.iso8601", dateText(value.requireDate()));
    case BSValueTypeArray: {
        std::string out = "<value><array><data>";
        for (const BSValue& element : value.requireArray()) {
            out += XREncodeValue(element);
        }
        return out + "</data></array></value>";
    }
    case BSValueTypeDictionary: {
        std::string out = "<value><struct>";
        for (const auto& [key, member] : value.requireDictionary()) {
            out += "<member><name>" + XREscape(key) + "</name>" + XREncodeValue(member) + "</member>";
        }
        return out + "</struct></value>";
    }
    }
    // Reached by types without a case above, which are sent as their description.
    return tagged("string", XREscape(value.description()));
}

XRRequest::XRRequest(std::string url, std::string methodName, BSValue parameter)
    : _url(std::move(url))
    , _methodName(std::move(methodName))
    , _parameter(std::move(parameter))
{
}

void XRRequest::setHeaderField(const std::string& name, const std::string& value)
{
    for (auto& field : _extraFields) {
        if (strcasecmp(field.first.c_str(), name.c_str()) == 0) {
            // The field keeps its place and the spelling of its first name; only the value
            // changes.
            field.second = value;
            return;
        }
    }
    _extraFields.emplace_back(name, value);
}

std::string XRRequest::body() const
{
    return "<?xml version=\"1.0\"?><methodCall><methodName>" + XREscape(_methodName) + "</methodName><params><param>"
        + XREncodeValue(_parameter) + "</param></params></methodCall>";
}

std::vector<std::pair<std::string, std::string>> XRRequest::headerFields() const
{
    std::vector<std::pair<std::string, std::string>> fields = {
        {"Content-Type", "text/xml"},
        {"Content-Length", std::to_string(body().size())},
        {"Accept", "text/xml"},
    };
    if (!_userAgent.empty()) {
        fields.emplace_back("User-Agent", _userAgent);
    }
    for (const auto& field : _extraFields) {
        bool replaced = false;
        for (auto& existing : fields) {
            // An extra field named like a standard one overrides its value in place, so no header
            // appears twice: "accept" changes "Accept". Other extra fields follow in the order
            // they were first set.
            if (strcasecmp(existing.first.c_str(), field.first.c_str()) == 0) {
                existing.second = field.second;
                replaced = true;
            }
        }
        if (!replaced) {
            fields.push_back(field);
        }
    }
    return fields;
}
