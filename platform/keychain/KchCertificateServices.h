#pragma once

#include "BSError.h"
#include "KchError.h"
#include "KchTypes.h"

#include <memory>
#include <string>
#include <vector>

// Certificate services: certificate-signing requests, trust evaluation against an authority,
// and verification of signed data (CMS).

// One attribute of a relative distinguished name, by its short name ("CN", "C", "O", "OU",
// "L", "ST", "emailAddress").
struct KchNameAttribute {
    enum Encoding { Printable, UTF8 };
    std::string type;
    std::string value;
    Encoding encoding = UTF8;
};

// Request parameter: key usage as a bit mask (1 digital signature, 2 non-repudiation, 4 key
// encipherment, 8 data encipherment, 16 key agreement, 32 key certificate signing, 64 CRL
// signing, 128 encipher only, 256 decipher only).
inline constexpr const char* kKchCSRKeyUsage = "KeyUsage";

// A PKCS #10 request (DER) for `publicKey`, signed with `privateKey` (SHA-256), with one RDN
// per subject attribute in the given order. False with `error` (KchStatusCodeErrorDomain,
// errKchParam for a public signing key or no subject) when it cannot be made.
[[nodiscard]] bool KchCertificateRequestCreate(const std::vector<KchNameAttribute>& subject,
    const KchDictionary& parameters, const KchKey& publicKey, const KchKey& privateKey, KchData* request,
    BSErrorRef* error = nullptr);

// Subject of a DER request, in order, for checks; empty when it cannot be read.
std::vector<KchNameAttribute> KchCertificateRequestCopySubject(const KchData& request);

// Trust results, in the platform's numbering.
enum KchTrustResultType : uint32_t {
    kKchTrustResultInvalid = 0,
    kKchTrustResultProceed = 1,
    kKchTrustResultConfirm = 2,
    kKchTrustResultDeny = 3,
    kKchTrustResultUnspecified = 4,
    kKchTrustResultRecoverableTrustFailure = 5,
    kKchTrustResultFatalTrustFailure = 6,
    kKchTrustResultOtherError = 7,
};

// The anchors a chain must lead to.
class KchPolicy final {
public:
    explicit KchPolicy(std::vector<std::shared_ptr<const KchCertificate>> anchors)
        : _anchors(std::move(anchors))
    {
    }
    // The account service's certificate authority: the PEM file named by
    // $ZOVIDA_ACCOUNT_CA_FILE. Without one the policy has no anchor and nothing is trusted.
    [[nodiscard]] static std::shared_ptr<const KchPolicy> createAccountServicePolicy();

    [[nodiscard]] const std::vector<std::shared_ptr<const KchCertificate>>& anchors() const { return _anchors; }

private:
    std::vector<std::shared_ptr<const KchCertificate>> _anchors;
};

class KchTrust final {
public:
    // certificates: the leaf first, then intermediates.
    [[nodiscard]] static std::shared_ptr<KchTrust> create(
        std::vector<std::shared_ptr<const KchCertificate>> certificates, std::shared_ptr<const KchPolicy> policy);

    // Seconds since 2001-01-01 UTC; by default the platform clock's now.
    void setVerifyDate(double date) { _verifyDate = date; }
    // Success: a proceed-less evaluation reports kKchTrustResultUnspecified; an expired or
    // not-yet-valid certificate or an unknown anchor is recoverable; a bad signature or any
    // other defect is fatal. False with `error` (KchStatusCodeErrorDomain) only when the
    // evaluation cannot run at all.
    [[nodiscard]] bool evaluate(KchTrustResultType* result, BSErrorRef* error = nullptr) const;
    [[nodiscard]] const std::vector<std::shared_ptr<const KchCertificate>>& certificates() const
    {
        return _certificates;
    }
    // The verifier's last reason, for logs.
    [[nodiscard]] const std::string& failureReason() const { return _failureReason; }

private:
    KchTrust() = default;

    std::vector<std::shared_ptr<const KchCertificate>> _certificates;
    std::shared_ptr<const KchPolicy> _policy;
    double _verifyDate = 0;
    mutable std::string _failureReason;
};

// Verifies CMS signed data (content enclosed) whose signer chains to the policy's anchors and
// hands out the content. On failure `error` (KchStatusCodeErrorDomain) has the code errKchDecode
// when the data is malformed, errKchVerifyFailed otherwise.
inline constexpr KchStatus errKchVerifyFailed = -67808;
[[nodiscard]] bool KchCMSVerifySignedData(
    const KchData& signedData, const KchPolicy& policy, KchData* content, BSErrorRef* error = nullptr);

// PEM text of DER bytes: Base64 in lines of 64, between "-----BEGIN label-----" and
// "-----END label-----", each marker line ending in a line break.
std::string KchPEMEncode(const KchData& der, const std::string& label);
