/*
 * Makes random 16-byte identifiers and converts them to and from the 36-character dashed hex text.
 * The default constructor fills the bytes from the kernel and then stamps the version and variant
 * bits, while fromString keeps whatever bits the text holds. Parsing and printing agree on one
 * layout: the dashes at text positions 8, 13, 18 and 23 fall before bytes 4, 6, 8 and 10.
 */
#include "BSUUID.h"

#include "BSHexDigit.h"

#include <cerrno>
#include <stdexcept>
#include <sys/random.h>

namespace {
bool isDashPosition(std::size_t index) { return index == 8 || index == 13 || index == 18 || index == 23; }
} // namespace

BSUUID::BSUUID()
{
    std::size_t filled = 0;
    // getrandom may return fewer bytes than asked for or be interrupted by a signal, so the loop
    // asks again for the rest.
    while (filled < _bytes.size()) {
        const ssize_t count = getrandom(_bytes.data() + filled, _bytes.size() - filled, 0);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error("BSUUID: the system random source failed");
        }
        filled += static_cast<std::size_t>(count);
    }
    _bytes[6] = static_cast<uint8_t>((_bytes[6] & 0x0F) | 0x40); // version 4
    _bytes[8] = static_cast<uint8_t>((_bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
}

std::optional<BSUUID> BSUUID::fromString(std::string_view string)
{
    if (string.size() != 36) {
        return std::nullopt;
    }
    Bytes bytes{};
    std::size_t next = 0;
    for (std::size_t i = 0; i < string.size(); ++i) {
        if (isDashPosition(i)) {
            if (string[i] != '-') {
                return std::nullopt;
            }
            continue;
        }
        const int high = BSHexDigitValue(string[i]);
        const int low = BSHexDigitValue(string[i + 1]);
        if (high < 0 || low < 0 || isDashPosition(i + 1)) {
            return std::nullopt;
        }
        // The digits 4 and F give 4 * 16 + 15 = 79. The extra increment below skips the second
        // digit of the pair.
        bytes[next++] = static_cast<uint8_t>(high * 16 + low);
        ++i;
    }
    return BSUUID(bytes);
}

std::string BSUUID::UUIDString() const
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < _bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            out += '-';
        }
        out += kHex[_bytes[i] >> 4];
        out += kHex[_bytes[i] & 15];
    }
    return out;
}
