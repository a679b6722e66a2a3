/*
 * Names a row by section and position, and can be sorted, printed and hashed.
 */
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <ostream>

// A row (or item) in a section of a table or collection view.
struct TKIndexPath {
    // Stays ahead of row because the defaulted comparison runs in declaration order: {0, 9} sorts
    // before {1, 0}.
    int64_t section = 0;
    int64_t row = 0;

    static constexpr TKIndexPath forRow(int64_t row, int64_t section) { return {section, row}; }
    static constexpr TKIndexPath forItem(int64_t item, int64_t section) { return {section, item}; }
    [[nodiscard]] constexpr int64_t item() const { return row; }

    friend constexpr auto operator<=>(const TKIndexPath&, const TKIndexPath&) = default;
    friend std::ostream& operator<<(std::ostream& out, const TKIndexPath& path)
    {
        return out << "[" << path.section << ", " << path.row << "]";
    }
};

template <> struct std::hash<TKIndexPath> {
    // Section 1, row 2 hashes 1000005; unequal paths may share a hash.
    size_t operator()(const TKIndexPath& p) const noexcept { return std::hash<int64_t>()(p.section * 1000003 + p.row); }
};
