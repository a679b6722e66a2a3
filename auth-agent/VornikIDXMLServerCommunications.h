#pragma once

#include "BSDate.h"
#include "BSError.h"
#include "BSValue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class DQQueue;

// The account-server client: sessions with one serial queue per account, the call layer
// (common parameters, headers, back-off, directives, error mapping) and the server's methods.

inline constexpr const char* kVornikIDServerMethodPrefix = "com.vornik.qor.zub.web.collaboration.PersonService.";
inline constexpr int64_t kVornikIDAuthProtocolVersion = 101;
inline constexpr double kVornikIDDefaultRequestedCertificateLifetime = 1209600;
inline constexpr double kVornikIDPendingCertificateDelay = 300;
inline constexpr int64_t kVornikIDPendingCertificateFault = -4164;
// Where the disabled-account message sends the user: the setting "AccountWebSiteURL" of the
// meta information, else this.
inline constexpr const char* kVornikIDDefaultAccountWebSiteURL = "https://accounts.vornik.com";

// One session with the account server. Made only by createSessionInfo; fields are touched only
// on fDispatchQueue.
struct VornikIDAuthenticationSessionInfo {
    std::string fVornikID;
    std::string fServerURL;
    std::optional<std::string> fSessionToken;
    double fCreationTime = 0;
    double fValidityDuration = 0;
    std::optional<std::string> fEncDsId;
    std::optional<std::string> fAltDSID;
    std::optional<std::string> fQYToken;
    std::shared_ptr<DQQueue> fDispatchQueue;

    [[nodiscard]] bool isQYTokenSession() const { return fAltDSID && fQYToken; }
    [[nodiscard]] bool isWithinWindow(double now) const
    {
        return fCreationTime <= now && now < fCreationTime + fValidityDuration;
    }
};
using VornikIDSessionRef = std::shared_ptr<VornikIDAuthenticationSessionInfo>;

// Sessions.
[[nodiscard]] std::shared_ptr<DQQueue> copySessionQueueForVornikID(const std::string& accountName);
[[nodiscard]] VornikIDSessionRef createSessionInfo(const std::optional<std::string>& accountName,
    const std::optional<std::string>& serverURL, const std::optional<std::string>& sessionToken,
    std::shared_ptr<DQQueue> queue, double validity);
void invalidateSession(const VornikIDSessionRef& session);
[[nodiscard]] VornikIDSessionRef checkOutCachedSession(
    const std::optional<std::string>& accountName, const std::optional<std::string>& serverURL);
void checkInSession(VornikIDSessionRef session);
bool releaseSession(VornikIDSessionRef session);
void removeSessionsForVornikID(const std::optional<std::string>& accountName);
// Options: DoNotUseCachedSession, DoNotUseQYToken, DoNotSaveSessionInfo. A client's
// "ServerURL" option is not used: the server is the configured one and must be https.
[[nodiscard]] VornikIDSessionRef __VornikIDSessionDoCreateSession(const std::optional<std::string>& accountName,
    const std::optional<std::string>& password, const std::optional<BSValue>& options,
    std::optional<std::string>* encDsId, std::optional<BSValue>* reply, BSErrorRef* error);

// The configured server URL of an account: its record's "ServerURL", else the meta information's
// (never a client's options). None, with an error, when it is not an https URL.
[[nodiscard]] std::optional<std::string> VornikIDCopyServerURL(
    const std::optional<std::string>& accountName, BSErrorRef* error);

// The call layer.
[[nodiscard]] bool xmlInvoke(const VornikIDSessionRef& session, const std::string& methodName,
    const BSValue& parameters, const std::optional<BSValue>& headers, std::optional<BSValue>* reply, BSErrorRef* error);
[[nodiscard]] BSValue addCommonServerParameters(const std::optional<std::string>& accountName,
    const std::optional<std::string>& sessionToken, const std::optional<BSValue>& options,
    const VornikIDSessionRef& session);
[[nodiscard]] std::optional<BSValue> copyServerRequestHeaders(const VornikIDSessionRef& session);
[[nodiscard]] BSErrorRef copyAndHandleXMLErrorResponse(
    const std::optional<std::string>& accountName, const std::optional<BSValue>& reply, const BSErrorRef& error);
[[nodiscard]] int64_t getServerProtocolVersion();
// A copy for debug lines: passwords, tokens, session data and device identifiers replaced.
[[nodiscard]] BSValue VornikIDRedactForLog(const BSValue& value);

// The server's methods.
[[nodiscard]] bool __VornikIDSessionDoFindPerson(const VornikIDSessionRef& session,
    const std::optional<BSValue>& criteria, const std::optional<BSValue>& options, std::optional<BSValue>* matches,
    BSErrorRef* error);
[[nodiscard]] bool _VornikIDSessionDoGetMyInfo(const VornikIDSessionRef& session,
    const std::optional<std::string>& encDsId, const std::optional<BSValue>& clientInfo,
    const std::optional<BSValue>& options, std::optional<BSValue>* info, BSErrorRef* error);
[[nodiscard]] bool __VornikIDSessionDoSendCSR(const VornikIDSessionRef& session,
    const std::optional<std::string>& encDsId, const std::optional<std::string>& csr,
    const std::optional<BSValue>& options, std::optional<std::string>* certificateToken,
    std::optional<BSValue>* certificate, std::optional<BSValue>* delay, BSErrorRef* error);
[[nodiscard]] bool __VornikIDSessionDoFetchCSRResult(const VornikIDSessionRef& session,
    const std::optional<std::string>& encDsId, const std::optional<std::string>& certificateToken,
    const std::optional<BSValue>& options, std::optional<BSValue>* certificate, std::optional<BSValue>* delay,
    BSErrorRef* error);
[[nodiscard]] bool __VornikIDSessionDoCompleteCertificate(const VornikIDSessionRef& session,
    const std::optional<std::string>& encDsId, const std::optional<std::string>& certificateToken,
    const std::optional<BSValue>& options, BSErrorRef* error);
[[nodiscard]] bool __VornikIDSessionDoFetchCertificateWithSerialNumber(const VornikIDSessionRef& session,
    const std::optional<std::string>& serialNumber, const std::optional<BSValue>& options,
    std::optional<std::string>* certificate, BSErrorRef* error);
[[nodiscard]] bool __VornikIDSessionDoRevokeCertificate(const VornikIDSessionRef& session,
    const std::optional<std::string>& encDsId, const std::optional<std::string>& serialNumber,
    const std::optional<BSValue>& options, BSErrorRef* error);
[[nodiscard]] std::optional<BSData> __VornikIDSessionDoCopyBreadcrumb(const VornikIDSessionRef& session,
    const std::optional<std::string>& breadcrumbKey, const std::optional<BSValue>& options, BSErrorRef* error);
[[nodiscard]] bool __VornikIDSessionDoSetBreadcrumb(const VornikIDSessionRef& session,
    const std::optional<std::string>& breadcrumbKey, const std::optional<BSData>& breadcrumb,
    const std::optional<BSValue>& options, BSErrorRef* error);
[[nodiscard]] std::optional<BSValue> createCertificateDictionaryFromDSCert(const std::optional<BSValue>& dsCert);

// Tests: forgets idle sessions, the protocol version and the cached system version; replaces
// the process exit of "FlushAndExit" (none: exit again).
void VornikIDSessionsResetForTesting();
void VornikIDSetExitHandlerForTesting(std::function<void(int status)> handler);
