#pragma once

#include "QSSampleChartDataSource.h"

#include <any>
#include <functional>

// Each sample as a period on one line, with its category value.
class QSHorizontalSingleLineDataSource : public QSSampleChartDataSource {
public:
    using UserInfoCreationBlock = std::function<std::any(int64_t value)>;

    QSHorizontalSingleLineDataSource(QSDataUnitRef dataUnit, std::shared_ptr<QSHealthStore> healthStore);
    void setUserInfoCreationBlock(UserInfoCreationBlock block) { _userInfoCreationBlock = std::move(block); }

    [[nodiscard]] QSGraphSeriesPointArray _pointsFromSamples(const std::vector<QSSampleRef>& samples,
        const BSDate& startDate, const BSDate& endDate, int64_t zoom) const override;

protected:
    // Whether a sample's value is drawn.
    [[nodiscard]] virtual bool _includesValue(int64_t) const { return true; }

private:
    UserInfoCreationBlock _userInfoCreationBlock;
};

// Menstrual flow: only days with a flow (unspecified to heavy) are drawn.
class QSHorizontalSingleLineDataSourceMenstruation final : public QSHorizontalSingleLineDataSource {
public:
    using QSHorizontalSingleLineDataSource::QSHorizontalSingleLineDataSource;

protected:
    [[nodiscard]] bool _includesValue(int64_t value) const override;
};
