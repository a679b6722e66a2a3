#pragma once

#include "TKView.h"

#include <memory>

class KZTodayPaletteScrollView;
class KZWeekdayHeaderPaletteView;
class QSDateCache;
class TKLabel;

// The band under the Today tab's navigation bar: weekday initials, the three-week strip and the
// shown date. 88 points expanded (over the day pages), 17 collapsed (over the month calendar,
// where only the weekday row stays visible because the root clips it).
class KZTodayPaletteView final : public TKView {
public:
    [[nodiscard]] static std::shared_ptr<KZTodayPaletteView> create(std::shared_ptr<QSDateCache> dateCache);

    [[nodiscard]] static double preferredHeight(bool expanded) { return expanded ? 17 + 35 + 36 : 17; }
    [[nodiscard]] TKSize sizeThatFits(TKSize size) const override;
    void layoutSubviews() override;

    [[nodiscard]] bool isExpanded() const { return _expanded; }
    // Only stores the flag: the root resizes the view afterwards.
    void setExpanded(bool expanded) { _expanded = expanded; }
    [[nodiscard]] const std::shared_ptr<KZWeekdayHeaderPaletteView>& weekdayHeaderPaletteView() const
    {
        return _weekdayHeaderPaletteView;
    }
    [[nodiscard]] const std::shared_ptr<KZTodayPaletteScrollView>& todayPaletteScrollView() const
    {
        return _todayPaletteScrollView;
    }
    [[nodiscard]] const std::shared_ptr<TKLabel>& dateLabel() const { return _dateLabel; }

private:
    KZTodayPaletteView(std::shared_ptr<QSDateCache> dateCache);

    bool _expanded = true;
    std::shared_ptr<KZWeekdayHeaderPaletteView> _weekdayHeaderPaletteView;
    std::shared_ptr<KZTodayPaletteScrollView> _todayPaletteScrollView;
    std::shared_ptr<TKLabel> _dateLabel;
};
