/*
 * Replaces the number row of the general data-unit screen with a feet-and-inches picker when the
 * data unit is shown in feet. The constructor makes that choice, and valueFieldManualEntryItem
 * hands over the result when the base class's viewDidLoad asks for its value row.
 */
#include "KZHeightAddDataViewController.h"

#include "QSUnit.h"
#include "QSUnitController.h"

KZHeightAddDataViewController::KZHeightAddDataViewController(QSDataUnitRef dataUnit,
    std::shared_ptr<KZControllerManager> controllerManager, std::shared_ptr<QSUnitController> unitController,
    std::optional<BSDate> initialStartDate)
    : KZDataUnitAddDataViewController(
        std::move(dataUnit), std::move(controllerManager), std::move(unitController), std::move(initialStartDate))
{
    // The parameters of the same names have been moved from by now, so the values are read back
    // through this->.
    if (_inputUnitIsFeetWithDataUnit(this->dataUnit(), *this->unitController())) {
        _heightPickerManualEntryItem
            = KZAddDataManualEntryItem::heightPickerItemWithFeetUnitString(_feetUnitString(), _inchUnitString());
        _heightPickerManualEntryItem->setTitle(_feetUnitString());
    }
}

bool KZHeightAddDataViewController::_inputUnitIsFeetWithDataUnit(
    const QSDataUnitRef& dataUnit, const QSUnitController& unitController)
{
    const auto unit = unitController.unitForDataUnit(dataUnit);
    // A data unit without a unit counts as not in feet and gets the plain number field.
    return unit && *unit == QSUnit::footUnit();
}

std::string KZHeightAddDataViewController::_feetUnitString() const
{
    return unitController()->localizedDisplayNameForUnit(QSUnit::footUnit());
}

std::string KZHeightAddDataViewController::_inchUnitString() const
{
    return unitController()->localizedDisplayNameForUnit(QSUnit::inchUnit());
}

KZAddDataManualEntryItemRef KZHeightAddDataViewController::valueFieldManualEntryItem()
{
    // A null picker means that the unit was not the foot at construction.
    return _heightPickerManualEntryItem ? _heightPickerManualEntryItem
                                        : KZDataUnitAddDataViewController::valueFieldManualEntryItem();
}
