/*
 * Shows one day of a calendar as a prerendered number image over a circle. The owner gives the
 * cell its date, then the number and colour to draw; selection and font changes redraw from those
 * stored values. Each redraw picks font and colour, takes the image from a shared store and lays
 * the subviews out again, because the image decides the label's size.
 */
#include "QSCalendarDayCell.h"

#include "QSDateCache.h"
#include "QSUIFunctions.h"
#include "TKAttributedString.h"
#include "TKGraphicsContext.h"
#include "TKScreen.h"

#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <utility>

namespace {

// Day numbers are drawn once per number, font and colour: a month calendar re-dates hundreds of
// cells while it scrolls. Main thread only, like the cells.
TKImageRef dayNumberImage(int64_t number, const TKFontRef& font, const TKColorRef& color)
{
    using Key = std::tuple<int64_t, const TKFont*, double, double, double, double>;
    static std::map<Key, TKImageRef> images;
    // A missing colour is keyed as -1 in each component, so it has an entry of its own although it
    // is drawn black.
    Key key{number, font.get(), color ? color->red() : -1, color ? color->green() : -1, color ? color->blue() : -1,
        color ? color->alpha() : -1};
    if (auto found = images.find(key); found != images.end()) return found->second;
    const std::string text = std::to_string(number);
    const TKTextAttributes attributes(font, color ? color : TKColor::blackColor());
    const TKSize textSize = TKStringSizeWithAttributes(text, attributes);
    // Rounds up to whole points and centres the text in the slack: a width of 17.4 becomes 18,
    // with 0.3 on either side.
    const TKSize size{std::ceil(textSize.width), std::ceil(textSize.height)};
    TKImageRef image = TKGraphicsImageWithSize(size, false, TKScreen::mainScreen()->scale(), [&](TKGraphicsContext&) {
        TKStringDrawAtPoint(text, {(size.width - textSize.width) / 2, (size.height - textSize.height) / 2}, attributes);
    });
    images.emplace(std::move(key), image);
    return image;
}

} // namespace

QSCalendarDayCell::QSCalendarDayCell(std::shared_ptr<QSDateCache> dateCache)
    : _dateCache(std::move(dateCache))
    , _font(TKFont::systemFontOfSize(16))
    , _boldFont(TKFont::boldSystemFontOfSize(16))
    , _textColor(TKColor::blackColor())
    , _circle(std::make_shared<TKView>())
    , _dayLabel(std::make_shared<TKView>())
{
    setBackgroundColor(TKColor::clearColor());
    _circle->setHidden(true);
    _circle->setUserInteractionEnabled(false);
    _circle->layer().setMasksToBounds(true);
    _dayLabel->setUserInteractionEnabled(false);
    _dayLabel->setBackgroundColor(TKColor::clearColor());
}

void QSCalendarDayCell::_installSubviewsIfNeeded()
{
    // Subviews need the cell's shared reference, which the constructor does not have yet.
    if (_circle->superview() || weak_from_this().expired()) return;
    // The circle goes in first so that the number lies on top of it.
    addSubview(_circle);
    addSubview(_dayLabel);
}

void QSCalendarDayCell::didMoveToSuperview()
{
    TKView::didMoveToSuperview();
    _installSubviewsIfNeeded();
}

QSCalendarDayCell::~QSCalendarDayCell() = default;

bool QSCalendarDayCell::representsToday() const { return _date && _dateCache && _dateCache->isDateInToday(*_date); }

void QSCalendarDayCell::setFont(TKFontRef font)
{
    _font = std::move(font);
    _redrawDayLabel();
}

void QSCalendarDayCell::setBoldFont(TKFontRef font)
{
    _boldFont = std::move(font);
    _redrawDayLabel();
}

void QSCalendarDayCell::setDayDiameter(double diameter)
{
    _dayDiameter = diameter;
    setNeedsLayout();
}

// Does not redraw. The colour is a fallback, used at the next redraw if the cell is unselected and
// no colour came with the number.
void QSCalendarDayCell::setTextColor(TKColorRef color) { _textColor = std::move(color); }

// Stores the values without drawing. Call it before updateDateTextForDayNumber, whose redraw reads
// _date to decide whether the day is today.
void QSCalendarDayCell::updateWithDate(const BSDate& date, int64_t dayOfMonth)
{
    _date = date;
    _dayOfMonth = dayOfMonth;
}

void QSCalendarDayCell::updateDateTextForDayNumber(int64_t dayNumber, const TKColorRef& textColor)
{
    // Skips the work when number and colour are unchanged. The contents test still lets a cell
    // through that has no image yet.
    if (dayNumber == _drawnDayNumber && TKColorsEqual(textColor, _drawnTextColor) && _dayLabel->layer().contents())
        return;
    _drawnDayNumber = dayNumber;
    _drawnTextColor = textColor;
    _redrawDayLabel();
}

void QSCalendarDayCell::setSelected(bool selected)
{
    if (selected == _selected) return;
    _selected = selected;
    _redrawDayLabel();
}

void QSCalendarDayCell::pressToTransition(bool) { }

void QSCalendarDayCell::_redrawDayLabel()
{
    // Zero or a negative number means no day, and clears the image.
    if (_drawnDayNumber <= 0) {
        _dayLabel->layer().setContents(nullptr);
        return;
    }
    // A selected day is drawn white and bold over its circle, today bold in its own colour.
    const bool bold = _selected || representsToday();
    const TKColorRef color = _selected ? TKColor::whiteColor() : (_drawnTextColor ? _drawnTextColor : _textColor);
    _dayLabel->layer().setContents(dayNumberImage(_drawnDayNumber, bold ? _boldFont : _font, color));
    // Comes after the new contents, because the label's frame is computed from the image's size.
    layoutSublayers();
}

void QSCalendarDayCell::layoutSublayers()
{
    _installSubviewsIfNeeded();
    const TKRect area = bounds();
    const double diameter = _dayDiameter;
    // Centres a square of the day's diameter, which a corner radius of half that turns into a
    // circle. In a cell 44 wide, a diameter of 36 starts at x 4.
    _circle->setFrame({{(area.size.width - diameter) / 2, (area.size.height - diameter) / 2}, {diameter, diameter}});
    _circle->layer().setCornerRadius(diameter / 2);
    const TKImageRef& content = _dayLabel->layer().contents();
    // The label takes the image's own size, so the number is not stretched, and rounding its
    // origin to screen pixels keeps it sharp.
    const TKSize size = content ? content->size() : TKSizeZero;
    _dayLabel->setFrame({{QSUIRoundToScreenScale((area.size.width - size.width) / 2),
                             QSUIRoundToScreenScale((area.size.height - size.height) / 2)},
        size});
}

void QSCalendarDayCell::layoutSubviews()
{
    TKView::layoutSubviews();
    layoutSublayers();
}

std::string QSCalendarDayCell::_visibleText() const
{
    return _drawnDayNumber > 0 ? std::to_string(_drawnDayNumber) : std::string();
}
