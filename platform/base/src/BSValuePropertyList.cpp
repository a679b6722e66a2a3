// Property-list reading and writing of BSValue on libplist.
#include "BSClock.h"
#include "BSError.h"
#include "BSValue.h"

#include <plist/plist.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Bounds the recursion of both toNode and fromNode. The root counts as 0, so a node at depth 512
// passes and one at 513 throws.
constexpr int kMaximumDepth = 512;

// Freeing a container node frees its children too, so only a root or a node not yet attached to a
// parent may be held by a PlistPointer.
struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPointer = std::unique_ptr<void, PlistDeleter>;

// Carries an error out of the nested helpers. The two public methods catch it and hand code and
// message to report, so it does not reach their callers.
struct Failure {
    int64_t code;
    std::string message;
};

// libplist keeps dates as 32-bit seconds plus microseconds and rounds negative fractions the
// wrong way, which would lose precision and anything before 1933 or after 2069. So every date
// goes through the library as a placeholder (its index, in seconds) and the real value is put
// into, or taken from, the encoded bytes directly: binary plists store a date as a big-endian
// double, XML plists as ISO 8601 text.
struct DateTable {
    // Real dates in seconds since the reference date; the position in this vector is the
    // placeholder that stands for the date in the library.
    std::vector<double> dates;
    // Set by takeDates once the input has been rewritten. While it is false, readDate must not
    // take a node's seconds for an index.
    bool placeholders = false;
};

constexpr double kSecondsPerDay = 86400.0;

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day)
{
    // Years are counted from March, which puts the leap day at the very end and keeps the month
    // arithmetic free of leap tests. January 2024 therefore belongs to year 2023.
    year -= month <= 2;
    // An era is 400 years, or 146097 days. Subtracting 399 makes the division round down for
    // negative years: -1 gives era -1, where plain division would give 0.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    // Turns the month, with March as 0, into the days before it. April is 1, and (153 * 1 + 2) / 5
    // = 31, the length of March.
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // Moves day zero from 0000-03-01 to 1970-01-01. For that date the year becomes 1969, era 4,
    // yearOfEra 369, dayOfYear 306 and dayOfEra 135080; 4 * 146097 + 135080 is 719468, so the
    // result is 0.
    return era * 146097 + dayOfEra - 719468;
}

// The inverse of daysFromCivil, with the same March-based years and eras, so a change to one has
// to be mirrored in the other.
void civilFromDays(int64_t days, int64_t& year, int& month, int& day)
{
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    // Takes out the leap days passed so far so that the rest divides evenly by 365. For 1970-01-01
    // dayOfEra is 135080, and (135080 - 92 + 3 - 0) / 365 gives 369.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    // January and February were counted with the previous year, so they get it back here: 369 + 4
    // * 400 + 1 = 1970.
    year = yearOfEra + era * 400 + (month <= 2);
}

// Whole seconds since the reference date as "2001-01-01T00:00:00Z".
std::string isoText(double secondsSinceReferenceDate)
{
    // Rounds down, not towards zero, so fractions are dropped the same way on both sides of the
    // reference date: -0.5 becomes 2000-12-31T23:59:59Z. XML output therefore keeps whole seconds
    // only.
    const double unixSeconds = std::floor(secondsSinceReferenceDate) + BSTimeIntervalSince1970OfReferenceDate;
    // floor keeps secondOfDay between 0 and 86399 for times before 1970 as well; truncation would
    // make it negative there.
    const auto days = static_cast<int64_t>(std::floor(unixSeconds / kSecondsPerDay));
    const auto secondOfDay = static_cast<int64_t>(unixSeconds - static_cast<double>(days) * kSecondsPerDay);
    int64_t year = 0;
    int month = 0;
    int day = 0;
    civilFromDays(days, year, month, day);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02d-%02dT%02lld:%02lld:%02lldZ", static_cast<long long>(year), month,
        day, static_cast<long long>(secondOfDay / 3600), static_cast<long long>(secondOfDay / 60 % 60),
        static_cast<long long>(secondOfDay % 60));
    return buffer;
}

// "YYYY-MM-DDTHH:MM:SS[.fraction]Z" -> seconds since the reference date.
std::optional<double> parseISOText(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int consumed = 0;
    // sscanf needs a terminated string, which a view does not promise. The copy is made after
    // trimming, so consumed is also a valid position in text.
    const std::string copy(text);
    // %n stores how many characters were read but does not count as a conversion, hence the
    // comparison with 6. The widths are upper limits, so single-digit months and hours are
    // accepted too.
    if (std::sscanf(copy.c_str(), "%5d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second, &consumed)
        != 6) {
        return std::nullopt;
    }
    std::string_view rest = text.substr(static_cast<std::size_t>(consumed));
    double fraction = 0.0;
    if (rest.starts_with('.')) {
        std::size_t digits = 1;
        while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits]))) {
            ++digits;
        }
        // The digits keep their leading point, so ".25" is read as "0.25". A lone point gives "0."
        // and a fraction of zero.
        fraction = std::strtod(std::string("0").append(rest.substr(0, digits)).c_str(), nullptr);
        rest.remove_prefix(digits);
    }
    // Only UTC text passes, since nothing but Z may follow. Second 60 is allowed for leap seconds
    // and runs on into the next minute: 23:59:60 equals midnight of the next day.
    if (rest != "Z" || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
        return std::nullopt;
    }
    const double unixSeconds = static_cast<double>(daysFromCivil(year, month, day)) * kSecondsPerDay + hour * 3600.0
        + minute * 60.0 + second + fraction;
    return unixSeconds - BSTimeIntervalSince1970OfReferenceDate;
}

// The offsets of every object of a binary plist (format "bplist00"), or nothing when the
// trailer does not describe a well-formed table.
std::optional<std::vector<uint64_t>> binaryObjectOffsets(std::string_view bytes)
{
    constexpr std::size_t kHeader = 8;
    constexpr std::size_t kTrailer = 32;
    if (bytes.size() < kHeader + kTrailer || !bytes.starts_with("bplist")) {
        return std::nullopt;
    }
    const auto* trailer = reinterpret_cast<const uint8_t*>(bytes.data() + bytes.size() - kTrailer);
    // The 32-byte trailer holds the width of one table entry at byte 6, the object count at byte 8
    // and the table's start at byte 24, the last two as eight-byte big-endian numbers.
    const unsigned offsetSize = trailer[6];
    auto readBig = [](const uint8_t* at, unsigned size) {
        uint64_t value = 0;
        for (unsigned i = 0; i < size; ++i) {
            value = (value << 8) | at[i];
        }
        return value;
    };
    const uint64_t objectCount = readBig(trailer + 8, 8);
    const uint64_t tableOffset = readBig(trailer + 24, 8);
    const uint64_t limit = bytes.size() - kTrailer;
    // Dividing the space left avoids a product that could overflow, and the test of tableOffset
    // has to come first so the subtraction cannot wrap. With limit 100, table at 90 and two-byte
    // entries, at most 5 objects are accepted. This also bounds the reserve below by the input
    // size.
    if (offsetSize < 1 || offsetSize > 8 || tableOffset > limit || objectCount > (limit - tableOffset) / offsetSize) {
        return std::nullopt;
    }
    std::vector<uint64_t> offsets;
    offsets.reserve(objectCount);
    const auto* table = reinterpret_cast<const uint8_t*>(bytes.data() + tableOffset);
    for (uint64_t i = 0; i < objectCount; ++i) {
        offsets.push_back(readBig(table + i * offsetSize, offsetSize));
    }
    return offsets;
}

// A date object takes nine bytes: this marker, then the eight bytes of the double. That is why the
// value is read and written at offset + 1.
constexpr uint8_t kBinaryDateMarker = 0x33;

// Builds the number by shifting, so the result does not depend on the host's byte order; memcpy
// then reinterprets the bits without alignment or aliasing trouble.
double readBigDouble(const char* at)
{
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) {
        bits = (bits << 8) | static_cast<uint8_t>(at[i]);
    }
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void writeBigDouble(char* at, double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    // Fills from the last byte backwards because the lowest byte is peeled off first and
    // big-endian order puts it at the end.
    for (int i = 7; i >= 0; --i) {
        at[i] = static_cast<char>(bits & 0xFF);
        bits >>= 8;
    }
}

// Calls visit(offset, length) for the text of every <date> element, skipping comments and
// CDATA sections.
template <class Visit> void forEachXMLDate(std::string_view text, Visit visit)
{
    // Works on the raw text, without parsing the XML. The positions given to visit count from the
    // start of text and leave out the tags: for "<date>X</date>" it gets 6 and 1, and the search
    // goes on at 14.
    std::size_t position = 0;
    while ((position = text.find('<', position)) != std::string_view::npos) {
        const std::string_view rest = text.substr(position);
        std::string_view close;
        if (rest.starts_with("<!--")) {
            close = "-->";
        } else if (rest.starts_with("<![CDATA[")) {
            close = "]]>";
        } else if (rest.starts_with("<date>")) {
            const std::size_t start = position + 6;
            const std::size_t end = text.find("</date>", start);
            // An element, comment or CDATA section that is never closed ends the scan; dates
            // visited before it stay visited.
            if (end == std::string_view::npos) {
                return;
            }
            visit(start, end - start);
            position = end + 7;
            continue;
        } else {
            ++position;
            continue;
        }
        const std::size_t end = text.find(close, position);
        if (end == std::string_view::npos) {
            return;
        }
        position = end + close.size();
    }
}

plist_t newDate(BSDate date, DateTable& table)
{
    const double seconds = date.timeIntervalSinceReferenceDate();
    // Checked here because the date skips the library's own encoding, and neither isoText nor a
    // reader could make a calendar day of NaN or infinity.
    if (!std::isfinite(seconds)) {
        throw Failure{BSPropertyListWriteInvalidError, "a property list cannot hold the date " + date.description()};
    }
    // The index travels in the library's 32-bit seconds field, so it must not outgrow it.
    if (table.dates.size() >= static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
        throw Failure{BSPropertyListWriteInvalidError, "too many dates for one property list"};
    }
    const auto index = static_cast<int32_t>(table.dates.size());
    table.dates.push_back(seconds);
    // The node says "index seconds after the reference date". Each date gets its own index, so
    // fillDates can find the real value whatever order the encoder writes objects in.
    return plist_new_date(index, 0);
}

BSDate readDate(plist_t node, const DateTable& table)
{
    int32_t seconds = 0;
    int32_t micro = 0;
    plist_get_date_val(node, &seconds, &micro);
    // An index counts only if the input was prepared, the seconds lie inside the table and there
    // are no microseconds; placeholders are whole seconds.
    if (table.placeholders && seconds >= 0 && micro == 0 && static_cast<std::size_t>(seconds) < table.dates.size()) {
        return BSDate(table.dates[static_cast<std::size_t>(seconds)]);
    }
    // Not one of ours (the bytes could not be prepared): the library's own reading.
    const double fraction = std::abs(static_cast<double>(micro)) / 1e6;
    // The fraction is taken as a magnitude and moves the value away from zero: -2 seconds with
    // 500000 microseconds gives -2.5.
    return BSDate(seconds < 0 ? seconds - fraction : seconds + fraction);
}

// Puts the real dates into encoded output that holds placeholders.
void fillDates(std::string& encoded, BSPropertyListFormat format, const DateTable& table)
{
    if (table.dates.empty()) {
        return;
    }
    // Binary dates have a fixed size and are overwritten in place. Going through the offset table
    // touches only object starts, so a marker byte in the middle of a string or data object is
    // left alone.
    if (format == BSPropertyListBinaryFormat) {
        const auto offsets = binaryObjectOffsets(encoded);
        if (!offsets) {
            throw Failure{BSPropertyListWriteInvalidError, "the binary property list could not be finished"};
        }
        for (const uint64_t offset : *offsets) {
            if (offset + 9 > encoded.size() || static_cast<uint8_t>(encoded[offset]) != kBinaryDateMarker) {
                continue;
            }
            const double placeholder = readBigDouble(encoded.data() + offset + 1);
            if (placeholder >= 0 && placeholder < static_cast<double>(table.dates.size())) {
                writeBigDouble(encoded.data() + offset + 1, table.dates[static_cast<std::size_t>(placeholder)]);
            }
        }
        return;
    }
    std::string out;
    out.reserve(encoded.size());
    std::size_t copied = 0;
    forEachXMLDate(encoded, [&](std::size_t start, std::size_t length) {
        out.append(encoded, copied, start - copied);
        // The library has written index 2 as 2001-01-01T00:00:02Z; parsing that gives 2 again, and
        // the text is replaced by that of dates[2]. The output is rebuilt because the new text may
        // differ in length.
        const auto placeholder = parseISOText(std::string_view(encoded).substr(start, length));
        if (placeholder && *placeholder >= 0 && *placeholder < static_cast<double>(table.dates.size())) {
            out += isoText(table.dates[static_cast<std::size_t>(*placeholder)]);
        } else {
            out.append(encoded, start, length);
        }
        copied = start + length;
    });
    // Adds what follows the last date, or the whole text if no date was found.
    out.append(encoded, copied);
    encoded = std::move(out);
}

// Swaps the dates of encoded input for placeholders and remembers the real values.
std::string takeDates(std::string_view input, bool binary, DateTable& table)
{
    std::string prepared(input);
    if (binary) {
        const auto offsets = binaryObjectOffsets(prepared);
        // Leaves placeholders false, so the unchanged bytes go to the library and readDate uses
        // what the library reads.
        if (!offsets) {
            return prepared;
        }
        std::vector<uint64_t> dateOffsets;
        for (const uint64_t offset : *offsets) {
            if (offset + 9 <= prepared.size() && static_cast<uint8_t>(prepared[offset]) == kBinaryDateMarker) {
                dateOffsets.push_back(offset);
            }
        }
        std::sort(dateOffsets.begin(), dateOffsets.end());
        // Two table entries may point at the same object. Handling it twice would read the
        // placeholder 0 just written as a real date, store it as a second entry and lose the true
        // value.
        dateOffsets.erase(std::unique(dateOffsets.begin(), dateOffsets.end()), dateOffsets.end());
        for (const uint64_t offset : dateOffsets) {
            table.dates.push_back(readBigDouble(prepared.data() + offset + 1));
            writeBigDouble(prepared.data() + offset + 1, static_cast<double>(table.dates.size() - 1));
        }
        table.placeholders = true;
        return prepared;
    }
    std::string out;
    out.reserve(prepared.size());
    std::size_t copied = 0;
    forEachXMLDate(prepared, [&](std::size_t start, std::size_t length) {
        const auto seconds = parseISOText(std::string_view(prepared).substr(start, length));
        if (!seconds) {
            // Text that does not parse is left in place: copied does not move, so the next append
            // carries it over unchanged.
            return;
        }
        out.append(prepared, copied, start - copied);
        table.dates.push_back(*seconds);
        out += isoText(static_cast<double>(table.dates.size() - 1));
        copied = start + length;
    });
    out.append(prepared, copied);
    table.placeholders = true;
    return out;
}

// Returns a node the caller owns. Dates met on the way are added to table, so the same table has
// to reach fillDates after encoding.
plist_t toNode(const BSValue& value, int depth, DateTable& table)
{
    if (depth > kMaximumDepth) {
        throw Failure{BSPropertyListWriteInvalidError, "value is nested too deeply"};
    }
    switch (value.type()) {
    case BSValueTypeNull: throw Failure{BSPropertyListWriteInvalidError, "a property list cannot hold null"};
    case BSValueTypeBool: return plist_new_bool(value.requireBool() ? 1 : 0);
    // The cast keeps the bit pattern: -1 goes in as 18446744073709551615, and the cast back in
    // fromNode makes it -1 again.
    case BSValueTypeInteger: return plist_new_uint(static_cast<uint64_t>(value.requireInt64()));
    case BSValueTypeUnsignedInteger: {
        // The library writes every integer as signed 64-bit; larger values would come back negative.
        const auto number = value.asInt64();
        if (!number) {
            throw Failure{BSPropertyListWriteInvalidError,
                "integer " + value.description() + " is too large for a property list"};
        }
        return plist_new_uint(static_cast<uint64_t>(*number));
    }
    case BSValueTypeDouble: return plist_new_real(value.requireDouble());
    case BSValueTypeString: {
        const std::string& text = value.requireString();
        // The library takes a C string and would stop at the first NUL, silently storing only the
        // part before it.
        if (text.find('\0') != std::string::npos) {
            throw Failure{BSPropertyListWriteInvalidError, "a property-list string cannot contain NUL"};
        }
        return plist_new_string(text.c_str());
    }
    case BSValueTypeData: {
        const BSData& data = value.requireData();
        return plist_new_data(reinterpret_cast<const char*>(data.data()), data.size());
    }
    case BSValueTypeDate: return newDate(value.requireDate(), table);
    case BSValueTypeArray: {
        // The guard frees the half-built container when a nested item throws. An appended child
        // belongs to the array, and release passes the whole tree to the caller.
        PlistPointer array(plist_new_array());
        for (const BSValue& item : value.requireArray()) {
            plist_array_append_item(array.get(), toNode(item, depth + 1, table));
        }
        return array.release();
    }
    case BSValueTypeDictionary: {
        PlistPointer dictionary(plist_new_dict());
        for (const auto& [key, item] : value.requireDictionary()) {
            if (key.find('\0') != std::string::npos) {
                throw Failure{BSPropertyListWriteInvalidError, "a property-list key cannot contain NUL"};
            }
            plist_dict_set_item(dictionary.get(), key.c_str(), toNode(item, depth + 1, table));
        }
        return dictionary.release();
    }
    }
    throw Failure{BSPropertyListWriteInvalidError, "unknown value kind"};
}

// Takes over a string the library allocated with malloc: copies it, frees it and treats null as
// empty.
std::string takeString(char* text)
{
    std::string result = text ? text : "";
    std::free(text);
    return result;
}

BSValue fromNode(plist_t node, int depth, const DateTable& table)
{
    if (depth > kMaximumDepth) {
        throw Failure{BSPropertyListReadCorruptError, "property list is nested too deeply"};
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t flag = 0;
        plist_get_bool_val(node, &flag);
        return BSValue(flag != 0);
    }
    case PLIST_UINT: {
        uint64_t number = 0;
        plist_get_uint_val(node, &number);
        // Integers come back as signed, so an unsigned value written by toNode returns as a signed
        // one.
        return BSValue(static_cast<int64_t>(number));
    }
    case PLIST_REAL: {
        double number = 0;
        plist_get_real_val(node, &number);
        return BSValue(number);
    }
    case PLIST_STRING: {
        char* text = nullptr;
        plist_get_string_val(node, &text);
        return BSValue(takeString(text));
    }
    case PLIST_KEY: {
        char* text = nullptr;
        plist_get_key_val(node, &text);
        return BSValue(takeString(text));
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        // With a null pointer the length is ignored and the data is empty. The bytes are copied
        // before the library's buffer is freed.
        BSData data(
            reinterpret_cast<const uint8_t*>(bytes), reinterpret_cast<const uint8_t*>(bytes) + (bytes ? length : 0));
        std::free(bytes);
        return BSValue(std::move(data));
    }
    case PLIST_DATE: return BSValue(readDate(node, table));
    case PLIST_UID: {
        uint64_t uid = 0;
        plist_get_uid_val(node, &uid);
        // A UID turns into a plain integer, and toNode would write it back as one.
        return BSValue(static_cast<int64_t>(uid));
    }
    case PLIST_ARRAY: {
        BSValue::Array array;
        const uint32_t count = plist_array_get_size(node);
        array.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            // Items stay owned by the array and must not be freed here; the root's PlistPointer
            // releases them all.
            array.push_back(fromNode(plist_array_get_item(node, i), depth + 1, table));
        }
        return BSValue(std::move(array));
    }
    case PLIST_DICT: {
        BSValue::Dictionary dictionary;
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        for (;;) {
            char* key = nullptr;
            plist_t item = nullptr;
            // key is a fresh string that takeString frees, while item still belongs to the
            // dictionary. A null item marks the end.
            plist_dict_next_item(node, iterator, &key, &item);
            if (!item) {
                std::free(key);
                break;
            }
            std::string name = takeString(key);
            dictionary.set(name, fromNode(item, depth + 1, table));
        }
        std::free(iterator);
        return BSValue(std::move(dictionary));
    }
    case PLIST_NONE: break;
    }
    throw Failure{BSPropertyListReadCorruptError, "property list holds an unknown kind of node"};
}

void report(BSErrorRef* error, const Failure& failure)
{
    if (error) {
        *error = BSError::withDescription(BSBaseErrorDomain, failure.code, failure.message);
    }
}

} // namespace

// Builds the node tree, lets the library encode it with placeholder dates, then has fillDates put
// in the real ones. A Failure on the way becomes an empty result and, if asked for, an error.
std::optional<BSData> BSValue::toPropertyList(BSPropertyListFormat format, BSErrorRef* error) const
{
    try {
        DateTable table;
        PlistPointer root(toNode(*this, 0, table));
        char* bytes = nullptr;
        uint32_t length = 0;
        if (format == BSPropertyListBinaryFormat) {
            plist_to_bin(root.get(), &bytes, &length);
        } else {
            plist_to_xml(root.get(), &bytes, &length);
        }
        if (!bytes) {
            throw Failure{BSPropertyListWriteInvalidError, "the property list could not be encoded"};
        }
        // Copied and released before fillDates runs, because that may throw and the library's
        // buffer has no guard.
        std::string encoded(bytes, length);
        if (format == BSPropertyListBinaryFormat) {
            plist_to_bin_free(bytes);
        } else {
            plist_to_xml_free(bytes);
        }
        fillDates(encoded, format, table);
        return BSData(encoded.begin(), encoded.end());
    } catch (const Failure& failure) {
        report(error, failure);
    }
    return std::nullopt;
}

std::optional<BSValue> BSValue::fromPropertyList(
    std::string_view bytes, BSErrorRef* error, BSPropertyListFormat* format)
{
    try {
        // The library takes 32-bit lengths, so a larger size would be cut off by the casts below.
        if (bytes.size() > std::numeric_limits<uint32_t>::max()) {
            throw Failure{BSPropertyListReadCorruptError, "property list is too large"};
        }
        const bool binary = plist_is_binary(bytes.data(), static_cast<uint32_t>(bytes.size())) != 0;
        DateTable table;
        const std::string prepared = takeDates(bytes, binary, table);
        // Rewriting XML dates can lengthen the text: 2001-1-1T0:0:0Z has 15 characters and its
        // placeholder 20. So the size is checked again.
        if (prepared.size() > std::numeric_limits<uint32_t>::max()) {
            throw Failure{BSPropertyListReadCorruptError, "property list is too large"};
        }
        const auto length = static_cast<uint32_t>(prepared.size());
        plist_t node = nullptr;
        if (binary) {
            plist_from_bin(prepared.data(), length, &node);
        } else if (!prepared.empty()) {
            // Empty input skips the parser, leaves node null and ends in the failure below.
            plist_from_xml(prepared.data(), length, &node);
        }
        PlistPointer root(node);
        if (!root) {
            throw Failure{BSPropertyListReadCorruptError, "the data is not a property list"};
        }
        BSValue value = fromNode(root.get(), 0, table);
        // Written only after the whole tree has converted, so a failed read leaves the caller's
        // variable untouched.
        if (format) {
            *format = binary ? BSPropertyListBinaryFormat : BSPropertyListXMLFormat;
        }
        return value;
    } catch (const Failure& failure) {
        report(error, failure);
    }
    return std::nullopt;
}

std::optional<BSValue> BSValue::fromPropertyList(
    std::span<const uint8_t> bytes, BSErrorRef* error, BSPropertyListFormat* format)
{
    return fromPropertyList(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error, format);
}
