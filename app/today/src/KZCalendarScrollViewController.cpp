/*
 * Shows an endless calendar by re-dating a fixed set of week rows. The first layout with a height
 * tiles them around now; later, scrolling near either end tiles them again around the centred week
 * and shifts them so that week does not jump. Taps pass from a row through weekCellSelected to the
 * delegate, while scrolling reports the week at the middle. The selection is held as a cell, not a
 * date, so code that re-dates or reloads rows must read its date first.
 */
#include "KZCalendarScrollViewController.h"

#include "KZMonthDayCell.h"
#include "KZMonthWeekView.h"
#include "QSAdditions.h"
#include "QSUIFunctions.h"
#include "QSUITodayCirclePulseView.h"
#include "TKColor.h"

#include <cmath>

namespace {

constexpr double endlessScrollMargin = 150;
constexpr double secondsPerWeek = 604800;

} // namespace

KZCalendarScrollViewController::KZCalendarScrollViewController()
    : _calendar(BSCalendar::currentCalendar())
    , _dateCache(QSDateCache::create(_calendar))
{
    _weekViews.reserve(_numberOfRows);
}

KZCalendarScrollViewController::~KZCalendarScrollViewController() { _dateCache->removeObserver(this); }

void KZCalendarScrollViewController::setTopLayoutGuideLength(double length) { _topLayoutGuideLength = length; }

void KZCalendarScrollViewController::viewDidLoad()
{
    QSViewController::viewDidLoad();
    // Registration needs shared_from_this, which works once a shared_ptr owns the controller, so
    // it cannot move to the constructor.
    _dateCache->addObserver(std::dynamic_pointer_cast<KZCalendarScrollViewController>(shared_from_this()));
    _scrollView = std::make_shared<TKScrollView>();
    _scrollView->setUnownedDelegate(this);
    _scrollView->setScrollsToTop(false);
    _scrollView->setBounces(false);
    _scrollView->setContentInset({0, 0, 0, 0});
    _scrollView->setShowsHorizontalScrollIndicator(false);
    _scrollView->setShowsVerticalScrollIndicator(false);
    _scrollView->setContentSize(TKSizeZero);
    _scrollView->setBackgroundColor(TKColor::colorWithWhite(0.97, 1));
    view()->addSubview(_scrollView);
    _createWeekViews();
    _bottomBorderView = std::make_shared<TKView>();
    _bottomBorderView->setBackgroundColor(TKColor::lightGrayColor());
    view()->addSubview(_bottomBorderView);
}

// Rows start without dates. Their index in _weekViews later serves as the number of weeks from the
// top row.
void KZCalendarScrollViewController::_createWeekViews()
{
    for (uint64_t i = 0; i < _numberOfRows; ++i) {
        auto row = std::make_shared<KZMonthWeekView>(_dateCache, true, true);
        row->setUnownedDelegate(this);
        _scrollView->addSubview(row);
        _weekViews.push_back(std::move(row));
    }
}

void KZCalendarScrollViewController::viewWillAppear(bool animated)
{
    QSViewController::viewWillAppear(animated);
    const TKRect area = view()->bounds();
    _bottomBorderView->setFrame({{0, area.size.height - QSUIOnePixel()}, {area.size.width, QSUIOnePixel()}});
}

void KZCalendarScrollViewController::viewWillLayoutSubviews()
{
    QSViewController::viewWillLayoutSubviews();
    _scrollView->setFrame(view()->bounds());
    // The flag makes tiling a one-time step here. A pass without height leaves it set, because the
    // centring offset is worked out from the height.
    if (!_needsInitialOffset || view()->bounds().size.height <= 0) return;
    // Tiled around the present moment, whatever date the month screen was made with.
    const TKPoint offset = _setWeekViewsToCenterDate(BSDate::now(), false);
    _scrollView->setContentSize({_scrollView->bounds().size.width, _heightOfAllWeekCells()});
    _scrollView->setContentOffset(offset, false);
    // An earlier request takes the selection; if no tiled row holds its date, today is selected
    // instead. The second check also stops a pending date of today from being pulsed.
    if (_pendingSelectionDate) _selectCellForDate(*_pendingSelectionDate);
    if (!_selectedCell) _selectTodayCell();
    _pendingSelectionDate.reset();
    _needsInitialOffset = false;
}

double KZCalendarScrollViewController::_heightOfAllWeekCells() const
{
    double height = 0;
    for (const auto& row : _weekViews) height += row->preferredHeight();
    return height;
}

// Gives the week start for the top row. With 32 rows weeksBack is 32 / 2 - 1 = 15, so the date's
// week becomes row 15, with 15 rows above and 16 below.
BSDate KZCalendarScrollViewController::_startDateToTileWeekViews(const BSDate& date) const
{
    const auto weeksBack = static_cast<int64_t>(_numberOfRows / 2 - 1);
    const BSDate earlier = _calendar.dateByAddingUnit(BSCalendarUnitWeekOfYear, -weeksBack, date).value_or(date);
    return qs_startOfWeekWithFirstWeekday(_calendar, _calendar.firstWeekday(), earlier);
}

// Re-dates and restacks the rows, then returns the offset for the caller to apply. Without
// forceUpdate, a date already in the centred week leaves the rows alone and returns the present
// offset.
TKPoint KZCalendarScrollViewController::_setWeekViewsToCenterDate(const BSDate& date, bool forceUpdate)
{
    if (!forceUpdate) {
        if (auto centred = _currentlyCenteredVisibleWeek(); centred && centred->containsDate(date))
            return _scrollView->contentOffset();
    }
    const BSDate start = _startDateToTileWeekViews(date);
    // Read before the loop, because re-dating a row changes the date of the cell that
    // _selectedCell points to.
    const std::optional<BSDate> selectedDate = _selectedCell ? _selectedCell->date() : std::nullopt;
    const double width = view()->bounds().size.width;
    double y = 0;
    for (size_t i = 0; i < _weekViews.size(); ++i) {
        const auto& row = _weekViews[i];
        // Calendar weeks are added, not seconds, so a week made an hour longer or shorter by a
        // clock change does not shift the row starts.
        const BSDate weekStart
            = _calendar.dateByAddingUnit(BSCalendarUnitWeekOfYear, static_cast<int64_t>(i), start).value_or(start);
        row->setMonthWeekStart(weekStart);
        if (selectedDate && row->containsDate(*selectedDate)) {
            if (auto cell = row->cellMatchingDate(*selectedDate)) setSelectedCell(cell);
        }
        const double height = row->preferredHeight();
        row->setFrame({{0, y}, {width, height}});
        row->setTitleHighlighted(false);
        y += height;
    }
    if (auto thisMonth = _weekViewContainingTitleForThisMonth()) thisMonth->setTitleHighlighted(true);
    return _centerPointToCenterDate(date);
}

// Looks up day 1 of the current month: on 20 May it finds the row holding 1 May, or null if that
// week is not tiled.
std::shared_ptr<KZMonthWeekView> KZCalendarScrollViewController::_weekViewContainingTitleForThisMonth() const
{
    BSDateComponents components
        = _calendar.components(BSCalendarUnitEra | BSCalendarUnitYear | BSCalendarUnitMonth, BSDate::now());
    components.setDay(1);
    const auto firstOfMonth = _calendar.dateFromComponents(components);
    return firstOfMonth ? _weekForDate(*firstOfMonth) : nullptr;
}

std::shared_ptr<KZMonthWeekView> KZCalendarScrollViewController::_weekViewForToday() const
{
    return _weekForDate(BSDate::now());
}

std::shared_ptr<KZMonthWeekView> KZCalendarScrollViewController::_weekForDate(const BSDate& date) const
{
    for (const auto& row : _weekViews) {
        if (row->containsDate(date)) return row;
    }
    return nullptr;
}

// Puts the day cell's centre halfway down the band below the top guide. With height 600, guide
// 100, a row at 1000 and a cell 35 high at 20 inside it, half is 250 and the offset is 1000 + 20 +
// 17.5 - 350 = 687.5. A date no row holds gives the top of the content.
TKPoint KZCalendarScrollViewController::_centerPointToCenterDate(const BSDate& date) const
{
    const auto row = _weekForDate(date);
    if (!row) return {0, 0};
    const TKRect cell = row->frameForDayCell(date);
    const double guide = _topLayoutGuideLength;
    const double height = _scrollView->frame().size.height;
    const double half = std::round((height - guide) / 2);
    return {0, row->frame().origin.y + cell.origin.y + cell.size.height / 2 - (guide + half)};
}

TKRect KZCalendarScrollViewController::_visibleContentRect() const
{
    // The toolkit lays the screen out below the status and navigation bars: only the band over
    // the calendar covers its top.
    const TKRect frame = _scrollView->frame();
    return {{frame.origin.x, _topLayoutGuideLength + _scrollView->contentOffset().y},
        {frame.size.width, frame.size.height - _topLayoutGuideLength}};
}

// A row cut by the band's top edge is passed over: with rows at 500, 600 and 700 and the edge at
// 550, the row at 600 is found.
std::optional<size_t> KZCalendarScrollViewController::_firstVisibleWeekIndex() const
{
    const double top = _visibleContentRect().origin.y;
    for (size_t i = 0; i < _weekViews.size(); ++i) {
        if (_weekViews[i]->frame().origin.y > top) return i;
    }
    return std::nullopt;
}

// Takes the first row whose bottom passes the middle of the scroll view. At height 600, a row 60
// high with its top at 270 on screen ends at 330, past 300, and is chosen. A row without a week
// start gives null.
std::shared_ptr<KZMonthWeekView> KZCalendarScrollViewController::_currentlyCenteredVisibleWeek() const
{
    const auto first = _firstVisibleWeekIndex();
    if (!first || !isViewLoaded()) return nullptr;
    const double middle = std::floor(_scrollView->frame().size.height / 2);
    for (size_t i = *first; i < _weekViews.size(); ++i) {
        const auto& row = _weekViews[i];
        const TKPoint top = _scrollView->convertPointToView(row->frame().origin, viewIfLoaded().get());
        if (top.y + row->frame().size.height > middle) return row->currentWeekStartDate() ? row : nullptr;
    }
    return nullptr;
}

// The whole row must fit between guide and bottom. Rows are stacked in order, so the first to
// reach the bottom ends the search.
bool KZCalendarScrollViewController::_dateIsVisible(const BSDate& date) const
{
    const auto first = _firstVisibleWeekIndex();
    if (!first) return false;
    const TKRect visible = _visibleContentRect();
    const double bottom = visible.origin.y + visible.size.height;
    for (size_t i = *first; i < _weekViews.size(); ++i) {
        const TKRect frame = _weekViews[i]->frame();
        if (frame.origin.y + frame.size.height >= bottom) break;
        if (_weekViews[i]->containsDate(date)) return true;
    }
    return false;
}

void KZCalendarScrollViewController::scrollViewDidScroll(TKScrollView& scrollView)
{
    if (_weekViews.empty()) return;
    const double offset = scrollView.contentOffset().y;
    // With content 3200 high and a frame of 600, tiling happens again at offsets below 150 or
    // above 2450.
    if (offset < endlessScrollMargin
        || offset > scrollView.contentSize().height - scrollView.frame().size.height - endlessScrollMargin) {
        auto row = _currentlyCenteredVisibleWeek();
        if (!row) row = _weekViews.back();
        if (const auto weekStart = row->currentWeekStartDate()) {
            const double before = _scrollView->convertPointToView(row->frame().origin, view().get()).y;
            // Forced, because an unforced call would find the centred week already in place and
            // leave the rows near the end.
            const TKPoint newOffset = _setWeekViewsToCenterDate(*weekStart, true);
            scrollView.setContentOffset(newOffset, false);
            if (const auto moved = _weekForDate(*weekStart)) {
                const double after = _scrollView->convertPointToView(moved->frame().origin, view().get()).y;
                // The week under the finger stays where it was on screen.
                for (const auto& each : _weekViews) {
                    const TKPoint centre = each->center();
                    // If the week stood at 250 on screen and now stands at 280, the rows move up
                    // by 30 and the new offset stays untouched.
                    each->setCenter({centre.x, centre.y - (after - before)});
                }
            }
        }
    }
    _findCenteredWeekAndUpdateTitleIfNecessary();
}

// Passes on the start date of the week crossing the middle. Both comparisons are strict, so a
// middle exactly on the line between two rows reports nothing on that call.
void KZCalendarScrollViewController::_findCenteredWeekAndUpdateTitleIfNecessary()
{
    const auto target = delegate();
    if (!target) return;
    const double middle = view()->frame().size.height / 2;
    for (const auto& row : _weekViews) {
        const TKRect frame = _scrollView->convertRectToView(row->frame(), view().get());
        if (frame.origin.y < middle && frame.origin.y + frame.size.height > middle && row->currentWeekStartDate()) {
            target->calendarScrollViewControllerDidUpdateCenteredMonth(*this, *row->currentWeekStartDate());
        }
    }
}

void KZCalendarScrollViewController::scrollToDate(const BSDate& date, bool animateIfPossible)
{
    if (!isViewLoaded() || _needsInitialOffset) {
        // Before the first tiling there are no dated cells: the date is selected then.
        _pendingSelectionDate = date;
        return;
    }
    if (_scrollView->isTracking() || _scrollView->isDecelerating()) _scrollView->_stopDecelerating();
    const auto centred = _currentlyCenteredVisibleWeek();
    if (!centred || !centred->containsDate(date)) {
        int64_t weeks = 0;
        if (centred && centred->currentWeekStartDate()) {
            // Cut towards zero: 10 days are 864000 / 604800 = 1.43, so 1. Earlier dates give a
            // positive count, hence llabs below.
            weeks = static_cast<int64_t>((*centred->currentWeekStartDate() - date) / secondsPerWeek);
        }
        // Only fifteen rows lie above the centred one: a date no row holds is re-tiled to, as
        // scrolling to it would end at the top instead of at the date.
        if (std::llabs(weeks) <= 16 && centred && _weekForDate(date)) {
            _scrollView->setContentOffset(_centerPointToCenterDate(date), animateIfPossible);
        } else {
            _scrollView->setContentOffset(_setWeekViewsToCenterDate(date, false), false);
        }
    }
    _selectCellForDate(date);
}

// When scrollToDate has already selected today, the second step pulses its circle. When today is
// in view but another day is selected, the circle moves there without a pulse.
void KZCalendarScrollViewController::scrollToToday()
{
    if (!_dateIsVisible(BSDate::now())) scrollToDate(BSDate::now(), true);
    _selectTodayCell();
}

// The old cell is cleared first, so passing the same cell again leaves it selected. Null clears
// the selection. The delegate is not told.
void KZCalendarScrollViewController::setSelectedCell(const std::shared_ptr<KZMonthDayCell>& cell)
{
    if (_selectedCell) _selectedCell->setSelected(false);
    if (cell) cell->setSelected(true);
    _selectedCell = cell;
}

// The selection is stored before the delegate is called, so its callback sees the new cell. Cells
// without a date are ignored.
void KZCalendarScrollViewController::weekCellSelected(
    QSCalendarWeekView&, const std::shared_ptr<QSCalendarDayCell>& cell)
{
    auto dayCell = std::dynamic_pointer_cast<KZMonthDayCell>(cell);
    if (!dayCell || !dayCell->date()) return;
    setSelectedCell(dayCell);
    if (auto target = delegate()) target->calendarScrollViewControllerDidSelectDate(*this, *dayCell->date());
}

// Compares calendar days, so the time of day does not matter. If no row holds the day, the
// selection stays as it was.
void KZCalendarScrollViewController::_selectCellForDate(const BSDate& date)
{
    if (_selectedCell && _selectedCell->date() && _calendar.isDateInSameDayAsDate(*_selectedCell->date(), date)) return;
    for (const auto& row : _weekViews) {
        for (const auto& cell : row->dayCells()) {
            if (cell->date() && _calendar.isDateInSameDayAsDate(*cell->date(), date)) {
                setSelectedCell(std::static_pointer_cast<KZMonthDayCell>(cell));
                return;
            }
        }
    }
}

void KZCalendarScrollViewController::_selectTodayCell()
{
    if (_selectedCell && _selectedCell->date() && _dateCache->isDateInToday(*_selectedCell->date())) {
        _pulseCircle();
        return;
    }
    for (const auto& row : _weekViews) {
        for (const auto& cell : row->dayCells()) {
            if (cell->date() && _dateCache->isDateInToday(*cell->date())) {
                setSelectedCell(std::static_pointer_cast<KZMonthDayCell>(cell));
                return;
            }
        }
    }
}

// The cell's frame is in its row's coordinates, so the pulse is added to that row. The caller has
// checked that the selected cell is today's.
void KZCalendarScrollViewController::_pulseCircle()
{
    const auto row = _weekViewForToday();
    if (!_selectedCell || !row) return;
    auto pulse = QSUITodayCirclePulseView::create(_selectedCell->frame());
    pulse->setCircleDiameter(_selectedCell->dayDiameter());
    pulse->setDayLabelContent(_selectedCell->dayLabel()->layer().contents());
    row->addSubview(pulse);
    // Held weakly, since a strong pointer inside the pulse's own callback could keep the pulse
    // alive.
    const std::weak_ptr<TKView> weakPulse = pulse;
    pulse->pulse([weakPulse](bool) {
        if (auto view = weakPulse.lock()) view->removeFromSuperview();
    });
}

void KZCalendarScrollViewController::dateCacheDidUpdate(QSDateCache&, const BSNotification&)
{
    _refreshViewsAndUpdateToday();
}

// A selection on what is now yesterday moves to today: with 4 May selected, an update on 5 May
// selects 5 May. Other selections keep their day, and without one today is selected.
void KZCalendarScrollViewController::_refreshViewsAndUpdateToday()
{
    const auto thisMonth = _weekViewContainingTitleForThisMonth();
    const std::optional<BSDate> selectedDate = _selectedCell ? _selectedCell->date() : std::nullopt;
    for (const auto& row : _weekViews) {
        row->reloadCells();
        row->setTitleHighlighted(row == thisMonth);
    }
    if (selectedDate && !_calendar.isDateInYesterday(*selectedDate)) {
        // Reloading cleared the circles; the selection stays on its day.
        auto cell = _selectedCell;
        _selectedCell = nullptr;
        setSelectedCell(cell);
    } else {
        _selectTodayCell();
    }
}
