/*
 * Shows a continuous run of weeks through a fixed set of row views and keeps one day cell as the
 * selection. Taps arrive through weekCellSelected and scrolling through scrollViewDidScroll, while
 * the delegate interface carries the chosen date and the centred week outwards. Callers move the
 * calendar by date, with scrollToDate or scrollToToday. Rows and cells are reused for other days
 * as the calendar is re-tiled, so a date, not a view, identifies a day.
 */
#pragma once

#include "BSCalendar.h"
#include "BSDate.h"
#include "QSCalendarWeekViewDelegate.h"
#include "QSDateCache.h"
#include "QSViewController.h"
#include "TKDelegateReference.h"
#include "TKScrollView.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class KZCalendarScrollViewController;
class KZMonthDayCell;
class KZMonthWeekView;

class KZCalendarScrollViewControllerDelegate {
public:
    virtual ~KZCalendarScrollViewControllerDelegate() = default;
    virtual void calendarScrollViewControllerDidSelectDate(KZCalendarScrollViewController& calendar, const BSDate& date)
        = 0;
    // The week start of the row at the calendar's vertical middle.
    virtual void calendarScrollViewControllerDidUpdateCenteredMonth(
        KZCalendarScrollViewController& calendar, const BSDate& weekStart)
        = 0;
};

// An endless vertical month calendar: 32 week rows in a scroll view, re-tiled around the
// centred week whenever the user scrolls near either end, so that the scroll view never reaches
// one. Main thread only.
class KZCalendarScrollViewController final : public QSViewController,
                                             public TKScrollViewDelegate,
                                             public QSCalendarWeekViewDelegate,
                                             public QSDateCacheObserver {
public:
    KZCalendarScrollViewController();
    ~KZCalendarScrollViewController() override;

    void scrollToDate(const BSDate& date, bool animateIfPossible);
    void scrollToToday();
    void setSelectedCell(const std::shared_ptr<KZMonthDayCell>& cell);
    // Returns a reference to the field itself, so its value changes with the next selection; copy
    // the pointer to hold on to the old cell.
    [[nodiscard]] const std::shared_ptr<KZMonthDayCell>& selectedCell() const { return _selectedCell; }

    [[nodiscard]] std::shared_ptr<KZCalendarScrollViewControllerDelegate> delegate() const { return _delegate.lock(); }
    void setDelegate(const std::shared_ptr<KZCalendarScrollViewControllerDelegate>& delegate)
    {
        _delegate.set(delegate);
    }
    // Takes a bare pointer, which keeps nothing alive: the delegate has to outlive its use here.
    void setUnownedDelegate(KZCalendarScrollViewControllerDelegate* delegate) { _delegate.setUnowned(delegate); }

    // The height at the top that a band over the calendar covers (the top layout guide).
    [[nodiscard]] double topLayoutGuideLength() const { return _topLayoutGuideLength; }
    void setTopLayoutGuideLength(double length);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillLayoutSubviews() override;
    // The cell arrives as the base type, whereas the selection holds a KZMonthDayCell, so it needs
    // a downcast before it can be stored.
    void weekCellSelected(QSCalendarWeekView& week, const std::shared_ptr<QSCalendarDayCell>& cell) override;
    void scrollViewDidScroll(TKScrollView& scrollView) override;
    void dateCacheDidUpdate(QSDateCache& dateCache, const BSNotification& notification) override;

    [[nodiscard]] const std::vector<std::shared_ptr<KZMonthWeekView>>& weekViews() const { return _weekViews; }
    [[nodiscard]] const std::shared_ptr<TKScrollView>& scrollView() const { return _scrollView; }
    [[nodiscard]] const std::shared_ptr<QSDateCache>& dateCache() const { return _dateCache; }
    [[nodiscard]] uint64_t numberOfRows() const { return _numberOfRows; }
    [[nodiscard]] const std::shared_ptr<TKView>& bottomBorderView() const { return _bottomBorderView; }
    [[nodiscard]] bool needsInitialOffset() const { return _needsInitialOffset; }

    void _refreshViewsAndUpdateToday();
    [[nodiscard]] std::shared_ptr<KZMonthWeekView> _currentlyCenteredVisibleWeek() const;
    [[nodiscard]] bool _dateIsVisible(const BSDate& date) const;
    [[nodiscard]] TKPoint _centerPointToCenterDate(const BSDate& date) const;

private:
    void _createWeekViews();
    [[nodiscard]] std::shared_ptr<KZMonthWeekView> _weekViewForToday() const;
    [[nodiscard]] std::shared_ptr<KZMonthWeekView> _weekViewContainingTitleForThisMonth() const;
    void _pulseCircle();
    void _selectTodayCell();
    void _selectCellForDate(const BSDate& date);
    [[nodiscard]] double _heightOfAllWeekCells() const;
    [[nodiscard]] BSDate _startDateToTileWeekViews(const BSDate& date) const;
    // Moves the rows, unlike _startDateToTileWeekViews and _centerPointToCenterDate, which are
    // const. The returned point may be ignored, as it is not marked nodiscard.
    TKPoint _setWeekViewsToCenterDate(const BSDate& date, bool forceUpdate);
    // The rows hold only a limited span of days at a time, so a date may have no row until they
    // are re-tiled around it.
    [[nodiscard]] std::shared_ptr<KZMonthWeekView> _weekForDate(const BSDate& date) const;
    [[nodiscard]] TKRect _visibleContentRect() const;
    // Check for an empty result before using it as an index into _weekViews; index 0 is a valid
    // answer and differs from none.
    [[nodiscard]] std::optional<size_t> _firstVisibleWeekIndex() const;
    void _findCenteredWeekAndUpdateTitleIfNecessary();

    // 32 rows of 7 days span 224 days, about 16 weeks on either side of the centred one.
    uint64_t _numberOfRows = 32;
    BSCalendar _calendar;
    std::shared_ptr<QSDateCache> _dateCache;
    // Refers to a view, not to a day: updateWithDate can give the same cell another date, so this
    // must be kept in step when rows are re-tiled.
    std::shared_ptr<KZMonthDayCell> _selectedCell;
    std::shared_ptr<TKScrollView> _scrollView;
    std::shared_ptr<TKView> _bottomBorderView;
    std::vector<std::shared_ptr<KZMonthWeekView>> _weekViews;
    bool _needsInitialOffset = true;
    // Kept as a date because a cell for that day need not exist yet; empty means that no selection
    // is waiting.
    std::optional<BSDate> _pendingSelectionDate;
    double _topLayoutGuideLength = 0;
    TKDelegateReference<KZCalendarScrollViewControllerDelegate> _delegate;
};
