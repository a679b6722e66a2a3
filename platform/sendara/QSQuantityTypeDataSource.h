#pragma once

#include "QSChartDataSource.h"
#include "QSStatistics.h"

#include <any>
#include <functional>
#include <memory>

class QSUnitController;

// Statistics of a quantity type per point interval: one statistics collection query per block.
// Options: QSStatisticsOptions (16 sum, 12 minimum and maximum, 2 average). Values are in the
// unit controller's unit for the data unit.
class QSQuantityTypeDataSource final : public QSChartDataSource {
public:
    using UserInfoCreationBlock = std::function<std::any(const QSStatistics& statistics)>;

    QSQuantityTypeDataSource(std::shared_ptr<QSUnitController> unitController, uint64_t options, QSDataUnitRef dataUnit,
        std::shared_ptr<QSHealthStore> healthStore);

    [[nodiscard]] uint64_t options() const { return _options; }
    void setUserInfoCreationBlock(UserInfoCreationBlock block) { _userInfoCreationBlock = std::move(block); }

    // The point of one interval's statistics; nullopt when the interval has no data.
    [[nodiscard]] std::optional<QSGraphSeriesPoint> _pointForStatistics(
        const QSStatistics& statistics, const QSUnit& unit) const;

protected:
    [[nodiscard]] std::vector<std::shared_ptr<QSQuery>> _queriesForBlock(
        const BSDate& startDate, const BSDate& endDate, int64_t zoom, Report report) override;

private:
    std::shared_ptr<QSUnitController> _unitController;
    uint64_t _options;
    UserInfoCreationBlock _userInfoCreationBlock;
};
