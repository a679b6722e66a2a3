/*
 * Builds the dated text labels of a chart axis. The cached descriptor keeps the bounds and the
 * look, and makes its labels on first request through generateAxisLabels, which the year, month
 * and hour descriptors override. Each label copies its colour, font and filter when it is made, so
 * the look should be set before labels are asked for. A function at the end picks and styles the
 * descriptor for a time scope.
 */
#include "KZAxisDescriptor.h"

#include "BSCalendar.h"
#include "BSDateFormatter.h"
#include "BSFormatterCache.h"
#include "KZCachedAxisDescriptor.h"
#include "KZFormatting.h"
#include "QSAdditions.h"
#include "QSFormatting.h"
#include "QSValueRange.h"
#include "TKLayer.h"

#include <algorithm>

std::string KZAxisLabel::description() const
{
    return "Text: " + text + ", Location: " + location.description()
        + ", Color: " + (labelColor ? labelColor->hexString() : std::string("(null)"));
}

// Both fonts start out the same, so highlighting changes the font only once one of them is set.
KZCachedAxisDescriptor::KZCachedAxisDescriptor()
    : _highlightedLabelFont(TKFont::systemFontOfSize(10))
    , _unhighlightedLabelFont(TKFont::systemFontOfSize(10))
{
}

KZCachedAxisDescriptor::~KZCachedAxisDescriptor() = default;

void KZCachedAxisDescriptor::setMinValue(const std::optional<BSDate>& value)
{
    // A first value needs no invalidation: while a bound is missing, _generateAxisLabels leaves
    // the cache empty. Setting an equal value keeps the labels already made.
    if (_minValue && !QSUIObjectsAreEqual(_minValue, value)) {
        invalidateCache();
    }
    _minValue = value;
}

void KZCachedAxisDescriptor::setMaxValue(const std::optional<BSDate>& value)
{
    if (_maxValue && !QSUIObjectsAreEqual(_maxValue, value)) {
        invalidateCache();
    }
    _maxValue = value;
}

// Equal bounds pass; a missing bound or a minimum after the maximum does not. The month and hour
// descriptors dereference their bounds relying on this check.
bool KZCachedAxisDescriptor::assertPropertiesValid() const
{
    return _minValue && _maxValue && !QSUIObjectIsLarger(_minValue, _maxValue);
}

// The base has no labels of its own; subclasses supply them.
std::optional<KZAxisLabelArray> KZCachedAxisDescriptor::generateAxisLabels() { return std::nullopt; }

void KZCachedAxisDescriptor::_generateAxisLabels()
{
    if (assertPropertiesValid()) {
        _cachedAxisLabels = generateAxisLabels();
    } else {
        _cachedAxisLabels.reset();
    }
}

std::optional<KZAxisLabelArray> KZCachedAxisDescriptor::axisLabels()
{
    // An empty optional means "not built", so after a failed build the next call tries again. An
    // empty list counts as built and is kept.
    if (!_cachedAxisLabels) {
        _generateAxisLabels();
    }
    return _cachedAxisLabels;
}

// Callers keep the index below numLabels(), which is 0 when the bounds are invalid and there is no
// list to index. The reference points into the cache, so it must not be held across a change of
// bounds.
const KZAxisLabel& KZCachedAxisDescriptor::_labelAtIndex(uint64_t index)
{
    if (!_cachedAxisLabels) {
        _generateAxisLabels();
    }
    return _cachedAxisLabels->at(index);
}

uint64_t KZCachedAxisDescriptor::numLabels()
{
    const auto labels = axisLabels();
    return labels ? labels->size() : 0;
}

BSDate KZCachedAxisDescriptor::positionForLabelAtIndex(uint64_t index) { return _labelAtIndex(index).location; }

std::string KZCachedAxisDescriptor::textForLabelAtIndex(uint64_t index) { return _labelAtIndex(index).text; }

KZAxisLabel KZCachedAxisDescriptor::labelWithText(std::string text, const BSDate& location, bool highlighted) const
{
    KZAxisLabel label{
        std::move(text), location, _unhighlightedLabelColor, _unhighlightedLabelFont, _unhighlightedLabelFilter};
    if (highlighted) {
        highlightLabel(label, *this);
    }
    return label;
}

// Changes the look only; text and location stay, so a finished label can be highlighted
// afterwards.
void KZCachedAxisDescriptor::highlightLabel(KZAxisLabel& label, const KZCachedAxisDescriptor& descriptor)
{
    label.labelColor = descriptor._highlightedLabelColor;
    label.labelFont = descriptor._highlightedLabelFont;
    label.compositingFilter = descriptor._highlightedLabelFilter;
}

// Halfway between the start of the date's month and the start of the next: any day in June gives
// the start of 16 June. The era is kept with the year because a year number alone can be ambiguous
// in some calendars.
BSDate KZYearAxisDescriptor::_midMonthForDate(const BSDate& date)
{
    const auto calendar = BSCalendar::currentCalendar();
    const auto components = calendar.components(BSCalendarUnitEra | BSCalendarUnitYear | BSCalendarUnitMonth, date);
    const auto start = calendar.dateFromComponents(components).value_or(date);
    const auto next = calendar.dateByAddingUnit(BSCalendarUnitMonth, 1, start).value_or(start);
    return QSDateMidpoint(start, next);
}

std::optional<KZAxisLabelArray> KZYearAxisDescriptor::generateAxisLabels()
{
    const auto calendar = BSCalendar::currentCalendar();
    std::vector<BSDate> dates;
    // Only the lower bound limits the labels: the newest is always the current month.
    for (std::optional<BSDate> date = _midMonthForDate(BSDate::now()); date && !QSUIObjectIsSmaller(date, minValue());
         date = calendar.dateByAddingUnit(BSCalendarUnitMonth, -3, *date)) {
        dates.push_back(*date);
    }
    // Oldest first, so that the year comparison runs forward in time and back() is the newest
    // label.
    std::reverse(dates.begin(), dates.end());
    KZAxisLabelArray labels;
    std::optional<int64_t> previousYear;
    for (const auto& date : dates) {
        const auto year = calendar.component(BSCalendarUnitYear, date);
        // The year is written on the first label and wherever it changes: of December, March and
        // June, the first two carry it.
        const auto dateTemplate = previousYear == year ? QSDateTemplateShortMonth : QSDateTemplateShortMonthYear;
        labels.push_back(labelWithText(QSLocalizedStringForDateAndTemplate(date, dateTemplate), date, false));
        previousYear = year;
    }
    if (!labels.empty()) {
        highlightLabel(labels.back(), *this);
    }
    return labels;
}

KZMonthAxisDescriptor::KZMonthAxisDescriptor()
    : _dateFormatter(BSFormatterCache::sharedCache().dateFormatterWithFormat("d"))
    , _monthFormatter(BSFormatterCache::sharedCache().dateFormatterWithTemplate("MMMd"))
{
}

std::optional<KZAxisLabelArray> KZMonthAxisDescriptor::generateAxisLabels()
{
    // Taken again from the shared cache, so labels made after a locale change are in its formats.
    _dateFormatter = BSFormatterCache::sharedCache().dateFormatterWithFormat("d");
    _monthFormatter = BSFormatterCache::sharedCache().dateFormatterWithTemplate("MMMd");
    const auto calendar = BSCalendar::currentCalendar();
    std::vector<BSDate> dates;
    // Steps back by _dayOffset days while the date is later than the minimum; unlike on the year
    // axis, a date equal to it gets no label. From the 20th with an offset of 7 and a minimum on
    // the 1st, the labels fall on the 20th, 13th and 6th.
    for (std::optional<BSDate> date = qs_yesterdayAtNoonForDate(calendar, *maxValue());
         date && QSUIObjectIsLarger(date, minValue());
         date = calendar.dateByAddingUnit(BSCalendarUnitDay, -_dayOffset, *date)) {
        dates.push_back(*date);
        if (_dayOffset <= 0) {
            break; // a step that goes nowhere would never end
        }
    }
    std::sort(dates.begin(), dates.end());
    KZAxisLabelArray labels;
    std::optional<int64_t> previousMarker;
    for (const auto& date : dates) {
        const auto marker = calendar.component(_monthMarkerUnit, date);
        // The month is named on the first label and wherever the marker unit's value changes. With
        // months as the unit, 25 June, 2 July and 9 July name the month twice, and the last shows
        // the day alone.
        const auto& formatter = previousMarker == marker ? _dateFormatter : _monthFormatter;
        labels.push_back(labelWithText(formatter->stringFromDate(date), date, false));
        previousMarker = marker;
    }
    if (!labels.empty()) {
        highlightLabel(labels.back(), *this);
    }
    return labels;
}

std::string KZHourAxisDescriptor::_stringFromDate(const BSDate& date)
{
    return KZHourAxisDateFormatter()->stringFromDate(date);
}

std::optional<KZAxisLabelArray> KZHourAxisDescriptor::generateAxisLabels()
{
    const auto calendar = BSCalendar::currentCalendar();
    auto middle = QSDateMidpoint(*minValue(), *maxValue());
    // An "11" in the middle reads as a misplaced noon.
    if (calendar.component(BSCalendarUnitHour, middle) == 11) {
        // Bounds of 00:00 and 23:59 have their midpoint at 11:59:30, which becomes 12:59:30. The
        // label's location moves along with its text, so the two still agree.
        middle = calendar.dateByAddingUnit(BSCalendarUnitHour, 1, middle).value_or(middle);
    }
    KZAxisLabelArray labels;
    for (const auto& date : {*minValue(), middle, *maxValue()}) {
        labels.push_back(labelWithText(_stringFromDate(date), date, alwaysHighlight()));
    }
    return labels;
}

// Returns null for a scope without a case here, so callers have to check the result.
std::shared_ptr<KZAxisDescriptor> KZAxisDescriptorForTimeScope(int64_t timeScope)
{
    std::shared_ptr<KZCachedAxisDescriptor> descriptor;
    switch (timeScope) {
    case KZTimeScopeYear: descriptor = std::make_shared<KZYearAxisDescriptor>(); break;
    case KZTimeScopeMonth:
    case KZTimeScopeWeek: {
        auto month = std::make_shared<KZMonthAxisDescriptor>();
        // A month is labelled every seventh day, a week every day.
        month->setDayOffset(timeScope == KZTimeScopeMonth ? 7 : 1);
        month->setMonthMarkerUnit(BSCalendarUnitMonth);
        descriptor = month;
        break;
    }
    case KZTimeScopeDay:
        descriptor = std::make_shared<KZHourAxisDescriptor>();
        // The hour axis passes this flag to all three of its labels, whereas the year and month
        // axes highlight just their newest one.
        descriptor->setAlwaysHighlight(true);
        break;
    default: return nullptr;
    }
    descriptor->setHighlightedLabelColor(TKColor::whiteColor());
    descriptor->setUnhighlightedLabelColor(TKColor::colorWithWhite(1.0, 0.5));
    descriptor->setUnhighlightedLabelFilter(TKCompositingFilterPlusLighter);
    descriptor->setHighlightedLabelFont(TKFont::boldSystemFontOfSize(10));
    descriptor->setUnhighlightedLabelFont(TKFont::systemFontOfSize(10));
    return descriptor;
}
