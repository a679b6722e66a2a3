/*
 * Shows seven consecutive days as a row of day cells, with an optional month title. Setting the
 * week start dates the cells and notes which of them is the first of a month; the title's
 * visibility and the preferred height follow from that index. Cells are made on first use, and the
 * accessors load them before returning. Taps are mapped to a column and reported to the delegate.
 */
#include "QSCalendarWeekView.h"

#include "BSDateComponents.h"
#include "QSCalendarMonthTitleFormatting.h"
#include "QSDateCache.h"

#include <utility>

// _calendar is read from the member _dateCache, the parameter having been moved from, so
// _dateCache must be initialised first.
QSCalendarWeekView::QSCalendarWeekView(std::shared_ptr<QSDateCache> dateCache)
    : _dateCache(std::move(dateCache))
    , _calendar(_dateCache ? _dateCache->calendar() : BSCalendar::currentCalendar())
{
}

QSCalendarWeekView::~QSCalendarWeekView() = default;

void QSCalendarWeekView::setLeftMargin(double margin)
{
    _leftMargin = margin;
    setNeedsLayout();
}

void QSCalendarWeekView::setDateTopMargin(double margin)
{
    _dateTopMargin = margin;
    setNeedsLayout();
}

void QSCalendarWeekView::setDateBottomMargin(double margin)
{
    _dateBottomMargin = margin;
    setNeedsLayout();
}

void QSCalendarWeekView::setMonthTitleTopMargin(double margin)
{
    _monthTitleTopMargin = margin;
    setNeedsLayout();
}

void QSCalendarWeekView::setMonthTitleBottomMargin(double margin)
{
    _monthTitleBottomMargin = margin;
    setNeedsLayout();
}

void QSCalendarWeekView::setDateDiameter(double diameter)
{
    _dateDiameter = diameter;
    setNeedsLayout();
}

QSCalendarDayCellRef QSCalendarWeekView::makeDayCell() { return std::make_shared<QSCalendarDayCell>(_dateCache); }

// Null means the week has no title, and containsMonthTitle is then false for every week.
std::shared_ptr<TKView> QSCalendarWeekView::makeMonthTitleView() { return nullptr; }

void QSCalendarWeekView::_loadCellsIfNeeded()
{
    if (_cellsLoaded) return;
    // Set before the cells are made, so that a call to dayCells during the loading does not start
    // it again.
    _cellsLoaded = true;
    _dayCells.reserve(7);
    for (int i = 0; i < 7; ++i) {
        auto cell = makeDayCell();
        addSubview(cell);
        _dayCells.push_back(std::move(cell));
    }
    _monthTitleView = makeMonthTitleView();
    if (_monthTitleView) {
        _monthTitleView->setHidden(true);
        addSubview(_monthTitleView);
    }
}

const std::vector<QSCalendarDayCellRef>& QSCalendarWeekView::dayCells()
{
    _loadCellsIfNeeded();
    return _dayCells;
}

const std::shared_ptr<TKView>& QSCalendarWeekView::monthTitleView()
{
    _loadCellsIfNeeded();
    return _monthTitleView;
}

// Finds the cell holding day 1 while dating all seven. For a week starting on the 29th of a 31-day
// month the days run 29, 30, 31, 1, so the index becomes 3. A week holds at most one such day, as
// no month is shorter than a week.
void QSCalendarWeekView::setMonthWeekStart(const BSDate& weekStart)
{
    _loadCellsIfNeeded();
    const BSDate start = _calendar.startOfDayForDate(weekStart);
    _weekStart = start;
    // Cleared first, or a week without a first of the month would keep the index of the week
    // before.
    _firstDayOfMonthCellIndex = -1;
    std::optional<BSDate> firstOfMonth;
    // Stepping by calendar days keeps each cell on its day's start across a DST change.
    for (size_t i = 0; i < _dayCells.size(); ++i) {
        const BSDate day = i == 0
            ? start
            : _calendar.startOfDayForDate(
                _calendar.dateByAddingUnit(BSCalendarUnitDay, static_cast<int64_t>(i), start).value_or(start));
        const int64_t dayOfMonth = _calendar.component(BSCalendarUnitDay, day);
        if (dayOfMonth == 1) {
            _firstDayOfMonthCellIndex = static_cast<int64_t>(i);
            firstOfMonth = day;
        }
        _dayCells[i]->updateWithDate(day, dayOfMonth);
    }
    if (_monthTitleView) {
        const bool shows = containsMonthTitle();
        _monthTitleView->setHidden(!shows);
        if (shows && firstOfMonth) {
            if (auto* formatting = dynamic_cast<QSCalendarMonthTitleFormatting*>(_monthTitleView.get()))
                formatting->setDate(*firstOfMonth);
        }
    }
    setNeedsLayout();
}

std::optional<BSDate> QSCalendarWeekView::previousWeekStartDate() const
{
    if (!_weekStart) return std::nullopt;
    // Counts calendar days instead of 168 hours, so the result stays right across a clock change.
    return _calendar.dateByAddingUnit(BSCalendarUnitDay, -7, *_weekStart);
}

std::optional<BSDate> QSCalendarWeekView::nextWeekStartDate() const
{
    if (!_weekStart) return std::nullopt;
    return _calendar.dateByAddingUnit(BSCalendarUnitDay, 7, *_weekStart);
}

bool QSCalendarWeekView::containsDate(const BSDate& date) const
{
    const auto end = nextWeekStartDate();
    // The range is half open: the next week's start belongs to the next week. Before a week is
    // set, no date is contained.
    return _weekStart && end && date >= *_weekStart && date < *end;
}

bool QSCalendarWeekView::containsMonthTitle() const
{
    return _firstDayOfMonthCellIndex >= 0 && _monthTitleView != nullptr;
}

void QSCalendarWeekView::reloadCells()
{
    if (_weekStart) setMonthWeekStart(*_weekStart);
}

TKRect QSCalendarWeekView::frameForDayCell(const BSDate& date)
{
    for (const auto& cell : dayCells()) {
        if (cell->date() && _calendar.isDateInSameDayAsDate(*cell->date(), date)) return cell->frame();
    }
    // An empty rectangle means the date is not in this week or no week has been set.
    return TKRectZero;
}

double QSCalendarWeekView::_monthTitleHeight()
{
    const auto& title = monthTitleView();
    return title ? title->sizeThatFits(bounds().size).height : 0;
}

// With date margins of 5, a diameter of 30, a title 20 high and title margins of 4, a plain week
// needs 40. A first of the month in cell 0 makes it 73, and in a later cell 108, since a second
// row of dates is then counted.
double QSCalendarWeekView::preferredHeight()
{
    double height = _dateTopMargin + _dateDiameter + _dateBottomMargin;
    if (containsMonthTitle()) {
        height += _monthTitleHeight() + _monthTitleTopMargin + _monthTitleBottomMargin + _dateTopMargin;
        if (_firstDayOfMonthCellIndex >= 1) height += _dateDiameter + _dateBottomMargin;
    }
    return height;
}

void QSCalendarWeekView::layoutSubviews()
{
    TKView::layoutSubviews();
    // Seven equal columns between the margins, every number on one line.
    const auto& cells = dayCells();
    // At a width of 364 with margins of 7 each column is 50 wide, and a cell of diameter 36 in
    // column 2 starts at 7 + 100 + 25 - 18 = 114.
    const double width = (bounds().size.width - 2 * _leftMargin) / 7;
    for (size_t i = 0; i < cells.size(); ++i) {
        const double diameter = cells[i]->dayDiameter();
        cells[i]->setFrame({{_leftMargin + static_cast<double>(i) * width + width / 2 - diameter / 2, _dateTopMargin},
            {diameter, diameter}});
        cells[i]->layoutSublayers();
    }
}

bool QSCalendarWeekView::_handleTap(TKPoint point)
{
    // A tap anywhere in a day's column, at the height of its number, picks that day.
    const auto& cells = dayCells();
    const double width = (bounds().size.width - 2 * _leftMargin) / 7;
    // Tested before the conversion to size_t, which cannot hold a negative column, and before
    // dividing by the width. With columns of 50 after a margin of 7, x 120 gives column 2; a tap
    // in the right margin gives 7 and is turned away by the size check.
    if (width > 0 && point.x >= _leftMargin) {
        const auto column = static_cast<size_t>((point.x - _leftMargin) / width);
        if (column < cells.size()) {
            const auto& cell = cells[column];
            const TKRect frame = cell->frame();
            if (!cell->isHidden() && cell->date() && point.y >= frame.origin.y - _dateTopMargin
                && point.y < frame.origin.y + frame.size.height + _dateBottomMargin) {
                cell->pressToTransition(true);
                cell->pressToTransition(false);
                selectedCalendarDay(cell);
                return true;
            }
        }
    }
    // A tap outside the dates, or on a hidden or undated cell, is left to the base view.
    return TKView::_handleTap(point);
}

void QSCalendarWeekView::selectedCalendarDay(const QSCalendarDayCellRef& cell)
{
    // The delegate is held weakly, so a selection after it has gone is dropped.
    if (auto delegate = _delegate.lock()) delegate->weekCellSelected(*this, cell);
}
