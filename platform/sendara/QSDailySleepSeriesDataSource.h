#pragma once

#include "QSSampleChartDataSource.h"

#include <any>
#include <functional>

// Each noon-based day's time in bed (category value 0) and time asleep (1), coalesced, as two
// points in seconds. A block holds the days that end within it.
class QSDailySleepSeriesDataSource final : public QSSampleChartDataSource {
public:
    using UserInfoCreationBlock = std::function<std::any(int64_t categoryValue, double seconds)>;

    QSDailySleepSeriesDataSource(QSDataUnitRef dataUnit, std::shared_ptr<QSHealthStore> healthStore);
    void setUserInfoCreationBlock(UserInfoCreationBlock block) { _userInfoCreationBlock = std::move(block); }

    [[nodiscard]] QSGraphSeriesPointArray _pointsFromSamples(const std::vector<QSSampleRef>& samples,
        const BSDate& startDate, const BSDate& endDate, int64_t zoom) const override;

protected:
    [[nodiscard]] BSDate _queryStartDateForBlockStart(const BSDate& startDate) const override;

private:
    UserInfoCreationBlock _userInfoCreationBlock;
};
