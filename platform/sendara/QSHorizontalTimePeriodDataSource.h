#pragma once

#include "QSSampleChartDataSource.h"

#include <any>
#include <functional>
#include <vector>

// Each sample as a period on the row of its value (category samples: their value; workouts:
// their activity type). Samples whose value is not in the value order, when one is given, are
// left out.
class QSHorizontalTimePeriodDataSource final : public QSSampleChartDataSource {
public:
    using UserInfoCreationBlock
        = std::function<std::any(int64_t value, const BSDate& startDate, const BSDate& endDate)>;

    QSHorizontalTimePeriodDataSource(QSDataUnitRef dataUnit, std::shared_ptr<QSHealthStore> healthStore);
    void setUserInfoCreationBlock(UserInfoCreationBlock block) { _userInfoCreationBlock = std::move(block); }
    [[nodiscard]] const std::vector<int64_t>& valueOrder() const { return _valueOrder; }
    void setValueOrder(std::vector<int64_t> order) { _valueOrder = std::move(order); }

    [[nodiscard]] QSGraphSeriesPointArray _pointsFromSamples(const std::vector<QSSampleRef>& samples,
        const BSDate& startDate, const BSDate& endDate, int64_t zoom) const override;

private:
    UserInfoCreationBlock _userInfoCreationBlock;
    std::vector<int64_t> _valueOrder;
};
