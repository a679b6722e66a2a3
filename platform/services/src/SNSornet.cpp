/*
 * Derives a device identifier as an HMAC-SHA256 over the trimmed text of a machine identifier
 * file. A file that cannot be opened, an identifier that trims to nothing or a failed HMAC gives
 * nullopt.
 */
#include "SNSornet.h"

#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

constexpr const char kApplicationKey[] = "zovida.device-unique-identifier";

std::string machineIdentifierPath()
{
    const char* path = std::getenv("ZOVIDA_MACHINE_ID_FILE");
    return (path && *path) ? path : "/etc/machine-id";
}

} // namespace

std::optional<std::string> SNCopyUniqueDeviceID()
{
    std::ifstream file(machineIdentifierPath());
    if (!file) return std::nullopt;
    std::string identifier((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A trailing line break must not count, or the same identifier saved with and without one
    // would give two device IDs.
    while (!identifier.empty() && (identifier.back() == '\n' || identifier.back() == ' ' || identifier.back() == '\r'))
        identifier.pop_back();
    if (identifier.empty()) return std::nullopt;
    unsigned char digest[SHA256_DIGEST_LENGTH];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), kApplicationKey, sizeof kApplicationKey - 1,
            reinterpret_cast<const unsigned char*>(identifier.data()), identifier.size(), digest, &length))
        return std::nullopt;
    static const char hex[] = "0123456789abcdef";
    std::string text;
    // The first 20 of the 32 digest bytes become 40 hex digits, high half first: 0xa7 gives "a7".
    for (unsigned int i = 0; i < 20 && i < length; ++i) {
        text.push_back(hex[digest[i] >> 4]);
        text.push_back(hex[digest[i] & 0xf]);
    }
    return text;
}
