#pragma once

#include "BSDate.h"
#include "QSDataUnit.h"
#include "TKAttributedString.h"
#include "TKFont.h"

#include <memory>
#include <optional>
#include <string>

class QSDateCache;
class QSUnitController;

// What a provider hands out and a cell renders: a value that writes itself for a data unit in
// the preferred unit, the number and the unit in their own fonts.
class KZDataProviderValue {
public:
    virtual ~KZDataProviderValue() = default;
    [[nodiscard]] virtual TKAttributedString attributedStringWithDataUnit(const QSDataUnitRef& dataUnit,
        const std::shared_ptr<const QSUnitController>& unitController, const TKFontRef& valueFont,
        const TKFontRef& unitFont) const = 0;
    // Optional: the date the value belongs to.
    [[nodiscard]] virtual std::optional<BSDate> date() const { return std::nullopt; }
    // Optional (nullopt: not answered): the context line under the value.
    [[nodiscard]] virtual std::optional<std::string> contextualDescriptionWithDateCache(
        const std::shared_ptr<const QSDateCache>&) const
    {
        return std::nullopt;
    }
    // Optional (nullopt: not answered): the plain text of the value.
    [[nodiscard]] virtual std::optional<std::string> stringWithDataUnit(
        const QSDataUnitRef&, const std::shared_ptr<const QSUnitController>&) const
    {
        return std::nullopt;
    }
};

using KZDataProviderValueRef = std::shared_ptr<KZDataProviderValue>;
