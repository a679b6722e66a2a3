#pragma once

#include "BSCalendar.h"
#include "BSDate.h"
#include "QSCalendarDayCell.h"
#include "QSCalendarWeekViewDelegate.h"
#include "TKDelegateReference.h"
#include "TKView.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QSDateCache;

// One calendar week: seven day cells from a week start, and, when a month begins in the week,
// a month title (the view of `makeMonthTitleView`, which also formats itself through
// QSCalendarMonthTitleFormatting). Subclasses choose the classes of the cells and the title
// (the class hooks) and lay them out; the row dates the cells, answers which dates it holds and
// turns taps into the press and selection hooks.
class QSCalendarWeekView : public TKView {
public:
    explicit QSCalendarWeekView(std::shared_ptr<QSDateCache> dateCache);
    ~QSCalendarWeekView() override;

    [[nodiscard]] const std::shared_ptr<QSDateCache>& dateCache() const { return _dateCache; }
    [[nodiscard]] const BSCalendar& calendar() const { return _calendar; }

    [[nodiscard]] double leftMargin() const { return _leftMargin; }
    void setLeftMargin(double margin);
    [[nodiscard]] double dateTopMargin() const { return _dateTopMargin; }
    void setDateTopMargin(double margin);
    [[nodiscard]] double dateBottomMargin() const { return _dateBottomMargin; }
    void setDateBottomMargin(double margin);
    [[nodiscard]] double monthTitleTopMargin() const { return _monthTitleTopMargin; }
    void setMonthTitleTopMargin(double margin);
    [[nodiscard]] double monthTitleBottomMargin() const { return _monthTitleBottomMargin; }
    void setMonthTitleBottomMargin(double margin);
    [[nodiscard]] double dateDiameter() const { return _dateDiameter; }
    void setDateDiameter(double diameter);

    [[nodiscard]] std::shared_ptr<QSCalendarWeekViewDelegate> delegate() const { return _delegate.lock(); }
    void setDelegate(const std::shared_ptr<QSCalendarWeekViewDelegate>& delegate) { _delegate.set(delegate); }
    void setUnownedDelegate(QSCalendarWeekViewDelegate* delegate) { _delegate.setUnowned(delegate); }

    // Dates the seven cells from the start of a week (the start of its day is used).
    virtual void setMonthWeekStart(const BSDate& weekStart);
    [[nodiscard]] const std::optional<BSDate>& currentWeekStartDate() const { return _weekStart; }
    [[nodiscard]] std::optional<BSDate> previousWeekStartDate() const;
    [[nodiscard]] std::optional<BSDate> nextWeekStartDate() const;
    // Whether the date falls on one of the row's seven days.
    [[nodiscard]] bool containsDate(const BSDate& date) const;
    // The column (0 to 6) of a first day of a month in the row; -1 when no month begins in it.
    [[nodiscard]] int64_t firstDayOfMonthCellIndex() const { return _firstDayOfMonthCellIndex; }
    // Whether the row shows a month title (a month begins in it).
    [[nodiscard]] virtual bool containsMonthTitle() const;
    // Redates the cells with the same week (today's cell after the day changed).
    void reloadCells();

    // Made on first use with the class hooks.
    [[nodiscard]] const std::vector<QSCalendarDayCellRef>& dayCells();
    [[nodiscard]] const std::shared_ptr<TKView>& monthTitleView();
    // The frame of the cell of the date's day in row coordinates; zero when the row lacks it.
    [[nodiscard]] TKRect frameForDayCell(const BSDate& date);
    // The height the row needs for its days (and its title when it shows one).
    [[nodiscard]] double preferredHeight();

    // The tap hook: a day was tapped (after its press hooks ran).
    virtual void selectedCalendarDay(const QSCalendarDayCellRef& cell);

    void layoutSubviews() override;
    bool _handleTap(TKPoint point) override;

protected:
    // Class hooks: the cell of one day and the month title.
    [[nodiscard]] virtual QSCalendarDayCellRef makeDayCell();
    [[nodiscard]] virtual std::shared_ptr<TKView> makeMonthTitleView();
    // The height of the title as laid out (its fitting size at the row's size).
    [[nodiscard]] double _monthTitleHeight();

private:
    void _loadCellsIfNeeded();

    std::shared_ptr<QSDateCache> _dateCache;
    BSCalendar _calendar;
    double _leftMargin = 0;
    double _dateTopMargin = 0;
    double _dateBottomMargin = 0;
    double _monthTitleTopMargin = 0;
    double _monthTitleBottomMargin = 0;
    double _dateDiameter = 35;
    TKDelegateReference<QSCalendarWeekViewDelegate> _delegate;
    std::optional<BSDate> _weekStart;
    int64_t _firstDayOfMonthCellIndex = -1;
    std::vector<QSCalendarDayCellRef> _dayCells;
    std::shared_ptr<TKView> _monthTitleView;
    bool _cellsLoaded = false;
};

using QSCalendarWeekViewRef = std::shared_ptr<QSCalendarWeekView>;
