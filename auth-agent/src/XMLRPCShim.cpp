/*
 * Sends one XML-RPC request over HTTP and turns the outcome into true or false, with a reply value
 * or an error beside it. xmlInvoke builds the request, passes it to sendXMLRPCRequestSynchronously
 * and sorts the parsed answer into fault, dictionary or neither. A dictionary may also carry a
 * message for the local syslog, whose priority and text go through the two small helpers first.
 */
#include "XMLRPCShim.h"

#include "RBVornikIDSession.h"
#include "RQXHelpers.h"
#include "VornikIDAuthenticationKeys.h"
#include "VornikIDValuePrinting.h"
#include "XRHTTPTransport.h"

#include <algorithm>
#include <syslog.h>

std::optional<XMLRPCShimReply> sendXMLRPCRequestSynchronously(const XRRequest& request)
{
    // An ephemeral configuration and context per call: nothing is shared between calls.
    XMLRPCShimSessionConfiguration configuration;
    configuration.set_vornikIDContext(std::make_shared<RBVornikIDSession>(kXMLRPCShimSessionIdentifier));
    BSErrorRef transportError;
    auto response
        = XRHTTPPost(request.url(), request.headerFields(), request.body(), configuration.options(), &transportError);
    // A redirect is not followed, and its own body is not the answer either.
    if (!response || response->statusCode >= 300 || response->body.empty()) return std::nullopt;
    return XMLRPCShimReply{XRResponse::parse(response->body)};
}

int XMLRPCShimLogStringPriority(const BSValue& level)
{
    const auto value = level.asInt64();
    if (!value) return LOG_ERR;
    // Syslog numbers run from loud to quiet, LOG_ERR being 3 and LOG_DEBUG 7, so the lower bound
    // is the loudest: a level of 0 becomes 3, and 9 becomes 7.
    return static_cast<int>(std::clamp<int64_t>(*value, LOG_ERR, LOG_DEBUG));
}

std::string XMLRPCShimServerMessageLine(const BSValue& message)
{
    // The value's log text is the string quoted, with control bytes escaped, so a server
    // cannot forge further log lines.
    return "VornikIDAuthentication: Message from server " + printValue(message);
}

bool xmlInvoke(const std::string& serverURL, const std::string& methodName, const BSValue& parameters,
    const std::optional<BSValue>& headers, std::optional<BSValue>* reply, BSErrorRef* error)
{
    if (serverURL.empty()) return false;
    XRRequest request(serverURL, methodName, parameters);
    request.setUserAgent(kXMLRPCShimUserAgent);
    if (headers) {
        if (const auto* fields = headers->dictionaryPointer()) {
            for (const auto& [name, value] : *fields) {
                if (value.isString()) request.setHeaderField(name, *value.stringPointer());
            }
        }
    }
    const auto answer = sendXMLRPCRequestSynchronously(request);
    if (!answer) {
        if (error)
            *error = createIdentityError(-1, std::string("NULL response from server"), std::nullopt, std::nullopt,
                std::nullopt, "xmlInvoke", "XMLRPCShim", __LINE__);
        return false;
    }
    // An answer that is neither a dictionary nor a fault counts as success but leaves *reply
    // untouched, so true alone does not tell a caller that a reply was stored.
    if (!answer->response || (!answer->response->value().isDictionary() && !answer->response->isFault())) return true;
    const XRResponse& response = *answer->response;
    if (response.isFault()) {
        int64_t code = -1;
        const BSValue& faultCode = response.faultCode();
        if (!faultCode.isNull()) {
            const auto exact = faultCode.asInt64();
            // A missing fault code stays -1. One that is no integer or does not fit 32 bits
            // becomes 0, for example 2147483648.
            code = (exact && *exact >= INT32_MIN && *exact <= INT32_MAX) ? *exact : 0;
        }
        BSValue userInfo = BSValue::dictionary();
        if (const auto text = response.faultString().asString()) userInfo.set(BSLocalizedDescriptionKey, *text);
        if (error) *error = BSError::make(YBXMLErrorDomain, code, std::move(userInfo));
        return false;
    }
    const BSValue& result = response.value();
    if (const BSValue* logString = result.dictionaryPointer()->find("LogString"); logString && logString->isString()) {
        // The server chooses what to say, not how loud: the priority stays within error..debug.
        const BSValue* level = result.dictionaryPointer()->find("LogStringLevel");
        const int priority = level ? XMLRPCShimLogStringPriority(*level) : LOG_ERR;
        // The text goes in as an argument to "%s", so percent signs sent by the server are not
        // read as conversions.
        syslog(priority, "%s", XMLRPCShimServerMessageLine(*logString).c_str());
    }
    if (reply) *reply = result;
    return true;
}
