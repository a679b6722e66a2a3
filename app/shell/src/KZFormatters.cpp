/*
 * Chooses how a measured value becomes text: a number formatter for the figure and a value
 * formatter built around it. Both choices switch on the numeric code of the object type, and codes
 * 2, 63, 70, 79 and 99 have their own case in both switches, so these must stay paired. The
 * overloads that take a data unit first find its precision rule and then hand over to the one that
 * takes an object type. Those without a formatting context pass on the default one.
 */
#include "KZFormatters.h"

#include "KZEnumeratedDataUnitValueFormatter.h"
#include "KZHeightDataUnitValueFormatter.h"
#include "KZNumberFormatters.h"
#include "KZQuantityDataUnitValueFormatter.h"
#include "KZTimePeriodDataUnitValueFormatter.h"

namespace {

// The rule may be null, and a rule that exists may still hold no number formatter, so both are
// tested.
std::shared_ptr<const QSNumberFormatter> ruleFormatter(const std::shared_ptr<const QSDecimalPrecisionRule>& rule)
{
    if (rule && rule->numberFormatter()) return rule->numberFormatter();
    // A data unit without a precision rule still gets whole numbers rather than no text.
    return KZNumberFormatterWithNoDecimals();
}

} // namespace

std::shared_ptr<const QSNumberFormatter> kz_numberFormatterForUnit(const QSObjectType& objectType,
    const std::optional<QSUnit>& unit, const std::shared_ptr<const QSDecimalPrecisionRule>& decimalPrecisionRule)
{
    return kz_numberFormatterForUnit(objectType, unit, decimalPrecisionRule, KZValueFormattingContextDefault);
}

std::shared_ptr<const QSNumberFormatter> kz_numberFormatterForUnit(const QSObjectType& objectType,
    const std::optional<QSUnit>&, const std::shared_ptr<const QSDecimalPrecisionRule>& decimalPrecisionRule,
    KZValueFormattingContext formattingContext)
{
    switch (objectType.code()) {
    case 2: return KZHeightNumberFormatter::sharedInstance();
    case 8:
    case 83:
    case 110:
        // Lists get the formatter that moves to a larger or smaller unit. It looks up precision
        // rules from the data unit itself, so the rule passed in is not needed for it.
        if (formattingContext == KZValueFormattingContextList)
            return std::make_shared<KZNaturalScaleDistanceMeasurementFormatter>();
        return ruleFormatter(decimalPrecisionRule);
    case 63:
    case 79:
    case 99: return std::make_shared<KZTimePeriodNumberFormatter>();
    case 70: {
        // A fresh object, because the flag set on it must not reach the other time codes. With it,
        // 7 hours 40 minutes reads as 8 hours.
        auto formatter = std::make_shared<KZTimePeriodNumberFormatter>();
        formatter->setShouldRoundToHours(true);
        return formatter;
    }
    default: return ruleFormatter(decimalPrecisionRule);
    }
}

// Returns a function rather than an object; the caller invokes it with the number formatter.
KZDataUnitValueFormatterClass kz_valueFormatterClass(const QSObjectType& objectType)
{
    switch (objectType.code()) {
    case 2: return &KZMakeDataUnitValueFormatter<KZHeightDataUnitValueFormatter>;
    case 63:
    case 70:
    case 79:
    case 99: return &KZMakeDataUnitValueFormatter<KZTimePeriodDataUnitValueFormatter>;
    case 91:
    case 92:
    case 95: return &KZMakeDataUnitValueFormatter<KZEnumeratedDataUnitValueFormatter>;
    default: return &KZMakeDataUnitValueFormatter<KZQuantityDataUnitValueFormatter>;
    }
}

std::shared_ptr<const QSNumberFormatter> kz_numberFormatterForUnit(
    const QSDataUnit& dataUnit, const std::optional<QSUnit>& unit)
{
    return kz_numberFormatterForUnit(dataUnit, unit, KZValueFormattingContextDefault);
}

std::shared_ptr<const QSNumberFormatter> kz_numberFormatterForUnit(
    const QSDataUnit& dataUnit, const std::optional<QSUnit>& unit, KZValueFormattingContext formattingContext)
{
    std::shared_ptr<const QSDecimalPrecisionRule> rule;
    if (const auto& rules = dataUnit.chartingRules()) {
        // With no charting rules the rule stays null, which ruleFormatter later turns into whole
        // numbers.
        rule
            = unit ? rules->allowedDecimalPrecisionRuleForUnit(*unit) : rules->definition().defaultDecimalPrecisionRule;
    }
    if (!dataUnit.objectType()) return ruleFormatter(rule);
    return kz_numberFormatterForUnit(*dataUnit.objectType(), unit, rule, formattingContext);
}

std::shared_ptr<KZDataUnitValueFormatter> kz_valueFormatterForUnit(
    const QSDataUnit& dataUnit, const std::optional<QSUnit>& unit)
{
    return kz_valueFormatterForUnit(dataUnit, unit, KZValueFormattingContextDefault);
}

std::shared_ptr<KZDataUnitValueFormatter> kz_valueFormatterForUnit(
    const QSDataUnit& dataUnit, const std::optional<QSUnit>& unit, KZValueFormattingContext formattingContext)
{
    const auto numberFormatter = kz_numberFormatterForUnit(dataUnit, unit, formattingContext);
    // Without an object type the data unit is handled as a plain quantity, like the default case
    // of kz_valueFormatterClass.
    const KZDataUnitValueFormatterClass formatterClass = dataUnit.objectType()
        ? kz_valueFormatterClass(*dataUnit.objectType())
        : &KZMakeDataUnitValueFormatter<KZQuantityDataUnitValueFormatter>;
    return formatterClass(numberFormatter);
}
