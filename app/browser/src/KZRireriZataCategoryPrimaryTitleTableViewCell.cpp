/*
 * Shows a category's title or, when collapsed, a button in its place. Both views exist from
 * construction and are framed on every layout, so switching only changes their visibility and the
 * height reported by sizeThatFits. A tap on the button runs through showImportanceTapped to a
 * block supplied from outside.
 */
#include "KZRireriZataCategoryPrimaryTitleTableViewCell.h"

#include "TKButton.h"
#include "TKColor.h"
#include "TKFont.h"
#include "TKLabel.h"
#include "TKScreen.h"

#include <algorithm>

KZRireriZataCategoryPrimaryTitleTableViewCell::KZRireriZataCategoryPrimaryTitleTableViewCell(
    TKTableViewCellStyle style, std::string reuseIdentifier)
    : TKTableViewCell(style, std::move(reuseIdentifier))
    , _primaryTitleLabel(std::make_shared<TKLabel>())
    , _showImportanceButton(std::make_shared<TKButton>(TKButtonTypeSystem))
{
    setSelectionStyle(TKTableViewCellSelectionStyleNone);
    auto content = contentView();

    _showImportanceButton->setTitle(" ");
    _showImportanceButton->setTitleColor(_importanceTintColor());
    _showImportanceButton->setTintColor(_importanceTintColor());
    _showImportanceButton->titleLabel()->setFont(TKFont::preferredFontForTextStyle(TKFontTextStyleCaption1));
    _showImportanceButton->setTitleEdgeInsets({0, 12, 0, 0});
    // Mirrored with its label and image, so that the image stands after the text.
    _showImportanceButton->setTransform(TKAffineTransformMakeScale(-1, 1));
    // The second flip undoes the first for the text itself, since -1 times -1 is 1: the letters
    // read normally while the order of label and image stays reversed.
    _showImportanceButton->titleLabel()->setTransform(TKAffineTransformMakeScale(-1, 1));
    _showImportanceButton->imageView()->setTransform(TKAffineTransformMakeScale(-1, 1));
    // The action keeps a plain this, as a shared pointer would tie the cell and its button in an
    // ownership cycle. The button must therefore not fire after the cell is gone.
    _showImportanceButton->addAction([this](const std::shared_ptr<TKControl>& sender) { showImportanceTapped(sender); },
        TKControlEventTouchUpInside);
    // The initial look is the expanded one, the same as after setCollapsed(false, false).
    _showImportanceButton->setHidden(true);
    content->addSubview(_showImportanceButton);

    _primaryTitleLabel->setText("");
    _primaryTitleLabel->setFont(TKFont::preferredFontForTextStyle(TKFontTextStyleTitle2));
    // Zero lifts the line limit, so a long title wraps and makes the row taller.
    _primaryTitleLabel->setNumberOfLines(0);
    _primaryTitleLabel->setPreferredMaxLayoutWidth(TKScreen::mainScreen()->bounds().size.width - 40);
    content->addSubview(_primaryTitleLabel);
}

void KZRireriZataCategoryPrimaryTitleTableViewCell::layoutSubviews()
{
    TKTableViewCell::layoutSubviews();
    // Expanded: the text 20 points below the top and from both sides, the row ending at its
    // bottom. Collapsed: the button 16 below the top, the row ending 6 below it.
    const double width = std::max(0.0, contentView()->bounds().size.width - 40);
    // Both views get their frames whatever the state, because the animated switch shows them
    // together for a moment.
    _showImportanceButton->setFrame(
        {{20, 16}, {width, _showImportanceButton->sizeThatFits({width, TKFloatMax}).height}});
    _primaryTitleLabel->setFrame({{20, 20}, {width, _primaryTitleLabel->sizeThatFits({width, TKFloatMax}).height}});
}

TKSize KZRireriZataCategoryPrimaryTitleTableViewCell::sizeThatFits(TKSize size) const
{
    const double width = std::max(0.0, (size.width < TKFloatMax / 2 ? size.width : bounds().size.width) - 40);
    // A button 20 high gives a collapsed row of 42; a title 28 high gives an expanded one of 48.
    if (_collapsed) return {size.width, 16 + _showImportanceButton->sizeThatFits({width, TKFloatMax}).height + 6};
    return {size.width, 20 + _primaryTitleLabel->sizeThatFits({width, TKFloatMax}).height};
}

std::shared_ptr<TKColor> KZRireriZataCategoryPrimaryTitleTableViewCell::_importanceTintColor()
{
    return TKColor::colorWithRGBA(0.988, 0.192, 0.349, 1);
}

void KZRireriZataCategoryPrimaryTitleTableViewCell::setTitleText(const std::string& text)
{
    _titleText = text;
    _primaryTitleLabel->setText(text);
    setNeedsLayout();
}

void KZRireriZataCategoryPrimaryTitleTableViewCell::setImportanceText(const std::string& text, const TKImageRef& image)
{
    _importanceText = text;
    _showImportanceButton->setTitle(text);
    _showImportanceButton->setImage(image);
    setNeedsLayout();
}

void KZRireriZataCategoryPrimaryTitleTableViewCell::showImportanceTapped(const std::shared_ptr<TKControl>&)
{
    if (_showImportanceButtonTappedBlock) _showImportanceButtonTappedBlock(_showImportanceButton);
}

void KZRireriZataCategoryPrimaryTitleTableViewCell::setCollapsed(bool collapsed, bool animate)
{
    // The state changes before any animation starts, so sizeThatFits reports the new height at
    // once.
    _collapsed = collapsed;
    setNeedsLayout();
    auto label = _primaryTitleLabel;
    auto button = _showImportanceButton;
    if (!animate) {
        label->setHidden(collapsed);
        button->setHidden(!collapsed);
        return;
    }
    // Both views start from the look of the opposite state and are unhidden, since a hidden view
    // would not be seen fading.
    label->setAlpha(collapsed ? 1 : 0);
    button->setAlpha(collapsed ? 0 : 1);
    label->setHidden(false);
    button->setHidden(false);
    // On collapsing, the button is fully visible after 0.1 seconds while the title takes 0.4 to
    // fade; on expanding, the button goes quickly and the title comes slowly. The blocks hold the
    // two views themselves, not the cell.
    TKView::animateWithDuration(0.1, [button, collapsed] { button->setAlpha(collapsed ? 1 : 0); });
    TKView::animateWithDuration(
        0.4, [label, collapsed] { label->setAlpha(collapsed ? 0 : 1); },
        [label, button, collapsed](bool) {
            // Hiding waits for the longer animation to end; done earlier, it would cut the fade
            // short.
            label->setHidden(collapsed);
            button->setHidden(!collapsed);
        });
}
