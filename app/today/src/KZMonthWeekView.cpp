/*
 * Lays out one week of the month grid, with an optional month title and a hairline along the top.
 * Both follow the column where a month begins: from that column on, the cells drop to a second
 * line below the title, while the days before it stay at the top. Setting the week start has to
 * come first, since the layout reads the column from it.
 */
#include "KZMonthWeekView.h"

#include "KZMonthDayCell.h"
#include "QSUIFunctions.h"
#include "TKColor.h"
#include "TKScreen.h"
#include "_MonthTitleView.h"

KZMonthWeekView::KZMonthWeekView(
    std::shared_ptr<QSDateCache> dateCache, bool displaysMonthTitle, bool displaysTopBorderLine)
    : QSCalendarWeekView(std::move(dateCache))
    , _displaysMonthTitle(displaysMonthTitle)
    , _displaysTopBorderLine(displaysTopBorderLine)
{
    setBackgroundColor(TKColor::colorWithWhite(0.97, 1));
    if (_displaysTopBorderLine) {
        _topBorderLine = std::make_shared<TKView>();
        _topBorderLine->setBackgroundColor(TKColor::colorWithWhite(0.85, 1));
        _topBorderLine->setUserInteractionEnabled(false);
    }
    setLeftMargin(5);
    setDateTopMargin(2);
    setDateBottomMargin(18);
    setMonthTitleTopMargin(2);
    setMonthTitleBottomMargin(2);
    setDateDiameter(35);
}

// The casts to KZMonthDayCell in cellMatchingDate and in the scroll controller rely on this type.
QSCalendarDayCellRef KZMonthWeekView::makeDayCell() { return std::make_shared<KZMonthDayCell>(dateCache()); }

std::shared_ptr<TKView> KZMonthWeekView::makeMonthTitleView()
{
    // Rows without titles never make one.
    return _displaysMonthTitle ? _MonthTitleView::create() : nullptr;
}

bool KZMonthWeekView::containsMonthTitle() const
{
    return _displaysMonthTitle && QSCalendarWeekView::containsMonthTitle();
}

void KZMonthWeekView::setTitleHighlighted(bool highlighted)
{
    if (!containsMonthTitle()) return;
    if (auto title = std::dynamic_pointer_cast<_MonthTitleView>(monthTitleView())) title->setHighlighted(highlighted);
}

// The added 7 keeps the index from going negative: weekday 1 with first weekday 2 gives -1, then
// 6, the last column. Dates outside this week give null.
std::shared_ptr<KZMonthDayCell> KZMonthWeekView::cellMatchingDate(const BSDate& date)
{
    if (!containsDate(date)) return nullptr;
    const BSCalendar calendar = BSCalendar::currentCalendar();
    const int64_t index = ((calendar.component(BSCalendarUnitWeekday, date) - calendar.firstWeekday()) % 7 + 7) % 7;
    return std::static_pointer_cast<KZMonthDayCell>(dayCells()[static_cast<size_t>(index)]);
}

void KZMonthWeekView::selectedCalendarDay(const QSCalendarDayCellRef& cell)
{
    if (auto target = delegate()) target->weekCellSelected(*this, cell);
}

void KZMonthWeekView::setMonthWeekStart(const BSDate& weekStart)
{
    QSCalendarWeekView::setMonthWeekStart(weekStart);
    // Added here: the constructor has no shared reference to hand the hairline.
    if (_topBorderLine && !_topBorderLine->superview()) addSubview(_topBorderLine);
    // When the month begins in the first column there are no earlier days for the line to sit
    // above, so it is hidden.
    if (_topBorderLine) _topBorderLine->setHidden(firstDayOfMonthCellIndex() == 0);
}

// The line ends where the new month begins. At width 360 with margin 5 a column is 50, so a first
// day in column 3 gives 5 + 150 = 155. An index of 0 or less gives the full width.
double KZMonthWeekView::_widthForTopBorderLine() const
{
    const double width = bounds().size.width;
    const int64_t first = firstDayOfMonthCellIndex();
    if (first <= 0) return width;
    return leftMargin() + (width - 2 * leftMargin()) / 7 * static_cast<double>(first);
}

void KZMonthWeekView::layoutSubviews()
{
    // The month title moves the day cells, so this lays them out itself instead of the week's
    // own row.
    TKView::layoutSubviews(); // NOLINT(bugprone-parent-virtual-call)
    const TKRect area = bounds();
    const double column = (area.size.width - 2 * leftMargin()) / 7;
    const int64_t first = firstDayOfMonthCellIndex();
    const bool hasTitle = containsMonthTitle();
    double titleHeight = 0;
    if (hasTitle) {
        const auto& title = monthTitleView();
        title->sizeToFit();
        titleHeight = title->sizeThatFits(area.size).height;
        const double titleWidth = title->bounds().size.width;
        // Centred over the first day's column, then kept inside the row. At width 360, column 6
        // and a title 80 wide, x is 5 + 300 + 25 - 40 = 290; 290 + 80 passes 360, so x becomes 360
        // - 80 - 5 = 275.
        double x
            = QSUIRoundToScreenScale(leftMargin() + column * static_cast<double>(first) + column / 2 - titleWidth / 2);
        if (x < 0) x = leftMargin();
        if (titleWidth + x > area.size.width) x = area.size.width - titleWidth - leftMargin();
        double y = dateTopMargin() + monthTitleTopMargin();
        if (first >= 1) y += dateBottomMargin() + dateDiameter();
        title->setFrame({{x, y}, {area.size.width, titleHeight}});
    }
    const auto& cells = dayCells();
    for (size_t i = 0; i < cells.size(); ++i) {
        const double diameter = cells[i]->dayDiameter();
        const double x
            = QSUIRoundToScreenScale(leftMargin() + static_cast<double>(i) * column + column / 2 - dateDiameter() / 2);
        double y = dateTopMargin();
        // With the margins set in the constructor, diameter 35 and a title 20 high, a month
        // starting in column 0 puts the cells at 2 + 20 + 2 + 2 + 2 = 28. Starting in column 3,
        // cells 0 to 2 stay at 2 and the others go to 81, under the title at 57.
        if (hasTitle) {
            if (first == 0) {
                y += titleHeight + monthTitleTopMargin() + monthTitleBottomMargin() + dateTopMargin();
            } else if (static_cast<int64_t>(i) >= first) {
                y += titleHeight + monthTitleTopMargin() + monthTitleBottomMargin() + diameter + dateTopMargin()
                    + dateBottomMargin();
            }
        }
        cells[i]->setFrame({{x, y}, {diameter, diameter}});
        cells[i]->layoutSublayers();
    }
    if (_topBorderLine) _topBorderLine->setFrame({{0, 0}, {_widthForTopBorderLine(), QSUIOnePixel()}});
}
