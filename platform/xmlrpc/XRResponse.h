#pragma once

#include "BSValue.h"

#include <optional>
#include <string_view>

// A parsed XML-RPC method response: a result value, or a fault with its struct.
class XRResponse final {
public:
    // Replies larger than this are refused unread.
    static constexpr size_t kMaximumBodySize = 4 * 1024 * 1024;
    static constexpr int kMaximumDepth = 64;

    // nullopt when the bytes are not a method response, exceed the limits, or declare a
    // document type or entities (refused outright: a reply has no use for them).
    [[nodiscard]] static std::optional<XRResponse> parse(std::string_view body);

    [[nodiscard]] bool isFault() const { return _fault; }
    // The result, or the fault struct.
    [[nodiscard]] const BSValue& value() const { return _value; }
    [[nodiscard]] const BSValue& faultCode() const { return _value.get("faultCode"); }
    [[nodiscard]] const BSValue& faultString() const { return _value.get("faultString"); }

private:
    XRResponse(bool fault, BSValue value)
        : _fault(fault)
        , _value(std::move(value))
    {
    }

    bool _fault;
    BSValue _value;
};

// Reads an XML-RPC date: "yyyyMMddTHH:mm:ss" or "yyyy-MM-ddTHH:mm:ss", with an optional zone
// ("Z", "+hhmm", "+hh:mm"); UTC when the zone is absent.
[[nodiscard]] std::optional<BSDate> XRParseDate(std::string_view text);
