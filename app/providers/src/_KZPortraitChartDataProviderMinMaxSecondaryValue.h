/*
 * Keeps one range of doubles, replaced as a whole by the setter, and turns it into display text
 * only when asked, using the data unit, unit controller and fonts that the caller passes in.
 */
#pragma once

#include "KZDataProviderValue.h"
#include "QSValueRange.h"

// The secondary value "Min 60  Max 72" of the visible points.
class _KZPortraitChartDataProviderMinMaxSecondaryValue final : public KZDataProviderValue {
public:
    [[nodiscard]] TKAttributedString attributedStringWithDataUnit(const QSDataUnitRef& dataUnit,
        const std::shared_ptr<const QSUnitController>& unitController, const TKFontRef& valueFont,
        const TKFontRef& unitFont) const override;
    [[nodiscard]] const QSValueRange<double>& minMaxValueRange() const { return _minMaxValueRange; }
    void setMinMaxValueRange(QSValueRange<double> range) { _minMaxValueRange = std::move(range); }

private:
    QSValueRange<double> _minMaxValueRange;
};
