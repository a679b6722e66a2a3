/*
 * Formats numbers as localized text and parses such text back, using ICU. The settings live in
 * Impl behind one mutex; a setter changes them and drops the cached ICU formatter and parser,
 * which are rebuilt on the next use. Formatting and parsing hold the same mutex throughout,
 * because they work on those cached objects. The number style works as a preset that overwrites
 * the fraction digits and grouping, so set it before adjusting them. Other formatters can take
 * over the settings, without the locale, through BSNumberFormatterAccess.
 */
#include "BSNumberFormatter.h"

#include "BSICUSupport.h"
#include "BSLockedProperty.h"

#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/fmtable.h>
#include <unicode/numfmt.h>

#include <algorithm>
#include <cmath>
#include <mutex>

using icu::number::LocalizedNumberFormatter;
using icu::number::NumberFormatter;
using icu::number::Precision;

// The caller holds the mutex when it uses these members; the methods of Impl don't lock by
// themselves.
struct BSNumberFormatter::Impl {
    mutable std::mutex mutex;
    BSNumberFormatterStyle style = BSNumberFormatterNoStyle;
    BSLocale locale = BSLocale::currentLocale();
    int64_t minimumFractionDigits = 0;
    int64_t maximumFractionDigits = 0;
    int64_t minimumIntegerDigits = 1;
    bool grouping = false;
    BSNumberFormatterRoundingMode rounding = BSNumberFormatterRoundHalfEven;
    double increment = 0.0;
    // Made on first use after a change.
    std::optional<LocalizedNumberFormatter> formatter;
    std::unique_ptr<icu::NumberFormat> parser;

    // BSLockedSet finds this method by name at compile time and calls it after each store. Without
    // it, a changed setting would go on using the old cached objects.
    void invalidate()
    {
        formatter.reset();
        parser.reset();
    }
    const LocalizedNumberFormatter& build();
    icu::number::UnlocalizedNumberFormatter settings() const;
    icu::NumberFormat* buildParser();
};

namespace {

constexpr int64_t kMaximumDigits = 100;

UNumberFormatRoundingMode icuRounding(BSNumberFormatterRoundingMode mode)
{
    switch (mode) {
    case BSNumberFormatterRoundCeiling: return UNUM_ROUND_CEILING;
    case BSNumberFormatterRoundFloor: return UNUM_ROUND_FLOOR;
    case BSNumberFormatterRoundDown: return UNUM_ROUND_DOWN;
    case BSNumberFormatterRoundUp: return UNUM_ROUND_UP;
    case BSNumberFormatterRoundHalfDown: return UNUM_ROUND_HALFDOWN;
    case BSNumberFormatterRoundHalfUp: return UNUM_ROUND_HALFUP;
    default: return UNUM_ROUND_HALFEVEN;
    }
}

// Text of nothing but whitespace gives an empty string. For " 12 " first is 1 and last is 2, so
// two characters are kept.
std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\n\r");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\n\r");
    return text.substr(first, last - first + 1);
}

// Forces the count into 0 to 100: -3 becomes 0 and 250 becomes 100.
int64_t clampDigits(int64_t digits) { return std::clamp<int64_t>(digits, 0, kMaximumDigits); }

} // namespace

// The reference points into the cache and is valid until the next invalidate(), so use it before
// releasing the mutex.
const LocalizedNumberFormatter& BSNumberFormatter::Impl::build()
{
    if (!formatter) {
        formatter = settings().locale(BSICULocale(locale));
    }
    return *formatter;
}

// Leaves the locale out, because build() adds this formatter's own while users of
// BSNumberFormatterAccess add theirs.
icu::number::UnlocalizedNumberFormatter BSNumberFormatter::Impl::settings() const
{
    auto made = NumberFormatter::with()
                    .roundingMode(icuRounding(rounding))
                    .grouping(grouping ? UNUM_GROUPING_AUTO : UNUM_GROUPING_OFF)
                    .integerWidth(icu::number::IntegerWidth::zeroFillTo(static_cast<int32_t>(minimumIntegerDigits)));
    const auto minimum = static_cast<int32_t>(minimumFractionDigits);
    const auto maximum = static_cast<int32_t>(maximumFractionDigits);
    // A rounding increment replaces the maximum of fraction digits, while the minimum still pads.
    // With 0.25, the value 1.3 is 5.2 steps, rounds to 5 and prints as 1.25.
    if (increment > 0.0) {
        made = made.precision(Precision::increment(increment).withMinFraction(minimum));
    } else {
        made = made.precision(Precision::minMaxFraction(minimum, maximum));
    }
    if (style == BSNumberFormatterPercentStyle) {
        // The percent unit adds just the sign, so the value is scaled by 10^2 here: 0.256 becomes
        // 25.6 and, with no fraction digits, prints as 26%.
        made = made.unit(icu::MeasureUnit::getPercent()).scale(icu::number::Scale::powerOfTen(2));
    } else if (style == BSNumberFormatterScientificStyle) {
        made = made.notation(icu::number::Notation::scientific());
    }
    return made;
}

// Returns a pointer that Impl still owns, or null if ICU can't make the parser. A failure is not
// cached, so the next call tries again.
icu::NumberFormat* BSNumberFormatter::Impl::buildParser()
{
    if (parser) {
        return parser.get();
    }
    UErrorCode status = U_ZERO_ERROR;
    const UNumberFormatStyle icuStyle = style == BSNumberFormatterPercentStyle ? UNUM_PERCENT
        : style == BSNumberFormatterScientificStyle                            ? UNUM_SCIENTIFIC
                                                                               : UNUM_DECIMAL;
    parser.reset(icu::NumberFormat::createInstance(BSICULocale(locale), icuStyle, status));
    if (U_FAILURE(status) || !parser) {
        parser.reset();
        return nullptr;
    }
    // Without grouping, "1,234" is not a number; with it, separators must be where they belong.
    parser->setGroupingUsed(grouping);
    parser->setLenient(false);
    return parser.get();
}

BSNumberFormatter::BSNumberFormatter()
    : _impl(std::make_unique<Impl>())
{
}

BSNumberFormatter::~BSNumberFormatter() = default;

BSNumberFormatterStyle BSNumberFormatter::numberStyle() const { return BSLockedGet(*_impl, &Impl::style); }

// Changes several fields under one lock, so no other thread can format with a half-applied style.
// Integer digits, rounding mode and increment keep their values.
void BSNumberFormatter::setNumberStyle(BSNumberFormatterStyle style)
{
    std::lock_guard lock(_impl->mutex);
    _impl->style = style;
    switch (style) {
    case BSNumberFormatterDecimalStyle:
        _impl->minimumFractionDigits = 0;
        _impl->maximumFractionDigits = 3;
        _impl->grouping = true;
        break;
    case BSNumberFormatterPercentStyle:
        _impl->minimumFractionDigits = 0;
        _impl->maximumFractionDigits = 0;
        _impl->grouping = true;
        break;
    case BSNumberFormatterScientificStyle:
        _impl->minimumFractionDigits = 0;
        _impl->maximumFractionDigits = 6;
        _impl->grouping = false;
        break;
    default:
        _impl->minimumFractionDigits = 0;
        _impl->maximumFractionDigits = 0;
        _impl->grouping = false;
        break;
    }
    _impl->invalidate();
}

BSLocale BSNumberFormatter::locale() const { return BSLockedGet(*_impl, &Impl::locale); }

void BSNumberFormatter::setLocale(const BSLocale& locale) { BSLockedSet(*_impl, &Impl::locale, locale); }

int64_t BSNumberFormatter::minimumFractionDigits() const { return BSLockedGet(*_impl, &Impl::minimumFractionDigits); }

// Raises the maximum when needed: with 0 and 3, a minimum of 5 gives 5 and 5. ICU's minMaxFraction
// needs the minimum not to exceed the maximum.
void BSNumberFormatter::setMinimumFractionDigits(int64_t digits)
{
    std::lock_guard lock(_impl->mutex);
    _impl->minimumFractionDigits = clampDigits(digits);
    _impl->maximumFractionDigits = std::max(_impl->maximumFractionDigits, _impl->minimumFractionDigits);
    _impl->invalidate();
}

int64_t BSNumberFormatter::maximumFractionDigits() const { return BSLockedGet(*_impl, &Impl::maximumFractionDigits); }

// The mirror case: with 2 and 3, a maximum of 1 pulls the minimum down to 1 as well.
void BSNumberFormatter::setMaximumFractionDigits(int64_t digits)
{
    std::lock_guard lock(_impl->mutex);
    _impl->maximumFractionDigits = clampDigits(digits);
    _impl->minimumFractionDigits = std::min(_impl->minimumFractionDigits, _impl->maximumFractionDigits);
    _impl->invalidate();
}

int64_t BSNumberFormatter::minimumIntegerDigits() const { return BSLockedGet(*_impl, &Impl::minimumIntegerDigits); }

// Shorter numbers are filled with leading zeros: with 3, the value 7 prints as 007.
void BSNumberFormatter::setMinimumIntegerDigits(int64_t digits)
{
    std::lock_guard lock(_impl->mutex);
    _impl->minimumIntegerDigits = clampDigits(digits);
    _impl->invalidate();
}

bool BSNumberFormatter::usesGroupingSeparator() const { return BSLockedGet(*_impl, &Impl::grouping); }

void BSNumberFormatter::setUsesGroupingSeparator(bool uses) { BSLockedSet(*_impl, &Impl::grouping, uses); }

BSNumberFormatterRoundingMode BSNumberFormatter::roundingMode() const { return BSLockedGet(*_impl, &Impl::rounding); }

void BSNumberFormatter::setRoundingMode(BSNumberFormatterRoundingMode mode)
{
    BSLockedSet(*_impl, &Impl::rounding, mode);
}

double BSNumberFormatter::roundingIncrement() const { return BSLockedGet(*_impl, &Impl::increment); }

// Zero turns the increment off; negative, infinite and NaN values are stored as zero.
void BSNumberFormatter::setRoundingIncrement(double increment)
{
    std::lock_guard lock(_impl->mutex);
    _impl->increment = std::isfinite(increment) && increment > 0.0 ? increment : 0.0;
    _impl->invalidate();
}

// Takes no lock here, because locale() locks and returns a copy.
std::string BSNumberFormatter::decimalSeparator() const { return locale().decimalSeparator(); }

std::string BSNumberFormatter::groupingSeparator() const { return locale().groupingSeparator(); }

// Reads the sign from ICU's symbols for the locale, with a plain "%" if they can't be loaded.
std::string BSNumberFormatter::percentSymbol() const
{
    UErrorCode status = U_ZERO_ERROR;
    icu::DecimalFormatSymbols symbols(BSICULocale(locale()), status);
    return U_FAILURE(status) ? "%" : BSStdString(symbols.getSymbol(icu::DecimalFormatSymbols::kPercentSymbol));
}

// The lock stays held through formatting, since a setter on another thread would otherwise reset
// the formatter in use. An ICU failure gives an empty string.
std::string BSNumberFormatter::stringFromNumber(double number) const
{
    std::lock_guard lock(_impl->mutex);
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text = _impl->build().formatDouble(number, status).toString(status);
    return U_FAILURE(status) ? std::string() : BSStdString(text);
}

// Stays in integers throughout, so values beyond 2^53, such as 9007199254740993, keep their last
// digit, which a double would lose.
std::string BSNumberFormatter::stringFromNumber(int64_t number) const
{
    std::lock_guard lock(_impl->mutex);
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text = _impl->build().formatInt(number, status).toString(status);
    return U_FAILURE(status) ? std::string() : BSStdString(text);
}

// Accepts the text only if the whole of it, apart from outer whitespace, is a number in the
// current style and locale. In percent style "25%" gives 0.25.
std::optional<double> BSNumberFormatter::numberFromString(const std::string& text) const
{
    const icu::UnicodeString input = BSICUString(trimmed(text));
    if (input.isEmpty()) {
        return std::nullopt;
    }
    std::lock_guard lock(_impl->mutex);
    icu::NumberFormat* parser = _impl->buildParser();
    if (!parser) {
        return std::nullopt;
    }
    icu::Formattable result;
    icu::ParsePosition position(0);
    parser->parse(input, result, position);
    // ICU stops quietly at the first character it can't use, so the end position is compared with
    // the length: "12abc" stops at 2 of 5 and is refused.
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    const double value = result.getDouble(status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return value;
}

// Uses the current locale, which a new Impl starts with, and the style's preset digits.
std::string BSNumberFormatter::localizedStringFromNumber(double number, BSNumberFormatterStyle style)
{
    BSNumberFormatter formatter;
    formatter.setNumberStyle(style);
    return formatter.stringFromNumber(number);
}

// Returns the settings by value, so the caller can go on using them after the lock is released and
// while the formatter changes.
icu::number::UnlocalizedNumberFormatter BSNumberFormatterAccess::icuSettings(const BSNumberFormatter& formatter)
{
    std::lock_guard lock(formatter._impl->mutex);
    return formatter._impl->settings();
}
