#pragma once

#include "BSError.h"

#include <cstdint>
#include <optional>
#include <string>

// One HTTPS GET for the services: https only, certificate and host name always verified
// (authorities from $ZOVIDA_TLS_CA_FILE when set, else the system's), no redirects, no
// cookies, a fresh connection, a time limit and a limit on the size of the answer.
struct SVHTTPSResponse {
    long statusCode = 0;
    std::string body;
};

inline constexpr char SVHTTPSErrorDomain[] = "SVHTTPSErrorDomain";

[[nodiscard]] std::optional<SVHTTPSResponse> SVHTTPSGet(
    const std::string& url, double timeoutSeconds, size_t maximumBytes, BSErrorRef* error);
