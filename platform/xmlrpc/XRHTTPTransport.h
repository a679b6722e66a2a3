#pragma once

#include "BSError.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

inline constexpr char XRTransportErrorDomain[] = "XRTransportErrorDomain";

struct XRHTTPResponse {
    long statusCode = 0;
    std::string body;
};

struct XRHTTPOptions {
    double timeoutSeconds = 5;
    // PEM file of authorities trusted in place of the system's; empty: $ZOVIDA_TLS_CA_FILE,
    // else the system's.
    std::string authorityFile;
};

// One HTTPS POST on a fresh connection that keeps no cookies, cache or credentials. The
// server's certificate and host name are always verified, only https is spoken, and no
// redirect is followed (a redirect comes back as its own 3xx response). On failure the
// error's code is the transport's code and its description says what went wrong.
[[nodiscard]] std::optional<XRHTTPResponse> XRHTTPPost(const std::string& url,
    const std::vector<std::pair<std::string, std::string>>& headerFields, const std::string& body,
    const XRHTTPOptions& options, BSErrorRef* error);
