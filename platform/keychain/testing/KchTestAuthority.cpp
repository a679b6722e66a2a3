/*
 * Builds throwaway X.509 hierarchies and CMS messages with OpenSSL for tests. Roots, intermediates
 * and leaves all go through makeCertificate, which differs by issuer and by the authority flag. An
 * authority keeps its certificate and private key together, since issuing needs the issuer name
 * from one and the signature from the other. Failed key generation or signing throws.
 */
#include "KchTestAuthority.h"

#include "KchCertificateServices.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace {

EVP_PKEY* evp(const KchKey& key) { return static_cast<EVP_PKEY*>(key._evpKey()); }
X509* x509(const KchCertificate& certificate) { return static_cast<X509*>(certificate._x509()); }

// The subject's public key must already be set, because the "hash" identifier is computed from it.
// X509_add_ext stores a copy, so the local extension is freed here.
void addExtension(X509* certificate, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

std::shared_ptr<const KchCertificate> makeCertificate(const std::string& commonName, const KchKey& subjectKey,
    X509* issuerCertificate, const KchKey& issuerKey, int days, bool authority)
{
    X509* certificate = X509_new();
    // The version field counts from zero, so 2 means X.509 v3, which extensions require.
    X509_set_version(certificate, 2);
    unsigned char serial[8];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the serial within 63 bits: a first byte of 0xFF becomes 0x7F.
    serial[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate));
    BN_free(number);
    if (days >= 0) {
        X509_gmtime_adj(X509_getm_notBefore(certificate), -60);
        X509_gmtime_adj(X509_getm_notAfter(certificate), long(days) * 86400);
    } else {
        // Doubling the start offset keeps the period in order: with days = -1 it runs from two
        // days ago to one day ago.
        X509_gmtime_adj(X509_getm_notBefore(certificate), long(days) * 86400 * 2);
        X509_gmtime_adj(X509_getm_notAfter(certificate), long(days) * 86400);
    }
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(
        name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    // Without an issuer certificate the subject doubles as issuer, which makes a self-signed root.
    X509_set_issuer_name(certificate, issuerCertificate ? X509_get_subject_name(issuerCertificate) : name);
    X509_set_pubkey(certificate, evp(subjectKey));
    X509* issuer = issuerCertificate ? issuerCertificate : certificate;
    addExtension(certificate, issuer, NID_basic_constraints, authority ? "critical,CA:TRUE" : "critical,CA:FALSE");
    addExtension(
        certificate, issuer, NID_key_usage, authority ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
    // This goes before the authority identifier, which copies the issuer's subject identifier; for
    // a root, the issuer is this same certificate.
    addExtension(certificate, issuer, NID_subject_key_identifier, "hash");
    addExtension(certificate, issuer, NID_authority_key_identifier, "keyid:always");
    // Signing comes last because the signature covers all the fields set above.
    if (X509_sign(certificate, evp(issuerKey), EVP_sha256()) <= 0) {
        X509_free(certificate);
        throw std::runtime_error("cannot sign test certificate");
    }
    return KchCertificate::_adopt(certificate);
}

std::shared_ptr<const KchKey> newKey()
{
    std::shared_ptr<const KchKey> publicKey, privateKey;
    if (!KchKeyGeneratePair(
            {{kKchAttrKeyType, kKchAttrKeyTypeRSA}, {kKchAttrKeySizeInBits, 2048}}, &publicKey, &privateKey)) {
        throw std::runtime_error("cannot make test key");
    }
    return privateKey;
}

} // namespace

KchTestAuthority::KchTestAuthority(const std::string& name)
{
    _privateKey = newKey();
    _certificate = makeCertificate(name, *_privateKey->copyPublicKey(), nullptr, *_privateKey, 365, true);
}

std::shared_ptr<const KchCertificate> KchTestAuthority::issue(
    const std::string& commonName, const KchKey& publicKey, int days) const
{
    return makeCertificate(commonName, publicKey, x509(*_certificate), *_privateKey, days, false);
}

std::unique_ptr<KchTestAuthority> KchTestAuthority::issueIntermediate(const std::string& name) const
{
    // The private default constructor skips the self-signed setup and is out of reach for
    // make_unique. The new authority gets its own key, while this one's key signs its certificate.
    std::unique_ptr<KchTestAuthority> intermediate(new KchTestAuthority());
    intermediate->_privateKey = newKey();
    intermediate->_certificate = makeCertificate(
        name, *intermediate->_privateKey->copyPublicKey(), x509(*_certificate), *_privateKey, 365, true);
    return intermediate;
}

KchData KchTestAuthority::signData(const KchData& content, const KchCertificate& signer, const KchKey& signerKey)
{
    BIO* input = BIO_new_mem_buf(content.data(), int(content.size()));
    // CMS_BINARY keeps the content bytes from being converted to canonical text line endings. The
    // input is read during this call, so the BIO can be freed right after.
    CMS_ContentInfo* cms = CMS_sign(x509(signer), evp(signerKey), nullptr, input, CMS_BINARY);
    BIO_free(input);
    if (!cms) {
        throw std::runtime_error("cannot sign test data");
    }
    unsigned char* buffer = nullptr;
    const int length = i2d_CMS_ContentInfo(cms, &buffer);
    KchData out(buffer, buffer + length);
    OPENSSL_free(buffer);
    CMS_ContentInfo_free(cms);
    return out;
}

std::string KchTestAuthority::pem() const { return KchPEMEncode(_certificate->data(), "CERTIFICATE"); }
