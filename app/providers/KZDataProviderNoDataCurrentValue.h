/*
 * Takes the place of a value where there is none, through the same interface; it holds no state,
 * and date() and stringWithDataUnit() keep the base's nullopt.
 */
#pragma once

#include "KZDataProviderValue.h"

// Nothing to show: the no-data text.
class KZDataProviderNoDataCurrentValue final : public KZDataProviderValue {
public:
    [[nodiscard]] TKAttributedString attributedStringWithDataUnit(const QSDataUnitRef& dataUnit,
        const std::shared_ptr<const QSUnitController>& unitController, const TKFontRef& valueFont,
        const TKFontRef& unitFont) const override;
    [[nodiscard]] std::optional<std::string> contextualDescriptionWithDateCache(
        const std::shared_ptr<const QSDateCache>& dateCache) const override;
};
