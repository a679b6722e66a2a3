#pragma once

#include <cstdint>
#include <string>

// Where a change query left off: the largest data ID it has reported. Plain value.
class QSQueryAnchor final {
public:
    // An anchor beyond every stored row (INT64_MAX, say) means "only what comes after the
    // query starts".
    [[nodiscard]] static QSQueryAnchor _anchorWithRowid(int64_t rowid) { return QSQueryAnchor(rowid); }
    [[nodiscard]] static QSQueryAnchor anchorFromValue(uint64_t value)
    {
        return QSQueryAnchor(static_cast<int64_t>(value));
    }

    [[nodiscard]] int64_t _rowid() const { return _rowidValue; }
    [[nodiscard]] std::string description() const { return "<QSQueryAnchor " + std::to_string(_rowidValue) + ">"; }
    bool operator==(const QSQueryAnchor&) const = default;

private:
    explicit QSQueryAnchor(int64_t rowid)
        : _rowidValue(rowid)
    {
    }
    int64_t _rowidValue;
};

// No limit on the number of results.
inline constexpr uint64_t QSObjectQueryNoLimit = 0;
