/*
 * Wraps a bare double for display as a KZDataProviderValue. The number carries no unit of its own
 * and is fixed at construction, while the date is supplied separately.
 */
#pragma once

#include "KZDataProviderValue.h"

// A number already in the form the data unit's value formatter takes (a category value, seconds).
class KZGenericDataProviderCurrentValue final : public KZDataProviderValue {
public:
    explicit KZGenericDataProviderCurrentValue(double value);

    [[nodiscard]] TKAttributedString attributedStringWithDataUnit(const QSDataUnitRef& dataUnit,
        const std::shared_ptr<const QSUnitController>& unitController, const TKFontRef& valueFont,
        const TKFontRef& unitFont) const override;
    [[nodiscard]] std::optional<std::string> contextualDescriptionWithDateCache(
        const std::shared_ptr<const QSDateCache>& dateCache) const override;
    [[nodiscard]] std::optional<BSDate> date() const override { return _date; }
    void setDate(const std::optional<BSDate>& date) { _date = date; }

private:
    double _value;
    // The constructor takes no date, so this stays nullopt until setDate() is called.
    std::optional<BSDate> _date;
};
