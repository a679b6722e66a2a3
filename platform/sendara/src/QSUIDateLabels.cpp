/*
 * Turns date ranges into text, either as one label string or as a strip of period labels laid
 * along a time axis. The label stores its range, template and case flag, and each setter that
 * changes them rebuilds the whole string through one update method. The slider keeps no finished
 * layout: its setters store a value and ask for a redraw, and the placement is worked out anew
 * whenever it draws or reports its visible text. Text comes from numbered templates, so wording
 * and order follow the localized formatter.
 */
#include "BSCalendar.h"
#include "QSFormatting.h"
#include "QSGraphEnumerations.h"
#include "QSUIDateLabel.h"
#include "QSUIInteractiveChartDateLabelSlider.h"
#include "TKAttributedString.h"

#include <unicode/unistr.h>

#include <algorithm>

namespace {

// Sendara's own date templates (QSLocalizedStringForDateAndTemplate): 0 yyyy, 1 MMM,
// 3 MMMMyyyy, 5 EEE, 6 yMMMd, 9 MMMd, 11 d, 12 jmm, 13 j, 14 MMMdjmm.
std::string dateText(const BSDate& date, int64_t formatTemplate)
{
    // Unknown template values take the default branch and are written with date and time (14). The
    // combined forms join two localized pieces with a fixed comma and space.
    switch (formatTemplate) {
    case QSUIDateLabelFormatTemplateMonthYear: return QSLocalizedStringForDateAndTemplate(date, 3);
    case QSUIDateLabelFormatTemplateWeekdayDate:
        return QSLocalizedStringForDateAndTemplate(date, 5) + ", " + QSLocalizedStringForDateAndTemplate(date, 6);
    case QSUIDateLabelFormatTemplateDateHour:
        return QSLocalizedStringForDateAndTemplate(date, 9) + ", " + QSLocalizedStringForDateAndTemplate(date, 13);
    default: return QSLocalizedStringForDateAndTemplate(date, 14);
    }
}

} // namespace

QSUIDateLabel::QSUIDateLabel(const TKRect& frame)
    : TKLabel(frame)
{
}

// A missing start gives an empty string, even when an end is set. A missing end, or an end equal
// to the start, is written as a single date.
std::string QSUIDateLabel::stringForDateRange(const QSValueRange<BSDate>& range, int64_t formatTemplate)
{
    if (!range.minValue()) {
        return {};
    }
    const BSDate start = *range.minValue();
    if (!range.maxValue() || *range.maxValue() == start) {
        return dateText(start, formatTemplate);
    }
    const BSDate end = *range.maxValue();
    const bool timed = formatTemplate == QSUIDateLabelFormatTemplateDateHour
        || formatTemplate == QSUIDateLabelFormatTemplateDateTime;
    // Within one calendar day the date is written once, then the two times with minutes, as in
    // "Mar 4, 9:00 AM – 10:30 AM" for US English. This holds for the date-and-hour template too,
    // which otherwise shows the hour without minutes.
    if (timed && BSCalendar::currentCalendar().isDateInSameDayAsDate(start, end)) {
        return QSLocalizedStringForDateAndTemplate(start, 9) + ", " + QSLocalizedStringForDateAndTemplate(start, 12)
            + " – " + QSLocalizedStringForDateAndTemplate(end, 12);
    }
    return dateText(start, formatTemplate) + " – " + dateText(end, formatTemplate);
}

void QSUIDateLabel::setDateRange(const QSValueRange<BSDate>& range, int64_t formatTemplate)
{
    _dateRange = range;
    _formatTemplate = formatTemplate;
    _updateText();
}

void QSUIDateLabel::setUseUppercase(bool uppercase)
{
    _useUppercase = uppercase;
    _updateText();
}

void QSUIDateLabel::_updateText()
{
    std::string text = stringForDateRange(_dateRange, _formatTemplate);
    if (_useUppercase) {
        std::string upper;
        // Uppercasing goes through ICU because the text is UTF-8: a byte-wise conversion would
        // miss letters such as "é". toUTF8String appends, so the target starts empty.
        icu::UnicodeString::fromUTF8(text).toUpper().toUTF8String(upper);
        text = std::move(upper);
    }
    setText(text);
}

QSUIInteractiveChartDateLabelSlider::QSUIInteractiveChartDateLabelSlider(const TKRect& frame)
    : TKView(frame)
{
    setBackgroundColor(TKColor::clearColor());
    setUserInteractionEnabled(false);
}

void QSUIInteractiveChartDateLabelSlider::setDateRange(const QSValueRange<BSDate>& range)
{
    _dateRange = range;
    setNeedsDisplay();
}

void QSUIInteractiveChartDateLabelSlider::setGranularity(int64_t granularity)
{
    _granularity = granularity;
    setNeedsDisplay();
}

void QSUIInteractiveChartDateLabelSlider::setLabelFont(TKFontRef font)
{
    // A null font falls back to the 12-point system font, so measuring and drawing still have a
    // font to work with.
    _labelFont = font ? std::move(font) : TKFont::systemFontOfSize(12);
    setNeedsDisplay();
}

void QSUIInteractiveChartDateLabelSlider::setLabelColor(TKColorRef color)
{
    _labelColor = std::move(color);
    setNeedsDisplay();
}

void QSUIInteractiveChartDateLabelSlider::setDateRangeInsets(const TKEdgeInsets& insets)
{
    _dateRangeInsets = insets;
    setNeedsDisplay();
}

// Works in two passes: first the start position and text of each period that touches the range,
// then the final label positions, which depend on where the following period starts.
std::vector<QSUIInteractiveChartDateLabelSlider::PlacedLabel> QSUIInteractiveChartDateLabelSlider::_placedLabels() const
{
    std::vector<PlacedLabel> labels;
    // The end must lie strictly after the start, because the position formula below divides by
    // their difference.
    if (!_dateRange.minValue() || !_dateRange.maxValue() || !(*_dateRange.maxValue() > *_dateRange.minValue())) {
        return labels;
    }
    const BSDate start = *_dateRange.minValue();
    const BSDate end = *_dateRange.maxValue();
    const TKRect b = bounds();
    const double left = b.origin.x + _dateRangeInsets.left;
    const double width = b.size.width - _dateRangeInsets.left - _dateRangeInsets.right;
    if (!(width > 0)) {
        return labels;
    }
    const BSCalendar calendar = BSCalendar::currentCalendar();
    BSCalendarUnit unit = BSCalendarUnitDay;
    // The first period begins at or before the range start, so the period already running at the
    // left edge gets a label too. Granularities other than year and month are handled as days.
    BSDate first = calendar.startOfDayForDate(start);
    int64_t templateNumber = 6;
    if (_granularity == QSUIDateLabelSliderGranularityYear) {
        unit = BSCalendarUnitYear;
        first = calendar.startOfYearForDate(start);
        templateNumber = 0;
    } else if (_granularity == QSUIDateLabelSliderGranularityMonth) {
        unit = BSCalendarUnitMonth;
        first = calendar.startOfMonthForDate(start);
        templateNumber = 3;
    }
    const TKTextAttributes attributes(_labelFont);
    std::vector<std::pair<double, std::string>> periods;
    for (int64_t k = 0; k < 200; ++k) {
        // Each date is counted from the first period, not from the one before it. The loop ends at
        // the range end, which is exclusive, or after 200 periods.
        const auto date = calendar.dateByAddingUnit(unit, k, first);
        if (!date || *date >= end) {
            break;
        }
        // Linear in time. For a range from Monday noon to Thursday noon across 300 points with
        // left at 0, Monday's midnight falls at -50, Tuesday's at 50 and Wednesday's at 150.
        const double x = left + (*date - start) / (end - start) * width;
        periods.emplace_back(x, QSLocalizedStringForDateAndTemplate(*date, templateNumber));
    }
    for (size_t i = 0; i < periods.size(); ++i) {
        const double textWidth = TKStringSizeWithAttributes(periods[i].second, attributes).width;
        // A period that began before the range is pinned to the left edge. In the example above, a
        // 60-point Monday label is first moved from -50 to 0, then pushed to 50 - 60 - 6 = -16 by
        // Tuesday.
        double x = std::max(periods[i].first, left);
        // Pushed out by the next period's label.
        if (i + 1 < periods.size()) {
            x = std::min(x, periods[i + 1].first - textWidth - 6);
        }
        // Drops a label once it has been pushed wholly past the left edge, which happens when the
        // next period starts less than 6 points from it.
        if (x + textWidth < left) {
            continue;
        }
        labels.push_back({periods[i].second, x});
    }
    return labels;
}

void QSUIInteractiveChartDateLabelSlider::drawRect(const TKRect& rect)
{
    TKView::drawRect(rect);
    auto* context = TKGraphicsGetCurrentContext();
    if (!context) {
        return;
    }
    context->saveGState();
    // Labels can start left of the bounds while being pushed out, so they are cut here. The saved
    // state must be restored afterwards or the clip would stay on the context.
    context->clipToRect(bounds());
    // A fixed sample with an ascender and a descender gives the line height, so the vertical
    // position does not depend on the label texts.
    const double lineHeight = TKStringSizeWithAttributes("Ag", TKTextAttributes(_labelFont)).height;
    const double y = bounds().origin.y + (bounds().size.height - lineHeight) / 2;
    for (const auto& label : _placedLabels()) {
        context->drawText(label.text, {label.x, y}, _labelFont, _labelColor);
    }
    context->restoreGState();
}

std::string QSUIInteractiveChartDateLabelSlider::_visibleText() const
{
    std::string text;
    for (const auto& label : _placedLabels()) {
        text += (text.empty() ? "" : " ") + label.text;
    }
    return text;
}
