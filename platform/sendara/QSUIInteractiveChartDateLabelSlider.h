#pragma once

#include "BSDate.h"
#include "QSValueRange.h"
#include "TKColor.h"
#include "TKFont.h"
#include "TKView.h"

#include <string>
#include <vector>

// The date labels under the interactive graph: the years, months or days
// (QSUIDateLabelSliderGranularity) of the visible range, each at the start of its period. The
// label of a period that began off screen slides along the left edge until the next period's
// label pushes it out.
class QSUIInteractiveChartDateLabelSlider final : public TKView {
public:
    explicit QSUIInteractiveChartDateLabelSlider(const TKRect& frame = TKRectZero);

    [[nodiscard]] const QSValueRange<BSDate>& dateRange() const { return _dateRange; }
    void setDateRange(const QSValueRange<BSDate>& range);
    [[nodiscard]] int64_t granularity() const { return _granularity; }
    void setGranularity(int64_t granularity);
    [[nodiscard]] const TKFontRef& labelFont() const { return _labelFont; }
    void setLabelFont(TKFontRef font);
    [[nodiscard]] const TKColorRef& labelColor() const { return _labelColor; }
    void setLabelColor(TKColorRef color);
    // The part of the view the range spans (labels are placed within it).
    [[nodiscard]] const TKEdgeInsets& dateRangeInsets() const { return _dateRangeInsets; }
    void setDateRangeInsets(const TKEdgeInsets& insets);

    struct PlacedLabel {
        std::string text;
        double x = 0;
    };
    // Where the labels go for the current range and width.
    [[nodiscard]] std::vector<PlacedLabel> _placedLabels() const;

    void drawRect(const TKRect& rect) override;
    [[nodiscard]] bool _drawsContent() const override { return true; }
    [[nodiscard]] std::string _visibleText() const override;

private:
    QSValueRange<BSDate> _dateRange;
    int64_t _granularity = 3;
    TKFontRef _labelFont = TKFont::systemFontOfSize(12);
    TKColorRef _labelColor = TKColor::grayColor();
    TKEdgeInsets _dateRangeInsets{};
};
