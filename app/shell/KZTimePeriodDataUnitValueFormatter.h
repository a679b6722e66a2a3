/*
 * Renders durations as hour and minute text, plain or attributed, behind the
 * KZDataUnitValueFormatter interface, reusing the base's constructors and adding no state.
 */
#pragma once

#include "KZDataUnitValueFormatter.h"

// Hours and minutes of a duration in seconds ("1 hr", "1hr 1min", "0 min").
class KZTimePeriodDataUnitValueFormatter final : public KZDataUnitValueFormatter {
public:
    using KZDataUnitValueFormatter::KZDataUnitValueFormatter;

    [[nodiscard]] TKAttributedString attributedStringFromValue(double value, const QSDataUnitRef& dataUnit,
        const std::shared_ptr<const QSUnitController>& unitController, const TKFontRef& valueFont,
        const TKFontRef& unitFont) const override;
    // For example, 3600 seconds is "1 hr" and 3660 is "1hr 1min".
    [[nodiscard]] std::string stringFromValue(double value, const QSDataUnitRef& dataUnit,
        const std::shared_ptr<const QSUnitController>& unitController) const override;
};
