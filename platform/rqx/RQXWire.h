#pragma once

#include "BSError.h"
#include "RQXValue.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The binary framing of the message service (see docs/agent.md for the byte layout).
//
// A frame is a big-endian u32 length followed by that many bytes: a 20-byte header (version,
// kind, flags, message id, id of the request it answers) and one encoded dictionary. Values
// are a type byte and a payload; dictionaries carry their keys in strictly ascending byte
// order, so every value has exactly one encoding. The decoder refuses anything else.

inline constexpr uint8_t kRQXWireVersion = 1;
// Largest frame (length field included) a peer may send or receive.
inline constexpr size_t kRQXMaxMessageSize = 4u * 1024u * 1024u;
// Deepest nesting of arrays, dictionaries and errors inside a message (the message itself is 1).
inline constexpr int kRQXMaxNestingDepth = 32;
inline constexpr size_t kRQXFrameHeaderSize = 4 + 20;

enum class RQXFrameKind : uint8_t {
    Message = 1, // no reply expected
    Request = 2, // the sender waits for a Reply with replyTo == id
    Reply = 3,
};

struct RQXFrame {
    RQXFrameKind kind = RQXFrameKind::Message;
    uint64_t id = 0;
    uint64_t replyTo = 0;
    RQXValue body; // a dictionary
};

// Encodes a whole frame; nullopt when the body is not a dictionary, holds a value that cannot
// cross a process (none, connection), is nested too deeply or would exceed the size limit.
[[nodiscard]] std::optional<std::vector<uint8_t>> RQXEncodeFrame(const RQXFrame& frame);

// Decodes one whole frame (length field included, exactly `size` bytes). On failure returns
// nullopt and says why in `error` (RQXErrorCodeMalformed).
[[nodiscard]] std::optional<RQXFrame> RQXDecodeFrame(const uint8_t* bytes, size_t size, BSErrorRef* error = nullptr);

// The length field of a frame whose first four bytes are given: the total frame size, or 0 when
// it is shorter than a header or longer than the limit.
[[nodiscard]] size_t RQXFrameTotalSize(const uint8_t header[4]);

// One value on its own (type byte and payload), as it stands inside a frame. `depth` is the
// nesting level the value starts at.
[[nodiscard]] bool RQXEncodeValue(const RQXValue& value, std::vector<uint8_t>& out, int depth = 1);
// Decoding refuses a value that would take more memory than this (about two bytes per byte
// received and a megabyte more), so what a peer declares costs nothing it did not send.
[[nodiscard]] size_t RQXDecodedSizeLimit(size_t encodedSize);
[[nodiscard]] std::optional<RQXValue> RQXDecodeValue(const uint8_t* bytes, size_t size, BSErrorRef* error = nullptr);

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
[[nodiscard]] bool RQXIsValidUTF8(const char* bytes, size_t size);
