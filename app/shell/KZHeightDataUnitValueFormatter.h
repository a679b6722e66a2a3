/*
 * Replaces both the attributed and the plain output of the quantity formatter for heights, with
 * one shared check on the preferred unit.
 */
#pragma once

#include "KZQuantityDataUnitValueFormatter.h"

// Feet and inches when the preferred height unit is the foot, else a quantity.
class KZHeightDataUnitValueFormatter final : public KZQuantityDataUnitValueFormatter {
public:
    using KZQuantityDataUnitValueFormatter::KZQuantityDataUnitValueFormatter;

    [[nodiscard]] TKAttributedString attributedStringFromValue(double value, const QSDataUnitRef& dataUnit,
        const std::shared_ptr<const QSUnitController>& unitController, const TKFontRef& valueFont,
        const TKFontRef& unitFont) const override;
    [[nodiscard]] std::string stringFromValue(double value, const QSDataUnitRef& dataUnit,
        const std::shared_ptr<const QSUnitController>& unitController) const override;

private:
    // Static, and the class adds no field for the answer: it depends on the data unit and unit
    // controller passed in, not on state kept in the formatter.
    [[nodiscard]] static bool _unitsAreFeetWithDataUnit(
        const QSDataUnitRef& dataUnit, const std::shared_ptr<const QSUnitController>& unitController);
};
