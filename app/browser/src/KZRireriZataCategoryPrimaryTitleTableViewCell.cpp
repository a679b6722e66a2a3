#include "KZRireriZataCategoryPrimaryTitleTableViewCell.h"

#include "TKButton.h"
#include "TKColor.h"
#include "TKFont.h"
#include "TKLabel.h"
#include "TKScreen.h"

KZRireriZataCategoryPrimaryTitleTableViewCell::KZRireriZataCategoryPrimaryTitleTableViewCell(TKTableViewCellStyle style, std::string reuseIdentifier)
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
    _showImportanceButton->titleLabel()->setTransform(TKAffineTransformMakeScale(-1, 1));
    _showImportanceButton->imageView()->setTransform(TKAffineTransformMakeScale(-1, 1));
    _showImportanceButton->addAction([this](const std::shared_ptr<TKControl>& sender) { showImportanceTapped(sender); }, TKControlEventTouchUpInside);
    _showImportanceButton->setHidden(true);
    _showImportanceButton->setTranslatesAutoresizingMaskIntoConstraints(false);
    content->addSubview(_showImportanceButton);
    _showImportanceButton->topAnchor().constraintEqualToAnchor(content->topAnchor(), 16)->setActive(true);
    _showImportanceButton->leadingAnchor().constraintEqualToAnchor(content->leadingAnchor(), 20)->setActive(true);
    _showImportanceButton->trailingAnchor().constraintEqualToAnchor(content->trailingAnchor(), -20)->setActive(true);

    _primaryTitleLabel->setText("");
    _primaryTitleLabel->setFont(TKFont::preferredFontForTextStyle(TKFontTextStyleTitle2));
    _primaryTitleLabel->setNumberOfLines(0);
    _primaryTitleLabel->setPreferredMaxLayoutWidth(TKScreen::mainScreen()->bounds().size.width - 40);
    _primaryTitleLabel->setTranslatesAutoresizingMaskIntoConstraints(false);
    content->addSubview(_primaryTitleLabel);

    _expandedConstraints = {
        _primaryTitleLabel->topAnchor().constraintEqualToAnchor(content->topAnchor(), 20),
        _primaryTitleLabel->leadingAnchor().constraintEqualToAnchor(content->leadingAnchor(), 20),
        _primaryTitleLabel->trailingAnchor().constraintEqualToAnchor(content->trailingAnchor(), -20),
        content->bottomAnchor().constraintEqualToAnchor(_primaryTitleLabel->bottomAnchor()),
    };
    _collapsedConstraints = {content->bottomAnchor().constraintEqualToAnchor(_showImportanceButton->bottomAnchor(), 6)};
    TKLayoutConstraint::activateConstraints(_expandedConstraints);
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
    TKLayoutConstraint::deactivateConstraints(collapsed ? _expandedConstraints : _collapsedConstraints);
    TKLayoutConstraint::activateConstraints(collapsed ? _collapsedConstraints : _expandedConstraints);
    setNeedsLayout();
    auto label = _primaryTitleLabel;
    auto button = _showImportanceButton;
    if (!animate) {
        label->setHidden(collapsed);
        button->setHidden(!collapsed);
        return;
    }
    label->setAlpha(collapsed ? 1 : 0);
    button->setAlpha(collapsed ? 0 : 1);
    label->setHidden(false);
    button->setHidden(false);
    TKView::animateWithDuration(0.1, [button, collapsed] { button->setAlpha(collapsed ? 1 : 0); });
    TKView::animateWithDuration(
        0.4, [label, collapsed] { label->setAlpha(collapsed ? 0 : 1); }, [label, button, collapsed](bool) {
        label->setHidden(collapsed);
        button->setHidden(!collapsed); });
}
