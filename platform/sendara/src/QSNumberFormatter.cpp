/*
 * Turns doubles into decimal text with a fixed number of fraction digits, and text back into
 * doubles, through one formatter for output and another for input.
 * QSNumberFormatterWithDecimalPrecision hands out shared instances, one per precision, from a
 * cache that a mutex guards. The cache belongs to one locale identifier and is emptied when the
 * current one differs.
 */
#include "QSNumberFormatter.h"

#include "BSLocale.h"
#include "BSNumberFormatter.h"

#include <array>
#include <cmath>
#include <mutex>

QSDecimalPrecisionNumberFormatter::QSDecimalPrecisionNumberFormatter(int64_t decimalPrecision)
    : _decimalPrecision(decimalPrecision < 0 ? 0 : decimalPrecision)
    , _formatter(std::make_unique<BSNumberFormatter>())
    , _parser(std::make_unique<BSNumberFormatter>())
{
    _formatter->setNumberStyle(BSNumberFormatterDecimalStyle);
    _formatter->setUsesGroupingSeparator(true);
    _formatter->setMinimumFractionDigits(_decimalPrecision);
    _formatter->setMaximumFractionDigits(_decimalPrecision);
    _formatter->setRoundingMode(BSNumberFormatterRoundHalfUp);
    _parser->setNumberStyle(BSNumberFormatterDecimalStyle);
    _parser->setMaximumFractionDigits(15);
}

QSDecimalPrecisionNumberFormatter::~QSDecimalPrecisionNumberFormatter() = default;

std::string QSDecimalPrecisionNumberFormatter::stringFromNumber(double number) const
{
    // No "-0" for values that round to zero.
    const double scale = std::pow(10.0, static_cast<double>(_decimalPrecision));
    // With precision 1, -0.04 scales to 0.4 and rounds to 0, so plain zero is formatted; -0.06
    // scales to 0.6, rounds to 1 and keeps its sign.
    if (std::round(std::fabs(number) * scale) == 0.0) {
        number = 0.0;
    }
    return _formatter->stringFromNumber(number);
}

std::optional<double> QSDecimalPrecisionNumberFormatter::numberFromString(const std::string& text) const
{
    return _parser->numberFromString(text);
}

std::optional<std::string> QSDecimalPrecisionNumberFormatter::stringFromNumber(const std::optional<double>& number,
    const std::shared_ptr<const QSDataUnit>&, const std::shared_ptr<const QSUnitController>&) const
{
    // Missing, NaN and infinite values give no text; the unit and unit controller have no
    // influence on the result.
    if (!number || !std::isfinite(*number)) {
        return std::nullopt;
    }
    return stringFromNumber(*number);
}

std::shared_ptr<const QSDecimalPrecisionNumberFormatter> QSNumberFormatterWithDecimalPrecision(
    uint64_t decimalPrecision)
{
    constexpr uint64_t maximumPrecision = 10;
    // The clamp keeps the index inside the array of 11 slots: a request for 12 gets the formatter
    // for 10.
    if (decimalPrecision > maximumPrecision) {
        decimalPrecision = maximumPrecision;
    }
    static std::mutex mutex;
    static std::string localeIdentifier;
    static std::array<std::shared_ptr<const QSDecimalPrecisionNumberFormatter>, maximumPrecision + 1> formatters;
    const std::string current = BSLocale::currentLocale().localeIdentifier();
    std::lock_guard lock(mutex);
    if (current != localeIdentifier) {
        // Callers that still hold an older formatter keep it alive through their shared pointer;
        // only later requests get one built after the change.
        formatters = {};
        localeIdentifier = current;
    }
    auto& formatter = formatters[decimalPrecision];
    if (!formatter) {
        formatter = std::make_shared<QSDecimalPrecisionNumberFormatter>(static_cast<int64_t>(decimalPrecision));
    }
    return formatter;
}
