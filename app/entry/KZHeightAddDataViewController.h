/*
 * Reuses the single-quantity screen and swaps only the item that edits the value, so dates,
 * validation and sample building stay with the parent class.
 */
#pragma once

#include "KZDataUnitAddDataViewController.h"

// Height: a feet-and-inches picker instead of the number field when the preferred unit is the foot.
class KZHeightAddDataViewController final : public KZDataUnitAddDataViewController {
public:
    KZHeightAddDataViewController(QSDataUnitRef dataUnit, std::shared_ptr<KZControllerManager> controllerManager,
        std::shared_ptr<QSUnitController> unitController, std::optional<BSDate> initialStartDate);

    [[nodiscard]] KZAddDataManualEntryItemRef valueFieldManualEntryItem() override;
    [[nodiscard]] const KZAddDataManualEntryItemRef& heightPickerManualEntryItem() const
    {
        return _heightPickerManualEntryItem;
    }

private:
    // Being static, it decides from its two arguments alone and can therefore run before the
    // members are set.
    [[nodiscard]] static bool _inputUnitIsFeetWithDataUnit(
        const QSDataUnitRef& dataUnit, const QSUnitController& unitController);
    [[nodiscard]] std::string _feetUnitString() const;
    [[nodiscard]] std::string _inchUnitString() const;

    // Separate from the parent's private value item, which valueEntryItem() and
    // defaultEditingItem() go on answering.
    KZAddDataManualEntryItemRef _heightPickerManualEntryItem;
};
