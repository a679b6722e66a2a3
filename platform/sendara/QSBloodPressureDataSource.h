#pragma once

#include "QSChartDataSource.h"
#include "QSStatistics.h"

#include <any>
#include <functional>
#include <optional>

// The minimum and maximum of systolic and diastolic readings per point interval, in "mmHg":
// one statistics collection query per block for each of the two types.
class QSBloodPressureDataSource final : public QSChartDataSource {
public:
    using UserInfoCreationBlock = std::function<std::any(
        const std::optional<QSStatistics>& systolic, const std::optional<QSStatistics>& diastolic)>;

    QSBloodPressureDataSource(QSDataUnitRef dataUnit, std::shared_ptr<QSHealthStore> healthStore);
    void setUserInfoCreationBlock(UserInfoCreationBlock block) { _userInfoCreationBlock = std::move(block); }

protected:
    [[nodiscard]] std::vector<std::shared_ptr<QSQuery>> _queriesForBlock(
        const BSDate& startDate, const BSDate& endDate, int64_t zoom, Report report) override;

private:
    UserInfoCreationBlock _userInfoCreationBlock;
};
