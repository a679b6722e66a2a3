#pragma once

#include "QSCalendarMonthTitleFormatting.h"
#include "TKView.h"

#include <memory>
#include <string>

class TKLabel;

// The title of a month in the month calendar: the month in upper case over a divider.
class _MonthTitleView final : public TKView, public QSCalendarMonthTitleFormatting {
public:
    // Use create: the label and divider are added once the view has its shared reference.
    _MonthTitleView();
    [[nodiscard]] static std::shared_ptr<_MonthTitleView> create();

    void setDate(const BSDate& date) override;
    [[nodiscard]] static std::string _monthStringFromDate(const BSDate& date);
    [[nodiscard]] TKSize sizeThatFits(TKSize size) const override;
    void layoutSubviews() override;
    [[nodiscard]] bool isHighlighted() const { return _highlighted; }
    void setHighlighted(bool highlighted);

    [[nodiscard]] const std::shared_ptr<TKLabel>& monthTitle() const { return _monthTitle; }
    [[nodiscard]] const std::shared_ptr<TKView>& dividerLine() const { return _dividerLine; }
    [[nodiscard]] double topPadding() const { return _topPadding; }
    [[nodiscard]] double bottomPadding() const { return _bottomPadding; }

private:
    std::shared_ptr<TKLabel> _monthTitle;
    std::shared_ptr<TKView> _dividerLine;
    bool _highlighted = false;
    double _topPadding = 10;
    double _bottomPadding = 7;
};
