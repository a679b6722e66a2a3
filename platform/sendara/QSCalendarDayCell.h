#pragma once

#include "BSDate.h"
#include "TKColor.h"
#include "TKFont.h"
#include "TKImage.h"
#include "TKView.h"

#include <cstdint>
#include <memory>
#include <optional>

class QSDateCache;

// One day of a calendar week row: the day number over a circle that subclasses show for a
// pressed or selected day. The number is drawn into an image (the day label's contents) so that
// today's pulse can lift it; the row places the cell as a square of `dayDiameter`.
class QSCalendarDayCell : public TKView {
public:
    explicit QSCalendarDayCell(std::shared_ptr<QSDateCache> dateCache);
    ~QSCalendarDayCell() override;

    [[nodiscard]] const std::shared_ptr<QSDateCache>& dateCache() const { return _dateCache; }
    // The day's start; null until the row dates the cell.
    [[nodiscard]] const std::optional<BSDate>& date() const { return _date; }
    [[nodiscard]] int64_t dayOfMonth() const { return _dayOfMonth; }
    [[nodiscard]] bool representsToday() const;

    [[nodiscard]] const TKFontRef& font() const { return _font; }
    void setFont(TKFontRef font);
    [[nodiscard]] const TKFontRef& boldFont() const { return _boldFont; }
    void setBoldFont(TKFontRef font);
    [[nodiscard]] double dayDiameter() const { return _dayDiameter; }
    void setDayDiameter(double diameter);
    [[nodiscard]] const TKColorRef& textColor() const { return _textColor; }
    void setTextColor(TKColorRef color);

    // The circle behind the number (shown and filled by subclasses) and the drawn number.
    [[nodiscard]] const std::shared_ptr<TKView>& circle() const { return _circle; }
    [[nodiscard]] const std::shared_ptr<TKView>& dayLabel() const { return _dayLabel; }

    // The row dates the cell: stores the date and the day number; subclasses add their colours.
    virtual void updateWithDate(const BSDate& date, int64_t dayOfMonth);
    // Draws the number in the colour (white over a shown circle; bold for today and a selection).
    void updateDateTextForDayNumber(int64_t dayNumber, const TKColorRef& textColor);
    [[nodiscard]] bool isSelected() const { return _selected; }
    virtual void setSelected(bool selected);
    // The press hook: a finger comes down on the day (true) or lifts (false).
    virtual void pressToTransition(bool pressed);
    // Places the circle and the number in the cell's square.
    void layoutSublayers();
    void layoutSubviews() override;
    void didMoveToSuperview() override;

    [[nodiscard]] std::string _visibleText() const override;

private:
    void _redrawDayLabel();
    void _installSubviewsIfNeeded();

    std::shared_ptr<QSDateCache> _dateCache;
    std::optional<BSDate> _date;
    int64_t _dayOfMonth = 0;
    int64_t _drawnDayNumber = 0;
    TKFontRef _font;
    TKFontRef _boldFont;
    double _dayDiameter = 35;
    TKColorRef _textColor;
    TKColorRef _drawnTextColor;
    bool _selected = false;
    std::shared_ptr<TKView> _circle;
    std::shared_ptr<TKView> _dayLabel;
};

using QSCalendarDayCellRef = std::shared_ptr<QSCalendarDayCell>;
