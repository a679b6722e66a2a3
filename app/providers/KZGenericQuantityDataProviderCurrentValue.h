/*
 * Wraps one quantity and writes it as attributed or plain text. The data unit and the unit
 * controller arrive with each call and no converted number is stored, so the same object can be
 * written again after the preferred unit changes. The date is not part of construction and comes
 * through setDate().
 */
#pragma once

#include "KZDataProviderValue.h"
#include "QSQuantity.h"

// A quantity, written in the preferred unit.
class KZGenericQuantityDataProviderCurrentValue final : public KZDataProviderValue {
public:
    explicit KZGenericQuantityDataProviderCurrentValue(const QSQuantity& quantity);

    [[nodiscard]] TKAttributedString attributedStringWithDataUnit(const QSDataUnitRef& dataUnit,
        const std::shared_ptr<const QSUnitController>& unitController, const TKFontRef& valueFont,
        const TKFontRef& unitFont) const override;
    // Replaces the base's fixed nullopt, but the result is still optional, so a caller must handle
    // its absence.
    [[nodiscard]] std::optional<std::string> stringWithDataUnit(
        const QSDataUnitRef& dataUnit, const std::shared_ptr<const QSUnitController>& unitController) const override;
    [[nodiscard]] std::optional<std::string> contextualDescriptionWithDateCache(
        const std::shared_ptr<const QSDateCache>& dateCache) const override;
    [[nodiscard]] std::optional<BSDate> date() const override { return _date; }
    void setDate(const std::optional<BSDate>& date) { _date = date; }
    // A reference into this object: copy the quantity if it must outlive the value.
    [[nodiscard]] const QSQuantity& quantity() const { return _quantity; }

private:
    // The quantity in the preferred unit, as the data unit shows its values.
    [[nodiscard]] std::optional<double> _displayedValue(
        const QSDataUnitRef& dataUnit, const std::shared_ptr<const QSUnitController>& unitController) const;

    QSQuantity _quantity;
    std::optional<BSDate> _date;
};
