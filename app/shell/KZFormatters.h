#pragma once

#include "KZFormatting.h"
#include "QSDataUnit.h"
#include "QSDataUnitChartingRules.h"
#include "QSNumberFormatter.h"
#include "QSObjectType.h"
#include "QSUnit.h"

#include <memory>
#include <optional>

class KZDataUnitValueFormatter;

// Which formatters serve a data unit: chosen by its object type's code and the formatting
// context alone. A "class" here is the function that makes a formatter of that class.
using KZDataUnitValueFormatterClass
    = std::shared_ptr<KZDataUnitValueFormatter> (*)(std::shared_ptr<const QSNumberFormatter> numberFormatter);
template <class Formatter>
[[nodiscard]] std::shared_ptr<KZDataUnitValueFormatter> KZMakeDataUnitValueFormatter(
    std::shared_ptr<const QSNumberFormatter> numberFormatter)
{
    return std::make_shared<Formatter>(std::move(numberFormatter));
}

// On the object type. The unit is not looked at; the rule's formatter serves types without a
// formatter of their own.
[[nodiscard]] std::shared_ptr<const QSNumberFormatter> kz_numberFormatterForUnit(const QSObjectType& objectType,
    const std::optional<QSUnit>& unit, const std::shared_ptr<const QSDecimalPrecisionRule>& decimalPrecisionRule);
[[nodiscard]] std::shared_ptr<const QSNumberFormatter> kz_numberFormatterForUnit(const QSObjectType& objectType,
    const std::optional<QSUnit>& unit, const std::shared_ptr<const QSDecimalPrecisionRule>& decimalPrecisionRule,
    KZValueFormattingContext formattingContext);
[[nodiscard]] KZDataUnitValueFormatterClass kz_valueFormatterClass(const QSObjectType& objectType);

// On the data unit: the precision rule its charting rules give for the unit, then the object
// type's choice. A new value formatter on every call.
[[nodiscard]] std::shared_ptr<const QSNumberFormatter> kz_numberFormatterForUnit(
    const QSDataUnit& dataUnit, const std::optional<QSUnit>& unit);
[[nodiscard]] std::shared_ptr<const QSNumberFormatter> kz_numberFormatterForUnit(
    const QSDataUnit& dataUnit, const std::optional<QSUnit>& unit, KZValueFormattingContext formattingContext);
[[nodiscard]] std::shared_ptr<KZDataUnitValueFormatter> kz_valueFormatterForUnit(
    const QSDataUnit& dataUnit, const std::optional<QSUnit>& unit);
[[nodiscard]] std::shared_ptr<KZDataUnitValueFormatter> kz_valueFormatterForUnit(
    const QSDataUnit& dataUnit, const std::optional<QSUnit>& unit, KZValueFormattingContext formattingContext);
