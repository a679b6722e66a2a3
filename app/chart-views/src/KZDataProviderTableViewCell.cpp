/*
 * Builds and maintains a table row with a checkmark, an icon and a name above an "inactive"
 * caption. The views are nested in two stacks, with the vertical label stack inside a horizontal
 * main stack that constraints pin to the content view. Editing mode shows the checkmark and shifts
 * the leading edge, while the active flag lives in the checkmark button's selected state. Both
 * labels wrap, so their maximum width is recomputed from the cell width before measuring and
 * during layout, and that arithmetic must stay in step with the constraints and stack spacing.
 */
#include "KZDataProviderTableViewCell.h"

#include "KZShellBundle.h"
#include "TKButton.h"
#include "TKColor.h"
#include "TKFont.h"
#include "TKGraphicsContext.h"
#include "TKImageView.h"
#include "TKLabel.h"
#include "TKLayoutConstraint.h"
#include "TKScreen.h"
#include "TKStackView.h"

#include <algorithm>

namespace {

constexpr double KZCheckMarkLeadingEdge = 7;
constexpr double KZCheckMarkLeadingEdgeWhileEditing = 10;
constexpr TKSize KZCheckmarkSize{14, 13};

} // namespace

KZDataProviderTableViewCell::KZDataProviderTableViewCell(TKTableViewCellStyle style, std::string reuseIdentifier)
    : TKTableViewCell(style, std::move(reuseIdentifier))
{
}

std::shared_ptr<KZDataProviderTableViewCell> KZDataProviderTableViewCell::create(
    TKTableViewCellStyle style, std::string reuseIdentifier)
{
    // Construction takes two steps: the constructor builds no subviews, and the other methods
    // dereference those that _setupUI() creates. Make cells through this function so that none is
    // used half built.
    auto cell = std::make_shared<KZDataProviderTableViewCell>(style, std::move(reuseIdentifier));
    cell->_setupUI();
    return cell;
}

TKImageRef KZDataProviderTableViewCell::_checkmarkImage()
{
    return TKGraphicsImageWithSize(
        KZCheckmarkSize, false, TKScreen::mainScreen()->scale(), [](TKGraphicsContext& context) {
            context.setStrokeColor(TKColor::defaultTintColor());
            context.setLineWidth(2);
            context.setLineCap(TKLineCapRound);
            context.setLineJoin(TKLineJoinRound);
            context.beginPath();
            // A 2-point line with round caps reaches 1 point beyond its path. The ink therefore
            // spans 0.5 to 13.5 across and 0.5 to 12.5 down, which just fits the 14 by 13 canvas;
            // a thicker line or a larger size needs new points.
            context.moveToPoint({1.5, 6.5});
            context.addLineToPoint({5.5, 11.5});
            context.addLineToPoint({12.5, 1.5});
            context.strokePath();
        });
}

void KZDataProviderTableViewCell::_setupUI()
{
    const auto& content = contentView();
    const TKFontRef nameFont = textLabel()->font();
    // The detail label can be null, hence the fixed 12-point fallback for the caption font.
    const TKFontRef detailFont = detailTextLabel() ? detailTextLabel()->font() : TKFont::systemFontOfSize(12);
    _inactiveColor = TKColor::colorWithRGBA(0.749, 0.749, 0.776, 1);

    _displayNameLabel = TKView::make<TKLabel>();
    _displayNameLabel->setFont(nameFont);
    _displayNameLabel->setNumberOfLines(0);
    _displayNameLabel->setTextColor(TKColor::blackColor());

    _inactiveLabel = TKView::make<TKLabel>();
    _inactiveLabel->setText(KZLocalizedString("INACTIVE"));
    _inactiveLabel->setFont(detailFont);
    _inactiveLabel->setTextColor(_inactiveColor);
    _inactiveLabel->setNumberOfLines(0);
    _inactiveLabel->setHidden(true);

    _iconImageView = TKView::make<TKImageView>();

    _checkmarkButton = TKButton::buttonWithType(TKButtonTypeCustom);
    const TKImageRef checkmark = _checkmarkImage();
    // The unselected state gets a blank image with the checkmark's size and scale, so the button
    // asks for the same room in both states and the icon and labels do not shift when a row is
    // toggled.
    _checkmarkButton->setImage(
        TKGraphicsImageWithSize(checkmark->size(), false, checkmark->scale(), [](TKGraphicsContext&) {}),
        TKControlStateNormal);
    _checkmarkButton->setImage(checkmark, TKControlStateSelected);
    _checkmarkButton->setTitleColor(TKColor::blackColor(), TKControlStateNormal);
    // The button only displays state, which setActive() sets; it takes no touches itself.
    _checkmarkButton->setUserInteractionEnabled(false);
    _checkmarkButton->setHidden(true);

    _labelStack = TKView::make<TKStackView>(std::vector<std::shared_ptr<TKView>>{_displayNameLabel, _inactiveLabel});
    _labelStack->setAxis(TKLayoutConstraintAxisVertical);
    _labelStack->setSpacing(1);
    _labelStack->setAlignment(TKStackViewAlignmentLeading);

    _mainStack = TKView::make<TKStackView>(
        std::vector<std::shared_ptr<TKView>>{_checkmarkButton, _iconImageView, _labelStack});
    _mainStack->setAxis(TKLayoutConstraintAxisHorizontal);
    _mainStack->setSpacing(10);
    _mainStack->setAlignment(TKStackViewAlignmentCenter);
    // The stacks place their arranged views themselves; the main stack is placed by constraints.
    _mainStack->setTranslatesAutoresizingMaskIntoConstraints(false);
    content->addSubview(_mainStack);

    _checkMarkLeftEdgeFromContentEdge
        = _mainStack->leadingAnchor().constraintEqualToAnchor(content->leadingAnchor(), KZCheckMarkLeadingEdge);
    // Created with a placeholder width and left out of the list below. setIconImage() gives it a
    // real width and switches it on.
    _iconImageWidth = _iconImageView->widthAnchor().constraintEqualToConstant(0);
    // Only a tie-break between the two inequalities: a taller row keeps its content in the middle.
    auto centred = _mainStack->centerYAnchor().constraintEqualToAnchor(content->centerYAnchor());
    centred->setPriority(TKLayoutPriorityDefaultLow);
    // Installed on the content view, which keeps them (an active constraint alone is held weakly).
    content->addConstraints({
        _checkMarkLeftEdgeFromContentEdge,
        _mainStack->trailingAnchor().constraintEqualToAnchor(content->trailingAnchor(), -8),
        _mainStack->topAnchor().constraintGreaterThanOrEqualToAnchor(content->topAnchor(), 8),
        _mainStack->bottomAnchor().constraintLessThanOrEqualToAnchor(content->bottomAnchor(), -8),
        centred,
        content->heightAnchor().constraintGreaterThanOrEqualToConstant(44),
    });
}

void KZDataProviderTableViewCell::_updateLabelWidthsForCellWidth(double cellWidth) const
{
    // Subtracts whatever shares the row with the labels; the 8 matches the trailing constraint.
    // For a 320-point cell in editing mode, with a 14-point button and a 29-point icon: 320 - 10 -
    // 8 = 302, less 14 + 10 is 278, less 29 + 10 leaves 239.
    double width = cellWidth - (isEditing() ? KZCheckMarkLeadingEdgeWhileEditing : KZCheckMarkLeadingEdge) - 8;
    if (!_checkmarkButton->isHidden()) {
        width -= _checkmarkButton->intrinsicContentSize().width + _mainStack->spacing();
    }
    if (_iconImageView->image()) {
        width -= _iconImageView->image()->size().width + _mainStack->spacing();
    }
    // A very narrow or not yet sized cell would give zero or a negative width, so 1 is the floor.
    width = std::max(1.0, width);
    _displayNameLabel->setPreferredMaxLayoutWidth(width);
    _inactiveLabel->setPreferredMaxLayoutWidth(width);
}

void KZDataProviderTableViewCell::layoutSubviews()
{
    TKTableViewCell::layoutSubviews();
    // Runs after the base class layout so that the content view's bounds are current.
    _updateLabelWidthsForCellWidth(contentView()->bounds().size.width);
}

TKSize KZDataProviderTableViewCell::sizeThatFits(TKSize size) const
{
    // A huge width means the caller set no limit, so the cell's present width is used for wrapping
    // instead.
    _updateLabelWidthsForCellWidth(size.width < TKFloatMax / 2 ? size.width : bounds().size.width);
    return TKTableViewCell::sizeThatFits(size);
}

void KZDataProviderTableViewCell::prepareForReuse()
{
    TKTableViewCell::prepareForReuse();
    // Only the editing layout is reset here. Name, icon and active state carry over from the
    // previous row, so whoever reuses the cell must set all three, passing a null image for a row
    // without an icon.
    _checkmarkButton->setHidden(true);
    _checkMarkLeftEdgeFromContentEdge->setConstant(KZCheckMarkLeadingEdge);
}

void KZDataProviderTableViewCell::_setEditingLayout(bool editing)
{
    _checkMarkLeftEdgeFromContentEdge->setConstant(
        editing ? KZCheckMarkLeadingEdgeWhileEditing : KZCheckMarkLeadingEdge);
    _checkmarkButton->setHidden(!editing);
    _mainStack->setNeedsLayout();
    contentView()->setNeedsLayout();
}

void KZDataProviderTableViewCell::setEditing(bool editing, bool animated)
{
    // The base class goes first so that isEditing(), which the label width calculation reads, is
    // up to date before the new layout.
    TKTableViewCell::setEditing(editing, animated);
    if (!animated) {
        _setEditingLayout(editing);
        return;
    }
    // The weak pointer keeps the animation from prolonging the cell's life. shared_from_this()
    // requires the cell to be owned by a shared_ptr already, as it is when it comes from create().
    std::weak_ptr<KZDataProviderTableViewCell> weakSelf
        = std::static_pointer_cast<KZDataProviderTableViewCell>(shared_from_this());
    TKView::animateWithDuration(0.25, [weakSelf, editing] {
        if (auto self = weakSelf.lock()) {
            self->_setEditingLayout(editing);
            // Forces the layout inside the animation block; left to a later pass, the frame
            // changes would not be animated.
            self->layoutIfNeeded();
        }
    });
}

TKSize KZDataProviderTableViewCell::iconSize() const
{
    const auto& image = _iconImageView->image();
    return image ? image->size() : TKSizeZero;
}

void KZDataProviderTableViewCell::setDisplayName(const std::string& displayName)
{
    _displayNameLabel->setText(displayName);
}

void KZDataProviderTableViewCell::setIconImage(TKImageRef image)
{
    _iconImageView->setImage(image);
    if (image) {
        // The width is set before the constraint is switched on, so a stale width is not enforced.
        // With a null image the old constant stays but has no effect, because the constraint is
        // inactive.
        _iconImageWidth->setConstant(image->size().width);
    }
    _iconImageWidth->setActive(image != nullptr);
    _mainStack->setNeedsLayout();
}

void KZDataProviderTableViewCell::setActive(bool active)
{
    _displayNameLabel->setTextColor(active ? TKColor::blackColor() : _inactiveColor);
    _inactiveLabel->setHidden(active);
    // This is the only record of the active state. It is kept while the button is hidden, so
    // isActive() also answers correctly outside editing mode.
    _checkmarkButton->setSelected(active);
    _labelStack->setNeedsLayout();
    _mainStack->setNeedsLayout();
}

bool KZDataProviderTableViewCell::isActive() const { return _checkmarkButton->isSelected(); }
