/*
 * Pages through weeks with three day rows laid side by side, where the middle row is the week at
 * rest. _loadWeeks builds the rows around _currentDate; when a swipe has settled, the owner calls
 * reloadWeeksIfNeeded, which gives the rows new roles, refills the one that fell off the far end
 * and scrolls back to the middle. Taps and settled swipes both end in weekCellSelected, which
 * moves the selection and reports the date to the delegate.
 */
#include "KZTodayPaletteScrollView.h"

#include "KZMonthDayCell.h"
#include "KZMonthWeekView.h"
#include "QSDateCache.h"
#include "TKColor.h"

#include <algorithm>

KZTodayPaletteScrollView::KZTodayPaletteScrollView(const BSDate& currentDate, std::shared_ptr<QSDateCache> dateCache)
    : TKScrollView(TKRectZero)
    , _dateCache(std::move(dateCache))
    , _currentDate(currentDate)
{
    setPagingEnabled(true);
    setShowsHorizontalScrollIndicator(false);
    setShowsVerticalScrollIndicator(false);
}

std::shared_ptr<KZTodayPaletteScrollView> KZTodayPaletteScrollView::create(
    const BSDate& currentDate, std::shared_ptr<QSDateCache> dateCache)
{
    // The rows exist only after _loadWeeks, and layoutSubviews needs all three, so a strip has to
    // be made through this method.
    std::shared_ptr<KZTodayPaletteScrollView> strip(new KZTodayPaletteScrollView(currentDate, std::move(dateCache)));
    strip->_loadWeeks();
    return strip;
}

// One object receives both the dates picked here and the scroll events. For the dates it is held
// weakly, so something else must keep it alive.
void KZTodayPaletteScrollView::setTodayDelegate(const std::shared_ptr<KZTodayPaletteScrollViewDelegate>& delegate)
{
    _todayDelegate = delegate;
    setDelegate(delegate);
}

void KZTodayPaletteScrollView::setCurrentDate(const BSDate& date)
{
    _currentDate = date;
    _loadWeeks();
}

void KZTodayPaletteScrollView::_loadWeeks()
{
    std::shared_ptr<KZMonthWeekView>* rows[] = {&_previousWeekView, &_currentWeekView, &_nextWeekView};
    for (auto* row : rows) {
        if (*row) (*row)->removeFromSuperview();
        *row = std::make_shared<KZMonthWeekView>(_dateCache, false, false);
        (*row)->setDateTopMargin(5);
        (*row)->setBackgroundColor(TKColor::clearColor());
        (*row)->setUnownedDelegate(this);
        addSubview(*row);
    }
    const BSCalendar calendar = BSCalendar::currentCalendar();
    const auto week = calendar.dateIntervalOfUnit(BSCalendarUnitWeekOfYear, _currentDate);
    const BSDate start = week ? week->startDate : calendar.startOfDayForDate(_currentDate);
    // The middle row is filled first because the neighbours take their starts from it.
    _currentWeekView->setMonthWeekStart(start);
    _previousWeekView->setMonthWeekStart(_currentWeekView->previousWeekStartDate().value_or(start));
    _nextWeekView->setMonthWeekStart(_currentWeekView->nextWeekStartDate().value_or(start));
    // The previously selected cell went away with its row, so the new one is assigned directly
    // instead of through _select.
    _selectedCell = _currentWeekView->cellMatchingDate(_currentDate);
    if (_selectedCell) _selectedCell->setSelected(true);
    setNeedsLayout();
}

void KZTodayPaletteScrollView::layoutSubviews()
{
    TKScrollView::layoutSubviews();
    // With a width of 320 the rows start at 0, 320 and 640 in a content 960 wide;
    // reloadWeeksIfNeeded relies on this order when it reads the offset.
    const double width = bounds().size.width;
    _previousWeekView->setFrame({{0, 0}, {width, _previousWeekView->preferredHeight()}});
    _currentWeekView->setFrame({{width, 0}, {width, _currentWeekView->preferredHeight()}});
    _nextWeekView->setFrame({{2 * width, 0}, {width, _nextWeekView->preferredHeight()}});
    setContentSize({3 * width, bounds().size.height});
}

void KZTodayPaletteScrollView::setFrame(const TKRect& frame)
{
    const TKSize old = bounds().size;
    TKScrollView::setFrame(frame);
    if (old != bounds().size) _centerOnCurrentWeekView();
}

void KZTodayPaletteScrollView::setBounds(const TKRect& newBounds)
{
    // Only a new size recentres. A change of origin alone must keep the offset, or the strip would
    // be thrown back to the middle page.
    const TKSize old = bounds().size;
    TKScrollView::setBounds(newBounds);
    if (old != newBounds.size) _centerOnCurrentWeekView();
}

void KZTodayPaletteScrollView::_centerOnCurrentWeekView() { setContentOffset({bounds().size.width, 0}, false); }

TKSize KZTodayPaletteScrollView::sizeThatFits(TKSize size) const { return {size.width, preferredHeight()}; }

void KZTodayPaletteScrollView::_select(const std::shared_ptr<KZMonthDayCell>& cell)
{
    if (_selectedCell) _selectedCell->setSelected(false);
    _selectedCell = cell;
    if (_selectedCell) _selectedCell->setSelected(true);
}

void KZTodayPaletteScrollView::weekCellSelected(QSCalendarWeekView&, const std::shared_ptr<QSCalendarDayCell>& cell)
{
    auto dayCell = std::dynamic_pointer_cast<KZMonthDayCell>(cell);
    if (!dayCell || !dayCell->date()) return;
    _select(dayCell);
    // Stored before the delegate is told: the tab compares the date with currentDate() and
    // rebuilds the rows only if they differ, so they stay in place during this callback.
    _currentDate = *dayCell->date();
    if (auto target = _todayDelegate.lock()) target->todayPaletteScrollViewDidSelectDate(*this, _currentDate);
}

void KZTodayPaletteScrollView::reloadWeeksIfNeeded()
{
    // A day of a neighbouring row tapped while the strip moved leaves the middle row without a
    // selection: the selected weekday is kept then (its column in the row it sits in).
    size_t position = 0;
    // Read before the rows change roles, because _select(nullptr) below can drop the cell being
    // looked for.
    for (const auto* row : {&_currentWeekView, &_previousWeekView, &_nextWeekView}) {
        const auto& rowCells = (*row)->dayCells();
        const auto found
            = std::find(rowCells.begin(), rowCells.end(), std::static_pointer_cast<QSCalendarDayCell>(_selectedCell));
        if (found != rowCells.end()) {
            position = static_cast<size_t>(found - rowCells.begin());
            break;
        }
    }
    const double width = bounds().size.width;
    const double offset = contentOffset().x;
    // With a width of 320, offset 0 means the swipe settled on the earlier week and 640 on the
    // later one; 320 is the middle, where nothing changes.
    if (offset == 0) {
        // This row is about to be refilled with another week, so a selection in it is dropped
        // before its dates change.
        if (_nextWeekView->containsDate(_currentDate)) _select(nullptr);
        auto oldNext = _nextWeekView;
        _nextWeekView = _currentWeekView;
        _currentWeekView = _previousWeekView;
        _previousWeekView = oldNext;
        _previousWeekView->setMonthWeekStart(*_currentWeekView->previousWeekStartDate());
        if (_previousWeekView->containsDate(_currentDate)) _select(_previousWeekView->cellMatchingDate(_currentDate));
    } else if (offset > width) {
        if (_previousWeekView->containsDate(_currentDate)) _select(nullptr);
        auto oldPrevious = _previousWeekView;
        _previousWeekView = _currentWeekView;
        _currentWeekView = _nextWeekView;
        _nextWeekView = oldPrevious;
        _nextWeekView->setMonthWeekStart(*_currentWeekView->nextWeekStartDate());
        if (_nextWeekView->containsDate(_currentDate)) _select(_nextWeekView->cellMatchingDate(_currentDate));
    } else {
        return;
    }
    // The frames must follow the new roles before the offset returns to the middle, so layout is
    // forced here.
    setNeedsLayout();
    layoutIfNeeded();
    _centerOnCurrentWeekView();
    const auto& current = _currentWeekView->dayCells();
    // A swipe keeps the weekday: with position 3 selected, cell 3 of the new middle row is
    // selected and reported as if it had been tapped.
    if (position < current.size()) weekCellSelected(*_currentWeekView, current[position]);
}
