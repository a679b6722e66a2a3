/*
 * Declares the secondary value for blood pressure, which keeps a systolic and a diastolic range
 * and renders them as one attributed string. The owner sets both ranges first; the text is then
 * produced on request for a given data unit and unit controller.
 */
#pragma once

#include "KZChartSeries.h"
#include "KZDataProviderValue.h"
#include "QSValueRange.h"

// "⌄120–135 / ⌃80–88 mmHg": the systolic and diastolic ranges behind their chart markers.
class _KZPortraitBloodPressureDataProviderSecondaryValue final : public KZDataProviderValue {
public:
    [[nodiscard]] TKAttributedString attributedStringWithDataUnit(const QSDataUnitRef& dataUnit,
        const std::shared_ptr<const QSUnitController>& unitController, const TKFontRef& valueFont,
        const TKFontRef& unitFont) const override;

    [[nodiscard]] const QSValueRange<double>& systolicRange() const { return _systolicRange; }
    void setSystolicRange(QSValueRange<double> range) { _systolicRange = std::move(range); }
    [[nodiscard]] const QSValueRange<double>& diastolicRange() const { return _diastolicRange; }
    void setDiastolicRange(QSValueRange<double> range) { _diastolicRange = std::move(range); }

    // Static, so it cannot reach the stored ranges: the caller has to pass the range together with
    // the marker style that belongs to it.
    [[nodiscard]] static TKAttributedString _attributedStringWithPointStyle(KZChartPointMarkerStyle style,
        const QSValueRange<double>& range, const QSDataUnitRef& dataUnit,
        const std::shared_ptr<const QSUnitController>& unitController);
    [[nodiscard]] static TKAttributedString _minMaxSecondaryTextValueRange(const QSValueRange<double>& range,
        const QSDataUnitRef& dataUnit, const std::shared_ptr<const QSUnitController>& unitController);

private:
    // Both ranges are default-constructed until their setters run, and each setter stores its
    // range as given, without comparing it with the other.
    QSValueRange<double> _systolicRange;
    QSValueRange<double> _diastolicRange;
};
