/*
 * Builds a workout route sample from a list of locations. The factory sorts them by time, takes
 * start, end and count from the sorted list and passes all of it to the constructor, which does
 * not check it.
 */
#include "QSLocationSeriesSample.h"

#include "QSUUIDSupport.h"

#include <algorithm>

QSLocationSeriesSample::QSLocationSeriesSample(std::vector<QSLocation> locations, int64_t count, BSDate startDate,
    BSDate endDate, std::optional<QSDevice> device, BSValue metadata)
    : QSSample(_QSSeriesType::seriesTypeForIdentifier(QSSeriesTypeIdentifierWorkoutRoute), startDate, endDate,
        std::move(device), std::move(metadata))
    , _locations(std::move(locations))
    , _count(count)
{
}

std::shared_ptr<QSLocationSeriesSample> QSLocationSeriesSample::locationSeriesWithLocations(
    std::vector<QSLocation> locations, std::optional<QSDevice> device, BSValue metadata)
{
    // Without a location there is no start or end date, so callers must expect nullptr.
    if (locations.empty()) {
        return nullptr;
    }
    // Stable, so locations with equal time stamps keep their given order.
    std::stable_sort(locations.begin(), locations.end(),
        [](const QSLocation& a, const QSLocation& b) { return a.timestamp < b.timestamp; });
    const BSDate start = locations.front().timestamp;
    const BSDate end = locations.back().timestamp;
    // Counted before the list is moved away.
    const auto count = static_cast<int64_t>(locations.size());
    return std::make_shared<QSLocationSeriesSample>(
        std::move(locations), count, start, end, std::move(device), std::move(metadata));
}

std::string QSLocationSeriesSample::description() const
{
    return "<QSLocationSeriesSample " + QSUUIDString(UUID()) + " " + std::to_string(_count) + " locations>";
}
