/*
 * Runs the account-server requests on an open session and copies their replies into the caller's
 * out parameters. The public functions hop onto the session's queue and wait there, which is what
 * lets their blocks capture locals by reference. Inside, callMethod builds the common parameters,
 * lets the function add its own, sends the request and, on failure, maps the error and invalidates
 * the session. A session that failed this way has lost its tokens and will not be kept for reuse
 * when it is released.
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
#include "VornikIDXMLServerCommunications.h"
#include "VornikIDXMLServerCommunicationsPrivate.h"
#include "XMLRPCShim.h"
#include "XRResponse.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

using namespace VornikIDXMLServerDetail;

namespace {

// The pattern every method follows around the call layer. On failure the error slot gets the
// mapped error and the session is invalidated.
[[nodiscard]] bool callMethod(const VornikIDSessionRef& session, const char* verb,
    const std::optional<BSValue>& options, const std::function<void(BSValue&)>& addParameters,
    std::optional<BSValue>* reply, BSErrorRef* error, BSErrorRef* rawError = nullptr)
{
    // The common parameters come first so that addParameters can inspect or replace them;
    // getMyInfo relies on this when it tests whether a certificate serial number is already
    // present.
    BSValue parameters = addCommonServerParameters(session->fVornikID, session->fSessionToken, options, session);
    if (addParameters) addParameters(parameters);
    const auto headers = copyServerRequestHeaders(session);
    std::optional<BSValue> result;
    BSErrorRef callError;
    const bool ok
        = xmlInvoke(session, std::string(kVornikIDServerMethodPrefix) + verb, parameters, headers, &result, &callError);
    // Handed out before any mapping, so the caller can test the domain and code exactly as the
    // call layer reported them.
    if (rawError) *rawError = callError;
    // A successful call whose reply is not a dictionary is handled as a failure. After a true
    // return, *reply therefore holds a dictionary, and the callers dereference it without a check.
    if (ok && result && result->isDictionary()) {
        *reply = std::move(result);
        return true;
    }
    // Only a caller that passed rawError gets this early exit. It leaves the error slot unwritten
    // and the session valid, so the same session can ask for the certificate again.
    if (rawError && callError && callError->domain() == YBXMLErrorDomain
        && callError->code() == kVornikIDPendingCertificateFault)
        return false;
    // The mapping also drops refused passwords and tokens: it runs whether or not the caller
    // wants the error.
    BSErrorRef mapped = copyAndHandleXMLErrorResponse(session->fVornikID, result, callError);
    if (error) *error = std::move(mapped);
    // This zeroes the creation time, which is what makes checkInSession drop the session instead
    // of putting it on the idle list.
    invalidateSession(session);
    return false;
}

// Counters are raised under the account name of the session, with the options of this call, and
// only after callMethod has succeeded or a pending certificate was recognised.
void countSuccess(const VornikIDSessionRef& session, const std::optional<BSValue>& options, const char* counter)
{
    __VornikIDDBIncrementCounter(session->fVornikID, options, counter, 1);
}

// A session that carries an fAltDSID sends no encDsId from here, even when the caller supplied
// one. Otherwise the caller's value wins over the session's, and with neither the parameter is
// left out.
void addEncDsId(const VornikIDSessionRef& session, BSValue& parameters, const std::optional<std::string>& encDsId)
{
    if (session->fAltDSID) return;
    if (encDsId)
        parameters.set("encDsId", *encDsId);
    else if (session->fEncDsId)
        parameters.set("encDsId", *session->fEncDsId);
}

} // namespace

// ---- Methods ----

std::optional<BSValue> createCertificateDictionaryFromDSCert(const std::optional<BSValue>& dsCert)
{
    if (!dsCert || !dsCert->isDictionary()) return std::nullopt;
    BSValue certificate = BSValue::dictionary();
    // Each pair is the key in the result, then the key in the reply. Only the last pair differs:
    // "IntermediateCert" from the server becomes "IntermediateCertificate". Values that are not
    // strings are skipped.
    const std::pair<const char*, const char*> texts[]
        = {{"Certificate", "Certificate"}, {"CertType", "CertType"}, {"SerialNumber", "SerialNumber"},
            {"CertStatus", "CertStatus"}, {"IntermediateCertificate", "IntermediateCert"}};
    for (const auto& [key, source] : texts) {
        if (const BSValue& value = dsCert->get(source); value.isString()) certificate.set(key, value);
    }
    if (auto expires = dateFromServerValue(dsCert->get("Expires"))) certificate.set("Expires", *expires);
    // Input with none of the known fields gives an empty optional instead of an empty dictionary,
    // so a caller can take any value it gets as having at least one field.
    return certificate.size() ? std::optional<BSValue>(certificate) : std::nullopt;
}

// The return value says whether the call succeeded, not whether someone was found. A reply without
// a "matches" array still returns true and leaves *matches as the caller passed it.
bool __VornikIDSessionDoFindPerson(const VornikIDSessionRef& session, const std::optional<BSValue>& criteria,
    const std::optional<BSValue>& options, std::optional<BSValue>* matches, BSErrorRef* error)
{
    if (!session) return false;
    bool ok = false;
    onQueue(session->fDispatchQueue, [&] {
        std::optional<BSValue> reply;
        ok = callMethod(
            session, "findPerson", options,
            [&](BSValue& p) {
                if (criteria) p.set("searchCriteria", *criteria);
            },
            &reply, error);
        if (!ok) return;
        countSuccess(session, options, VornikIDXMLFindPersonCount);
        const BSValue& found = reply->get("matches");
        if (!found.isArray()) return;
        // The matches are stored in the database even when the caller gave no slot for them.
        __VornikIDDBAddFindPersonMatches(std::nullopt, found);
        if (matches) *matches = found;
    });
    return ok;
}

// A call that passes info may be answered from the cache without reaching the server. A null info
// skips that lookup and goes on to the request, which still refreshes the cache if caching is
// enabled.
bool _VornikIDSessionDoGetMyInfo(const VornikIDSessionRef& session, const std::optional<std::string>& encDsId,
    const std::optional<BSValue>& clientInfo, const std::optional<BSValue>& options, std::optional<BSValue>* info,
    BSErrorRef* error)
{
    if (!session) return false;
    if (info) {
        // The lookup uses the account name alone, so encDsId, clientInfo and options have no
        // influence on a hit. It also happens before the hop to the session's queue.
        if (auto cached = copyMyInfoCacheEntry(session->fVornikID)) {
            getLogHandle().info("Reusing cached MyInfo for %{private}@\n", session->fVornikID);
            *info = std::move(cached);
            return true;
        }
    }
    bool ok = false;
    onQueue(session->fDispatchQueue, [&] {
        std::optional<BSValue> reply;
        ok = callMethod(
            session, "getMyInfo", options,
            [&](BSValue& p) {
                addEncDsId(session, p, encDsId);
                // The serial number stored for encDsId is tried first. The client's own
                // "SerialNumber" is used only if the parameters still have no
                // CertificateSerialNumber.
                if (encDsId) {
                    if (auto serial = certificateSerialNumber(encDsId)) p.set("CertificateSerialNumber", *serial);
                }
                if (clientInfo) {
                    if (!p.dictionaryPointer()->contains("CertificateSerialNumber"))
                        if (auto serial = clientInfo->get("SerialNumber").asString())
                            p.set("CertificateSerialNumber", *serial);
                    if (auto identifier = clientInfo->get(VornikIDAccountValidationRecordIdentifierKey).asString())
                        p.set("ClientZQVRRecordIdentifier", *identifier);
                }
            },
            &reply, error);
        if (!ok) return;
        countSuccess(session, options, VornikIDXMLGetMyInfoCount);
        const BSValue& r = *reply;
        // A session without an encDsId learns it from the reply; checkInSession keeps only
        // sessions that have one.
        if (!session->fEncDsId) session->fEncDsId = r.get("encDsId").asString();
        BSValue result = BSValue::dictionary();
        const auto identifier = r.get("ZQVRRecordIdentifier").asString();
        const auto recordText = r.get("ZQVRRecord").asString();
        const auto recordData = recordText ? base64Decode(recordText) : std::nullopt;
        // The identifier and the decoded data are copied only as a pair. If either is missing or
        // the base64 text does not decode, the result has no validation record at all, and no next
        // check date either.
        if (identifier && recordData) {
            result.set(VornikIDAccountValidationRecordIdentifierKey, *identifier);
            // Only a date sent as text is accepted here, although dateFromServerValue can also
            // pass on a typed date.
            if (auto next = dateFromServerValue(r.get("ZQVRRecordNextCheckDate"));
                next && r.get("ZQVRRecordNextCheckDate").isString())
                result.set(VornikIDAccountValidationRecordNextCheckDateKey, *next);
            result.set("VornikIDAccountValidationRecordData", *recordData);
        }
        // For a session with an fAltDSID, the result reports that identifier under "encDsId" in
        // place of the one in the reply.
        if (session->fAltDSID)
            result.set("encDsId", *session->fAltDSID);
        else if (auto dsid = r.get("encDsId").asString())
            result.set("encDsId", *dsid);
        // Each entry is the result key, the reply key and the required type. For example, a string
        // in "lastNm" becomes "LastName", while a number there would be dropped. Readers of the
        // result can rely on these types.
        const std::tuple<const char*, const char*, BSValueType> fields[] = {{"LastName", "lastNm", BSValueTypeString},
            {"FirstName", "firstNm", BSValueTypeString}, {"ValidatedEmail", "ValidatedEmail", BSValueTypeArray},
            {"ValidatedPhones", "ValidatedPhones", BSValueTypeArray},
            {"PrimaryEmail", "PrimaryEmail", BSValueTypeString}, {"VornikID", "VornikID", BSValueTypeString},
            {"CertificateIsValid", "CertificateIsValid", BSValueTypeBool},
            {"AllEmails", "AllEmails", BSValueTypeArray}};
        for (const auto& [key, source, type] : fields) {
            if (const BSValue& value = r.get(source); value.type() == type) result.set(key, value);
        }
        if (const BSValue& interval = r.get("ValidForInterval"); interval.isNumber())
            result.set("ValidForInterval", interval);
        // The cache entry must be added before the move on the next line, which leaves result
        // without its contents.
        if (isCacheMyInfoEnabled()) addMyInfoCacheEntry(session->fVornikID, result);
        if (info) *info = std::move(result);
    });
    return ok;
}

// On success *certificateToken and *certificate are overwritten, with an empty optional if the
// reply lacks them. *delay changes only when the reply has a numeric "Delay".
bool __VornikIDSessionDoSendCSR(const VornikIDSessionRef& session, const std::optional<std::string>& encDsId,
    const std::optional<std::string>& csr, const std::optional<BSValue>& options,
    std::optional<std::string>* certificateToken, std::optional<BSValue>* certificate, std::optional<BSValue>* delay,
    BSErrorRef* error)
{
    if (!session) return false;
    bool ok = false;
    onQueue(session->fDispatchQueue, [&] {
        std::optional<BSValue> reply;
        ok = callMethod(
            session, "createCert", options,
            [&](BSValue& p) {
                for (const char* key : {"__CERT_FETCH_DELAY_MIN", "__CERT_FETCH_DELAY_MAX"}) {
                    if (options && options->get(key).isString()) p.set(key, options->get(key));
                }
                if (csr) p.set("CSR", *csr);
                addEncDsId(session, p, encDsId);
                const auto lifetime = __VornikIDDBCopyMetaInfoValue(
                    session->fVornikID, options, VornikIDMetaDefaultCertificateRequestedLifetime, BSValueTypeDouble);
                // The test is whether a double is stored, not whether it is non-zero: a stored 0
                // is sent as 0, and the default applies only when there is no value.
                p.set("RequestedCertificateLifetimeInSeconds",
                    (lifetime && lifetime->asDouble()) ? *lifetime->asDouble()
                                                       : kVornikIDDefaultRequestedCertificateLifetime);
            },
            &reply, error);
        if (!ok) return;
        countSuccess(session, options, VornikIDXMLSendCSRCount);
        if (certificateToken) *certificateToken = reply->get("CertificateToken").asString();
        if (certificate) *certificate = createCertificateDictionaryFromDSCert(reply->get("dsCert"));
        if (delay && reply->get("Delay").isNumber()) *delay = reply->get("Delay");
    });
    return ok;
}

// Asks for the certificate behind a token such as the one __VornikIDSessionDoSendCSR returns.
// Without a token it returns false at once and does not write the error slot.
bool __VornikIDSessionDoFetchCSRResult(const VornikIDSessionRef& session, const std::optional<std::string>& encDsId,
    const std::optional<std::string>& certificateToken, const std::optional<BSValue>& options,
    std::optional<BSValue>* certificate, std::optional<BSValue>* delay, BSErrorRef* error)
{
    if (!session || !certificateToken) return false;
    bool ok = false;
    onQueue(session->fDispatchQueue, [&] {
        std::optional<BSValue> reply;
        BSErrorRef raw;
        ok = callMethod(
            session, "fetchCert", options,
            [&](BSValue& p) {
                p.set("CertificateToken", *certificateToken);
                addEncDsId(session, p, encDsId);
            },
            &reply, error, &raw);
        // callMethod reports the pending fault as false but has neither mapped it nor invalidated
        // the session. Here it becomes a success: the caller gets a stub with the same token to
        // ask with again, plus a fixed delay.
        if (!ok && raw && raw->domain() == YBXMLErrorDomain && raw->code() == kVornikIDPendingCertificateFault) {
            // Not issued yet: a pending certificate, asked for again later.
            ok = true;
            countSuccess(session, options, VornikIDXMLFetchCertCount);
            if (certificate)
                *certificate = BSValue::dictionary(
                    {{"CertificateToken", *certificateToken}, {"CertStatus", kVornikIDCertificateStatusSigninPending}});
            if (delay) delay->emplace(BSValue(kVornikIDPendingCertificateDelay));
            return;
        }
        if (!ok) return;
        countSuccess(session, options, VornikIDXMLFetchCertCount);
        BSValue dsCert = reply->get("dsCert");
        // The reply may hold one certificate or a list of them. Only the first of a list is used,
        // and an empty list gives the caller no certificate.
        if (dsCert.isArray()) dsCert = dsCert.size() ? dsCert.at(0) : BSValue();
        if (certificate) *certificate = createCertificateDictionaryFromDSCert(dsCert);
        if (delay && reply->get("Delay").isNumber()) *delay = reply->get("Delay");
    });
    return ok;
}

bool __VornikIDSessionDoCompleteCertificate(const VornikIDSessionRef& session,
    const std::optional<std::string>& encDsId, const std::optional<std::string>& certificateToken,
    const std::optional<BSValue>& options, BSErrorRef* error)
{
    if (!session || !certificateToken) return false;
    bool ok = false;
    onQueue(session->fDispatchQueue, [&] {
        std::optional<BSValue> reply;
        ok = callMethod(
            session, "downloadCertComplete", options,
            [&](BSValue& p) {
                p.set("CertificateToken", *certificateToken);
                addEncDsId(session, p, encDsId);
            },
            &reply, error);
        if (!ok) return;
        countSuccess(session, options, VornikIDXMLCompleteCertCount);
        // The cached entry can hold a CertificateIsValid from before this certificate was
        // completed. Dropping it sends the next getMyInfo to the server.
        removeMyInfoCacheEntry(session->fVornikID);
    });
    return ok;
}

// Uses the same server verb as __VornikIDSessionDoFetchCSRResult but selects by serial number and
// reads "Certificate" as text from the top level of the reply. It passes no rawError, so a pending
// fault counts as an ordinary failure here and invalidates the session.
bool __VornikIDSessionDoFetchCertificateWithSerialNumber(const VornikIDSessionRef& session,
    const std::optional<std::string>& serialNumber, const std::optional<BSValue>& options,
    std::optional<std::string>* certificate, BSErrorRef* error)
{
    if (!session) return false;
    bool ok = false;
    onQueue(session->fDispatchQueue, [&] {
        std::optional<BSValue> reply;
        ok = callMethod(
            session, "fetchCert", options,
            [&](BSValue& p) {
                if (serialNumber) p.set("certSerialNumber", *serialNumber);
            },
            &reply, error);
        if (!ok) return;
        countSuccess(session, options, VornikIDXMLFetchCertCount);
        removeMyInfoCacheEntry(session->fVornikID);
        if (certificate) *certificate = reply->get("Certificate").asString();
    });
    return ok;
}

// Success means only that the server answered with a dictionary; its contents are not read.
bool __VornikIDSessionDoRevokeCertificate(const VornikIDSessionRef& session, const std::optional<std::string>& encDsId,
    const std::optional<std::string>& serialNumber, const std::optional<BSValue>& options, BSErrorRef* error)
{
    if (!session || !encDsId || !serialNumber) return false;
    bool ok = false;
    onQueue(session->fDispatchQueue, [&] {
        std::optional<BSValue> reply;
        ok = callMethod(
            session, "revokeCert", options, [&](BSValue& p) { p.set("SerialNumber", *serialNumber); }, &reply, error);
    });
    return ok;
}

// An empty result can mean a missing argument, a failed call, or a reply whose "ek" is absent or
// does not decode. Of these, only the failed call writes the error slot.
std::optional<BSData> __VornikIDSessionDoCopyBreadcrumb(const VornikIDSessionRef& session,
    const std::optional<std::string>& breadcrumbKey, const std::optional<BSValue>& options, BSErrorRef* error)
{
    if (!session || !breadcrumbKey) return std::nullopt;
    std::optional<BSData> bytes;
    onQueue(session->fDispatchQueue, [&] {
        std::optional<BSValue> reply;
        // Read once on the queue before the request is built. If no text value is stored for the
        // account, the request goes out without a machineUUID.
        const auto machine = __VornikIDDBCopyAccountValue(session->fVornikID, kVornikIDAccountUUIDKey);
        if (!callMethod(
                session, "fetchBreadcrumbEk", options,
                [&](BSValue& p) {
                    if (machine && machine->isString()) p.set("machineUUID", *machine);
                    p.set("breadcrumbKey", *breadcrumbKey);
                },
                &reply, error))
            return;
        if (auto ek = reply->get("ek").asString()) bytes = base64Decode(ek);
    });
    return bytes;
}

// The saving counterpart of __VornikIDSessionDoCopyBreadcrumb. Both send machineUUID and
// breadcrumbKey built in the same way, so a change to one of them has to be made in the other as
// well.
bool __VornikIDSessionDoSetBreadcrumb(const VornikIDSessionRef& session,
    const std::optional<std::string>& breadcrumbKey, const std::optional<BSData>& breadcrumb,
    const std::optional<BSValue>& options, BSErrorRef* error)
{
    if (!session || !breadcrumbKey || !breadcrumb) return false;
    bool ok = false;
    onQueue(session->fDispatchQueue, [&] {
        std::optional<BSValue> reply;
        const auto machine = __VornikIDDBCopyAccountValue(session->fVornikID, kVornikIDAccountUUIDKey);
        ok = callMethod(
            session, "saveBreadcrumbEk", options,
            [&](BSValue& p) {
                if (machine && machine->isString()) p.set("machineUUID", *machine);
                p.set("breadcrumbKey", *breadcrumbKey);
                p.set("ek", base64Encode(breadcrumb, nullptr, nullptr, 64).value_or(""));
            },
            &reply, error);
    });
    return ok;
}
