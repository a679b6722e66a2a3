/*
 * Maps unit strings to the middle part of their string table keys, using a fixed table that is
 * built once and then only read.
 */
#include "QSUnitNames.h"

#include <map>

std::string _QSUnitNameKey(const std::string& unitString)
{
    // A function-local static is initialized on the first call, and the language makes that
    // initialization thread-safe. Keys must match the unit string exactly, including case: "Cal"
    // and "cal" are separate entries, and "mmol<180.15588>/L" is found only with its molar mass.
    // "count/min" is named as beats per minute.
    static const std::map<std::string, std::string> names = {
        {"kg", "KILOGRAM"},
        {"g", "GRAM"},
        {"mg", "MILLIGRAM"},
        {"mcg", "MICROGRAM"},
        {"lb", "POUND"},
        {"oz", "OUNCE"},
        {"st", "STONE"},
        {"m", "METER"},
        {"cm", "CENTIMETER"},
        {"mm", "MILLIMETER"},
        {"km", "KILOMETER"},
        {"in", "INCH"},
        {"ft", "FOOT"},
        {"yd", "YARD"},
        {"mi", "MILE"},
        {"kcal", "KILOCALORIE"},
        {"Cal", "LARGE_CALORIE"},
        {"cal", "CALORIE"},
        {"kJ", "KILOJOULE"},
        {"J", "JOULE"},
        {"count/min", "BEATS_PER_MINUTE"},
        {"count/s", "PER_SECOND"},
        {"mmHg", "MMHG"},
        {"cmAq", "CMAQ"},
        {"kPa", "KILOPASCAL"},
        {"degC", "CELSIUS"},
        {"degF", "FAHRENHEIT"},
        {"K", "KELVIN"},
        {"mg/dL", "MG_PER_DL"},
        {"mmol<180.15588>/L", "MMOL_PER_L"},
        {"%", "PERCENT"},
        {"L", "LITER"},
        {"mL", "MILLILITER"},
        {"fl_oz_us", "FLUID_OUNCE_US"},
        {"fl_oz_imp", "FLUID_OUNCE_IMPERIAL"},
        {"cup_us", "CUP_US"},
        {"L/min", "LITER_PER_MINUTE"},
        {"s", "SECOND"},
        {"min", "MINUTE"},
        {"hr", "HOUR"},
        {"d", "DAY"},
        {"IU", "INTERNATIONAL_UNIT"},
        {"count", "COUNT"},
    };
    const auto found = names.find(unitString);
    // An unlisted string gives an empty result, which callers take as the sign to use the symbol.
    return found == names.end() ? std::string() : found->second;
}
