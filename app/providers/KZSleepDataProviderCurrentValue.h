#pragma once

#include "KZDataProviderValue.h"
#include "_QSQueryUtilities.h"

// The time slept in a night, and which category value it counts.
class KZSleepDataProviderCurrentValue final : public KZDataProviderValue {
public:
    KZSleepDataProviderCurrentValue(double timeInterval, int64_t categoryValue);
    // A sleep value for a night that holds sleep, else a no-data value.
    [[nodiscard]] static KZDataProviderValueRef dataProviderValueWithSleepQueryResult(
        const std::optional<_QSSleepQueryResult>& result);

    [[nodiscard]] TKAttributedString attributedStringWithDataUnit(const QSDataUnitRef& dataUnit,
        const std::shared_ptr<const QSUnitController>& unitController, const TKFontRef& valueFont,
        const TKFontRef& unitFont) const override;
    [[nodiscard]] std::optional<std::string> contextualDescriptionWithDateCache(
        const std::shared_ptr<const QSDateCache>& dateCache) const override;
    [[nodiscard]] std::optional<BSDate> date() const override { return _date; }
    void setDate(const std::optional<BSDate>& date) { _date = date; }
    [[nodiscard]] int64_t categoryValue() const { return _categoryValue; }
    [[nodiscard]] double timeIntervalSlept() const { return _timeIntervalSlept; }

private:
    double _timeIntervalSlept;
    std::optional<BSDate> _date;
    int64_t _categoryValue;
};
