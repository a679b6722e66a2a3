#pragma once

#include "KZDataProviderValue.h"

// The time of day of the last update, for data types whose value is when they were updated.
class KZLastUpdatedTimeDataProviderCurrentValue final : public KZDataProviderValue {
public:
    [[nodiscard]] TKAttributedString attributedStringWithDataUnit(const QSDataUnitRef& dataUnit,
        const std::shared_ptr<const QSUnitController>& unitController, const TKFontRef& valueFont,
        const TKFontRef& unitFont) const override;
    // The "last updated" caption, whatever the date.
    [[nodiscard]] std::optional<std::string> contextualDescriptionWithDateCache(
        const std::shared_ptr<const QSDateCache>& dateCache) const override;
    [[nodiscard]] std::optional<BSDate> date() const override { return _date; }
    void setDate(const std::optional<BSDate>& date) { _date = date; }

private:
    std::optional<BSDate> _date;
};
