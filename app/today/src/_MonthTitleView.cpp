/*
 * Shows a month's name in upper case with a one-pixel line at the bottom of the view. Setting a
 * date changes the text and resizes the label, and the view's fitting size is derived from that
 * label. So the date has to be set before the view is measured.
 */
#include "_MonthTitleView.h"

#include "BSLocale.h"
#include "QSFormatting.h"
#include "QSUIFunctions.h"
#include "TKColor.h"
#include "TKFont.h"
#include "TKLabel.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace {

std::string localizedUppercase(const std::string& text)
{
    std::string upper;
    // Case mapping depends on the language: in Turkish a small i becomes a dotted capital İ, which
    // a plain byte-wise conversion would miss.
    icu::UnicodeString::fromUTF8(text)
        .toUpper(icu::Locale(BSLocale::currentLocale().localeIdentifier().c_str()))
        .toUTF8String(upper);
    return upper;
}

} // namespace

_MonthTitleView::_MonthTitleView()
    : _monthTitle(std::make_shared<TKLabel>())
    , _dividerLine(std::make_shared<TKView>())
{
    _monthTitle->setFont(TKFont::systemFontOfSize(16));
    _monthTitle->setTextAlignment(TKTextAlignmentCenter);
    _monthTitle->setTextColor(TKColor::blackColor());
    _dividerLine->setBackgroundColor(TKColor::colorWithWhite(0.85, 1));
    setUserInteractionEnabled(false);
}

std::shared_ptr<_MonthTitleView> _MonthTitleView::create()
{
    // The view must be owned by a shared pointer before addSubview runs, so this cannot move into
    // the constructor.
    auto title = std::make_shared<_MonthTitleView>();
    title->addSubview(title->_monthTitle);
    title->addSubview(title->_dividerLine);
    return title;
}

std::string _MonthTitleView::_monthStringFromDate(const BSDate& date)
{
    return localizedUppercase(QSLocalizedStringForDateAndTemplate(date, 1));
}

void _MonthTitleView::setDate(const BSDate& date)
{
    _monthTitle->setText(_monthStringFromDate(date));
    _monthTitle->sizeToFit();
}

TKSize _MonthTitleView::sizeThatFits(TKSize) const
{
    // Reads the size left by setDate and ignores the proposed one. A label 20 high gives 20 + 10 +
    // 7 = 37.
    const TKSize label = _monthTitle->bounds().size;
    return {label.width, label.height + _topPadding + _bottomPadding};
}

void _MonthTitleView::layoutSubviews()
{
    TKView::layoutSubviews();
    const TKRect area = bounds();
    // The line keeps the view's width but starts 17 points to its left, so it also ends 17 points
    // before the right edge.
    _dividerLine->setFrame({{-17, area.size.height - QSUIOnePixel()}, {area.size.width, QSUIOnePixel()}});
}

void _MonthTitleView::setHighlighted(bool highlighted)
{
    _highlighted = highlighted;
    _monthTitle->setTextColor(highlighted ? QSHealthKeyColor() : TKColor::blackColor());
}
