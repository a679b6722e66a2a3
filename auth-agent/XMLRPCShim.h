#pragma once

#include "BSError.h"
#include "BSValue.h"
#include "RBVornikIDSession.h"
#include "XRHTTPTransport.h"
#include "XRRequest.h"
#include "XRResponse.h"

#include <memory>
#include <optional>
#include <string>

// The bridge to the account server: one XML-RPC method call over HTTPS POST, waiting at most
// kXMLRPCShimTimeout seconds, certificate verification always on, no redirect followed.

inline constexpr double kXMLRPCShimTimeout = 5;
inline constexpr const char* kXMLRPCShimUserAgent = "VornikIDXMLRPC";
inline constexpr const char* kXMLRPCShimSessionIdentifier = "com.vornik.velloran.pellamon";

// The HTTP session configuration of one call: the time limit, the authorities of
// XRHTTPOptions (ZOVIDA_TLS_CA_FILE or the system's) and the account framework's context.
class XMLRPCShimSessionConfiguration final {
public:
    XMLRPCShimSessionConfiguration() { _options.timeoutSeconds = kXMLRPCShimTimeout; }
    void set_vornikIDContext(std::shared_ptr<const RBVornikIDSession> context) { _context = std::move(context); }
    [[nodiscard]] const std::shared_ptr<const RBVornikIDSession>& vornikIDContext() const { return _context; }
    [[nodiscard]] const XRHTTPOptions& options() const { return _options; }

private:
    XRHTTPOptions _options;
    std::shared_ptr<const RBVornikIDSession> _context;
};

// What came back from the server: a readable method response, or (response empty) bytes
// that are none.
struct XMLRPCShimReply {
    std::optional<XRResponse> response;
};

// The reply of one request, or none when no answer with a body and a status below 300 came
// within the time limit (a redirect is no answer: it is not followed).
[[nodiscard]] std::optional<XMLRPCShimReply> sendXMLRPCRequestSynchronously(const XRRequest& request);

// True with the result dictionary (or none when the result is not a struct); false with an
// error: YBIdentityErrorDomain -1 "NULL response from server" without an answer, YBXMLErrorDomain
// with the fault code for a fault; false without an error when no request can be made for the URL.
[[nodiscard]] bool xmlInvoke(const std::string& serverURL, const std::string& methodName, const BSValue& parameters,
    const std::optional<BSValue>& headers, std::optional<BSValue>* reply, BSErrorRef* error);

// The system-log priority of a server message: the given level kept within 3 (error) to 7 (debug).
[[nodiscard]] int XMLRPCShimLogStringPriority(const BSValue& level);
// The system-log line of a server message.
[[nodiscard]] std::string XMLRPCShimServerMessageLine(const BSValue& message);
