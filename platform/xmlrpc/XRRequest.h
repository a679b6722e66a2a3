#pragma once

#include "BSValue.h"

#include <string>
#include <utility>
#include <vector>

// An XML-RPC method call with one parameter. The body is written without whitespace between
// elements, so the same call always gives the same bytes.
class XRRequest final {
public:
    XRRequest(std::string url, std::string methodName, BSValue parameter);

    [[nodiscard]] const std::string& url() const { return _url; }
    [[nodiscard]] const std::string& methodName() const { return _methodName; }
    [[nodiscard]] const BSValue& parameter() const { return _parameter; }

    void setUserAgent(std::string userAgent) { _userAgent = std::move(userAgent); }
    // Sets a header field, replacing one of the same name (names compare without case).
    void setHeaderField(const std::string& name, const std::string& value);

    // The UTF-8 request document.
    [[nodiscard]] std::string body() const;
    // Every header of the POST, in order: Content-Type, Content-Length, Accept, User-Agent, then
    // the extra fields.
    [[nodiscard]] std::vector<std::pair<std::string, std::string>> headerFields() const;

private:
    std::string _url;
    std::string _methodName;
    BSValue _parameter;
    std::string _userAgent;
    std::vector<std::pair<std::string, std::string>> _extraFields;
};

// Text escaped for element content: "&", "\"", "'", ">", "<" in that order.
[[nodiscard]] std::string XREscape(std::string_view text);
// One encoded value ("<value>...</value>"). Integers beyond 32 bits go out as doubles, since
// "i4" cannot hold them.
[[nodiscard]] std::string XREncodeValue(const BSValue& value);
