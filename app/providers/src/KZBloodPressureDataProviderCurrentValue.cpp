/*
 * Formats a blood pressure reading as two numbers around a separator. The values come either from
 * a correlation, searched for its systolic and diastolic samples, or directly from the caller.
 * Each half stays optional up to the moment of display, so an incomplete reading still produces
 * text.
 */
#include "KZBloodPressureDataProviderCurrentValue.h"

#include "KZFormatters.h"
#include "KZFormatting.h"
#include "QSCorrelation.h"
#include "QSFormatting.h"
#include "QSQuantitySample.h"

// The reading is dated by the correlation's end, and either value stays empty if the correlation
// holds no matching sample.
KZBloodPressureDataProviderCurrentValue::KZBloodPressureDataProviderCurrentValue(const QSCorrelation& correlation)
    : _date(correlation.endDate())
    , _systolicValue(_quantityForType(
          QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierBloodPressureSystolic), correlation))
    , _diastolicValue(_quantityForType(
          QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierBloodPressureDiastolic), correlation))
{
}

KZBloodPressureDataProviderCurrentValue::KZBloodPressureDataProviderCurrentValue(
    std::optional<QSQuantity> systolicValue, std::optional<QSQuantity> diastolicValue, std::optional<BSDate> date)
    : _date(date)
    , _systolicValue(std::move(systolicValue))
    , _diastolicValue(std::move(diastolicValue))
{
}

std::optional<QSQuantity> KZBloodPressureDataProviderCurrentValue::_quantityForType(
    const QSObjectTypeRef& type, const QSCorrelation& correlation)
{
    // The first quantity sample wins if the correlation holds several of the type; objects of
    // another class fail the cast and are skipped.
    for (const auto& object : correlation.objectsForType(type)) {
        if (auto sample = std::dynamic_pointer_cast<const QSQuantitySample>(object)) return sample->quantity();
    }
    return std::nullopt;
}

TKAttributedString KZBloodPressureDataProviderCurrentValue::attributedStringWithDataUnit(const QSDataUnitRef& dataUnit,
    const std::shared_ptr<const QSUnitController>& unitController, const TKFontRef& valueFont, const TKFontRef&) const
{
    const QSUnit unit = QSUnit::unitFromString("mmHg");
    // Without a data unit there is nothing to choose a formatter by, so whole numbers are used.
    // The explicit shared_ptr type gives both branches the same type.
    const std::shared_ptr<const QSNumberFormatter> numberFormatter = dataUnit
        ? kz_numberFormatterForUnit(*dataUnit, unit)
        : std::shared_ptr<const QSNumberFormatter>(KZNumberFormatterWithNoDecimals());
    const auto text = [&](const std::optional<QSQuantity>& quantity) {
        // Each half is checked by itself, and before conversion: with a systolic value of 120 and
        // no diastolic one, the result is 120, the separator and the no-data text.
        if (!quantity || !quantity->isCompatibleWithUnit(unit)) return KZNoDataString();
        double value = quantity->doubleValueForUnit(unit);
        // The adjustment must come before formatting, so that the text shows the adjusted number.
        if (dataUnit) value = dataUnit->adjustedValueForDaemonValue(value);
        return numberFormatter->stringFromNumber(value, dataUnit, unitController).value_or(KZNoDataString());
    };
    // A null font falls back to default attributes, and the separator shares them with both
    // numbers.
    const TKTextAttributes attributes = valueFont ? TKTextAttributes(valueFont) : TKTextAttributes();
    // Joining is left to the locale-aware helper instead of plain concatenation. No unit text is
    // added, which is why the unit font has no name here.
    return QSUIJoinAttributedStringsForLocale({TKAttributedString(text(_systolicValue), attributes),
        TKAttributedString(QSUIBloodPressureSystolicDiastolicSeparatorString(), attributes),
        TKAttributedString(text(_diastolicValue), attributes)});
}

std::optional<std::string> KZBloodPressureDataProviderCurrentValue::contextualDescriptionWithDateCache(
    const std::shared_ptr<const QSDateCache>& dateCache) const
{
    // The date may be empty, as the second constructor accepts none, and is passed on unchecked.
    return QSLastUpdatedText(_date, dateCache);
}
