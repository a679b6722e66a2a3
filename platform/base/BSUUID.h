#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A 128-bit universally unique identifier.
class BSUUID final {
public:
    using Bytes = std::array<uint8_t, 16>;

    // A new random (version 4) identifier from the system's secure random source.
    BSUUID();
    explicit BSUUID(const Bytes& bytes)
        : _bytes(bytes)
    {
    }

    // "E621E1F8-C36C-495A-93FC-0C247A3E6E5F" in either case; nullopt for anything else.
    [[nodiscard]] static std::optional<BSUUID> fromString(std::string_view string);

    // Upper-case, 8-4-4-4-12.
    [[nodiscard]] std::string UUIDString() const;
    [[nodiscard]] std::string description() const { return UUIDString(); }
    [[nodiscard]] const Bytes& bytes() const { return _bytes; }

    auto operator<=>(const BSUUID&) const = default;
    bool operator==(const BSUUID&) const = default;

private:
    Bytes _bytes{};
};

template <> struct std::hash<BSUUID> {
    std::size_t operator()(const BSUUID& uuid) const noexcept
    {
        std::size_t value = 0;
        for (const uint8_t byte : uuid.bytes()) {
            value = value * 131 + byte;
        }
        return value;
    }
};
