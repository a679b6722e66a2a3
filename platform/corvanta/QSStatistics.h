#pragma once

#include "BSDate.h"
#include "QSObjectType.h"
#include "QSQuantity.h"

#include <cstdint>
#include <optional>

// What a statistics query computes (a bit set). Average, minimum and maximum fit discrete types,
// the sum fits cumulative types; asking a type for what does not fit it is an error.
enum QSStatisticsOptions : uint64_t {
    QSStatisticsOptionNone = 0,
    QSStatisticsOptionDiscreteAverage = 2,
    QSStatisticsOptionDiscreteMin = 4,
    QSStatisticsOptionDiscreteMax = 8,
    QSStatisticsOptionCumulativeSum = 16,
};

// The statistics of one quantity type over one time span. Plain value; quantities are in the
// type's canonical unit and absent when there was nothing to compute them from.
class QSStatistics final {
public:
    QSStatistics(QSQuantityTypeRef quantityType, BSDate startDate, BSDate endDate);
    // A statistics value with a sum set by its maker (charts and tests build these).
    QSStatistics(
        QSQuantityTypeRef quantityType, BSDate startDate, BSDate endDate, std::optional<QSQuantity> sumQuantity);
    [[nodiscard]] static QSStatistics _statisticsWithType(
        QSQuantityTypeRef quantityType, BSDate startDate, BSDate endDate, std::optional<QSQuantity> sumQuantity)
    {
        return QSStatistics(std::move(quantityType), startDate, endDate, std::move(sumQuantity));
    }

    [[nodiscard]] const QSQuantityTypeRef& quantityType() const { return _quantityType; }
    [[nodiscard]] BSDate startDate() const { return _startDate; }
    [[nodiscard]] BSDate endDate() const { return _endDate; }
    [[nodiscard]] const std::optional<QSQuantity>& averageQuantity() const { return _average; }
    [[nodiscard]] const std::optional<QSQuantity>& minimumQuantity() const { return _minimum; }
    [[nodiscard]] const std::optional<QSQuantity>& maximumQuantity() const { return _maximum; }
    [[nodiscard]] const std::optional<QSQuantity>& sumQuantity() const { return _sum; }
    // How many samples went into the numbers.
    [[nodiscard]] uint64_t _sampleCount() const { return _count; }
    [[nodiscard]] bool _hasData() const { return _count > 0; }

    void _setAverage(std::optional<QSQuantity> value) { _average = std::move(value); }
    void _setMinimum(std::optional<QSQuantity> value) { _minimum = std::move(value); }
    void _setMaximum(std::optional<QSQuantity> value) { _maximum = std::move(value); }
    void _setSum(std::optional<QSQuantity> value) { _sum = std::move(value); }
    void _setSampleCount(uint64_t count) { _count = count; }

private:
    QSQuantityTypeRef _quantityType;
    BSDate _startDate;
    BSDate _endDate;
    std::optional<QSQuantity> _average;
    std::optional<QSQuantity> _minimum;
    std::optional<QSQuantity> _maximum;
    std::optional<QSQuantity> _sum;
    uint64_t _count = 0;
};
