#pragma once

#include "BSError.h"
#include "KchError.h"
#include "KchTypes.h"

#include <memory>
#include <string>

// An RSA key, public or private. Immutable once made; safe to share between threads.
class KchKey final {
public:
    enum Kind { Public, Private };

    ~KchKey();
    KchKey(const KchKey&) = delete;
    KchKey& operator=(const KchKey&) = delete;

    // DER forms: a private key as PKCS #8, a public key as SubjectPublicKeyInfo.
    [[nodiscard]] static std::shared_ptr<const KchKey> createFromDER(const KchData& der, Kind kind);

    [[nodiscard]] Kind kind() const { return _kind; }
    [[nodiscard]] bool isPrivate() const { return _kind == Private; }
    [[nodiscard]] int sizeInBits() const;
    [[nodiscard]] KchData externalRepresentation() const;
    [[nodiscard]] KchData publicKeyDER() const;
    [[nodiscard]] std::shared_ptr<const KchKey> copyPublicKey() const;
    // SHA-256 of the public key's DER, upper-case hex: identifies the pair without showing it.
    [[nodiscard]] std::string fingerprint() const;
    // Keys are equal when they are of one kind and one pair.
    [[nodiscard]] bool isEqual(const KchKey& other) const;

    // Wraps an OpenSSL EVP_PKEY (taking ownership); only the certificate services use it.
    static std::shared_ptr<const KchKey> _adopt(void* evpKey, Kind kind);
    [[nodiscard]] void* _evpKey() const { return _key; }

private:
    KchKey(void* evpKey, Kind kind)
        : _key(evpKey)
        , _kind(kind)
    {
    }

    void* _key;
    Kind _kind;
};

// Makes an RSA key pair. Parameters: kKchAttrKeyType (RSA only), kKchAttrKeySizeInBits
// (1024-8192, default 2048). False with `error` (KchStatusCodeErrorDomain) when the parameters
// are not valid (errKchParam) or the pair cannot be made.
[[nodiscard]] bool KchKeyGeneratePair(const KchDictionary& parameters, std::shared_ptr<const KchKey>* publicKey,
    std::shared_ptr<const KchKey>* privateKey, BSErrorRef* error = nullptr);

// Hex of the SHA-256 digest of bytes (upper case).
[[nodiscard]] std::string KchSHA256Hex(const KchData& bytes);
[[nodiscard]] KchData KchSHA256(const KchData& bytes);
