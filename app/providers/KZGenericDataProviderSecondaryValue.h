#pragma once

#include "KZDataProviderValue.h"

// An average under a caption ("Average: 72 kg"), as plain text.
class KZGenericDataProviderSecondaryValue final : public KZDataProviderValue {
public:
    explicit KZGenericDataProviderSecondaryValue(std::optional<double> average);

    [[nodiscard]] TKAttributedString attributedStringWithDataUnit(const QSDataUnitRef& dataUnit,
        const std::shared_ptr<const QSUnitController>& unitController, const TKFontRef& valueFont,
        const TKFontRef& unitFont) const override;
    [[nodiscard]] std::optional<std::string> contextualDescriptionWithDateCache(
        const std::shared_ptr<const QSDateCache>& dateCache) const override;
    [[nodiscard]] std::optional<BSDate> date() const override { return _date; }
    void setDate(const std::optional<BSDate>& date) { _date = date; }
    // The caption set, else the localised "AVERAGE %@" (looked up on each call).
    [[nodiscard]] std::string formatString() const;
    void setFormatString(const std::optional<std::string>& formatString) { _formatString = formatString; }

private:
    std::optional<double> _average;
    std::optional<BSDate> _date;
    std::optional<std::string> _formatString;
};
