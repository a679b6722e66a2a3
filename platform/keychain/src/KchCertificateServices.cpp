/*
 * Builds and reads PKCS#10 certificate requests, judges certificate chains against a policy's
 * anchors and checks CMS signed messages through OpenSSL, and also writes PEM text. Request
 * creation and CMS checking happen in static helpers that return a status, and the public wrappers
 * turn that status into a bool and an error through KchSucceeded. KchTrust carries its
 * certificates, policy and date from create to evaluate. Both kinds of verification build a fresh
 * store from the policy's anchors and free it before returning.
 */
#include "KchCertificateServices.h"

#include "BSClock.h"
#include "KchCertificate.h"
#include "KchKey.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdlib>

namespace {

EVP_PKEY* evpOf(const KchKey& key) { return static_cast<EVP_PKEY*>(key._evpKey()); }
X509* x509Of(const KchCertificate& certificate) { return static_cast<X509*>(certificate._x509()); }

// The store takes its own reference to each anchor, so the policy's certificates stay usable after
// the caller frees the store, which it must do.
X509_STORE* storeWithAnchors(const KchPolicy& policy)
{
    X509_STORE* store = X509_STORE_new();
    for (const auto& anchor : policy.anchors()) {
        X509_STORE_add_cert(store, x509Of(*anchor));
    }
    return store;
}

// Success maps to Unspecified. Date problems, a missing issuer and an unanchored self-signed
// certificate count as recoverable; a certificate signature that does not match, for example,
// falls to the default and is fatal.
KchTrustResultType resultForVerifyError(int error)
{
    switch (error) {
    case X509_V_OK: return kKchTrustResultUnspecified;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN: return kKchTrustResultRecoverableTrustFailure;
    default: return kKchTrustResultFatalTrustFailure;
    }
}

} // namespace

// The steps are chained through ok, so once one fails the rest are skipped while control still
// reaches the shared cleanup. *request is written only on success.
static KchStatus requestCreate(const std::vector<KchNameAttribute>& subject, const KchDictionary& parameters,
    const KchKey& publicKey, const KchKey& privateKey, KchData* request)
{
    if (!request || !privateKey.isPrivate() || subject.empty()) {
        return errKchParam;
    }
    X509_REQ* csr = X509_REQ_new();
    X509_NAME* name = X509_NAME_new();
    bool ok = csr && name && X509_REQ_set_version(csr, 0) == 1;
    for (const auto& attribute : subject) {
        const int type = attribute.encoding == KchNameAttribute::Printable ? V_ASN1_PRINTABLESTRING : V_ASN1_UTF8STRING;
        // Position -1 with set 0 appends each attribute as its own name component, so the order in
        // subject is kept.
        ok = ok
            && X509_NAME_add_entry_by_txt(name, attribute.type.c_str(), type,
                   reinterpret_cast<const unsigned char*>(attribute.value.data()), int(attribute.value.size()), -1, 0)
                == 1;
    }
    ok = ok && X509_REQ_set_subject_name(csr, name) == 1 && X509_REQ_set_pubkey(csr, evpOf(publicKey)) == 1;
    if (auto usage = parameters.find(kKchCSRKeyUsage);
        ok && usage != parameters.end() && usage->second.integerValue()) {
        static const char* names[] = {"digitalSignature", "nonRepudiation", "keyEncipherment", "dataEncipherment",
            "keyAgreement", "keyCertSign", "cRLSign", "encipherOnly", "decipherOnly"};
        std::string value = "critical";
        // Bit n picks names[n], so 5 (bits 0 and 2) gives
        // "critical,digitalSignature,keyEncipherment".
        for (int bit = 0; bit < 9; ++bit) {
            if (*usage->second.integerValue() & (int64_t(1) << bit)) {
                value += std::string(",") + names[bit];
            }
        }
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, nullptr, NID_key_usage, value.c_str());
        STACK_OF(X509_EXTENSION)* extensions = sk_X509_EXTENSION_new_null();
        ok = extension && extensions && sk_X509_EXTENSION_push(extensions, extension) > 0
            && X509_REQ_add_extensions(csr, extensions) == 1;
        // The request holds its own encoding of the extensions, so the list and its contents are
        // released here whether or not adding them worked.
        sk_X509_EXTENSION_pop_free(extensions, X509_EXTENSION_free);
    }
    // Signing comes last because the signature covers the subject, public key and extensions.
    ok = ok && X509_REQ_sign(csr, evpOf(privateKey), EVP_sha256()) > 0;
    KchData out;
    if (ok) {
        unsigned char* buffer = nullptr;
        const int length = i2d_X509_REQ(csr, &buffer);
        ok = length > 0;
        if (ok) {
            out.assign(buffer, buffer + length);
            OPENSSL_free(buffer);
        }
    }
    X509_NAME_free(name);
    X509_REQ_free(csr);
    if (!ok) {
        return errKchInternal;
    }
    *request = std::move(out);
    return errKchSuccess;
}

// Returns the subject entries in stored order, with the value bytes copied as they are. Input that
// does not parse gives an empty list, the same as a request with an empty subject.
std::vector<KchNameAttribute> KchCertificateRequestCopySubject(const KchData& request)
{
    std::vector<KchNameAttribute> out;
    const unsigned char* cursor = request.data();
    X509_REQ* csr = d2i_X509_REQ(nullptr, &cursor, long(request.size()));
    if (!csr) {
        return out;
    }
    const X509_NAME* name = X509_REQ_get_subject_name(csr);
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        const ASN1_STRING* data = X509_NAME_ENTRY_get_data(entry);
        KchNameAttribute attribute;
        attribute.type = OBJ_nid2sn(OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry)));
        attribute.value.assign(
            reinterpret_cast<const char*>(ASN1_STRING_get0_data(data)), size_t(ASN1_STRING_length(data)));
        attribute.encoding
            = ASN1_STRING_type(data) == V_ASN1_PRINTABLESTRING ? KchNameAttribute::Printable : KchNameAttribute::UTF8;
        out.push_back(std::move(attribute));
    }
    X509_REQ_free(csr);
    return out;
}

std::shared_ptr<const KchPolicy> KchPolicy::createAccountServicePolicy()
{
    // An unset or empty variable gives a policy with no anchors, under which
    // KchCMSVerifySignedData fails.
    const char* path = std::getenv("ZOVIDA_ACCOUNT_CA_FILE");
    return std::make_shared<const KchPolicy>(path && *path ? KchCertificate::createAllFromPEMFile(path)
                                                           : std::vector<std::shared_ptr<const KchCertificate>>{});
}

// The first certificate is taken as the leaf by evaluate and the rest as intermediates. The date
// is set here, and evaluate uses it instead of the current time.
std::shared_ptr<KchTrust> KchTrust::create(
    std::vector<std::shared_ptr<const KchCertificate>> certificates, std::shared_ptr<const KchPolicy> policy)
{
    if (certificates.empty() || !policy) {
        return nullptr;
    }
    for (const auto& certificate : certificates) {
        if (!certificate) {
            return nullptr;
        }
    }
    std::shared_ptr<KchTrust> trust(new KchTrust());
    trust->_certificates = std::move(certificates);
    trust->_policy = std::move(policy);
    trust->_verifyDate = BSClock::now();
    return trust;
}

// True means only that the evaluation ran; an untrusted chain also returns true, with the verdict
// in *result and the text in _failureReason. Callers must look at *result.
bool KchTrust::evaluate(KchTrustResultType* result, BSErrorRef* error) const
{
    if (!result) {
        return KchSucceeded(errKchParam, error);
    }
    X509_STORE* store = storeWithAnchors(*_policy);
    // The stack borrows the certificates without taking references, so it is released with
    // sk_X509_free, which leaves its elements alone.
    STACK_OF(X509)* intermediates = sk_X509_new_null();
    for (size_t i = 1; i < _certificates.size(); ++i) {
        sk_X509_push(intermediates, x509Of(*_certificates[i]));
    }
    X509_STORE_CTX* context = X509_STORE_CTX_new();
    if (!store || !intermediates || !context
        || X509_STORE_CTX_init(context, store, x509Of(*_certificates.front()), intermediates) != 1) {
        X509_STORE_CTX_free(context);
        sk_X509_free(intermediates);
        X509_STORE_free(store);
        return KchSucceeded(errKchInternal, error);
    }
    X509_STORE_CTX_set_time(context, 0, time_t(_verifyDate + BSTimeIntervalSince1970OfReferenceDate));
    const int verified = X509_verify_cert(context);
    const int verifyError = verified == 1 ? X509_V_OK : X509_STORE_CTX_get_error(context);
    _failureReason = verified == 1 ? "" : X509_verify_cert_error_string(verifyError);
    *result = verified < 0 ? kKchTrustResultOtherError : resultForVerifyError(verifyError);
    X509_STORE_CTX_free(context);
    sk_X509_free(intermediates);
    X509_STORE_free(store);
    return true;
}

static KchStatus verifySignedData(const KchData& signedData, const KchPolicy& policy, KchData* content)
{
    if (!content) {
        return errKchParam;
    }
    BIO* input = BIO_new_mem_buf(signedData.data(), int(signedData.size()));
    CMS_ContentInfo* cms = d2i_CMS_bio(input, nullptr);
    BIO_free(input);
    if (!cms) {
        return errKchDecode;
    }
    X509_STORE* store = storeWithAnchors(policy);
    X509_VERIFY_PARAM* parameters = X509_STORE_get0_param(store);
    X509_VERIFY_PARAM_set_time(parameters, time_t(BSClock::now() + BSTimeIntervalSince1970OfReferenceDate));
    // Without this, CMS_verify applies its default S/MIME signing purpose to the signer's
    // certificate.
    X509_VERIFY_PARAM_set_purpose(parameters, X509_PURPOSE_ANY);
    BIO* output = BIO_new(BIO_s_mem());
    // An empty anchor list fails outright. The signer's certificate is taken from the message
    // itself, and CMS_BINARY keeps the content from being converted as text.
    const bool verified
        = !policy.anchors().empty() && CMS_verify(cms, nullptr, store, nullptr, output, CMS_BINARY) == 1;
    if (verified) {
        char* bytes = nullptr;
        const long length = BIO_get_mem_data(output, &bytes);
        content->assign(reinterpret_cast<uint8_t*>(bytes), reinterpret_cast<uint8_t*>(bytes) + length);
    }
    BIO_free(output);
    X509_STORE_free(store);
    CMS_ContentInfo_free(cms);
    return verified ? errKchSuccess : errKchVerifyFailed;
}

bool KchCertificateRequestCreate(const std::vector<KchNameAttribute>& subject, const KchDictionary& parameters,
    const KchKey& publicKey, const KchKey& privateKey, KchData* request, BSErrorRef* error)
{
    return KchSucceeded(requestCreate(subject, parameters, publicKey, privateKey, request), error);
}

bool KchCMSVerifySignedData(const KchData& signedData, const KchPolicy& policy, KchData* content, BSErrorRef* error)
{
    return KchSucceeded(verifySignedData(signedData, policy, content), error);
}

std::string KchPEMEncode(const KchData& der, const std::string& label)
{
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string base64;
    for (size_t i = 0; i < der.size(); i += 3) {
        // Three bytes fill 24 bits, read out as four 6-bit indexes; missing bytes count as zero
        // and their characters become '='. A lone byte 0x4D gives indexes 19 and 16 and two pads:
        // "TQ==".
        const uint32_t chunk = (uint32_t(der[i]) << 16) | (i + 1 < der.size() ? uint32_t(der[i + 1]) << 8 : 0)
            | (i + 2 < der.size() ? uint32_t(der[i + 2]) : 0);
        base64.push_back(alphabet[(chunk >> 18) & 63]);
        base64.push_back(alphabet[(chunk >> 12) & 63]);
        base64.push_back(i + 1 < der.size() ? alphabet[(chunk >> 6) & 63] : '=');
        base64.push_back(i + 2 < der.size() ? alphabet[chunk & 63] : '=');
    }
    std::string out = "-----BEGIN " + label + "-----\n";
    // 49 bytes encode to 68 characters, written as a line of 64 and a line of 4.
    for (size_t i = 0; i < base64.size(); i += 64) {
        out += base64.substr(i, 64) + "\n";
    }
    out += "-----END " + label + "-----\n";
    return out;
}
