#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

// One argument of BSStringWithFormat: a string or a number.
using BSFormatArgument = std::variant<std::string, int64_t, uint64_t, double>;

// Fills a format the way the localised tables write them:
// - "%@" takes the next argument as text (numbers written plainly: 3, 2.5);
// - "%1$@", "%2$d" take the numbered argument (1-based), so a translation may reorder them;
// - printf conversions (%d %i %u %ld %lld %lu %llu %x %X %o %f %e %g %s %c with flags, width and
//   precision, e.g. "%.1f", "%03d") format numbers as printf does (in the POSIX locale);
// - "%%" writes "%".
// A missing or mismatched argument writes nothing for that placeholder rather than failing.
[[nodiscard]] std::string BSStringWithFormatArguments(
    std::string_view format, const std::vector<BSFormatArgument>& arguments);

namespace BSStringWithFormatDetail {
template <typename T> BSFormatArgument makeArgument(const T& value)
{
    if constexpr (std::is_same_v<T, bool>) {
        return BSFormatArgument(int64_t(value ? 1 : 0));
    } else if constexpr (std::is_floating_point_v<T>) {
        return BSFormatArgument(static_cast<double>(value));
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        return BSFormatArgument(static_cast<int64_t>(value));
    } else if constexpr (std::is_integral_v<T>) {
        return BSFormatArgument(static_cast<uint64_t>(value));
    } else if constexpr (std::is_enum_v<T>) {
        return BSFormatArgument(static_cast<int64_t>(value));
    } else {
        return BSFormatArgument(std::string(value));
    }
}
} // namespace BSStringWithFormatDetail

template <typename... Args> [[nodiscard]] std::string BSStringWithFormat(std::string_view format, const Args&... args)
{
    return BSStringWithFormatArguments(format, {BSStringWithFormatDetail::makeArgument(args)...});
}
