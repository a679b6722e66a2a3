#pragma once

#include "TKView.h"

#include <cstdint>
#include <memory>
#include <vector>

class TKLabel;

// The seven weekday initials over the header's columns, from the calendar's first weekday,
// weekend days grey.
class KZWeekdayHeaderPaletteView final : public TKView {
public:
    explicit KZWeekdayHeaderPaletteView(const TKRect& frame = TKRectZero);

    void layoutSubviews() override;
    [[nodiscard]] TKSize sizeThatFits(TKSize size) const override;
    [[nodiscard]] static double preferredHeight() { return 17; }
    [[nodiscard]] const std::vector<std::shared_ptr<TKLabel>>& weekdayLabels() const { return _weekdayLabels; }
    [[nodiscard]] double _xOriginForMonthViewWithIndex(int64_t index, double itemWidth, double leftMargin) const;

    void didMoveToSuperview() override;

private:
    std::vector<std::shared_ptr<TKLabel>> _weekdayLabels;
};
