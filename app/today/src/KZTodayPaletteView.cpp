/*
 * Stacks a weekday header, the swipeable week strip and a centred date label from top to bottom.
 * The subviews are placed the same way whether the view is expanded or not; only sizeThatFits
 * looks at _expanded, so a collapsed view depends on the clipping its owner turns on to cut off
 * the lower parts.
 */
#include "KZTodayPaletteView.h"

#include "BSDate.h"
#include "KZTodayPaletteScrollView.h"
#include "KZWeekdayHeaderPaletteView.h"
#include "TKFont.h"
#include "TKLabel.h"

#include <cmath>

KZTodayPaletteView::KZTodayPaletteView(std::shared_ptr<QSDateCache> dateCache)
    : TKView(TKRectZero)
    , _weekdayHeaderPaletteView(std::make_shared<KZWeekdayHeaderPaletteView>(TKRectZero))
    , _todayPaletteScrollView(KZTodayPaletteScrollView::create(BSDate::now(), std::move(dateCache)))
    , _dateLabel(std::make_shared<TKLabel>())
{
    _todayPaletteScrollView->setClipsToBounds(false);
    _dateLabel->setFont(TKFont::preferredFontForTextStyle(TKFontTextStyleCallout));
    _dateLabel->setTextAlignment(TKTextAlignmentCenter);
}

std::shared_ptr<KZTodayPaletteView> KZTodayPaletteView::create(std::shared_ptr<QSDateCache> dateCache)
{
    std::shared_ptr<KZTodayPaletteView> palette(new KZTodayPaletteView(std::move(dateCache)));
    palette->addSubview(palette->_weekdayHeaderPaletteView);
    palette->addSubview(palette->_todayPaletteScrollView);
    palette->addSubview(palette->_dateLabel);
    return palette;
}

TKSize KZTodayPaletteView::sizeThatFits(TKSize size) const { return {size.width, preferredHeight(_expanded)}; }

void KZTodayPaletteView::layoutSubviews()
{
    TKView::layoutSubviews();
    const double width = bounds().size.width;
    const TKSize header = _weekdayHeaderPaletteView->sizeThatFits({width, TKFloatMax});
    _weekdayHeaderPaletteView->setFrame({{0, 0}, header});
    const TKSize strip = _todayPaletteScrollView->sizeThatFits({width, TKFloatMax});
    _todayPaletteScrollView->setFrame({{0, header.height}, strip});
    const double height = _dateLabel->sizeThatFits({width, 36}).height;
    const double stripBottom = header.height + strip.height;
    // The label is centred 18 below the strip, the middle of the 36 offered to it. With a header
    // of 20, a strip of 50 and a label height of 21, 70 + 18 - 10.5 gives 77.5, and floor puts it
    // at 77.
    _dateLabel->setFrame({{0, std::floor(stripBottom + 18 - height / 2)}, {width, height}});
}
