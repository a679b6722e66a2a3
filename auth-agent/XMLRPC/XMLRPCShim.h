#pragma once

#include <optional>
#include <string>

#include "BSError.h"
#include "BSValue.h"
#include "XRRequest.h"
#include "XRResponse.h"

// The bridge to the account server: one XML-RPC method call over HTTPS POST, waiting at most
// kXMLRPCShimTimeout seconds, certificate verification always on, no redirect followed.

inline constexpr double kXMLRPCShimTimeout = 5;
inline constexpr const char* kXMLRPCShimUserAgent = "VornikIDXMLRPC";
inline constexpr const char* kXMLRPCShimSessionIdentifier = "com.vornik.velloran.pellamon";

// What came back from the server: a readable method response, or (response empty) bytes
// that are none.
struct XMLRPCShimReply {
    std::optional<XRResponse> response;
};

// The reply of one request, or none when no answer with status below 400 and a body came
// within the time limit.
[[nodiscard]] std::optional<XMLRPCShimReply> sendXMLRPCRequestSynchronously(const XRRequest& request);

// True with the result dictionary (or none when the result is not a struct); false with an
// error: YBIdentityErrorDomain -1 "NULL response from server" without an answer, YBXMLErrorDomain
// with the fault code for a fault; false without an error when no request can be made for the URL.
bool xmlInvoke(const std::string& serverURL, const std::string& methodName, const BSValue& parameters,
    const std::optional<BSValue>& headers, std::optional<BSValue>* reply, BSErrorRef* error);

// The system-log priority of a server message: the given level kept within 3 (error) to 7 (debug).
[[nodiscard]] int XMLRPCShimLogStringPriority(const BSValue& level);
