/*
 * Reads X.509 certificates from DER or PEM with OpenSSL and answers questions about them. The
 * parsing functions pass the parsed object to _adopt, which wraps it in a shared object whose
 * destructor frees it. The accessors cast the stored pointer back with x509 and copy what they
 * find into strings, byte arrays or numbers, so those results do not depend on the certificate
 * staying alive.
 */
#include "KchCertificate.h"

#include "KchKey.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <ctime>

namespace {

X509* x509(void* certificate) { return static_cast<X509*>(certificate); }

std::string nameLine(const X509_NAME* name)
{
    BIO* bio = BIO_new(BIO_s_mem());
    // Clearing ASN1_STRFLGS_ESC_MSB leaves bytes above 127 unescaped, so non-ASCII names read as
    // UTF-8 instead of backslash codes.
    X509_NAME_print_ex(bio, name, 0, XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB);
    char* text = nullptr;
    const long length = BIO_get_mem_data(bio, &text);
    // The text belongs to the BIO, so it must be copied before the BIO is freed.
    std::string out(text, size_t(length));
    BIO_free(bio);
    return out;
}

double referenceSeconds(const ASN1_TIME* time)
{
    struct tm parts { };
    // A time that cannot be parsed gives 0 instead of an error.
    if (ASN1_TIME_to_tm(time, &parts) != 1) {
        return 0;
    }
    return double(timegm(&parts)) - 978307200.0;
}

} // namespace

KchCertificate::~KchCertificate() { X509_free(x509(_certificate)); }

std::shared_ptr<const KchCertificate> KchCertificate::_adopt(void* certificate)
{
    if (!certificate) {
        return nullptr;
    }
    return std::shared_ptr<const KchCertificate>(new KchCertificate(certificate));
}

std::shared_ptr<const KchCertificate> KchCertificate::createWithData(const KchData& der)
{
    const unsigned char* cursor = der.data();
    X509* certificate = d2i_X509(nullptr, &cursor, long(der.size()));
    // d2i_X509 moves cursor past what it parsed, so a cursor short of the end means trailing
    // bytes, and the input is refused.
    if (!certificate || cursor != der.data() + der.size()) {
        X509_free(certificate);
        return nullptr;
    }
    return _adopt(certificate);
}

std::shared_ptr<const KchCertificate> KchCertificate::createFromPEM(const std::string& pem)
{
    BIO* bio = BIO_new_mem_buf(pem.data(), int(pem.size()));
    X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return _adopt(certificate);
}

std::vector<std::shared_ptr<const KchCertificate>> KchCertificate::createAllFromPEMFile(const std::string& path)
{
    std::vector<std::shared_ptr<const KchCertificate>> out;
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file) {
        return out;
    }
    // Stops at the end of the file or at the first block that fails to parse, keeping the
    // certificates read so far.
    while (X509* certificate = PEM_read_X509(file, nullptr, nullptr, nullptr)) {
        out.push_back(_adopt(certificate));
    }
    std::fclose(file);
    return out;
}

KchData KchCertificate::data() const
{
    unsigned char* buffer = nullptr;
    const int length = i2d_X509(x509(_certificate), &buffer);
    if (length <= 0) {
        return {};
    }
    KchData out(buffer, buffer + length);
    OPENSSL_free(buffer);
    return out;
}

std::string KchCertificate::subjectSummary() const
{
    const X509_NAME* subject = X509_get_subject_name(x509(_certificate));
    const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    // The first common name wins; without one, or when it will not convert to UTF-8, the full
    // subject line is returned.
    if (index >= 0) {
        const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
        unsigned char* utf8 = nullptr;
        const int length = ASN1_STRING_to_UTF8(&utf8, value);
        if (length >= 0) {
            std::string out(reinterpret_cast<char*>(utf8), size_t(length));
            OPENSSL_free(utf8);
            return out;
        }
    }
    return subjectLine();
}

std::string KchCertificate::subjectLine() const { return nameLine(X509_get_subject_name(x509(_certificate))); }

std::string KchCertificate::issuerLine() const { return nameLine(X509_get_issuer_name(x509(_certificate))); }

std::string KchCertificate::serialNumber() const
{
    BIGNUM* number = ASN1_INTEGER_to_BN(X509_get0_serialNumber(x509(_certificate)), nullptr);
    // Gives upper-case hex in whole bytes, so serial 10 becomes "0A".
    char* hex = BN_bn2hex(number);
    std::string out = hex ? hex : "";
    OPENSSL_free(hex);
    BN_free(number);
    return out;
}

double KchCertificate::notValidBefore() const { return referenceSeconds(X509_get0_notBefore(x509(_certificate))); }

double KchCertificate::notValidAfter() const { return referenceSeconds(X509_get0_notAfter(x509(_certificate))); }

std::shared_ptr<const KchKey> KchCertificate::copyPublicKey() const
{
    // X509_get_pubkey returns a new reference, which is handed on to the key object.
    EVP_PKEY* key = X509_get_pubkey(x509(_certificate));
    return KchKey::_adopt(key, KchKey::Public);
}

bool KchCertificate::isEqual(const KchCertificate& other) const
{
    return X509_cmp(x509(_certificate), x509(other._certificate)) == 0;
}
