/*
 * Turns values and frames into bytes and back. A value is a type byte followed by its content,
 * with big-endian numbers and length-prefixed text; a frame puts a fixed header before one
 * dictionary. Encoding appends recursively to a single buffer, and decoding walks a cursor through
 * the input while charging a memory budget. Both sides hold to the same nesting limit, key rules
 * and UTF-8 check. A stream reader can get the full frame length from the first four bytes, then
 * pass the complete frame on for decoding.
 */
#include "RQXWire.h"

#include "RQXError.h"

#include <cstring>

namespace {

// These numbers are the wire format itself, so changing one breaks peers that use the old one.
// None and Connection have no tag and cannot be encoded.
enum Tag : uint8_t {
    TagNull = 1,
    TagBool = 2,
    TagInt64 = 3,
    TagUInt64 = 4,
    TagDouble = 5,
    TagString = 6,
    TagData = 7,
    TagDate = 8,
    TagUUID = 9,
    TagArray = 10,
    TagDictionary = 11,
    TagError = 12,
};

// Most significant byte first, whatever the host order: 258 becomes 00 00 01 02.
void putU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void putU64(std::vector<uint8_t>& out, uint64_t v)
{
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

uint32_t getU32(const uint8_t* p)
{
    // Each byte is widened before the shift; as a plain int, a first byte of 0x80 or more would be
    // shifted into the sign bit.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

uint64_t getU64(const uint8_t* p) { return (uint64_t(getU32(p)) << 32) | getU32(p + 4); }

bool putBytes(std::vector<uint8_t>& out, const void* bytes, size_t size)
{
    // Testing size alone first keeps the sum that follows from wrapping around. The 4 is the
    // length prefix.
    if (size > kRQXMaxMessageSize || out.size() + size + 4 > kRQXMaxMessageSize) return false;
    putU32(out, static_cast<uint32_t>(size));
    const auto* p = static_cast<const uint8_t*>(bytes);
    out.insert(out.end(), p, p + size);
    return true;
}

// Writes the entry count, then each key as length and bytes without a type byte, then its value.
// False leaves a partly written buffer.
bool encodeEntries(const RQXValue::Dictionary& entries, std::vector<uint8_t>& out, int depth)
{
    putU32(out, static_cast<uint32_t>(entries.size()));
    // std::map orders keys by std::less<std::string>, i.e. by unsigned bytes: the canonical order.
    for (const auto& [key, value] : entries) {
        // The decoder refuses these keys as well. NUL needs its own test because it is valid
        // UTF-8.
        if (key.find('\0') != std::string::npos || !RQXIsValidUTF8(key.data(), key.size())) return false;
        if (!putBytes(out, key.data(), key.size()) || !RQXEncodeValue(value, out, depth + 1)) return false;
    }
    return true;
}

// Rough memory a decoded value takes beyond its own RQXValue: a shared control block and the
// object behind it.
constexpr size_t kSharedOverhead = 32;
// A map node: links and colour beside the key and the value.
constexpr size_t kMapNodeOverhead = 32 + sizeof(std::string) + sizeof(RQXValue);

// Reads one value tree from a buffer it does not own, which must outlive it. The cursor moves only
// after a check that enough bytes remain, and the budget only shrinks, so it bounds the whole tree
// and not just one value. After a failure the decoder is finished: callers pass the empty result
// straight up.
class Decoder {
public:
    Decoder(const uint8_t* p, size_t n)
        : _p(p)
        , _end(p + n)
        , _budget(RQXDecodedSizeLimit(n))
    {
    }

    std::optional<RQXValue> value(int depth)
    {
        uint8_t tag;
        if (!byte(tag)) return std::nullopt;
        switch (tag) {
        case TagNull: return RQXValue::null();
        case TagBool: {
            uint8_t b;
            if (!byte(b)) return std::nullopt;
            // Accepting just 0 and 1 leaves each boolean a single encoding.
            if (b > 1) return fail("boolean byte is neither 0 nor 1");
            return RQXValue::boolean(b == 1);
        }
        case TagInt64: {
            uint64_t v;
            if (!u64(v)) return std::nullopt;
            return RQXValue::int64(static_cast<int64_t>(v));
        }
        case TagUInt64: {
            uint64_t v;
            if (!u64(v)) return std::nullopt;
            return RQXValue::uint64(v);
        }
        case TagDouble: {
            uint64_t bits;
            if (!u64(bits)) return std::nullopt;
            double d;
            std::memcpy(&d, &bits, sizeof d);
            return RQXValue::real(d);
        }
        case TagString: {
            std::string s;
            if (!text(s)) return std::nullopt;
            return RQXValue::string(std::move(s));
        }
        case TagData: {
            uint32_t n;
            if (!u32(n)) return std::nullopt;
            if (remaining() < n) return fail("data runs past the end");
            // Charged before the bytes are copied, so a message over its budget fails without this
            // allocation.
            if (!charge(kSharedOverhead + sizeof(RQXValue::Bytes) + n)) return std::nullopt;
            RQXValue::Bytes bytes(_p, _p + n);
            _p += n;
            return RQXValue::data(std::move(bytes));
        }
        case TagDate: {
            uint64_t v;
            if (!u64(v)) return std::nullopt;
            return RQXValue::date(static_cast<int64_t>(v));
        }
        case TagUUID: {
            if (remaining() < 16) return fail("uuid runs past the end");
            if (!charge(kSharedOverhead + sizeof(RQXValue::Bytes) + 16)) return std::nullopt;
            RQXValue::UUIDBytes bytes;
            std::memcpy(bytes.data(), _p, 16);
            _p += 16;
            return RQXValue::uuid(bytes);
        }
        case TagArray: {
            // Only containers are limited, so a scalar may sit one level below the deepest
            // container. The outermost value has depth 1.
            if (depth > kRQXMaxNestingDepth) return fail("nested too deeply");
            uint32_t count;
            if (!u32(count)) return std::nullopt;
            // Every element takes at least its type byte, so 10 bytes left can hold at most 10
            // elements. This refuses a huge count before it is used for sizing.
            if (count > remaining()) return fail("array count exceeds the bytes left");
            // Charged before anything is reserved: a value costs memory only within its budget.
            if (!charge(kSharedOverhead + sizeof(RQXValue::Array) + size_t(count) * sizeof(RQXValue)))
                return std::nullopt;
            RQXValue::Array elements;
            elements.reserve(count);
            for (uint32_t i = 0; i < count; ++i) {
                auto element = value(depth + 1);
                if (!element) return std::nullopt;
                elements.push_back(std::move(*element));
            }
            return RQXValue::array(std::move(elements));
        }
        case TagDictionary:
        case TagError: {
            if (depth > kRQXMaxNestingDepth) return fail("nested too deeply");
            RQXValue::Dictionary entries;
            if (!dictionaryEntries(entries, depth)) return std::nullopt;
            if (tag == TagDictionary) return RQXValue::dictionary(std::move(entries));
            auto it = entries.find(kRQXErrorKeyDescription);
            // The description is required and must be a string, because RQXValue::error takes it
            // as a separate argument and puts it back among the entries.
            if (it == entries.end() || it->second.type() != RQXValue::Type::String)
                return fail("error without a description");
            std::string description = it->second.stringValue();
            entries.erase(it);
            return RQXValue::error(std::move(description), std::move(entries));
        }
        default: return fail("unknown type byte");
        }
    }

    bool atEnd() const { return _p == _end; }
    const std::string& error() const { return _error; }
    // Keeps the first reason, which is the one closest to the problem. The returned nullopt lets
    // value() fail in one statement; the bool helpers return false themselves.
    std::nullopt_t fail(const char* why)
    {
        if (_error.empty()) _error = why;
        return std::nullopt;
    }

private:
    size_t remaining() const { return static_cast<size_t>(_end - _p); }

    bool byte(uint8_t& b)
    {
        if (remaining() < 1) {
            fail("value runs past the end");
            return false;
        }
        b = *_p++;
        return true;
    }

    bool u32(uint32_t& v)
    {
        if (remaining() < 4) {
            fail("length runs past the end");
            return false;
        }
        v = getU32(_p);
        _p += 4;
        return true;
    }

    bool u64(uint64_t& v)
    {
        if (remaining() < 8) {
            fail("number runs past the end");
            return false;
        }
        v = getU64(_p);
        _p += 8;
        return true;
    }

    // Reads strings and dictionary keys alike, so key bytes are charged to the budget too.
    bool text(std::string& s)
    {
        uint32_t n;
        if (!u32(n)) return false;
        if (remaining() < n) {
            fail("string runs past the end");
            return false;
        }
        if (!charge(kSharedOverhead + sizeof(std::string) + n)) return false;
        s.assign(reinterpret_cast<const char*>(_p), n);
        _p += n;
        if (!RQXIsValidUTF8(s.data(), s.size())) {
            fail("string is not UTF-8");
            return false;
        }
        return true;
    }

    bool dictionaryEntries(RQXValue::Dictionary& entries, int depth)
    {
        uint32_t count;
        if (!u32(count)) return false;
        // With 12 bytes left, 12 / 5 allows at most 2 entries.
        if (count > remaining() / 5) { // each entry takes at least a key length and a type byte
            fail("dictionary count exceeds the bytes left");
            return false;
        }
        if (!charge(kSharedOverhead + sizeof(RQXValue::Dictionary) + size_t(count) * kMapNodeOverhead)) return false;
        const std::string* previous = nullptr;
        for (uint32_t i = 0; i < count; ++i) {
            std::string key;
            if (!text(key)) return false;
            if (key.find('\0') != std::string::npos) {
                fail("key holds a NUL byte");
                return false;
            }
            // Strictly ascending order also rules out duplicates: a second "a" is not greater than
            // the first. Every set of keys thus has one accepted order, the one the encoder
            // writes.
            if (previous && !(*previous < key)) {
                fail("keys are not in ascending order");
                return false;
            }
            auto element = value(depth + 1);
            if (!element) return false;
            auto [it, inserted] = entries.emplace(std::move(key), std::move(*element));
            // Points at the key inside the map, since the local one has been moved from. Map nodes
            // stay put while later entries are added.
            previous = &it->first;
        }
        return true;
    }

    // Comparing before subtracting keeps the unsigned budget from wrapping.
    bool charge(size_t bytes)
    {
        if (bytes > _budget) {
            fail("message decodes larger than its limit");
            return false;
        }
        _budget -= bytes;
        return true;
    }

    const uint8_t* _p;
    const uint8_t* _end;
    size_t _budget;
    std::string _error;
};

} // namespace

// Decodes each sequence to its code point and checks the result, not just the byte pattern. E2 82
// AC gives 0x2, then 0x82, then 0x20AC, which is accepted. Empty input is valid.
bool RQXIsValidUTF8(const char* bytes, size_t size)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    const auto* end = p + size;
    while (p < end) {
        unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        size_t length;
        uint32_t cp;
        // The leading bits give the sequence length, and the mask keeps the payload bits. A
        // continuation byte in first position matches none of these and fails.
        if ((c & 0xE0) == 0xC0) {
            length = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // Checked before the loop, which would otherwise read past the end of a truncated
        // sequence.
        if (static_cast<size_t>(end - p) < length) return false;
        for (size_t i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        // Smallest code point that needs each length, indexed by length. C0 80 decodes to 0, below
        // 0x80, and is refused as overlong; ED A0 80 decodes to 0xD800 and is refused as a
        // surrogate.
        static constexpr uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < minimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        p += length;
    }
    return true;
}

// Appends to out and calls itself for nested values. On false, out may hold part of the value, so
// the caller has to discard it.
bool RQXEncodeValue(const RQXValue& value, std::vector<uint8_t>& out, int depth)
{
    // Tested on entry only, so the last values written may pass the limit slightly; RQXEncodeFrame
    // checks the final size again.
    if (out.size() > kRQXMaxMessageSize) return false;
    using Type = RQXValue::Type;
    switch (value.type()) {
    case Type::None:
    case Type::Connection: return false;
    case Type::Null: out.push_back(TagNull); return true;
    case Type::Bool:
        out.push_back(TagBool);
        out.push_back(value.boolValue() ? 1 : 0);
        return true;
    case Type::Int64:
        out.push_back(TagInt64);
        putU64(out, static_cast<uint64_t>(value.int64Value()));
        return true;
    case Type::UInt64:
        out.push_back(TagUInt64);
        putU64(out, value.uint64Value());
        return true;
    case Type::Double: {
        out.push_back(TagDouble);
        double d = value.doubleValue();
        uint64_t bits;
        // The bit pattern travels as an integer, which gives doubles the same byte order as the
        // other numbers.
        std::memcpy(&bits, &d, sizeof bits);
        putU64(out, bits);
        return true;
    }
    case Type::String: {
        const std::string& s = value.stringValue();
        if (!RQXIsValidUTF8(s.data(), s.size())) return false;
        out.push_back(TagString);
        return putBytes(out, s.data(), s.size());
    }
    case Type::Data: out.push_back(TagData); return putBytes(out, value.dataValue().data(), value.dataValue().size());
    case Type::Date:
        out.push_back(TagDate);
        putU64(out, static_cast<uint64_t>(value.dateValue()));
        return true;
    case Type::UUID: {
        out.push_back(TagUUID);
        auto bytes = value.uuidValue();
        // No length is written, since a UUID is 16 bytes and the decoder reads exactly that many.
        out.insert(out.end(), bytes.begin(), bytes.end());
        return true;
    }
    case Type::Array:
        // The same test as in the decoder, so nesting accepted here is accepted there.
        if (depth > kRQXMaxNestingDepth) return false;
        out.push_back(TagArray);
        putU32(out, static_cast<uint32_t>(value.arrayValue().size()));
        for (const RQXValue& element : value.arrayValue())
            if (!RQXEncodeValue(element, out, depth + 1)) return false;
        return true;
    case Type::Dictionary:
    case Type::Error:
        if (depth > kRQXMaxNestingDepth) return false;
        out.push_back(value.type() == Type::Dictionary ? TagDictionary : TagError);
        return encodeEntries(value.dictionaryValue(), out, depth);
    }
    return false;
}

// Small values take more memory than wire bytes: a null is one byte but a whole RQXValue in an
// array. The flat 1 MiB covers that for short messages; 1000 bytes may use 2000 + 1048576 =
// 1050576.
size_t RQXDecodedSizeLimit(size_t encodedSize) { return 2 * encodedSize + 1024 * 1024; }

std::optional<RQXValue> RQXDecodeValue(const uint8_t* bytes, size_t size, BSErrorRef* error)
{
    Decoder decoder(bytes, size);
    auto value = decoder.value(1);
    // The buffer must hold exactly one value; trailing bytes make the whole result a failure.
    if (value && !decoder.atEnd()) {
        decoder.fail("bytes left after the value");
        value.reset();
    }
    if (!value && error) *error = RQXMakeError(RQXErrorCodeMalformed, decoder.error());
    return value;
}

// Header layout: length in bytes 0 to 3, version in 4, kind in 5, two zero bytes, id from 8 and
// replyTo from 16. The body follows at 24.
std::optional<std::vector<uint8_t>> RQXEncodeFrame(const RQXFrame& frame)
{
    if (!frame.body.isDictionary()) return std::nullopt;
    std::vector<uint8_t> out;
    out.reserve(256);
    putU32(out, 0); // patched below
    out.push_back(kRQXWireVersion);
    out.push_back(static_cast<uint8_t>(frame.kind));
    out.push_back(0);
    out.push_back(0);
    putU64(out, frame.id);
    putU64(out, frame.replyTo);
    if (!RQXEncodeValue(frame.body, out, 1) || out.size() > kRQXMaxMessageSize) return std::nullopt;
    // The length leaves out its own four bytes. An empty dictionary body is 5 bytes, so the frame
    // is 29 and the field holds 25, written as 00 00 00 19.
    const auto length = static_cast<uint32_t>(out.size() - 4);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(length >> (24 - 8 * i));
    return out;
}

// Needs only the first four bytes. Returns 0 for a length no acceptable frame can have, so callers
// must test for that before waiting for more data.
size_t RQXFrameTotalSize(const uint8_t header[4])
{
    // Widened before adding 4, so that with a 64-bit size_t a field of FFFFFFFF does not wrap to a
    // small total.
    const size_t total = size_t(getU32(header)) + 4;
    if (total < kRQXFrameHeaderSize + 1 || total > kRQXMaxMessageSize) return 0;
    return total;
}

std::optional<RQXFrame> RQXDecodeFrame(const uint8_t* bytes, size_t size, BSErrorRef* error)
{
    auto failWith = [&](const char* why) -> std::optional<RQXFrame> {
        if (error) *error = RQXMakeError(RQXErrorCodeMalformed, why);
        return std::nullopt;
    };
    // Comes first because the header reads below rely on it. The extra byte is the least a body
    // can take, its type byte.
    if (size < kRQXFrameHeaderSize + 1) return failWith("frame shorter than its header");
    if (size > kRQXMaxMessageSize) return failWith("frame longer than the limit");
    // Expects exactly one whole frame, neither a partial one nor the start of the next.
    if (size_t(getU32(bytes)) + 4 != size) return failWith("length field does not match the frame");
    if (bytes[4] != kRQXWireVersion) return failWith("unknown wire version");
    const uint8_t kind = bytes[5];
    // Must come before the cast below, so that frame.kind only holds a known kind.
    if (kind < 1 || kind > 3) return failWith("unknown frame kind");
    if (bytes[6] != 0 || bytes[7] != 0) return failWith("unknown flags");
    RQXFrame frame;
    frame.kind = static_cast<RQXFrameKind>(kind);
    frame.id = getU64(bytes + 8);
    frame.replyTo = getU64(bytes + 16);
    // A reply has to name the message it answers; the other kinds must leave the field at zero.
    if (frame.kind == RQXFrameKind::Reply ? frame.replyTo == 0 : frame.replyTo != 0)
        return failWith("reply id does not fit the frame kind");
    auto body = RQXDecodeValue(bytes + kRQXFrameHeaderSize, size - kRQXFrameHeaderSize, error);
    // RQXDecodeValue has already filled in the error, with a more precise reason than could be
    // given here.
    if (!body) return std::nullopt;
    if (!body->isDictionary()) return failWith("message is not a dictionary");
    frame.body = std::move(*body);
    return frame;
}
