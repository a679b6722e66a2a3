#include "KZRireriZataCategoryCells.h"

#include "QSAdditions.h"
#include "TKColor.h"
#include "TKFont.h"
#include "TKLabel.h"
#include "TKLayoutConstraint.h"

KZRireriZataCategorySecondaryTitleTableViewCell::KZRireriZataCategorySecondaryTitleTableViewCell(TKTableViewCellStyle style, std::string reuseIdentifier)
    : TKTableViewCell(style, std::move(reuseIdentifier))
    , _secondaryTitleLabel(std::make_shared<TKLabel>())
{
    setSelectionStyle(TKTableViewCellSelectionStyleNone);
    auto content = contentView();
    _secondaryTitleLabel->setFont(qs_preferredFontIgnoringAccessibilitySizeForTextStyle(TKFontTextStyleTitle2));
    _secondaryTitleLabel->setTranslatesAutoresizingMaskIntoConstraints(false);
    content->addSubview(_secondaryTitleLabel);
    _secondaryTitleLabel->topAnchor().constraintEqualToAnchor(content->topAnchor(), 28)->setActive(true);
    _secondaryTitleLabel->leadingAnchor().constraintEqualToAnchor(content->leadingAnchor(), 20)->setActive(true);
    _secondaryTitleLabel->trailingAnchor().constraintEqualToAnchor(content->trailingAnchor(), -20)->setActive(true);
    const double below = qs_staticPreferredFontForTextStyle(TKFontTextStyleSubheadline)->scaledValueForValue(8);
    content->bottomAnchor().constraintEqualToAnchor(_secondaryTitleLabel->lastBaselineAnchor(), below)->setActive(true);
}

void KZRireriZataCategorySecondaryTitleTableViewCell::setTitleText(const std::string& text)
{
    _titleText = text;
    _secondaryTitleLabel->setText(text);
    setNeedsLayout();
}

KZRireriZataCategoryNoDataTableViewCell::KZRireriZataCategoryNoDataTableViewCell(TKTableViewCellStyle style, std::string reuseIdentifier)
    : TKTableViewCell(style, std::move(reuseIdentifier))
    , _dataUnitLabel(std::make_shared<TKLabel>())
{
    auto content = contentView();
    _dataUnitLabel->setFont(qs_preferredFontIgnoringAccessibilitySizeForTextStyle(TKFontTextStyleBody));
    _dataUnitLabel->setTextAlignment(TKTextAlignmentNatural);
    _dataUnitLabel->setTextColor(TKColor::blackColor());
    _dataUnitLabel->setTranslatesAutoresizingMaskIntoConstraints(false);
    content->addSubview(_dataUnitLabel);
    _dataUnitLabel->leadingAnchor().constraintEqualToAnchor(content->leadingAnchor(), 20)->setActive(true);
    _dataUnitLabel->trailingAnchor().constraintEqualToAnchor(content->trailingAnchor())->setActive(true);
    _dataUnitLabel->topAnchor().constraintEqualToAnchor(content->topAnchor(), 13)->setActive(true);
    content->bottomAnchor().constraintEqualToAnchor(_dataUnitLabel->bottomAnchor(), 13)->setActive(true);
}

void KZRireriZataCategoryNoDataTableViewCell::setDataUnitText(const std::string& text)
{
    _dataUnitText = text;
    _dataUnitLabel->setText(text);
    setNeedsLayout();
}
