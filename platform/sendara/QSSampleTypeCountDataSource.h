/*
 * Reduces a block's samples to counts per point interval; the base class supplies the query, and
 * this class only overrides the step from samples to points.
 */
#pragma once

#include "QSSampleChartDataSource.h"

#include <any>
#include <functional>

// How many samples start in each point interval.
class QSSampleTypeCountDataSource final : public QSSampleChartDataSource {
public:
    using UserInfoCreationBlock = std::function<std::any(double count)>;

    QSSampleTypeCountDataSource(QSDataUnitRef dataUnit, std::shared_ptr<QSHealthStore> healthStore);
    // Replaces the block without locking, while _pointsFromSamples runs on the store's queue, so
    // set it before loading starts.
    void setUserInfoCreationBlock(UserInfoCreationBlock block) { _userInfoCreationBlock = std::move(block); }

    [[nodiscard]] QSGraphSeriesPointArray _pointsFromSamples(const std::vector<QSSampleRef>& samples,
        const BSDate& startDate, const BSDate& endDate, int64_t zoom) const override;

private:
    UserInfoCreationBlock _userInfoCreationBlock;
};
