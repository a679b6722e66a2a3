#pragma once

#include "QSSampleChartDataSource.h"

#include <any>
#include <functional>
#include <vector>

// The category values present in each point interval, as positions in the enumerated value
// order; the point's value is how many there are.
class QSEnumeratedValueDataSource final : public QSSampleChartDataSource {
public:
    using UserInfoCreationBlock = std::function<std::any(const std::vector<int64_t>& values)>;

    QSEnumeratedValueDataSource(QSDataUnitRef dataUnit, std::shared_ptr<QSHealthStore> healthStore);
    void setUserInfoCreationBlock(UserInfoCreationBlock block) { _userInfoCreationBlock = std::move(block); }
    [[nodiscard]] const std::vector<int64_t>& enumeratedValueOrder() const { return _order; }
    void setEnumeratedValueOrder(std::vector<int64_t> order) { _order = std::move(order); }

    [[nodiscard]] QSGraphSeriesPointArray _pointsFromSamples(const std::vector<QSSampleRef>& samples,
        const BSDate& startDate, const BSDate& endDate, int64_t zoom) const override;

private:
    UserInfoCreationBlock _userInfoCreationBlock;
    std::vector<int64_t> _order;
};
