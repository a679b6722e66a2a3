/*
 * Builds and lays out two centred grey labels, a one-line title and an explanation that may wrap,
 * as a view that takes no touches. Measuring and layout both place the explanation by baselines
 * instead of frame edges, so the two must keep the same arithmetic. A caller that aligns the view
 * by its title has to lay it out first, because the title's baseline is read from the label's
 * current frame.
 */
#include "KZTodayDayNoContentView.h"

#include "KZShellBundle.h"
#include "QSAdditions.h"
#include "TKColor.h"
#include "TKFont.h"
#include "TKLabel.h"

#include <algorithm>
#include <cmath>

namespace {

// The explanation's first baseline lies this far below the title's.
constexpr double baselineDistance = 28;

} // namespace

KZTodayDayNoContentView::KZTodayDayNoContentView()
    : _titleLabel(std::make_shared<TKLabel>())
    , _explanationLabel(std::make_shared<TKLabel>())
{
    const TKFontRef title = qs_staticPreferredFontForTextStyle(TKFontTextStyleTitle1);
    _titleLabel->setFont(TKFont::boldSystemFontOfSize(title ? title->pointSize() : 28));
    _titleLabel->setTextColor(TKColor::systemGrayColor());
    _titleLabel->setNumberOfLines(1);
    _titleLabel->setAdjustsFontSizeToFitWidth(true);
    _titleLabel->setTextAlignment(TKTextAlignmentCenter);
    _titleLabel->setText(KZLocalizedString("TODAY_NO_CONTENT_TITLE"));
    _explanationLabel->setFont(qs_staticPreferredFontForTextStyle(TKFontTextStyleBody));
    _explanationLabel->setTextColor(TKColor::systemGrayColor());
    _explanationLabel->setNumberOfLines(0);
    _explanationLabel->setAdjustsFontSizeToFitWidth(true);
    _explanationLabel->setTextAlignment(TKTextAlignmentCenter);
    _explanationLabel->setText(KZLocalizedString("TODAY_NO_CONTENT_EXPLANATION"));
    setUserInteractionEnabled(false);
}

// The labels are added here because no shared pointer owns the view yet while the constructor
// runs.
std::shared_ptr<KZTodayDayNoContentView> KZTodayDayNoContentView::create()
{
    std::shared_ptr<KZTodayDayNoContentView> view(new KZTodayDayNoContentView());
    view->addSubview(view->_titleLabel);
    view->addSubview(view->_explanationLabel);
    return view;
}

double KZTodayDayNoContentView::titleBaseline() const
{
    return _titleLabel->frame().origin.y + _titleLabel->_firstBaselineOffsetFromTop();
}

TKSize KZTodayDayNoContentView::sizeThatFits(TKSize size) const
{
    const TKSize title = _titleLabel->sizeThatFits({size.width, TKFloatMax});
    const TKSize explanation = _explanationLabel->sizeThatFits({size.width, TKFloatMax});
    // With first-baseline offsets of 26 for the title and 16 for the explanation, the explanation
    // starts at 26 + 28 - 16 = 38, whatever the title's height is.
    const double explanationTop = _titleLabel->_firstBaselineOffsetFromTop() + baselineDistance
        - _explanationLabel->_firstBaselineOffsetFromTop();
    // The width is never less than the one offered, so a caller that centres the view must use the
    // returned width.
    return {std::max({size.width, title.width, explanation.width}), explanationTop + explanation.height};
}

void KZTodayDayNoContentView::layoutSubviews()
{
    TKView::layoutSubviews();
    const double width = bounds().size.width;
    const TKSize title = _titleLabel->sizeThatFits({width, TKFloatMax});
    _titleLabel->setFrame({{0, 0}, {width, title.height}});
    const TKSize explanation = _explanationLabel->sizeThatFits({width, TKFloatMax});
    const double top = _titleLabel->_firstBaselineOffsetFromTop() + baselineDistance
        - _explanationLabel->_firstBaselineOffsetFromTop();
    _explanationLabel->setFrame({{0, std::round(top)}, {width, explanation.height}});
}
