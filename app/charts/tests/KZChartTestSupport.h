#pragma once

#include "KZChartDataGroup.h"
#include "KZChartPointNumeric.h"

#include <memory>
#include <optional>
#include <vector>

// A group data source over fixed point arrays, one per set.
class KZFixedGroupSource final : public KZChartDataGroupDataSource {
public:
    std::vector<KZChartPointArray> sets;

    uint64_t numberOfDataSetsInGroup(const KZChartDataGroup&) override { return sets.size(); }
    uint64_t numberOfPointsInSetAtIndex(const KZChartDataGroup&, uint64_t setIndex) override
    {
        return sets.at(setIndex).size();
    }
    KZChartPointRef pointForSetAtIndex(const KZChartDataGroup&, uint64_t setIndex, uint64_t pointIndex) override
    {
        return sets.at(setIndex).at(pointIndex);
    }
};

inline KZChartPointRef KZTestPoint(double seconds, std::optional<double> y)
{
    return KZChartPointNumeric::chartPointWithXValue(BSDate::dateWithTimeIntervalSinceReferenceDate(seconds), y);
}

// A numeric series of y values at x = 0, 1, 2, ... seconds.
inline KZChartPointArray KZTestPoints(const std::vector<std::optional<double>>& values)
{
    KZChartPointArray points;
    for (std::size_t i = 0; i < values.size(); ++i) {
        points.push_back(KZTestPoint(static_cast<double>(i), values[i]));
    }
    return points;
}

// A reloaded group (and the source it needs to stay alive) over the given sets.
struct KZTestGroup {
    std::shared_ptr<KZFixedGroupSource> source = std::make_shared<KZFixedGroupSource>();
    std::shared_ptr<KZChartDataGroup> group = std::make_shared<KZChartDataGroup>();

    explicit KZTestGroup(std::vector<KZChartPointArray> sets = {})
    {
        source->sets = std::move(sets);
        group->setDataSource(source);
        group->reloadData();
    }
};
