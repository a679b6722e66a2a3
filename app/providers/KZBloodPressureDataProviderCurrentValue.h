/*
 * Carries a systolic and a diastolic reading with their date to whatever renders a
 * KZDataProviderValue. The readings come ready-made or are looked up by type in a correlation, and
 * no setter changes them later.
 */
#pragma once

#include "KZDataProviderValue.h"
#include "QSQuantity.h"

class QSCorrelation;

// Systolic over diastolic in mmHg, both in the value font.
class KZBloodPressureDataProviderCurrentValue final : public KZDataProviderValue {
public:
    explicit KZBloodPressureDataProviderCurrentValue(const QSCorrelation& correlation);
    KZBloodPressureDataProviderCurrentValue(
        std::optional<QSQuantity> systolicValue, std::optional<QSQuantity> diastolicValue, std::optional<BSDate> date);

    [[nodiscard]] TKAttributedString attributedStringWithDataUnit(const QSDataUnitRef& dataUnit,
        const std::shared_ptr<const QSUnitController>& unitController, const TKFontRef& valueFont,
        const TKFontRef& unitFont) const override;
    [[nodiscard]] std::optional<std::string> contextualDescriptionWithDateCache(
        const std::shared_ptr<const QSDateCache>& dateCache) const override;
    [[nodiscard]] std::optional<BSDate> date() const override { return _date; }
    [[nodiscard]] const std::optional<QSQuantity>& systolicValue() const { return _systolicValue; }
    [[nodiscard]] const std::optional<QSQuantity>& diastolicValue() const { return _diastolicValue; }

private:
    // Being static, it needs no finished object, so a constructor can call it while the members
    // are still being initialised. The result may be nullopt.
    [[nodiscard]] static std::optional<QSQuantity> _quantityForType(
        const QSObjectTypeRef& type, const QSCorrelation& correlation);

    std::optional<BSDate> _date;
    // Each reading is optional on its own, so one can be present while the other is nullopt; test
    // both before use.
    std::optional<QSQuantity> _systolicValue;
    std::optional<QSQuantity> _diastolicValue;
};
