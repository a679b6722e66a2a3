#pragma once

#include "KZDataUnitValueFormatter.h"

// A quantity with its unit name put first ("kg: 72"), for read-outs that lead with the unit.
class KZQuantityDataPrefixedUnitValueFormatter final : public KZDataUnitValueFormatter {
public:
    using KZDataUnitValueFormatter::KZDataUnitValueFormatter;

    [[nodiscard]] TKAttributedString attributedStringFromValue(double value, const QSDataUnitRef& dataUnit,
        const std::shared_ptr<const QSUnitController>& unitController, const TKFontRef& valueFont,
        const TKFontRef& unitFont) const override;
};
