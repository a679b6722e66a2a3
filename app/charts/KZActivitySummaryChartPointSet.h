/*
 * Groups chart points into one object per activity summary, so that a data source can hand them to
 * KZActivitySummaryChartRenderer as a vector with one entry per bar position. The setters store
 * what they are given and do not compare timestamps, so whoever fills the set must keep the points
 * on the same date. Nothing here locks, so filling and reading need to be ordered by the callers.
 */
#pragma once

#include "KZChartPointNumeric.h"

#include <memory>

// The value and goal points of the move, exercise and stand rings of one activity summary,
// all at the summary's timestamp.
class KZActivitySummaryChartPointSet {
public:
    using PointRef = std::shared_ptr<KZChartPointNumeric>;

    // The returned reference lasts only as long as this set and its current pointer; copy the
    // pointer to keep the point longer.
    [[nodiscard]] const PointRef& activeEnergyBurnedChartPoint() const { return _activeEnergyBurnedChartPoint; }
    void setActiveEnergyBurnedChartPoint(PointRef point) { _activeEnergyBurnedChartPoint = std::move(point); }
    [[nodiscard]] const PointRef& activeEnergyGoalChartPoint() const { return _activeEnergyGoalChartPoint; }
    void setActiveEnergyGoalChartPoint(PointRef point) { _activeEnergyGoalChartPoint = std::move(point); }
    [[nodiscard]] const PointRef& exerciseTimeChartPoint() const { return _exerciseTimeChartPoint; }
    void setExerciseTimeChartPoint(PointRef point) { _exerciseTimeChartPoint = std::move(point); }
    [[nodiscard]] const PointRef& exerciseTimeGoalChartPoint() const { return _exerciseTimeGoalChartPoint; }
    void setExerciseTimeGoalChartPoint(PointRef point) { _exerciseTimeGoalChartPoint = std::move(point); }
    [[nodiscard]] const PointRef& standHoursChartPoint() const { return _standHoursChartPoint; }
    void setStandHoursChartPoint(PointRef point) { _standHoursChartPoint = std::move(point); }
    [[nodiscard]] const PointRef& standHoursGoalChartPoint() const { return _standHoursGoalChartPoint; }
    void setStandHoursGoalChartPoint(PointRef point) { _standHoursGoalChartPoint = std::move(point); }

private:
    // Each pointer is null until its setter is called.
    PointRef _activeEnergyBurnedChartPoint;
    PointRef _activeEnergyGoalChartPoint;
    PointRef _exerciseTimeChartPoint;
    PointRef _exerciseTimeGoalChartPoint;
    PointRef _standHoursChartPoint;
    PointRef _standHoursGoalChartPoint;
};
