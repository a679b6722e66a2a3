/*
 * Wraps an OpenSSL key handle as a shared object marked private or public, with DER import and
 * export, RSA pair generation and SHA-256 helpers. Handles enter through _adopt, which takes
 * ownership, and the destructor frees them. The fingerprint, the derived public key and the public
 * export all build on the public DER form, so both halves of a pair agree there.
 */
#include "KchKey.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

namespace {

EVP_PKEY* evp(void* key) { return static_cast<EVP_PKEY*>(key); }

KchData i2dPublic(EVP_PKEY* key)
{
    unsigned char* buffer = nullptr;
    // With a null buffer OpenSSL allocates the output, so it has to be released with OPENSSL_free.
    // A private handle works too, as just its public half is written.
    const int length = i2d_PUBKEY(key, &buffer);
    if (length <= 0) {
        return {};
    }
    KchData out(buffer, buffer + length);
    OPENSSL_free(buffer);
    return out;
}

} // namespace

KchKey::~KchKey() { EVP_PKEY_free(evp(_key)); }

std::shared_ptr<const KchKey> KchKey::_adopt(void* evpKey, Kind kind)
{
    if (!evpKey) {
        return nullptr;
    }
    return std::shared_ptr<const KchKey>(new KchKey(evpKey, kind));
}

std::shared_ptr<const KchKey> KchKey::createFromDER(const KchData& der, Kind kind)
{
    const unsigned char* cursor = der.data();
    EVP_PKEY* key = kind == Private ? d2i_AutoPrivateKey(nullptr, &cursor, long(der.size()))
                                    : d2i_PUBKEY(nullptr, &cursor, long(der.size()));
    // Parsing moves the cursor past what it consumed, so trailing bytes after a valid key are
    // refused as well. EVP_PKEY_free accepts null.
    if (!key || cursor != der.data() + der.size()) {
        EVP_PKEY_free(key);
        return nullptr;
    }
    return _adopt(key, kind);
}

int KchKey::sizeInBits() const { return EVP_PKEY_get_bits(evp(_key)); }

KchData KchKey::externalRepresentation() const
{
    if (_kind == Public) {
        return i2dPublic(evp(_key));
    }
    PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(evp(_key));
    if (!info) {
        return {};
    }
    unsigned char* buffer = nullptr;
    const int length = i2d_PKCS8_PRIV_KEY_INFO(info, &buffer);
    PKCS8_PRIV_KEY_INFO_free(info);
    if (length <= 0) {
        return {};
    }
    KchData out(buffer, buffer + length);
    // The buffer holds the private key unencrypted, so it is wiped before release.
    OPENSSL_clear_free(buffer, size_t(length));
    return out;
}

KchData KchKey::publicKeyDER() const { return i2dPublic(evp(_key)); }

// Going through DER gives the result its own handle with no private half in it.
std::shared_ptr<const KchKey> KchKey::copyPublicKey() const { return createFromDER(publicKeyDER(), Public); }

std::string KchKey::fingerprint() const { return KchSHA256Hex(publicKeyDER()); }

bool KchKey::isEqual(const KchKey& other) const
{
    // EVP_PKEY_eq compares public components and can return negative values, hence the separate
    // kind check and the explicit 1.
    return _kind == other._kind && EVP_PKEY_eq(evp(_key), evp(other._key)) == 1;
}

static KchStatus generatePair(const KchDictionary& parameters, std::shared_ptr<const KchKey>* publicKey,
    std::shared_ptr<const KchKey>* privateKey)
{
    if (!publicKey || !privateKey) {
        return errKchParam;
    }
    if (auto type = parameters.find(kKchAttrKeyType); type != parameters.end()) {
        const std::string* text = type->second.stringValue();
        if (!text || *text != kKchAttrKeyTypeRSA) {
            return errKchParam;
        }
    }
    int64_t bits = 2048;
    if (auto size = parameters.find(kKchAttrKeySizeInBits); size != parameters.end()) {
        if (!size->second.integerValue()) {
            return errKchParam;
        }
        bits = *size->second.integerValue();
    }
    // The range check comes before the cast to unsigned, where a negative size would turn into a
    // huge one.
    if (bits < 1024 || bits > 8192) {
        return errKchParam;
    }
    EVP_PKEY* key = EVP_RSA_gen(unsigned(bits));
    if (!key) {
        return errKchInternal;
    }
    // The handle is owned from here on, so the early return below releases it. The outputs are
    // written once both halves exist.
    auto privatePart = KchKey::_adopt(key, KchKey::Private);
    auto publicPart = privatePart->copyPublicKey();
    if (!publicPart) {
        return errKchInternal;
    }
    *privateKey = std::move(privatePart);
    *publicKey = std::move(publicPart);
    return errKchSuccess;
}

bool KchKeyGeneratePair(const KchDictionary& parameters, std::shared_ptr<const KchKey>* publicKey,
    std::shared_ptr<const KchKey>* privateKey, BSErrorRef* error)
{
    return KchSucceeded(generatePair(parameters, publicKey, privateKey), error);
}

KchData KchSHA256(const KchData& bytes)
{
    KchData digest(SHA256_DIGEST_LENGTH);
    SHA256(bytes.data(), bytes.size(), digest.data());
    return digest;
}

std::string KchSHA256Hex(const KchData& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // The high nibble comes first: 0xAB gives "AB", and 32 digest bytes give 64 characters.
    for (uint8_t byte : KchSHA256(bytes)) {
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 15]);
    }
    return out;
}
