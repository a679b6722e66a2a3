#pragma once

#include "KZDataProviderValue.h"
#include "TKImage.h"

// "Last Positive: 3/4/26", with a small ring in front for the data units that mark their events.
class _KZMostRecentDateSecondaryValueDataProviderValue final : public KZDataProviderValue {
public:
    // The ring drawn in front of the text, made once for the process.
    [[nodiscard]] static TKImageRef _markerImage();
    [[nodiscard]] TKAttributedString attributedStringWithDataUnit(const QSDataUnitRef& dataUnit,
        const std::shared_ptr<const QSUnitController>& unitController, const TKFontRef& valueFont,
        const TKFontRef& unitFont) const override;
    [[nodiscard]] std::optional<BSDate> date() const override { return _date; }
    void setDate(const std::optional<BSDate>& date) { _date = date; }
    [[nodiscard]] const std::string& secondaryValueFormatString() const { return _secondaryValueFormatString; }
    void setSecondaryValueFormatString(std::string format) { _secondaryValueFormatString = std::move(format); }
    [[nodiscard]] bool shouldPrefixSecondaryValueWithDot() const { return _shouldPrefixSecondaryValueWithDot; }
    void setShouldPrefixSecondaryValueWithDot(bool prefix) { _shouldPrefixSecondaryValueWithDot = prefix; }

private:
    bool _shouldPrefixSecondaryValueWithDot = false;
    std::optional<BSDate> _date;
    std::string _secondaryValueFormatString = "%@";
};
