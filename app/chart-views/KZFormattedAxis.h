#pragma once

#include "QSDataUnit.h"
#include "QSNumericAxis.h"

#include <memory>
#include <string>

class QSUnitController;

// The y axis of the interactive chart: labels written by the data unit's axis-text rule.
class KZFormattedAxis final : public QSNumericAxis {
public:
    KZFormattedAxis(QSDataUnitRef dataUnit, std::shared_ptr<const QSUnitController> unitController);

    [[nodiscard]] std::string stringFromNumber(double value) const override;
    // Keeps the data unit and unit controller, so every series may hold its own copy.
    [[nodiscard]] std::shared_ptr<QSNumericAxis> copyWithZone() const override;

    [[nodiscard]] const QSDataUnitRef& dataUnit() const { return _dataUnit; }
    void setDataUnit(QSDataUnitRef dataUnit) { _dataUnit = std::move(dataUnit); }
    [[nodiscard]] const std::shared_ptr<const QSUnitController>& unitController() const { return _unitController; }
    void setUnitController(std::shared_ptr<const QSUnitController> unitController)
    {
        _unitController = std::move(unitController);
    }

private:
    KZFormattedAxis(const KZFormattedAxis&) = default;

    QSDataUnitRef _dataUnit;
    std::shared_ptr<const QSUnitController> _unitController;
};
