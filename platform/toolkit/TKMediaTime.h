#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// A media time: value / timescale seconds, or invalid, or indefinite (a live stream's length).
struct TKMediaTime {
    int64_t value = 0;
    int32_t timescale = 0; // 0: invalid
    bool indefinite = false;

    [[nodiscard]] bool isValid() const { return timescale > 0 || indefinite; }
    [[nodiscard]] bool isIndefinite() const { return indefinite; }
};

inline constexpr TKMediaTime TKMediaTimeZero{0, 1, false};
inline constexpr TKMediaTime TKMediaTimeInvalid{0, 0, false};
inline constexpr TKMediaTime TKMediaTimeIndefinite{0, 0, true};

inline TKMediaTime TKMediaTimeMake(int64_t value, int32_t timescale) { return {value, timescale, false}; }
inline TKMediaTime TKMediaTimeMakeWithSeconds(double seconds, int32_t preferredTimescale)
{
    if (!std::isfinite(seconds) || preferredTimescale <= 0) return TKMediaTimeInvalid;
    return {static_cast<int64_t>(std::llround(seconds * preferredTimescale)), preferredTimescale, false};
}
// NaN for an invalid time, infinity for an indefinite one.
inline double TKMediaTimeGetSeconds(const TKMediaTime& t)
{
    if (t.indefinite) return std::numeric_limits<double>::infinity();
    if (t.timescale <= 0) return std::numeric_limits<double>::quiet_NaN();
    return static_cast<double>(t.value) / t.timescale;
}
// -1, 0 or 1; invalid times sort first, indefinite ones last.
inline int TKMediaTimeCompare(const TKMediaTime& a, const TKMediaTime& b)
{
    auto rank = [](const TKMediaTime& t) { return t.indefinite ? 2 : t.timescale > 0 ? 1 : 0; };
    if (rank(a) != rank(b)) return rank(a) < rank(b) ? -1 : 1;
    if (rank(a) != 1) return 0;
    // value_a / scale_a vs value_b / scale_b without rounding.
    __int128 left = static_cast<__int128>(a.value) * b.timescale, right = static_cast<__int128>(b.value) * a.timescale;
    return left < right ? -1 : left > right ? 1 : 0;
}
