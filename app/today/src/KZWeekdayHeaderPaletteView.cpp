/*
 * Builds a row of seven weekday initials, greys the weekend and centres each label in its column.
 * The constructor reads the calendar once and sizes the labels, so a later change of locale needs
 * a new view. The labels become subviews once the view has a superview, and layout then reuses the
 * sizes they got at construction.
 */
#include "KZWeekdayHeaderPaletteView.h"

#include "BSCalendar.h"
#include "BSDateFormatter.h"
#include "QSAdditions.h"
#include "QSUIFunctions.h"
#include "TKColor.h"
#include "TKFont.h"
#include "TKLabel.h"

#include <algorithm>

KZWeekdayHeaderPaletteView::KZWeekdayHeaderPaletteView(const TKRect& frame)
    : TKView(frame)
{
    const BSCalendar calendar = BSCalendar::currentCalendar();
    const int64_t firstWeekday = calendar.firstWeekday();
    const std::vector<int64_t> weekend = qs_weekendDays(calendar);
    const std::vector<std::string> symbols = BSDateFormatter().veryShortStandaloneWeekdaySymbols();
    for (int64_t k = 0; k < 7; ++k) {
        // firstWeekday counts from 1 but symbols from 0. With Monday first (2), k = 0 gives index
        // 1 and k = 6 gives 7 % 7 = 0, which is Sunday.
        const auto index = static_cast<size_t>((firstWeekday - 1 + k) % 7);
        auto label = std::make_shared<TKLabel>();
        label->setFont(TKFont::systemFontOfSize(10));
        label->setText(index < symbols.size() ? symbols[index] : std::string());
        const bool isWeekend
            = std::find(weekend.begin(), weekend.end(), static_cast<int64_t>(index) + 1) != weekend.end();
        label->setTextColor(isWeekend ? TKColor::colorWithWhite(0.64, 1) : TKColor::blackColor());
        label->sizeToFit();
        _weekdayLabels.push_back(std::move(label));
    }
}

void KZWeekdayHeaderPaletteView::didMoveToSuperview()
{
    TKView::didMoveToSuperview();
    // Added here: a constructor has no shared reference to hand the labels.
    for (const auto& label : _weekdayLabels) {
        // Keeps a second move from adding the labels again.
        if (!label->superview()) addSubview(label);
    }
}

TKSize KZWeekdayHeaderPaletteView::sizeThatFits(TKSize size) const { return {size.width, preferredHeight()}; }

double KZWeekdayHeaderPaletteView::_xOriginForMonthViewWithIndex(
    int64_t index, double itemWidth, double leftMargin) const
{
    // At width 375 and margin 5 a column is 365 / 7, about 52.14, so column 3 is centred at 187.5
    // and an item 10 wide starts at 182.5.
    const double column = (bounds().size.width - 2 * leftMargin) / 7;
    return QSUIRoundToScreenScale(column * 0.5 + (static_cast<double>(index) * column + leftMargin) - itemWidth * 0.5);
}

void KZWeekdayHeaderPaletteView::layoutSubviews()
{
    TKView::layoutSubviews();
    const double height = bounds().size.height;
    for (size_t i = 0; i < _weekdayLabels.size(); ++i) {
        const auto& label = _weekdayLabels[i];
        const TKSize size = label->bounds().size;
        label->setFrame(
            {{_xOriginForMonthViewWithIndex(static_cast<int64_t>(i), size.width, 5), height - size.height - 3}, size});
    }
}
