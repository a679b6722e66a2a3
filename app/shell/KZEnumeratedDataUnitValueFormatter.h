#pragma once

#include "KZDataUnitValueFormatter.h"

// The label of a category value ("No Data" without one), in the value font.
class KZEnumeratedDataUnitValueFormatter final : public KZDataUnitValueFormatter {
public:
    using KZDataUnitValueFormatter::KZDataUnitValueFormatter;

    [[nodiscard]] TKAttributedString attributedStringFromValue(double value, const QSDataUnitRef& dataUnit,
        const std::shared_ptr<const QSUnitController>& unitController, const TKFontRef& valueFont,
        const TKFontRef& unitFont) const override;
};
