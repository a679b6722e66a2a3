/*
 * Small building blocks for the session code and the server methods: a clock reading, the https
 * test for server URLs, lookups of account and certificate records, date conversion and the stored
 * protocol version. The record lookups turn a failed query and a missing record into the same
 * empty optional, so callers can leave a parameter out without handling an error.
 */
#include "DQQueue.h"
#include "RQXHelpers.h"
#include "SVSystemVersion.h"
#include "VornikIDAuthd.h"
#include "VornikIDAuthenticationDB.h"
#include "VornikIDAuthenticationImpl.h"
#include "VornikIDAuthenticationKeys.h"
#include "VornikIDLogging.h"
#include "VornikIDPreferenceKeys.h"
#include "VornikIDRecordKeys.h"
#include "VornikIDValueHelpers.h"
#include "VornikIDValuePrinting.h"
#include "VornikIDXMLServerCommunicationsPrivate.h"
#include "XMLRPCShim.h"
#include "XRResponse.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace VornikIDXMLServerDetail {

double now() { return BSDate::now().timeIntervalSinceReferenceDate(); }

bool isHTTPSURL(const std::string& url)
{
    if (url.size() <= 8) return false;
    std::string scheme = VornikIDLowercaseASCII(url.substr(0, 8));
    return scheme == "https://";
}

std::optional<BSValue> copyAccountRecord(const std::optional<std::string>& accountName)
{
    std::optional<BSValue> record;
    BSErrorRef error;
    if (!accountName || !__VornikIDDBCopyAccount(accountName, &record, &error) || !record || !record->isDictionary())
        return std::nullopt;
    return record;
}

std::optional<std::string> certificateSerialNumber(const std::optional<std::string>& encDsId)
{
    if (!encDsId) return std::nullopt;
    std::optional<BSValue> record;
    BSErrorRef error;
    if (!__VornikIDDBCopyCertificates(encDsId, &record, &error) || !record) return std::nullopt;
    return record->get(kVornikIDCertificateSerialNumberKey).asString();
}

std::optional<BSDate> dateFromServerValue(const BSValue& value)
{
    if (value.isDate()) return value.asDate();
    if (value.isString()) return XRParseDate(*value.stringPointer());
    return std::nullopt;
}

// The local static is set up on first use, and being atomic it can be stored from several account
// queues without a lock.
std::atomic<int64_t>& serverProtocolVersion()
{
    static std::atomic<int64_t> version{0};
    return version;
}

} // namespace VornikIDXMLServerDetail
