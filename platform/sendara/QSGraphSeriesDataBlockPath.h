#pragma once

#include "BSCalendar.h"
#include "BSDate.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// One block of a series' data: the `index`-th calendar block (year, month or day, by the zoom
// level's configuration) counted from the start of 2001 in the calendar, at one zoom level.
// Blocks follow the calendar, so a day block across a daylight-saving change is 23 or 25 hours
// long and a block never splits a point's interval. Plain value; it is its own boxed form.
struct QSGraphSeriesDataBlockPath {
    int64_t index = 0;
    int64_t zoom = 0;

    constexpr auto operator<=>(const QSGraphSeriesDataBlockPath&) const = default;
};

struct QSGraphSeriesDataBlockPathHash {
    std::size_t operator()(const QSGraphSeriesDataBlockPath& path) const noexcept
    {
        return std::hash<int64_t>()(path.index * 8 + path.zoom);
    }
};

// The block holding the date at the zoom level (the current calendar unless one is given).
[[nodiscard]] QSGraphSeriesDataBlockPath QSGraphSeriesDataBlockPathContainingDate(const BSDate& date, int64_t zoom);
[[nodiscard]] QSGraphSeriesDataBlockPath QSGraphSeriesDataBlockPathContainingDate(
    const BSDate& date, int64_t zoom, const BSCalendar& calendar);
// Where the block starts, and where the next one starts.
[[nodiscard]] BSDate QSGraphSeriesDataBlockPathStartDate(const QSGraphSeriesDataBlockPath& path);
[[nodiscard]] BSDate QSGraphSeriesDataBlockPathStartDate(
    const QSGraphSeriesDataBlockPath& path, const BSCalendar& calendar);
[[nodiscard]] BSDate QSGraphSeriesDataBlockPathEndDate(const QSGraphSeriesDataBlockPath& path);
[[nodiscard]] BSDate QSGraphSeriesDataBlockPathEndDate(
    const QSGraphSeriesDataBlockPath& path, const BSCalendar& calendar);
// Every block of the zoom from the one holding `startDate` to the one holding `endDate`.
[[nodiscard]] std::vector<QSGraphSeriesDataBlockPath> QSGraphSeriesDataBlockPathsFromDate(
    const BSDate& startDate, const BSDate& endDate, int64_t zoom);

// The boxed form that chart caches take as identifiers (a path is a value already).
[[nodiscard]] inline QSGraphSeriesDataBlockPath valueWithQSGraphSeriesDataBlockPath(
    const QSGraphSeriesDataBlockPath& path)
{
    return path;
}
