/*
 * A table cell that stacks the detail label above the main text, both to the right of the icon.
 * Constraints made once in the constructor fix the places, layoutSubviews applies them after the
 * base's own layout, and sizeThatFits tells the text label how wide it may be, so that wrapped
 * lines count in the height.
 */
#include "KZDataListViewControllerCell.h"

#include "TKColor.h"
#include "TKImage.h"
#include "TKLayoutConstraint.h"

#include <algorithm>

KZDataListViewControllerCell::KZDataListViewControllerCell(
    TKTableViewCellStyle style, const std::string& reuseIdentifier)
    : TKTableViewCell(style, reuseIdentifier)
{
    setupConstraints();
    setAccessoryType(TKTableViewCellAccessoryDisclosureIndicator);
}

void KZDataListViewControllerCell::setupConstraints()
{
    const auto& content = contentView();
    const auto& image = imageView();
    const auto& text = textLabel();
    const auto& detail = detailTextLabel();
    image->setTranslatesAutoresizingMaskIntoConstraints(false);
    text->setTranslatesAutoresizingMaskIntoConstraints(false);
    std::vector<TKLayoutConstraintRef> constraints{
        image->centerYAnchor().constraintEqualToAnchor(content->centerYAnchor()),
        image->leadingAnchor().constraintEqualToAnchor(content->leadingAnchor(), 16),
        text->leadingAnchor().constraintEqualToAnchor(image->trailingAnchor(), 16),
        text->trailingAnchor().constraintLessThanOrEqualToAnchor(content->trailingAnchor(), -16),
        text->bottomAnchor().constraintEqualToAnchor(content->bottomAnchor(), -6),
    };
    // At the highest priority the icon keeps its width, and long text wraps instead of squeezing
    // it.
    image->setContentCompressionResistancePriority(1000, TKLayoutConstraintAxisHorizontal);
    text->setLineBreakMode(TKLineBreakByWordWrapping);
    text->setNumberOfLines(0);
    // Without a detail label the text is tied to the bottom edge alone. With one, the chain runs
    // from top to bottom: a detail height of 14 and a text height of 20 need at least 9 + 14 + 1 +
    // 20 + 6 = 50.
    if (detail) {
        detail->setTranslatesAutoresizingMaskIntoConstraints(false);
        detail->setTextColor(TKColor::lightGrayColor());
        constraints.push_back(detail->leadingAnchor().constraintEqualToAnchor(image->trailingAnchor(), 16));
        constraints.push_back(
            detail->trailingAnchor().constraintLessThanOrEqualToAnchor(content->trailingAnchor(), -16));
        constraints.push_back(detail->topAnchor().constraintEqualToAnchor(content->topAnchor(), 9));
        constraints.push_back(text->topAnchor().constraintGreaterThanOrEqualToAnchor(detail->bottomAnchor(), 1));
    }
    TKLayoutConstraint::activateConstraints(constraints);
    _constraints = std::move(constraints);
}

void KZDataListViewControllerCell::layoutSubviews()
{
    TKTableViewCell::layoutSubviews();
    // The base places the labels in its own style; the constraints have the last word.
    contentView()->setNeedsLayout();
    contentView()->layoutIfNeeded();
}

TKSize KZDataListViewControllerCell::sizeThatFits(TKSize size) const
{
    // An unbounded width gives no place to wrap, so the current width of the cell is used.
    const TKFloat width = size.width < TKFloatMax / 2 ? size.width : bounds().size.width;
    // What the accessory and editing controls take, as the last layout left it.
    const TKFloat controls = std::max<TKFloat>(0, bounds().size.width - _contentViewWidth());
    const TKFloat image = imageView()->image() ? imageView()->image()->size().width : 0;
    // For a width of 400, controls of 40 and an icon of 30, the text gets 400 - 40 - 16 - 30 - 16
    // - 16 = 282. The gaps match those in setupConstraints and must change with them; the lower
    // limit of 1 keeps the width positive in a very narrow cell.
    textLabel()->setPreferredMaxLayoutWidth(std::max<TKFloat>(1, width - controls - 16 - image - 16 - 16));
    return TKTableViewCell::sizeThatFits(size);
}

TKFloat KZDataListViewControllerCell::_contentViewWidth() const
{
    return const_cast<KZDataListViewControllerCell*>(this)->contentView()->bounds().size.width;
}
