/*
 * Numeric axis that delegates its label text to a chart formatting function, using the data unit
 * and unit controller given at construction.
 */
#include "KZFormattedAxis.h"

#include "KZChartAxisTexts.h"

KZFormattedAxis::KZFormattedAxis(QSDataUnitRef dataUnit, std::shared_ptr<const QSUnitController> unitController)
    : _dataUnit(std::move(dataUnit))
    , _unitController(std::move(unitController))
{
}

std::string KZFormattedAxis::stringFromNumber(double value) const
{
    // When the formatter yields no text, the label is an empty string.
    return kz_interactiveChartAxisStringFromValue(_dataUnit, value, nullptr, _unitController).value_or(std::string());
}

std::shared_ptr<QSNumericAxis> KZFormattedAxis::copyWithZone() const
{
    return std::shared_ptr<KZFormattedAxis>(new KZFormattedAxis(*this));
}
