/*
 * Turns a selected chart point into the styled text of its read-out. A formatter is first filled
 * with a value, a range, a duration or a list of positions; formattedStringWithMajorFont then
 * combines that with the fonts, unit controller and data unit handed in by the caller. Because the
 * lookup of labels, unit names and number formats waits for that call, a formatter can be created
 * without knowing how it will be shown. The time period variants share one method and differ in
 * the prefix hook they override. A missing data unit or label leads to a fallback text or an empty
 * string, while the bare base class throws.
 */
#include "KZInteractiveChartDataFormatter.h"

#include "BSStringWithFormat.h"
#include "KZCategoryValues.h"
#include "KZDataUnitValueFormatter.h"
#include "KZFormatters.h"
#include "KZFormatting.h"
#include "KZShellBundle.h"
#include "KZTimePeriodDataUnitValueFormatter.h"
#include "QSAdditions.h"
#include "QSBloodPressureSeries.h"
#include "QSFormatting.h"
#include "QSUIFunctions.h"
#include "QSUnitController.h"

#include <cmath>
#include <stdexcept>
#include <typeinfo>

namespace {

// Two values closer than this read as one.
constexpr double KZReadOutValueTolerance = 1.1920928955078125e-07;

TKAttributedString inFont(const std::string& text, const TKFontRef& font)
{
    return TKAttributedString(text, KZFontAttributes(font));
}

TKAttributedString plainSpace() { return TKAttributedString(" "); }

// The raw value goes through the data unit's adjustment before it is formatted; without a data
// unit it is formatted as it stands. When no text can be made the result is an empty string, so
// callers can join it without a check.
std::string valueText(
    double value, const QSDataUnitRef& dataUnit, const std::shared_ptr<const QSUnitController>& unitController)
{
    const double adjusted = dataUnit ? dataUnit->adjustedValueForDaemonValue(value) : value;
    return KZStringForValue(adjusted, dataUnit, unitController, false, nullptr).value_or(std::string());
}

// Both pointers are optional here: if either is null there is no preferred unit, and the number
// formatter lookup has to cope with an empty optional.
std::optional<QSUnit> preferredUnit(
    const QSDataUnitRef& dataUnit, const std::shared_ptr<const QSUnitController>& unitController)
{
    return unitController && dataUnit ? unitController->unitForDataUnit(dataUnit) : std::nullopt;
}

// The two images are kept as a pair because they share one style and are placed with one common
// baseline offset.
struct BloodPressureArrows {
    TKImageRef down;
    TKImageRef up;
};

// The arrows are drawn on the first call and reused for the life of the process, since the style
// does not depend on the data. The initialisation of a local static runs once even if several
// threads arrive together. A later change of screen scale does not redraw them.
const BloodPressureArrows& bloodPressureArrows()
{
    static const BloodPressureArrows arrows = [] {
        QSBloodPressureSeriesPresentationStyle style;
        style.setArrowColor(TKColor::whiteColor());
        style.setArrowSize(TKSize{14, 8});
        style.setArrowStrokeWidth(QSUIOnePixel() + 2);
        return BloodPressureArrows{QSBloodPressureDownArrowImage(style), QSBloodPressureUpArrowImage(style)};
    }();
    return arrows;
}

} // namespace

// The base version is a guard for derived classes that forgot to override it. typeid is applied to
// the object, not the pointer, so the message carries the run-time class.
TKAttributedString KZInteractiveChartDataFormatter::formattedStringWithMajorFont(
    const TKFontRef&, const TKFontRef&, const std::shared_ptr<const QSUnitController>&, const QSDataUnitRef&) const
{
    throw std::logic_error(std::string(typeid(*this).name()) + " must implement formattedStringWithMajorFont");
}

// The value is set in the major font and everything around it in the minor one. The pieces are
// handed over in reading order and the join function decides how they are arranged for the locale,
// so don't concatenate them by hand.
TKAttributedString KZInteractiveChartSinglePointFormatter::formattedStringWithMajorFont(const TKFontRef& majorFont,
    const TKFontRef& minorFont, const std::shared_ptr<const QSUnitController>& unitController,
    const QSDataUnitRef& dataUnit) const
{
    const TKAttributedString value = inFont(valueText(_value, dataUnit, unitController), majorFont);
    const TKAttributedString space = inFont(" ", minorFont);
    // The unit agrees in number with the stored value, not the adjusted one.
    const TKAttributedString unit = inFont(QSUIUnitDisplayName(unitController, dataUnit, _value), minorFont);
    if (!_prefixedUnit) {
        return QSUIJoinAttributedStringsForLocale({value, space, unit});
    }
    return QSUIJoinAttributedStringsForLocale(
        {unit, inFont(KZLocalizedString("PREFIXED_UNIT_SEPARATOR"), minorFont), space, value});
}

// Both ends are labelled and the unit appears once for the pair. The unit name is requested with a
// count of 2 whatever the values are, so 1 and 1.5 still get the name used for two.
TKAttributedString KZInteractiveChartMinMaxFormatter::formattedStringWithMajorFont(const TKFontRef& majorFont,
    const TKFontRef& minorFont, const std::shared_ptr<const QSUnitController>& unitController,
    const QSDataUnitRef& dataUnit) const
{
    const TKAttributedString minLabel = inFont(KZLocalizedString("MIN_LOWERCASE") + ": ", minorFont);
    const TKAttributedString maxLabel = inFont(KZLocalizedString("MAX_LOWERCASE") + ": ", minorFont);
    const TKAttributedString minText = inFont(valueText(_minValue, dataUnit, unitController), majorFont);
    const TKAttributedString maxText = inFont(valueText(_maxValue, dataUnit, unitController), majorFont);
    const TKAttributedString unit = inFont(QSUIUnitDisplayName(unitController, dataUnit, 2), minorFont);
    if (!_prefixedUnit) {
        return QSUIJoinAttributedStringsForLocale(
            {minLabel, minText, plainSpace(), maxLabel, maxText, plainSpace(), unit});
    }
    return QSUIJoinAttributedStringsForLocale(
        {unit, plainSpace(), plainSpace(), minLabel, minText, plainSpace(), maxLabel, maxText});
}

// Formats one half of a blood pressure reading. A range lacking either end counts as no data, so a
// lone minimum is not shown as if it were a full reading. Ends of 118 and 122 fill the two places
// of RANGE_STRING, while 120 and 120 give the single text for 120.
std::string KZInteractiveChartBloodPressureFormatter::_stringFromRange(const std::optional<QSValueRange<double>>& range,
    const std::shared_ptr<const QSNumberFormatter>& numberFormatter, const QSDataUnitRef& dataUnit,
    const std::shared_ptr<const QSUnitController>& unitController)
{
    if (!range || !range->minValue() || !range->maxValue()) {
        return KZNoDataString();
    }
    const double minimum = dataUnit ? dataUnit->adjustedValueForDaemonValue(*range->minValue()) : *range->minValue();
    const double maximum = dataUnit ? dataUnit->adjustedValueForDaemonValue(*range->maxValue()) : *range->maxValue();
    // Without a number formatter the text is empty rather than a raw number, which is what happens
    // when the caller has no data unit.
    const auto text = [&](double number) {
        return numberFormatter
            ? numberFormatter->stringFromNumber(number, dataUnit, unitController).value_or(std::string())
            : std::string();
    };
    const std::string minimumText = text(minimum);
    // The ends are compared as adjusted numbers, not as finished texts, because that is the scale
    // in which they will be read.
    if (std::fabs(maximum - minimum) >= KZReadOutValueTolerance) {
        return BSStringWithFormatArguments(KZLocalizedString("RANGE_STRING %@ %@"), {minimumText, text(maximum)});
    }
    return minimumText;
}

TKAttributedString KZInteractiveChartBloodPressureFormatter::formattedStringWithMajorFont(const TKFontRef& majorFont,
    const TKFontRef& minorFont, const std::shared_ptr<const QSUnitController>& unitController,
    const QSDataUnitRef& dataUnit) const
{
    const auto numberFormatter
        = dataUnit ? kz_numberFormatterForUnit(*dataUnit, preferredUnit(dataUnit, unitController)) : nullptr;
    const BloodPressureArrows& arrows = bloodPressureArrows();
    // Half the height of the down arrow serves as the offset for both images, which keeps the two
    // halves on one line. A missing image gives 0.
    const double baseline = arrows.down ? arrows.down->size().height / 2 : 0;
    const TKTextAttributes majorAttributes = KZFontAttributes(majorFont);
    const TKAttributedString systolic = qs_attributedStringPrefixedWithImage(
        TKAttributedString(
            _stringFromRange(_systolicRange, numberFormatter, dataUnit, unitController), majorAttributes),
        arrows.down, baseline, 6, majorAttributes);
    const TKAttributedString diastolic = qs_attributedStringPrefixedWithImage(
        TKAttributedString(
            _stringFromRange(_diastolicRange, numberFormatter, dataUnit, unitController), majorAttributes),
        arrows.up, baseline, 6, majorAttributes);
    // The two halves are joined into one piece before the unit is added, so the second join
    // arranges the whole pair against the unit and cannot put the unit between the readings.
    const TKAttributedString pair = QSUIJoinAttributedStringsForLocale({systolic, qs_attributedStringForSpacing(8),
        inFont(QSUIBloodPressureSystolicDiastolicSeparatorString(), majorFont), qs_attributedStringForSpacing(8),
        diastolic});
    return QSUIJoinAttributedStringsForLocale(
        {pair, plainSpace(), inFont(QSUIUnitDisplayName(unitController, dataUnit, 1), minorFont)});
}

KZInteractiveChartTimePeriodFormatter::KZInteractiveChartTimePeriodFormatter() = default;
KZInteractiveChartTimePeriodFormatter::~KZInteractiveChartTimePeriodFormatter() = default;

// The plain time period has no prefix. Derived classes override this hook instead of repeating the
// formatting method.
std::optional<std::string> KZInteractiveChartTimePeriodFormatter::_prefixStringWithDataUnit(const QSDataUnit&) const
{
    return std::nullopt;
}

TKAttributedString KZInteractiveChartTimePeriodFormatter::formattedStringWithMajorFont(const TKFontRef& majorFont,
    const TKFontRef& minorFont, const std::shared_ptr<const QSUnitController>& unitController,
    const QSDataUnitRef& dataUnit) const
{
    // The inner formatter is built on the first call and kept in a member that this const method
    // may change. Its number formatter therefore comes from the data unit and preferred unit of
    // that first call, so use one instance for one data unit and from one thread at a time.
    if (!_timePeriodFormatter) {
        auto numberFormatter
            = dataUnit ? kz_numberFormatterForUnit(*dataUnit, preferredUnit(dataUnit, unitController)) : nullptr;
        _timePeriodFormatter = std::make_shared<KZTimePeriodDataUnitValueFormatter>(std::move(numberFormatter));
    }
    const TKAttributedString value
        = _timePeriodFormatter->attributedStringFromValue(_timePeriod, dataUnit, unitController, majorFont, minorFont);
    // The hook takes a reference, so it is asked only when there is a data unit; a static prefix
    // is left out too when there is none. An empty prefix counts as no prefix, otherwise the text
    // would begin with a bare separator.
    const std::optional<std::string> prefix = dataUnit ? _prefixStringWithDataUnit(*dataUnit) : std::nullopt;
    if (!prefix || prefix->empty()) {
        return value;
    }
    return QSUIJoinAttributedStringsForLocale({inFont(*prefix, majorFont),
        inFont(KZLocalizedString("PREFIXED_UNIT_SEPARATOR"), majorFont), plainSpace(), value});
}

// The stored value is turned into its name at display time, so the code that creates the formatter
// needs to supply no more than the number.
std::optional<std::string> KZInteractiveChartEnumeratedValuePrefixedTimePeriodFormatter::_prefixStringWithDataUnit(
    const QSDataUnit& dataUnit) const
{
    return kz_displayNameForEnumValue(dataUnit, _value);
}

std::optional<std::string> KZInteractiveChartStaticPrefixTimePeriodFormatter::_prefixStringWithDataUnit(
    const QSDataUnit&) const
{
    return _timePeriodPrefix;
}

// Falls back in steps: no data unit gives an empty string, a data unit without labels gives its
// display name, and otherwise the label of the stored value is used.
TKAttributedString KZInteractiveChartCategoryValueFormatter::formattedStringWithMajorFont(const TKFontRef& majorFont,
    const TKFontRef&, const std::shared_ptr<const QSUnitController>&, const QSDataUnitRef& dataUnit) const
{
    if (!dataUnit) {
        return {};
    }
    const auto labels = kz_enumeratedValueLabels(*dataUnit);
    if (!labels) {
        return inFont(dataUnit->displayName(), majorFont);
    }
    const auto label = labels->find(_value);
    // A value the labels do not know is written as its number rather than as nothing.
    return inFont(label != labels->end() ? label->second : std::to_string(_value), majorFont);
}

// A number formatter must have been set beforehand, or the result is empty. The value is passed on
// without the data unit's adjustment, unlike in valueText.
TKAttributedString KZInteractiveChartNumberFormatter::formattedStringWithMajorFont(const TKFontRef& majorFont,
    const TKFontRef&, const std::shared_ptr<const QSUnitController>& unitController,
    const QSDataUnitRef& dataUnit) const
{
    if (!_numberFormatter) {
        return {};
    }
    return inFont(
        _numberFormatter->stringFromNumber(_value, dataUnit, unitController).value_or(std::string()), majorFont);
}

// The stored numbers are positions in the stacked chart order, not enumeration values, so each
// needs two lookups. With an order of 2, 0, 1 the position 0 leads to value 2 and then to the
// label of 2. The data source must have used the same order when it produced the positions.
TKAttributedString KZInteractiveChartEnumeratedValueFormatter::formattedStringWithMajorFont(const TKFontRef& majorFont,
    const TKFontRef&, const std::shared_ptr<const QSUnitController>&, const QSDataUnitRef& dataUnit) const
{
    if (!dataUnit) {
        return {};
    }
    const std::vector<int64_t> order = kz_valueOrderForStackedCharts(*dataUnit);
    const auto labels = kz_enumeratedValueLabels(*dataUnit).value_or(std::map<int64_t, std::string>());
    std::string text;
    for (size_t i = 0; i < _values.size(); ++i) {
        const int64_t position = _values[i];
        // The sign is tested before the cast to size_t, because a negative position would turn
        // into a huge index.
        if (position >= 0 && static_cast<size_t>(position) < order.size()) {
            const auto label = labels.find(order[static_cast<size_t>(position)]);
            if (label != labels.end()) {
                text += label->second;
            }
        }
        if (i + 1 < _values.size()) {
            text += KZLocalizedString("COMMA_SEPARATOR");
        }
    }
    return inFont(text, majorFont);
}

// The labels are copied at construction, so later lookups ignore the data unit passed to them. A
// data unit without labels leaves an empty map, and then no number has a text.
KZEnumeratedDataUnitNumberFormatter::KZEnumeratedDataUnitNumberFormatter(const QSDataUnit& dataUnit)
    : _valueLabels(kz_enumeratedValueLabels(dataUnit).value_or(std::map<int64_t, std::string>()))
{
}

// The number is rounded to the nearest whole value before the lookup, so 1.9999 finds the label of
// 2 instead of being cut down to 1. Numbers without a label give nullopt, which leaves the
// fallback to the caller.
std::optional<std::string> KZEnumeratedDataUnitNumberFormatter::stringFromNumber(const std::optional<double>& number,
    const std::shared_ptr<const QSDataUnit>&, const std::shared_ptr<const QSUnitController>&) const
{
    if (!number) {
        return std::nullopt;
    }
    const auto label = _valueLabels.find(static_cast<int64_t>(std::llround(*number)));
    return label != _valueLabels.end() ? std::optional<std::string>(label->second) : std::nullopt;
}
