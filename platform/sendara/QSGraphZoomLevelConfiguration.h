#pragma once

#include "BSDateComponents.h"
#include "QSGraphEnumerations.h"

#include <cstdint>

// What one zoom level of the date axis shows: the span of one screen (`canonicalSize`, in
// seconds), the calendar unit of its data blocks, the interval of one point when a data source
// has no interval of its own, and the step of its grid lines and labels.
class QSGraphZoomLevelConfiguration final {
public:
    // The configuration of a zoom level; levels outside 0-4 get that of the week.
    [[nodiscard]] static const QSGraphZoomLevelConfiguration& configurationForZoomLevel(int64_t zoomLevel);

    [[nodiscard]] int64_t zoomLevel() const { return _zoomLevel; }
    [[nodiscard]] double canonicalSize() const { return _canonicalSize; }
    // Year, month or day (BSCalendarUnit).
    [[nodiscard]] BSCalendarUnit blockUnit() const { return _blockUnit; }
    [[nodiscard]] const BSDateComponents& pointIntervalComponents() const { return _pointIntervalComponents; }
    // Grid lines and date labels: every `gridStep` units of `gridUnit`.
    [[nodiscard]] BSCalendarUnit gridUnit() const { return _gridUnit; }
    [[nodiscard]] int64_t gridStep() const { return _gridStep; }

    QSGraphZoomLevelConfiguration(int64_t zoomLevel, double canonicalSize, BSCalendarUnit blockUnit,
        BSDateComponents pointIntervalComponents, BSCalendarUnit gridUnit, int64_t gridStep)
        : _zoomLevel(zoomLevel)
        , _canonicalSize(canonicalSize)
        , _blockUnit(blockUnit)
        , _pointIntervalComponents(pointIntervalComponents)
        , _gridUnit(gridUnit)
        , _gridStep(gridStep)
    {
    }

private:
    int64_t _zoomLevel;
    double _canonicalSize;
    BSCalendarUnit _blockUnit;
    BSDateComponents _pointIntervalComponents;
    BSCalendarUnit _gridUnit;
    int64_t _gridStep;
};
