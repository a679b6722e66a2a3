/*
 * Draws a section title over a tint that fills the whole header. The subviews are put in place on
 * the first move to a superview, and each layout pass positions the title by its baseline.
 */
#include "KZTodayDaySectionHeaderView.h"

#include "KZVisualEffectView.h"
#include "TKFont.h"
#include "TKLabel.h"

namespace {

// Made once per process.
const TKFontRef& headerFont()
{
    static const TKFontRef font = [] {
        const TKFontRef subheadline = TKFont::preferredFontForTextStyle(TKFontTextStyleSubheadline);
        return TKFont::boldSystemFontOfSize(subheadline ? subheadline->pointSize() : 15);
    }();
    return font;
}

} // namespace

KZTodayDaySectionHeaderView::KZTodayDaySectionHeaderView(std::string reuseIdentifier)
    : TKTableViewHeaderFooterView(std::move(reuseIdentifier))
    , _titleLabel(std::make_shared<TKLabel>())
{
    _titleLabel->setFont(headerFont());
    _titleLabel->setTextAlignment(TKTextAlignmentNatural);
}

void KZTodayDaySectionHeaderView::didMoveToSuperview()
{
    TKTableViewHeaderFooterView::didMoveToSuperview();
    // This method can run again on later moves, so the tint also serves as the mark that the
    // subviews are already in place.
    if (!_tint) {
        _tint = KZVisualEffectView::ultraLightTintView();
        insertSubviewAtIndex(_tint, 0);
        contentView()->addSubview(_titleLabel);
    }
}

std::string KZTodayDaySectionHeaderView::title() const { return _titleLabel->text(); }

void KZTodayDaySectionHeaderView::setTitle(const std::string& title)
{
    _titleLabel->setText(title);
    setNeedsLayout();
}

void KZTodayDaySectionHeaderView::layoutSubviews()
{
    TKTableViewHeaderFooterView::layoutSubviews();
    const TKRect area = bounds();
    if (_tint) _tint->setFrame(area);
    // The title is inset by 8 points on each side. At a height of 37 and a baseline offset of 15
    // its top is 37 - 10 - 15 = 12.
    const TKSize size = _titleLabel->sizeThatFits({area.size.width - 16, TKFloatMax});
    // The first baseline sits 10 points above the bottom.
    const double top = area.size.height - 10 - _titleLabel->_firstBaselineOffsetFromTop();
    _titleLabel->setFrame({{8, top}, {area.size.width - 16, size.height}});
}
