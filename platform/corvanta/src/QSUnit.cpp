/*
 * Turns unit strings such as "mg/dL" into immutable, shared descriptions and converts values
 * between them by way of SI. A string passes through the cache in unitFromString, then the parser,
 * which yields a flat list of factors with signed exponents, and then _fromFactors, which merges
 * them and works out dimensions, scale, text and comparison key. Unit arithmetic skips the parser
 * and sends altered factor lists straight to _fromFactors, so both routes end in the same normal
 * form. Conversion needs equal dimensions, while equality compares the sorted key. The cache is
 * the one mutable state shared between threads, and a mutex guards it.
 */
#include "QSUnit.h"

#include "BSError.h"
#include "QSError.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

namespace {

// Dimensions: mass (kg), length (m), time (s), temperature (K), amount (mol), international
// units and sound pressure level are kept apart: no value converts between them.
constexpr size_t QSDimensionCount = 7;
using QSDimensions = std::array<int, QSDimensionCount>;

struct QSBaseUnit {
    // Exponents in the order listed above, so a joule (kg·m²/s²) is {1, 2, -2, 0, 0, 0, 0}.
    QSDimensions dimensions;
    double scale; // SI value of 1 unit
    // For degF, (32 + 459.67) * 5/9 gives 273.15 K.
    double offset; // SI = (value + offset) * scale, for temperatures only
    // Keeps _resolve from accepting a metric prefix on units that take none, such as "klb".
    bool prefixable;
    const char* foundationDimension; // nullptr: no measurement equivalent
};

// The transparent comparator std::less<> lets the parser look up a string_view without building a
// string.
const std::map<std::string, QSBaseUnit, std::less<>>& QSBaseUnits()
{
    // "count" and "%" both have all-zero dimensions, so they convert into each other: 50 % is 0.5
    // count. Symbols are case-sensitive: "cal" is 4.184 J and "Cal" 4184 J.
    static const std::map<std::string, QSBaseUnit, std::less<>> units = {
        {"g", {{1, 0, 0, 0, 0, 0, 0}, 0.001, 0, true, "mass"}},
        {"oz", {{1, 0, 0, 0, 0, 0, 0}, 0.028349523125, 0, false, "mass"}},
        {"lb", {{1, 0, 0, 0, 0, 0, 0}, 0.45359237, 0, false, "mass"}},
        {"st", {{1, 0, 0, 0, 0, 0, 0}, 6.35029318, 0, false, "mass"}},
        {"m", {{0, 1, 0, 0, 0, 0, 0}, 1.0, 0, true, "length"}},
        {"in", {{0, 1, 0, 0, 0, 0, 0}, 0.0254, 0, false, "length"}},
        {"ft", {{0, 1, 0, 0, 0, 0, 0}, 0.3048, 0, false, "length"}},
        {"yd", {{0, 1, 0, 0, 0, 0, 0}, 0.9144, 0, false, "length"}},
        {"mi", {{0, 1, 0, 0, 0, 0, 0}, 1609.344, 0, false, "length"}},
        {"L", {{0, 3, 0, 0, 0, 0, 0}, 0.001, 0, true, "volume"}},
        {"fl_oz_us", {{0, 3, 0, 0, 0, 0, 0}, 29.5735295625e-6, 0, false, "volume"}},
        {"fl_oz_imp", {{0, 3, 0, 0, 0, 0, 0}, 28.4130625e-6, 0, false, "volume"}},
        {"cup_us", {{0, 3, 0, 0, 0, 0, 0}, 236.5882365e-6, 0, false, "volume"}},
        {"cup_imp", {{0, 3, 0, 0, 0, 0, 0}, 284.130625e-6, 0, false, "volume"}},
        {"pt_us", {{0, 3, 0, 0, 0, 0, 0}, 473.176473e-6, 0, false, "volume"}},
        {"pt_imp", {{0, 3, 0, 0, 0, 0, 0}, 568.26125e-6, 0, false, "volume"}},
        {"s", {{0, 0, 1, 0, 0, 0, 0}, 1.0, 0, true, "duration"}},
        {"min", {{0, 0, 1, 0, 0, 0, 0}, 60.0, 0, false, "duration"}},
        {"hr", {{0, 0, 1, 0, 0, 0, 0}, 3600.0, 0, false, "duration"}},
        {"d", {{0, 0, 1, 0, 0, 0, 0}, 86400.0, 0, false, "duration"}},
        {"Hz", {{0, 0, -1, 0, 0, 0, 0}, 1.0, 0, true, nullptr}},
        {"J", {{1, 2, -2, 0, 0, 0, 0}, 1.0, 0, true, "energy"}},
        {"cal", {{1, 2, -2, 0, 0, 0, 0}, 4.184, 0, true, "energy"}},
        {"Cal", {{1, 2, -2, 0, 0, 0, 0}, 4184.0, 0, false, "energy"}},
        {"Pa", {{1, -1, -2, 0, 0, 0, 0}, 1.0, 0, true, "pressure"}},
        {"mmHg", {{1, -1, -2, 0, 0, 0, 0}, 133.322387415, 0, false, "pressure"}},
        {"inHg", {{1, -1, -2, 0, 0, 0, 0}, 3386.388640341, 0, false, "pressure"}},
        {"cmAq", {{1, -1, -2, 0, 0, 0, 0}, 98.0665, 0, false, "pressure"}},
        {"atm", {{1, -1, -2, 0, 0, 0, 0}, 101325.0, 0, false, "pressure"}},
        {"K", {{0, 0, 0, 1, 0, 0, 0}, 1.0, 0, true, "temperature"}},
        {"degC", {{0, 0, 0, 1, 0, 0, 0}, 1.0, 273.15, false, "temperature"}},
        {"degF", {{0, 0, 0, 1, 0, 0, 0}, 5.0 / 9.0, 459.67, false, "temperature"}},
        {"mol", {{0, 0, 0, 0, 1, 0, 0}, 1.0, 0, true, nullptr}},
        {"IU", {{0, 0, 0, 0, 0, 1, 0}, 1.0, 0, false, nullptr}},
        {"dBASPL", {{0, 0, 0, 0, 0, 0, 1}, 1.0, 0, false, nullptr}},
        {"count", {{0, 0, 0, 0, 0, 0, 0}, 1.0, 0, false, nullptr}},
        {"%", {{0, 0, 0, 0, 0, 0, 0}, 0.01, 0, false, nullptr}},
    };
    return units;
}

struct QSPrefix {
    const char* symbol;
    double scale;
    QSMetricPrefix prefix;
};

// Longest symbols first so that "da" wins over "d" and "mc" over "m".
constexpr std::array<QSPrefix, 13> QSPrefixes = {{
    {"da", 1e1, QSMetricPrefixDeca},
    {"mc", 1e-6, QSMetricPrefixMicro},
    {"\xC2\xB5", 1e-6, QSMetricPrefixMicro},
    {"p", 1e-12, QSMetricPrefixPico},
    {"n", 1e-9, QSMetricPrefixNano},
    {"m", 1e-3, QSMetricPrefixMilli},
    {"c", 1e-2, QSMetricPrefixCenti},
    {"d", 1e-1, QSMetricPrefixDeci},
    {"h", 1e2, QSMetricPrefixHecto},
    {"k", 1e3, QSMetricPrefixKilo},
    {"M", 1e6, QSMetricPrefixMega},
    {"G", 1e9, QSMetricPrefixGiga},
    {"T", 1e12, QSMetricPrefixTera},
}};

// A prefix that is not in the table gives an empty string, so the unit factories below then
// produce the bare unit.
const char* QSPrefixSymbol(QSMetricPrefix prefix)
{
    // Micro stands in the table under two spellings; this must return the one _resolve stores, or
    // the same unit would get two keys.
    if (prefix == QSMetricPrefixMicro) {
        return "mc";
    }
    for (const auto& entry : QSPrefixes) {
        if (entry.prefix == prefix) {
            return entry.symbol;
        }
    }
    return "";
}

// An unprefixed factor carries an empty prefix, which matches no entry and so scales by 1.
double QSPrefixScale(std::string_view symbol)
{
    for (const auto& entry : QSPrefixes) {
        if (symbol == entry.symbol) {
            return entry.scale;
        }
    }
    return 1.0;
}

// Without a precision argument, to_chars writes the shortest text that reads back as the same
// double, whatever the locale. A molar mass therefore survives being printed into a unit string
// and parsed again.
std::string QSFormatNumber(double value)
{
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

} // namespace

// One part of a product of units. The base must be a key of QSBaseUnits(), because _fromFactors
// looks it up without checking the result.
struct QSUnit::Factor {
    // Micro is held as "mc", whichever spelling was parsed.
    std::string prefix;
    std::string base;
    std::optional<double> molarMass; // grams per mole, only with "mol"
    int exponent = 1;

    // Leaves the exponent out on purpose: _fromFactors merges factors whose keys match, so "m" and
    // "m^2" must give the same key. The molar mass is part of it, so "mol" and "mol<180.156>" stay
    // apart.
    [[nodiscard]] std::string key() const
    {
        std::string text = prefix + base;
        if (molarMass) {
            text += "<" + QSFormatNumber(*molarMass) + ">";
        }
        return text;
    }
};

// Filled in once by _fromFactors and const from then on, which lets copies of a unit share it.
struct QSUnit::Representation {
    std::vector<Factor> factors; // merged, in first-seen order, no zero exponents
    // Keeps the order of the factors, so "m·s" and "s·m" differ here but have the same
    // canonicalKey.
    std::string text;
    std::string canonicalKey; // sorted, for equality and hashing
    QSDimensions dimensions{};
    double scale = 1.0;
    double offset = 0.0; // only for a single temperature factor of power 1
};

namespace {

// The exception type matters: tryUnitFromString catches std::invalid_argument and turns it into an
// error.
[[noreturn]] void QSThrowBadUnit(std::string_view text, std::string_view why)
{
    throw std::invalid_argument("Unable to parse unit string \"" + std::string(text) + "\": " + std::string(why));
}

// Recursive descent: _expression handles "/", _term handles products, and _factor handles one
// symbol or a bracketed _expression. Each method starts at _position and leaves it after what it
// has read. The parser holds only a view, so the text must outlive it.
class QSUnitParser {
public:
    explicit QSUnitParser(std::string_view text)
        : _text(text)
    {
    }

    std::vector<QSUnit::Factor> parse()
    {
        auto factors = _expression();
        _skipSpaces();
        // Anything left over is an error. A space does not multiply, so "kg m" fails at the "m".
        if (_position != _text.size()) {
            QSThrowBadUnit(_text, "unexpected character '" + std::string(1, _text[_position]) + "'");
        }
        return factors;
    }

private:
    void _skipSpaces()
    {
        while (_position < _text.size() && _text[_position] == ' ') {
            ++_position;
        }
    }

    bool _consume(std::string_view token)
    {
        // Spaces are skipped even when the token then doesn't match, so callers can try several
        // tokens in a row.
        _skipSpaces();
        if (_text.substr(_position, token.size()) == token) {
            _position += token.size();
            return true;
        }
        return false;
    }

    std::vector<QSUnit::Factor> _expression()
    {
        auto factors = _term();
        // A slash applies to the whole term after it: "kg/m·s" puts both m and s in the
        // denominator. Repeated slashes go on dividing, so "m/s/s" yields m, s^-1 and s^-1, which
        // are merged later.
        while (_consume("/")) {
            auto denominator = _term();
            for (auto& factor : denominator) {
                factor.exponent = -factor.exponent;
                factors.push_back(std::move(factor));
            }
        }
        return factors;
    }

    std::vector<QSUnit::Factor> _term()
    {
        auto factors = _factor();
        // The first token is the UTF-8 middle dot, which is also what QSRenderFactors writes.
        while (_consume("\xC2\xB7") || _consume("*") || _consume(".")) {
            auto more = _factor();
            factors.insert(factors.end(), more.begin(), more.end());
        }
        return factors;
    }

    // Returns 1 when there is no "^". Negative powers are accepted, so "s^-1" works; zero and
    // values too large for an int are rejected.
    int _optionalPower()
    {
        if (!_consume("^")) {
            return 1;
        }
        _skipSpaces();
        int power = 0;
        const char* begin = _text.data() + _position;
        const char* end = _text.data() + _text.size();
        auto result = std::from_chars(begin, end, power);
        if (result.ec != std::errc() || power == 0) {
            QSThrowBadUnit(_text, "bad exponent");
        }
        _position += static_cast<size_t>(result.ptr - begin);
        return power;
    }

    // Returns a list because brackets can hold several factors and a plain "1" holds none.
    std::vector<QSUnit::Factor> _factor()
    {
        _skipSpaces();
        if (_consume("(")) {
            auto inner = _expression();
            if (!_consume(")")) {
                QSThrowBadUnit(_text, "missing ')'");
            }
            const int power = _optionalPower();
            // The power reaches each factor inside: "(m/s)^2" becomes m^2 and s^-2.
            for (auto& factor : inner) {
                factor.exponent *= power;
            }
            return inner;
        }
        const size_t start = _position;
        // Collects the symbol up to the first byte that can't belong to one. Bytes from 0x80 up
        // are let in for the micro sign, whose first byte, 0xC2, is also that of the middle dot;
        // hence the check of the second byte.
        while (_position < _text.size()) {
            const unsigned char c = static_cast<unsigned char>(_text[_position]);
            if (c == 0xC2 && _position + 1 < _text.size() && static_cast<unsigned char>(_text[_position + 1]) == 0xB7) {
                break; // the middle dot separates factors
            }
            if (std::isalpha(c) || c == '_' || c == '%' || c >= 0x80) {
                ++_position;
            } else {
                break;
            }
        }
        if (start == _position) {
            // "1/min" style reciprocals.
            if (_consume("1")) {
                // An empty list adds nothing to the product, so "1/min" leaves just min^-1.
                return {};
            }
            QSThrowBadUnit(_text, "missing unit symbol");
        }
        QSUnit::Factor factor = _resolve(_text.substr(start, _position - start));
        if (_consume("<")) {
            // Compares the base without its prefix, so "mmol<180.156>" is accepted too.
            if (factor.base != "mol") {
                QSThrowBadUnit(_text, "a molar mass is allowed only with mol");
            }
            const size_t close = _text.find('>', _position);
            if (close == std::string_view::npos) {
                QSThrowBadUnit(_text, "missing '>'");
            }
            double mass = 0;
            const char* begin = _text.data() + _position;
            auto result = std::from_chars(begin, _text.data() + close, mass);
            // The number must fill the brackets entirely. from_chars also reads "nan" and "inf":
            // the negated comparison rejects the first, isfinite the second.
            if (result.ec != std::errc() || result.ptr != _text.data() + close || !(mass > 0) || !std::isfinite(mass)) {
                QSThrowBadUnit(_text, "bad molar mass");
            }
            factor.molarMass = mass;
            _position = close + 1;
        }
        // The power comes after the molar mass, as in "mol<180.156>^2".
        factor.exponent = _optionalPower();
        return {factor};
    }

    QSUnit::Factor _resolve(std::string_view symbol)
    {
        const auto& bases = QSBaseUnits();
        // Whole symbols go first, so "min" is found as the minute before any prefix is tried.
        if (bases.find(symbol) != bases.end()) {
            return QSUnit::Factor{"", std::string(symbol), std::nullopt, 1};
        }
        // A prefix that matches but leaves no known prefixable unit doesn't end the search: "mcal"
        // fails as "mc" + "al", then succeeds as "m" + "cal".
        for (const auto& prefix : QSPrefixes) {
            const std::string_view prefixSymbol(prefix.symbol);
            if (symbol.size() > prefixSymbol.size() && symbol.substr(0, prefixSymbol.size()) == prefixSymbol) {
                auto base = bases.find(symbol.substr(prefixSymbol.size()));
                if (base != bases.end() && base->second.prefixable) {
                    // One spelling for micro.
                    std::string canonicalPrefix
                        = prefix.prefix == QSMetricPrefixMicro ? "mc" : std::string(prefixSymbol);
                    return QSUnit::Factor{canonicalPrefix, base->first, std::nullopt, 1};
                }
            }
        }
        QSThrowBadUnit(_text, "unknown unit '" + std::string(symbol) + "'");
    }

    std::string_view _text;
    size_t _position = 0;
};

// Writes text that unitFromString can read back into an equal unit. Negative exponents move below
// the slash without their sign: m and s^-2 give "m/s^2", s^-1 alone gives "1/s", and several
// denominators are bracketed.
std::string QSRenderFactors(const std::vector<QSUnit::Factor>& factors)
{
    std::vector<std::string> numerator;
    std::vector<std::string> denominator;
    for (const auto& factor : factors) {
        const int power = std::abs(factor.exponent);
        std::string text = factor.key();
        if (power != 1) {
            text += "^" + std::to_string(power);
        }
        (factor.exponent > 0 ? numerator : denominator).push_back(text);
    }
    auto join = [](const std::vector<std::string>& parts) {
        std::string text;
        for (const auto& part : parts) {
            if (!text.empty()) {
                text += "\xC2\xB7";
            }
            text += part;
        }
        return text;
    };
    // Everything cancelled out, as in "m/m".
    if (numerator.empty() && denominator.empty()) {
        return "count";
    }
    std::string text = numerator.empty() ? "1" : join(numerator);
    if (!denominator.empty()) {
        text += "/";
        text += denominator.size() == 1 ? denominator.front() : "(" + join(denominator) + ")";
    }
    return text;
}

} // namespace

QSUnit::QSUnit(std::shared_ptr<const Representation> representation)
    : _representation(std::move(representation))
{
}

// The one place where representations are built. The input may hold repeated parts and parts that
// cancel.
QSUnit QSUnit::_fromFactors(std::vector<Factor> input)
{
    auto representation = std::make_shared<Representation>();
    // Merge equal parts ("m·m" is "m^2").
    for (auto& factor : input) {
        // Only identical spellings merge. "kg/g" keeps both factors and ends up without dimensions
        // and with a scale of 1000.
        auto existing = std::find_if(representation->factors.begin(), representation->factors.end(),
            [&](const Factor& other) { return other.key() == factor.key(); });
        if (existing != representation->factors.end()) {
            existing->exponent += factor.exponent;
        } else {
            representation->factors.push_back(std::move(factor));
        }
    }
    // Must wait until all factors are merged, since a later one can still cancel an earlier one.
    std::erase_if(representation->factors, [](const Factor& factor) { return factor.exponent == 0; });
    const auto& bases = QSBaseUnits();
    for (const auto& factor : representation->factors) {
        const QSBaseUnit& base = bases.find(factor.base)->second;
        QSDimensions dimensions = base.dimensions;
        double scale = base.scale * QSPrefixScale(factor.prefix);
        if (factor.molarMass) {
            // A mole of a substance of known molar mass is that many grams.
            dimensions = {1, 0, 0, 0, 0, 0, 0};
            // Replaces the base scale instead of multiplying it. For mmol<180.156> this is 0.001 *
            // 180.156 * 0.001 = 0.000180156 kg, so 1 mmol<180.156>/L converts to about 18.0156
            // mg/dL.
            scale = QSPrefixScale(factor.prefix) * *factor.molarMass * 0.001;
        }
        for (size_t i = 0; i < QSDimensionCount; ++i) {
            representation->dimensions[i] += dimensions[i] * factor.exponent;
        }
        // The prefix is raised along with the unit: km^2 is 1000^2, or 1e6 square metres.
        representation->scale *= std::pow(scale, factor.exponent);
    }
    // In compound units such as "degC/min" a degree is a difference, so the zero point must not be
    // shifted.
    if (representation->factors.size() == 1 && representation->factors.front().exponent == 1) {
        representation->offset = bases.find(representation->factors.front().base)->second.offset;
    }
    representation->text = QSRenderFactors(representation->factors);
    std::vector<std::string> keys;
    for (const auto& factor : representation->factors) {
        keys.push_back(factor.key() + "^" + std::to_string(factor.exponent));
    }
    // Sorting makes the key independent of the order in which factors were written.
    std::sort(keys.begin(), keys.end());
    for (const auto& key : keys) {
        representation->canonicalKey += key + ";";
    }
    // Gives a fully cancelled unit the key of "count", so that "m/m" equals and hashes like it.
    if (representation->canonicalKey.empty()) {
        representation->canonicalKey = "count^1;";
    }
    return QSUnit(std::move(representation));
}

// Throws std::invalid_argument on text that can't be parsed; tryUnitFromString is the form that
// reports an error instead.
QSUnit QSUnit::unitFromString(std::string_view text)
{
    // Parsing is cheap but units are made in hot loops (one per saved sample): keep them.
    static std::mutex cacheMutex;
    // Keyed by the text as given, so different spellings of one unit take separate entries.
    static std::unordered_map<std::string, QSUnit> cache;
    {
        // The lock is released before parsing. Two threads may then parse the same text at once,
        // which is harmless: emplace keeps the first entry and both results are equal.
        std::lock_guard lock(cacheMutex);
        auto found = cache.find(std::string(text));
        if (found != cache.end()) {
            return found->second;
        }
    }
    if (text.empty()) {
        QSThrowBadUnit(text, "empty unit string");
    }
    // Bad text throws here, before anything is stored, so failures are parsed again each time.
    QSUnit unit = _fromFactors(QSUnitParser(text).parse());
    std::lock_guard lock(cacheMutex);
    // Bounds the memory used. Once the cache is full nothing is evicted, and new strings are
    // parsed on every call.
    if (cache.size() < 4096) {
        cache.emplace(std::string(text), unit);
    }
    return unit;
}

std::optional<QSUnit> QSUnit::tryUnitFromString(std::string_view text, BSErrorRef* error)
{
    try {
        return unitFromString(text);
    } catch (const std::invalid_argument& exception) {
        // Callers that don't need the reason may pass null.
        if (error) {
            *error = qs_error(QSErrorCodeInvalidArgument, exception.what());
        }
        return std::nullopt;
    }
}

// Kilo gives "kg", for example; like the other factories, it goes through the cache of
// unitFromString.
QSUnit QSUnit::gramUnitWithMetricPrefix(QSMetricPrefix prefix)
{
    return unitFromString(std::string(QSPrefixSymbol(prefix)) + "g");
}
QSUnit QSUnit::poundUnit() { return unitFromString("lb"); }
QSUnit QSUnit::meterUnitWithMetricPrefix(QSMetricPrefix prefix)
{
    return unitFromString(std::string(QSPrefixSymbol(prefix)) + "m");
}
QSUnit QSUnit::mileUnit() { return unitFromString("mi"); }
QSUnit QSUnit::footUnit() { return unitFromString("ft"); }
QSUnit QSUnit::inchUnit() { return unitFromString("in"); }
QSUnit QSUnit::literUnitWithMetricPrefix(QSMetricPrefix prefix)
{
    return unitFromString(std::string(QSPrefixSymbol(prefix)) + "L");
}
QSUnit QSUnit::secondUnitWithMetricPrefix(QSMetricPrefix prefix)
{
    return unitFromString(std::string(QSPrefixSymbol(prefix)) + "s");
}
QSUnit QSUnit::minuteUnit() { return unitFromString("min"); }
QSUnit QSUnit::hourUnit() { return unitFromString("hr"); }
QSUnit QSUnit::dayUnit() { return unitFromString("d"); }
// Parsed as "k" + "cal", 1000 * 4.184 = 4184 J. It converts one to one with "Cal" but does not
// equal it, as the keys differ.
QSUnit QSUnit::kilocalorieUnit() { return unitFromString("kcal"); }
QSUnit QSUnit::jouleUnitWithMetricPrefix(QSMetricPrefix prefix)
{
    return unitFromString(std::string(QSPrefixSymbol(prefix)) + "J");
}
QSUnit QSUnit::degreeCelsiusUnit() { return unitFromString("degC"); }
QSUnit QSUnit::degreeFahrenheitUnit() { return unitFromString("degF"); }
QSUnit QSUnit::kelvinUnit() { return unitFromString("K"); }
QSUnit QSUnit::millimeterOfMercuryUnit() { return unitFromString("mmHg"); }
QSUnit QSUnit::countUnit() { return unitFromString("count"); }
QSUnit QSUnit::percentUnit() { return unitFromString("%"); }
QSUnit QSUnit::internationalUnit() { return unitFromString("IU"); }

const std::string& QSUnit::unitString() const { return _representation->text; }

// This unit's factors come first, which sets their order in the resulting text.
QSUnit QSUnit::unitMultipliedByUnit(const QSUnit& other) const
{
    auto factors = _representation->factors;
    factors.insert(factors.end(), other._representation->factors.begin(), other._representation->factors.end());
    return _fromFactors(std::move(factors));
}

QSUnit QSUnit::unitDividedByUnit(const QSUnit& other) const { return unitMultipliedByUnit(other.reciprocalUnit()); }

// Power 0 turns each exponent to zero, and _fromFactors then drops all factors, leaving a null
// unit.
QSUnit QSUnit::unitRaisedToPower(int power) const
{
    auto factors = _representation->factors;
    for (auto& factor : factors) {
        factor.exponent *= power;
    }
    return _fromFactors(std::move(factors));
}

QSUnit QSUnit::reciprocalUnit() const { return unitRaisedToPower(-1); }

// Looks at the factors, not at equality: "count" parsed from text has one factor and is not null,
// though it equals a fully cancelled unit.
bool QSUnit::isNull() const { return _representation->factors.empty(); }

// Scale plays no part: "Hz" and "count/min" are compatible. So are "mol<180.156>" and "g", while
// plain "mol" and "g" are not.
bool QSUnit::isCompatibleWithUnit(const QSUnit& other) const
{
    return _representation->dimensions == other._representation->dimensions;
}

// True for metres with or without a metric prefix; miles, feet and areas such as "m^2" are not.
bool QSUnit::_isMetricDistance() const
{
    const auto& factors = _representation->factors;
    return factors.size() == 1 && factors.front().base == "m" && factors.front().exponent == 1;
}

std::optional<double> QSUnit::_valueByConvertingValue(double value, const QSUnit& unit, BSErrorRef* error) const
{
    if (!isCompatibleWithUnit(unit)) {
        if (error) {
            *error = qs_error(QSErrorCodeInvalidArgument,
                "cannot convert from " + unitString() + " to " + unit.unitString() + ": incompatible units");
        }
        return std::nullopt;
    }
    // Returns the value untouched, with no rounding from a trip through SI.
    if (*this == unit) {
        return value;
    }
    // 98.6 degF: (98.6 + 459.67) * 5/9 = 310.15 K, and for degC 310.15 / 1 - 273.15 = 37. Units
    // other than plain temperatures have an offset of 0, leaving just the ratio of the scales.
    const double si = (value + _representation->offset) * _representation->scale;
    return si / unit._representation->scale - unit._representation->offset;
}

std::optional<QSFoundationUnit> QSUnit::foundationUnit() const
{
    const auto& factors = _representation->factors;
    // Only a single plain unit has an equivalent: "kg" gives "mass" and "kg", while "m/s", "m^2"
    // and "mol<180.156>" give nothing.
    if (factors.size() != 1 || factors.front().exponent != 1 || factors.front().molarMass) {
        return std::nullopt;
    }
    const QSBaseUnit& base = QSBaseUnits().find(factors.front().base)->second;
    if (!base.foundationDimension) {
        return std::nullopt;
    }
    return QSFoundationUnit{base.foundationDimension, factors.front().key()};
}

bool QSUnit::operator==(const QSUnit& other) const
{
    // Copies share a representation, so the pointer check often spares the string comparison.
    return _representation == other._representation
        || _representation->canonicalKey == other._representation->canonicalKey;
}

// Must hash the same key that operator== compares, so that equal units get equal hashes.
size_t QSUnit::hash() const { return std::hash<std::string>{}(_representation->canonicalKey); }
