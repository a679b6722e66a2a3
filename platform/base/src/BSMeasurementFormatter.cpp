/*
 * Formats a value with its unit, or a unit name alone, in the formatter's locale. A unit symbol is
 * mapped through a fixed table to an ICU unit; a symbol that isn't there is still shown, as
 * written, behind the formatted number. Digits and rounding come from an optional number
 * formatter, or else from a decimal one made for the call. Settings live in Impl under a mutex,
 * and the formatting methods copy them out before calling ICU.
 */
#include "BSMeasurementFormatter.h"

#include "BSICUSupport.h"
#include "BSLockedProperty.h"

#include <unicode/measfmt.h>
#include <unicode/measunit.h>

#include <mutex>
#include <unordered_map>

// Has no invalidate(), so BSLockedSet merely stores the value: nothing built from the settings is
// kept between calls.
struct BSMeasurementFormatter::Impl {
    mutable std::mutex mutex;
    BSFormattingUnitStyle style = BSFormattingUnitStyleMedium;
    uint64_t options = 0;
    BSLocale locale = BSLocale::currentLocale();
    // Null means that stringFromValue makes its own decimal formatter.
    std::shared_ptr<const BSNumberFormatter> numberFormatter;
};

namespace {

// Health-store unit symbols and the CLDR unit each one is.
const std::unordered_map<std::string, const char*>& unitTable()
{
    static const std::unordered_map<std::string, const char*> table = {
        {"g", "gram"},
        {"kg", "kilogram"},
        {"mg", "milligram"},
        {"mcg", "microgram"},
        {"lb", "pound"},
        {"oz", "ounce"},
        {"st", "stone"},
        {"m", "meter"},
        {"cm", "centimeter"},
        {"mm", "millimeter"},
        {"km", "kilometer"},
        {"in", "inch"},
        {"ft", "foot"},
        {"yd", "yard"},
        {"mi", "mile"},
        {"L", "liter"},
        {"mL", "milliliter"},
        {"dL", "deciliter"},
        {"fl_oz_us", "fluid-ounce"},
        {"cup_us", "cup"},
        {"kcal", "kilocalorie"},
        {"Cal", "foodcalorie"},
        {"cal", "calorie"},
        {"kJ", "kilojoule"},
        {"J", "joule"},
        {"degC", "celsius"},
        {"degF", "fahrenheit"},
        {"K", "kelvin"},
        {"s", "second"},
        {"ms", "millisecond"},
        {"min", "minute"},
        {"hr", "hour"},
        {"d", "day"},
        {"mmHg", "millimeter-ofhg"},
        {"inHg", "inch-ofhg"},
        {"%", "percent"},
        {"mg/dL", "milligram-ofglucose-per-deciliter"},
        {"mmol/L", "millimole-per-liter"},
        {"km/hr", "kilometer-per-hour"},
        {"m/s", "meter-per-second"},
        {"mi/hr", "mile-per-hour"},
        {"dBASPL", "decibel"},
        {"Hz", "hertz"},
        {"W", "watt"},
        {"kPa", "kilopascal"},
        {"atm", "atmosphere"},
    };
    return table;
}

// Gives nullopt both for a symbol outside the table and for an identifier that ICU rejects, so
// callers have a single fallback path. The lookup is case-sensitive: "Cal" and "cal" are different
// units.
std::optional<icu::MeasureUnit> measureUnitForSymbol(const std::string& symbol)
{
    const auto& table = unitTable();
    const auto found = table.find(symbol);
    if (found == table.end()) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::MeasureUnit unit = icu::MeasureUnit::forIdentifier(found->second, status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return unit;
}

// The short style maps to ICU's narrow width and the medium one to ICU's short width; the names
// are one step apart.
UNumberUnitWidth unitWidth(BSFormattingUnitStyle style)
{
    switch (style) {
    case BSFormattingUnitStyleShort: return UNUM_UNIT_WIDTH_NARROW;
    case BSFormattingUnitStyleLong: return UNUM_UNIT_WIDTH_FULL_NAME;
    default: return UNUM_UNIT_WIDTH_SHORT;
    }
}

} // namespace

BSMeasurementFormatter::BSMeasurementFormatter()
    : _impl(std::make_unique<Impl>())
{
}

BSMeasurementFormatter::~BSMeasurementFormatter() = default;

BSFormattingUnitStyle BSMeasurementFormatter::unitStyle() const { return BSLockedGet(*_impl, &Impl::style); }

void BSMeasurementFormatter::setUnitStyle(BSFormattingUnitStyle style) { BSLockedSet(*_impl, &Impl::style, style); }

uint64_t BSMeasurementFormatter::unitOptions() const { return BSLockedGet(*_impl, &Impl::options); }

void BSMeasurementFormatter::setUnitOptions(uint64_t options) { BSLockedSet(*_impl, &Impl::options, options); }

BSLocale BSMeasurementFormatter::locale() const { return BSLockedGet(*_impl, &Impl::locale); }

void BSMeasurementFormatter::setLocale(const BSLocale& locale) { BSLockedSet(*_impl, &Impl::locale, locale); }

std::shared_ptr<const BSNumberFormatter> BSMeasurementFormatter::numberFormatter() const
{
    return BSLockedGet(*_impl, &Impl::numberFormatter);
}

void BSMeasurementFormatter::setNumberFormatter(std::shared_ptr<const BSNumberFormatter> formatter)
{
    BSLockedSet(*_impl, &Impl::numberFormatter, std::move(formatter));
}

// Tries number and unit together first, then the number followed by the raw symbol. With the
// default settings and an English locale, 72.456 and "kg" give "72.46 kg".
std::string BSMeasurementFormatter::stringFromValue(double value, const std::string& unitSymbol) const
{
    std::shared_ptr<const BSNumberFormatter> numbers;
    BSLocale locale;
    BSFormattingUnitStyle style;
    {
        // Held just long enough to take one consistent set of settings. The copied pointer keeps
        // the number formatter alive even if setNumberFormatter replaces it meanwhile.
        std::lock_guard lock(_impl->mutex);
        numbers = _impl->numberFormatter;
        locale = _impl->locale;
        style = _impl->style;
    }
    if (!numbers) {
        auto fallback = std::make_shared<BSNumberFormatter>();
        fallback->setLocale(locale);
        fallback->setNumberStyle(BSNumberFormatterDecimalStyle);
        // Must follow setNumberStyle, which resets the maximum to 3 for the decimal style.
        fallback->setMaximumFractionDigits(2);
        numbers = fallback;
    }
    // The number formatter's digits and rounding, this formatter's locale.
    auto formatter = BSICUNumberFormatterSettings(*numbers).locale(BSICULocale(locale));
    if (const auto unit = measureUnitForSymbol(unitSymbol)) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::UnicodeString text
            = formatter.unit(*unit).unitWidth(unitWidth(style)).formatDouble(value, status).toString(status);
        if (U_SUCCESS(status)) {
            return BSStdString(text);
        }
    }
    // Reached for an unknown symbol or after an ICU failure, with a fresh status because a failed
    // one makes later ICU calls do nothing.
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString number = formatter.formatDouble(value, status).toString(status);
    // std::to_string is the last resort and prints six decimals, so 1.5 becomes "1.500000".
    const std::string numberText = U_SUCCESS(status) ? BSStdString(number) : std::to_string(value);
    // An empty symbol adds no trailing space; 5 with "IU", which is not in the table, gives "5
    // IU".
    return unitSymbol.empty() ? numberText : numberText + " " + unitSymbol;
}

// Returns the localized name without a number, and the symbol itself whenever no name can be had.
std::string BSMeasurementFormatter::stringFromUnit(const std::string& unitSymbol) const
{
    const auto unit = measureUnitForSymbol(unitSymbol);
    if (!unit) {
        return unitSymbol;
    }
    BSLocale locale;
    BSFormattingUnitStyle style;
    {
        std::lock_guard lock(_impl->mutex);
        locale = _impl->locale;
        style = _impl->style;
    }
    // MeasureFormat has its own width type, so the mapping of unitWidth is repeated here: long is
    // wide, short is narrow, anything else is short.
    const UMeasureFormatWidth width = style == BSFormattingUnitStyleLong ? UMEASFMT_WIDTH_WIDE
        : style == BSFormattingUnitStyleShort                            ? UMEASFMT_WIDTH_NARROW
                                                                         : UMEASFMT_WIDTH_SHORT;
    UErrorCode status = U_ZERO_ERROR;
    icu::MeasureFormat format(BSICULocale(locale), width, status);
    if (U_FAILURE(status)) {
        return unitSymbol;
    }
    const icu::UnicodeString name = format.getUnitDisplayName(*unit, status);
    return U_FAILURE(status) || name.isEmpty() ? unitSymbol : BSStdString(name);
}

// False means that stringFromValue will append the symbol untranslated.
bool BSMeasurementFormatter::hasMeasurementUnitForSymbol(const std::string& unitSymbol)
{
    return measureUnitForSymbol(unitSymbol).has_value();
}
