#pragma once

#include "KchKey.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <string>

// The public key a PEM certificate request carries, as a test authority needs it to issue
// the certificate the agent asked for.
inline std::shared_ptr<const KchKey> VornikIDTestPublicKeyOfRequest(const std::string& pem)
{
    BIO* bio = BIO_new_mem_buf(pem.data(), int(pem.size()));
    X509_REQ* request = PEM_read_bio_X509_REQ(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!request) return nullptr;
    EVP_PKEY* key = X509_REQ_get_pubkey(request);
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(key, &der);
    KchData bytes(der, der + std::max(length, 0));
    OPENSSL_free(der);
    EVP_PKEY_free(key);
    X509_REQ_free(request);
    return KchKey::createFromDER(bytes, KchKey::Public);
}

// The account server's date text ("20300101T00:00:00Z") of a Unix time.
inline std::string VornikIDTestServerDate(time_t unixSeconds)
{
    std::tm parts{};
    gmtime_r(&unixSeconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H:%M:%SZ", &parts);
    return text;
}
