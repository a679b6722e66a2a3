#pragma once

#include "BSError.h"
#include "BSValue.h"
#include "ZEAttachment.h"
#include "ZEError.h"

#include <optional>
#include <string>
#include <vector>

// The wire between the report host and an extension: the host starts the extension with a
// connected Unix stream socket as file descriptor ZEExtensionHostDescriptor and the arguments
// ZEExtensionHostDescriptorArgument "3". Each message is one JSON object on one line.
//
//   host -> extension   {"message": "attachmentsRequest", "parameters": {...}}
//   extension -> host   {"message": "hello", "loggingConsent": "..."}
//   extension -> host   {"message": "attachments", "attachments": [...]}   then it exits 0
//   extension -> host   {"message": "failure", "reason": "..."}           instead, on a failure
//
// An attachment is {"kind": "item", "path": "/abs/file", "displayName": "name",
// "shouldCompress": false} or {"kind": "group", "name": "...", "root": "/abs/dir",
// "items": [item, ...]}.
inline constexpr int ZEExtensionHostDescriptor = 3;
inline constexpr char ZEExtensionHostDescriptorArgument[] = "--ze-host-fd";

inline constexpr char ZEMessageKey[] = "message";
inline constexpr char ZEMessageAttachmentsRequest[] = "attachmentsRequest";
inline constexpr char ZEMessageHello[] = "hello";
inline constexpr char ZEMessageAttachments[] = "attachments";
inline constexpr char ZEMessageFailure[] = "failure";

// Text an extension sent, fit for a terminal or a log line: control characters (and the
// backslash) written as escapes ("\n", "\x1b").
[[nodiscard]] std::string ZEEscapedText(const std::string& text);

[[nodiscard]] BSValue ZEAttachmentListRepresentation(const ZEAttachmentList& attachments);
// Nullopt (with `error` set) when the value is not a list of attachments. An attachment that
// cannot be taken (a relative path, an unknown kind) is left out and its reason added to
// `refused`; the others are kept.
[[nodiscard]] std::optional<ZEAttachmentList> ZEAttachmentListFromRepresentation(
    const BSValue& value, BSErrorRef* error, std::vector<std::string>* refused = nullptr);

// Sends one message; false when the peer is gone.
[[nodiscard]] bool ZESendMessage(int descriptor, const BSValue& message);

// Reads messages from a descriptor, one line at a time.
class ZEMessageReader final {
public:
    explicit ZEMessageReader(int descriptor)
        : _descriptor(descriptor)
    {
    }

    // Waits at most `timeoutSeconds` (negative: without limit) for the next message. Nullopt at
    // the end of the stream, on a time-out (`timedOut` set) or on a line that is not a JSON
    // object or a failed connection (`error` set).
    [[nodiscard]] std::optional<BSValue> next(double timeoutSeconds, bool* timedOut, BSErrorRef* error);

private:
    int _descriptor;
    std::string _buffer;
};
