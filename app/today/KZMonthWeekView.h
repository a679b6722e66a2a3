#pragma once

#include "QSCalendarWeekView.h"

#include <memory>

class KZMonthDayCell;

// One week of the Today tab's calendars: seven KZMonthDayCell, and in the month calendar the
// title of a month that begins in the week (over the column of its first day, the days before it
// on the line above) with a hairline on top up to that column. The header strip's rows have
// neither.
class KZMonthWeekView final : public QSCalendarWeekView {
public:
    KZMonthWeekView(std::shared_ptr<QSDateCache> dateCache, bool displaysMonthTitle, bool displaysTopBorderLine);

    [[nodiscard]] bool displaysMonthTitle() const { return _displaysMonthTitle; }
    [[nodiscard]] bool displaysTopBorderLine() const { return _displaysTopBorderLine; }
    [[nodiscard]] const std::shared_ptr<TKView>& topBorderLine() const { return _topBorderLine; }

    [[nodiscard]] bool containsMonthTitle() const override;
    void setTitleHighlighted(bool highlighted);
    // The cell of the date's weekday, when the row holds the date.
    [[nodiscard]] std::shared_ptr<KZMonthDayCell> cellMatchingDate(const BSDate& date);
    void selectedCalendarDay(const QSCalendarDayCellRef& cell) override;
    void setMonthWeekStart(const BSDate& weekStart) override;
    void layoutSubviews() override;
    [[nodiscard]] double _widthForTopBorderLine() const;

protected:
    [[nodiscard]] QSCalendarDayCellRef makeDayCell() override;
    [[nodiscard]] std::shared_ptr<TKView> makeMonthTitleView() override;

private:
    bool _displaysMonthTitle;
    bool _displaysTopBorderLine;
    std::shared_ptr<TKView> _topBorderLine;
};

using KZMonthWeekViewRef = std::shared_ptr<KZMonthWeekView>;
