#pragma once

#include "BSDate.h"
#include "QSCalendarWeekViewDelegate.h"
#include "TKScrollView.h"

#include <memory>

class KZMonthDayCell;
class KZMonthWeekView;
class KZTodayPaletteScrollView;
class QSDateCache;

// The Today root hears of the strip's scrolling (it calls reloadWeeksIfNeeded when the strip
// stops) and of the day chosen in it.
class KZTodayPaletteScrollViewDelegate : public TKScrollViewDelegate {
public:
    virtual void todayPaletteScrollViewDidSelectDate(KZTodayPaletteScrollView& strip, const BSDate& date) = 0;
};

// The header's strip of three weeks, paged sideways: the middle row holds the selected day.
// Paging by a week rotates the rows and moves the selection by seven days; setting the date
// from outside rebuilds the rows around it.
class KZTodayPaletteScrollView final : public TKScrollView, public QSCalendarWeekViewDelegate {
public:
    [[nodiscard]] static std::shared_ptr<KZTodayPaletteScrollView> create(
        const BSDate& currentDate, std::shared_ptr<QSDateCache> dateCache);

    [[nodiscard]] std::shared_ptr<KZTodayPaletteScrollViewDelegate> todayDelegate() const
    {
        return _todayDelegate.lock();
    }
    void setTodayDelegate(const std::shared_ptr<KZTodayPaletteScrollViewDelegate>& delegate);

    [[nodiscard]] const BSDate& currentDate() const { return _currentDate; }
    void setCurrentDate(const BSDate& date);
    void reloadWeeksIfNeeded();
    void weekCellSelected(QSCalendarWeekView& week, const std::shared_ptr<QSCalendarDayCell>& cell) override;

    void layoutSubviews() override;
    void setFrame(const TKRect& frame) override;
    void setBounds(const TKRect& bounds) override;
    [[nodiscard]] TKSize sizeThatFits(TKSize size) const override;
    [[nodiscard]] static double preferredHeight() { return 35; }

    [[nodiscard]] const std::shared_ptr<KZMonthWeekView>& previousWeekView() const { return _previousWeekView; }
    [[nodiscard]] const std::shared_ptr<KZMonthWeekView>& currentWeekView() const { return _currentWeekView; }
    [[nodiscard]] const std::shared_ptr<KZMonthWeekView>& nextWeekView() const { return _nextWeekView; }
    [[nodiscard]] const std::shared_ptr<KZMonthDayCell>& selectedCell() const { return _selectedCell; }

private:
    KZTodayPaletteScrollView(const BSDate& currentDate, std::shared_ptr<QSDateCache> dateCache);
    void _loadWeeks();
    void _centerOnCurrentWeekView();
    void _select(const std::shared_ptr<KZMonthDayCell>& cell);

    std::shared_ptr<QSDateCache> _dateCache;
    std::shared_ptr<KZMonthWeekView> _previousWeekView;
    std::shared_ptr<KZMonthWeekView> _currentWeekView;
    std::shared_ptr<KZMonthWeekView> _nextWeekView;
    std::shared_ptr<KZMonthDayCell> _selectedCell;
    BSDate _currentDate;
    std::weak_ptr<KZTodayPaletteScrollViewDelegate> _todayDelegate;
};
