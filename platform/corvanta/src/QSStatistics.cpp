/*
 * Sets up the statistics of a quantity type over a span of time; when built from a ready sum, a
 * present sum counts as one sample and a missing one as none.
 */
#include "QSStatistics.h"

QSStatistics::QSStatistics(QSQuantityTypeRef quantityType, BSDate startDate, BSDate endDate)
    : _quantityType(std::move(quantityType))
    , _startDate(startDate)
    , _endDate(endDate)
{
}

QSStatistics::QSStatistics(
    QSQuantityTypeRef quantityType, BSDate startDate, BSDate endDate, std::optional<QSQuantity> sumQuantity)
    : QSStatistics(std::move(quantityType), startDate, endDate)
{
    _sum = std::move(sumQuantity);
    _count = _sum ? 1 : 0;
}
