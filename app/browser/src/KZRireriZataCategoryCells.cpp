/*
 * Lays out two kinds of table row, each holding a single label: a section title and the name of a
 * data type. Both place the label by hand in layoutSubviews and repeat the same margins in
 * sizeThatFits, so a margin changed in one has to be changed in the other. The text setters keep a
 * copy of the string and ask for a new layout.
 */
#include "KZRireriZataCategoryCells.h"

#include "QSAdditions.h"
#include "TKColor.h"
#include "TKFont.h"
#include "TKLabel.h"

#include <algorithm>
#include <cmath>

KZRireriZataCategorySecondaryTitleTableViewCell::KZRireriZataCategorySecondaryTitleTableViewCell(
    TKTableViewCellStyle style, std::string reuseIdentifier)
    : TKTableViewCell(style, std::move(reuseIdentifier))
    , _secondaryTitleLabel(std::make_shared<TKLabel>())
{
    setSelectionStyle(TKTableViewCellSelectionStyleNone);
    auto content = contentView();
    _secondaryTitleLabel->setFont(qs_preferredFontIgnoringAccessibilitySizeForTextStyle(TKFontTextStyleTitle2));
    content->addSubview(_secondaryTitleLabel);
}

// The label 28 points below the top and 20 from both sides; the row ends the Subheadline
// style's 8 points below the label's last baseline.
void KZRireriZataCategorySecondaryTitleTableViewCell::layoutSubviews()
{
    TKTableViewCell::layoutSubviews();
    // The two 20 point margins make 40, so a 320 wide row leaves 280. The clamp keeps the width
    // from going negative before the row has a size.
    const double width = std::max(0.0, contentView()->bounds().size.width - 40);
    _secondaryTitleLabel->setFrame({{20, 28}, {width, _secondaryTitleLabel->sizeThatFits({width, TKFloatMax}).height}});
}

TKSize KZRireriZataCategorySecondaryTitleTableViewCell::sizeThatFits(TKSize size) const
{
    // A caller may pass a practically unlimited width; the text is then measured against the row's
    // present width instead.
    const double width = std::max(0.0, (size.width < TKFloatMax / 2 ? size.width : bounds().size.width) - 40);
    const double height = _secondaryTitleLabel->sizeThatFits({width, TKFloatMax}).height;
    const auto font = _secondaryTitleLabel->font();
    // A descender below the baseline is negative, so adding it moves up from the label's bottom:
    // height 26 and descender -5 give baseline 21. With an unscaled 8, the row is 28 + 21 + 8 = 57
    // high.
    const double baseline = font ? height + font->descender() : height;
    return {size.width,
        std::ceil(
            28 + baseline + qs_staticPreferredFontForTextStyle(TKFontTextStyleSubheadline)->scaledValueForValue(8))};
}

void KZRireriZataCategorySecondaryTitleTableViewCell::setTitleText(const std::string& text)
{
    _titleText = text;
    _secondaryTitleLabel->setText(text);
    setNeedsLayout();
}

KZRireriZataCategoryNoDataTableViewCell::KZRireriZataCategoryNoDataTableViewCell(
    TKTableViewCellStyle style, std::string reuseIdentifier)
    : TKTableViewCell(style, std::move(reuseIdentifier))
    , _dataUnitLabel(std::make_shared<TKLabel>())
{
    auto content = contentView();
    _dataUnitLabel->setFont(qs_preferredFontIgnoringAccessibilitySizeForTextStyle(TKFontTextStyleBody));
    _dataUnitLabel->setTextAlignment(TKTextAlignmentNatural);
    _dataUnitLabel->setTextColor(TKColor::blackColor());
    content->addSubview(_dataUnitLabel);
}

// The label 20 points from the leading edge to the trailing edge, 13 below the top and above the bottom.
void KZRireriZataCategoryNoDataTableViewCell::layoutSubviews()
{
    TKTableViewCell::layoutSubviews();
    const double width = std::max(0.0, contentView()->bounds().size.width - 20);
    _dataUnitLabel->setFrame({{20, 13}, {width, _dataUnitLabel->sizeThatFits({width, TKFloatMax}).height}});
}

TKSize KZRireriZataCategoryNoDataTableViewCell::sizeThatFits(TKSize size) const
{
    // The text is measured in 60 points less than the row, so a 320 wide row measures it at 260.
    const double width = std::max(0.0, (size.width < TKFloatMax / 2 ? size.width : bounds().size.width) - 20 - 40);
    return {size.width, std::ceil(13 + _dataUnitLabel->sizeThatFits({width, TKFloatMax}).height + 13)};
}

void KZRireriZataCategoryNoDataTableViewCell::setDataUnitText(const std::string& text)
{
    _dataUnitText = text;
    _dataUnitLabel->setText(text);
    setNeedsLayout();
}
