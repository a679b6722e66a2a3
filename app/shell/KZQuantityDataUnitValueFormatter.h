#pragma once

#include "KZDataUnitValueFormatter.h"

// Number and unit name of a quantity, clamped to the display range, with the data unit's unit
// icon after them where it has one.
class KZQuantityDataUnitValueFormatter : public KZDataUnitValueFormatter {
public:
    using KZDataUnitValueFormatter::KZDataUnitValueFormatter;

    [[nodiscard]] TKAttributedString attributedStringFromValue(double value, const QSDataUnitRef& dataUnit,
        const std::shared_ptr<const QSUnitController>& unitController, const TKFontRef& valueFont,
        const TKFontRef& unitFont) const override;
    [[nodiscard]] std::string stringFromValue(double value, const QSDataUnitRef& dataUnit,
        const std::shared_ptr<const QSUnitController>& unitController) const override;

protected:
    [[nodiscard]] std::string _valueText(double value, const QSDataUnitRef& dataUnit,
        const std::shared_ptr<const QSUnitController>& unitController) const;
    [[nodiscard]] static std::string _unitText(
        double value, const QSDataUnitRef& dataUnit, const std::shared_ptr<const QSUnitController>& unitController);
};
