/*
 * Arranges views in a row or column and reports the size they need together. Measuring and layout
 * both take the visible views from _shown and their natural sizes from _fitting. Layout then works
 * in two stages: the distribution settles sizes and gaps along the axis, and the alignment settles
 * size and offset across it. The arranged list is separate from the subviews, and _installArranged
 * adds the views that are not yet children.
 */
#include "TKStackView.h"

#include "TKLabel.h"

#include <algorithm>

TKStackView::TKStackView(const TKRect& frame)
    : TKView(frame)
{
}

TKStackView::TKStackView(std::vector<std::shared_ptr<TKView>> arrangedSubviews)
    : TKView(TKRectZero)
    , _arranged(std::move(arrangedSubviews))
{
}

void TKStackView::_installArranged()
{
    // A constructor can only store the views, since there is no shared owner yet; a later insert
    // or layout attaches them.
    if (weak_from_this().expired()) return;
    for (auto& v : _arranged) {
        if (v->superview().get() != this) addSubview(v);
    }
}

void TKStackView::addArrangedSubview(const std::shared_ptr<TKView>& view)
{
    insertArrangedSubviewAtIndex(view, _arranged.size());
}

void TKStackView::insertArrangedSubviewAtIndex(const std::shared_ptr<TKView>& view, size_t index)
{
    if (!view) return;
    // Removing the view first keeps it in the list once, so inserting it again moves it. The index
    // applies to the shortened list: A inserted at 2 in A, B, C gives B, C, A. An index past the
    // end is cut to the end, which addArrangedSubview needs when the view was already listed.
    _arranged.erase(std::remove(_arranged.begin(), _arranged.end(), view), _arranged.end());
    _arranged.insert(_arranged.begin() + static_cast<std::ptrdiff_t>(std::min(index, _arranged.size())), view);
    _installArranged();
    setNeedsLayout();
}

// The view only leaves the arranged list. It stays a subview with its last frame until someone
// removes it.
void TKStackView::removeArrangedSubview(const std::shared_ptr<TKView>& view)
{
    _arranged.erase(std::remove(_arranged.begin(), _arranged.end(), view), _arranged.end());
    setNeedsLayout();
}

// Hidden views take up neither length nor spacing, but keep their place in the list.
std::vector<std::shared_ptr<TKView>> TKStackView::_shown() const
{
    std::vector<std::shared_ptr<TKView>> shown;
    for (auto& v : _arranged) {
        if (!v->isHidden()) shown.push_back(v);
    }
    return shown;
}

TKSize TKStackView::_fitting(const TKView& view, TKSize limit)
{
    TKSize intrinsic = view.intrinsicContentSize();
    TKSize fits{-1, -1};
    // A negative intrinsic value means the view has none on that axis, and only then is
    // sizeThatFits asked. An intrinsic size of -1 by 20 and a fit of 80 by 30 give 80 by 20.
    if (intrinsic.width < 0 || intrinsic.height < 0) fits = view.sizeThatFits(limit);
    return {
        intrinsic.width >= 0 ? intrinsic.width : fits.width, intrinsic.height >= 0 ? intrinsic.height : fits.height};
}

TKSize TKStackView::sizeThatFits(TKSize size) const
{
    bool horizontal = _axis == TKLayoutConstraintAxisHorizontal;
    auto shown = _shown();
    TKFloat along = 0, across = 0;
    for (auto& v : shown) {
        TKSize s = _fitting(*v, size);
        along += horizontal ? s.width : s.height;
        across = std::max(across, horizontal ? s.height : s.width);
    }
    // Widths 10, 20 and 30 with spacing 5 give 60 + 10 = 70. The check for empty matters because
    // size() - 1 would wrap around for an unsigned zero.
    if (!shown.empty()) along += _spacing * static_cast<TKFloat>(shown.size() - 1);
    TKEdgeInsets m = _marginsRelative ? layoutMargins() : TKEdgeInsetsZero;
    return horizontal ? TKSize{along + m.left + m.right, across + m.top + m.bottom}
                      : TKSize{across + m.left + m.right, along + m.top + m.bottom};
}

TKSize TKStackView::intrinsicContentSize() const { return sizeThatFits({TKFloatMax, TKFloatMax}); }

void TKStackView::layoutSubviews()
{
    _installArranged();
    bool horizontal = _axis == TKLayoutConstraintAxisHorizontal;
    TKRect box = _marginsRelative ? TKEdgeInsetsInsetRect(bounds(), layoutMargins()) : bounds();
    TKFloat length = horizontal ? box.size.width : box.size.height;
    TKFloat thickness = horizontal ? box.size.height : box.size.width;
    auto shown = _shown();
    if (shown.empty()) return;
    size_t n = shown.size();
    std::vector<TKFloat> sizes(n), across(n);
    // Views are measured with the stack's thickness as the limit across and no limit along the
    // axis, so a label in a column can wrap to the column's width.
    TKSize limit = horizontal ? TKSize{TKFloatMax, thickness} : TKSize{thickness, TKFloatMax};
    TKFloat total = 0;
    for (size_t i = 0; i < n; ++i) {
        TKSize s = _fitting(*shown[i], limit);
        sizes[i] = std::max<TKFloat>(0, horizontal ? s.width : s.height);
        across[i] = std::max<TKFloat>(0, horizontal ? s.height : s.width);
        total += sizes[i];
    }
    TKFloat gaps = _spacing * static_cast<TKFloat>(n - 1);
    // Positive when there is room to spare, negative when the views are too long together.
    TKFloat extra = length - total - gaps;
    std::vector<TKFloat> spacing(n > 0 ? n - 1 : 0, _spacing);
    int64_t axisIndex = horizontal ? 0 : 1;
    switch (_distribution) {
    case TKStackViewDistributionFill: {
        // The view that hugs least grows; the one that resists least shrinks.
        size_t pick = 0;
        for (size_t i = 0; i < n; ++i) {
            float mine = extra >= 0 ? shown[i]->contentHuggingPriorityForAxis(axisIndex)
                                    : shown[i]->contentCompressionResistancePriorityForAxis(axisIndex);
            float best = extra >= 0 ? shown[pick]->contentHuggingPriorityForAxis(axisIndex)
                                    : shown[pick]->contentCompressionResistancePriorityForAxis(axisIndex);
            // On equal priorities the later view wins. With length 300, sizes 50 and 70 and
            // spacing 10, extra is 170 and the second view grows to 240. A shortage larger than
            // the chosen view stops at zero and is not passed on to the others.
            if (mine <= best) pick = i;
        }
        sizes[pick] = std::max<TKFloat>(0, sizes[pick] + extra);
        break;
    }
    case TKStackViewDistributionFillEqually:
        std::fill(sizes.begin(), sizes.end(), std::max<TKFloat>(0, (length - gaps) / static_cast<TKFloat>(n)));
        break;
    case TKStackViewDistributionFillProportionally:
        // Sizes 50 and 100 in a length of 310 with one gap of 10 share 300 and become 100 and 200.
        // If all sizes are zero there is no ratio to keep, and they stay zero.
        if (total > 0) {
            for (auto& s : sizes) s = s / total * std::max<TKFloat>(0, length - gaps);
        }
        break;
    case TKStackViewDistributionEqualSpacing:
        // Three views with spacing 10 and 40 to spare get gaps of 30. When space is short the gaps
        // keep _spacing and the views run past the end.
        if (n > 1 && extra > 0)
            std::fill(spacing.begin(), spacing.end(), _spacing + extra / static_cast<TKFloat>(n - 1));
        break;
    case TKStackViewDistributionEqualCentering:
        if (n > 1) {
            // Centres evenly spaced from the first view's centre to the last one's.
            TKFloat first = sizes.front() / 2, last = length - sizes.back() / 2;
            // Sizes 20, 40 and 60 in a length of 300 put the outer centres at 10 and 270, so the
            // step is 130 and the gaps are 100 and 80. A gap never falls below _spacing, even if
            // the centres are then no longer even.
            TKFloat step = (last - first) / static_cast<TKFloat>(n - 1);
            for (size_t i = 0; i + 1 < n; ++i) spacing[i] = std::max(_spacing, step - sizes[i] / 2 - sizes[i + 1] / 2);
        }
        break;
    }
    TKFloat cursor = horizontal ? box.origin.x : box.origin.y;
    for (size_t i = 0; i < n; ++i) {
        TKFloat a = across[i], offset = 0;
        switch (_alignment) {
        case TKStackViewAlignmentFill: a = thickness; break;
        case TKStackViewAlignmentLeading: break;
        case TKStackViewAlignmentCenter: offset = (thickness - a) / 2; break;
        case TKStackViewAlignmentTrailing: offset = thickness - a; break;
        case TKStackViewAlignmentFirstBaseline:
        case TKStackViewAlignmentLastBaseline: {
            // Baselines line up with the first view's (horizontal stacks); otherwise leading.
            if (!horizontal) break;
            auto baseline = [&](size_t k) {
                auto* label = dynamic_cast<const TKLabel*>(shown[k].get());
                // A view that is not a label uses its bottom edge as its baseline.
                if (!label) return across[k];
                return _alignment == TKStackViewAlignmentFirstBaseline ? label->_firstBaselineOffsetFromTop()
                                                                       : across[k] - label->_baselineOffsetFromBottom();
            };
            // Moves the view so that its baseline meets the first one's: baselines at 20 and 15
            // push the second view down by 5.
            offset = baseline(0) - baseline(i);
            break;
        }
        }
        TKRect frame = horizontal ? TKRect{{cursor, box.origin.y + offset}, {sizes[i], a}}
                                  : TKRect{{box.origin.x + offset, cursor}, {a, sizes[i]}};
        shown[i]->setFrame(frame);
        // There is one gap fewer than there are views, so the last view must not read one.
        cursor += sizes[i] + (i + 1 < n ? spacing[i] : 0);
    }
}
