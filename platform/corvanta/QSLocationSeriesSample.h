#pragma once

#include "QSSample.h"

#include <cstdint>
#include <vector>

// One reading of a route: where the device was at a moment and how well that is known.
// Degrees for latitude, longitude and course, metres for altitude and the accuracies, metres
// per second for speed.
struct QSLocation {
    BSDate timestamp;
    double latitude = 0;
    double longitude = 0;
    double altitude = 0;
    double horizontalAccuracy = 0;
    double verticalAccuracy = 0;
    double course = 0;
    double speed = 0;
};

// A workout's route: a series of locations, saved whole and then added to its workout
// (`QSHealthStore::addSamples`). The locations are read back through QSLocationSeriesQuery, in
// the order of their time stamps; a sample read by another query carries only their count.
class QSLocationSeriesSample final : public QSSample {
public:
    // From the first to the last time stamp; nullptr for no locations.
    [[nodiscard]] static std::shared_ptr<QSLocationSeriesSample> locationSeriesWithLocations(
        std::vector<QSLocation> locations, std::optional<QSDevice> device, BSValue metadata);

    // The locations given when the sample was made (empty for a sample read from the store).
    [[nodiscard]] const std::vector<QSLocation>& locations() const { return _locations; }
    [[nodiscard]] int64_t count() const { return _count; }
    [[nodiscard]] std::string description() const override;

    QSLocationSeriesSample(std::vector<QSLocation> locations, int64_t count, BSDate startDate, BSDate endDate,
        std::optional<QSDevice> device, BSValue metadata);

private:
    std::vector<QSLocation> _locations;
    int64_t _count;
};
