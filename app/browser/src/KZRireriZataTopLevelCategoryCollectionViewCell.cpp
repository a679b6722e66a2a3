/*
 * Shows a data category as a tile: a picture with rounded corners and the category's name in white
 * over it. Both constructors end in the same set-up, which creates the two views that all later
 * calls rely on. Setting a category supplies the picture and name and asks for layout; layout then
 * places both views and redraws the picture if the tile's size has changed. The name is rebuilt as
 * an attributed string whenever the category or the font size changes.
 */
#include "KZRireriZataTopLevelCategoryCollectionViewCell.h"

#include "KZBrowserImages.h"
#include "KZRireriZataTopLevelCategoryTableViewCell.h"
#include "TKAttributedString.h"
#include "TKColor.h"
#include "TKFont.h"
#include "TKImage.h"
#include "TKImageView.h"
#include "TKLabel.h"
#include "TKLayoutConstraint.h"

#include <algorithm>
#include <cmath>

namespace {

// The string carries its own font, so a caller that changes the label's font has to build a new
// string with it. A hyphenation factor of 1.0 lets long names break inside a word, which matters
// in a narrow tile with two lines.
std::shared_ptr<TKAttributedString> hyphenatedName(const std::string& text, const std::shared_ptr<TKFont>& font)
{
    auto string = TKAttributedString::create(text, TKTextAttributes(font, TKColor::whiteColor()));
    TKParagraphStyle style;
    style.hyphenationFactor = 1.0;
    string->setParagraphStyle(style);
    return string;
}

} // namespace

KZRireriZataTopLevelCategoryCollectionViewCell::KZRireriZataTopLevelCategoryCollectionViewCell(
    std::string reuseIdentifier)
    : TKCollectionViewCell(std::move(reuseIdentifier))
{
    _setUp();
}

// Sets the frame before the set-up and uses the class's own reuse identifier, since the caller
// gives none.
KZRireriZataTopLevelCategoryCollectionViewCell::KZRireriZataTopLevelCategoryCollectionViewCell(const TKRect& frame)
    : TKCollectionViewCell(reuseIdentifierName())
{
    setFrame(frame);
    _setUp();
}

// Must run once per cell, before anything touches the image view or the label. The image view is
// added first so that the name is drawn over it.
void KZRireriZataTopLevelCategoryCollectionViewCell::_setUp()
{
    auto content = contentView();
    _categoryImageView = std::make_shared<TKImageView>();
    _categoryImageView->layer().setCornerRadius(10);
    // Without clipping, the picture would show past the rounded corners.
    _categoryImageView->setClipsToBounds(true);
    content->addSubview(_categoryImageView);
    _categoryLabel = categoryNameLabelWithText(std::nullopt);
    // The label factory turns this off for callers that use constraints. Here layoutSubviews sets
    // the label's frame directly, so it is turned back on.
    _categoryLabel->setTranslatesAutoresizingMaskIntoConstraints(true);
    content->addSubview(_categoryLabel);
}

void KZRireriZataTopLevelCategoryCollectionViewCell::layoutSubviews()
{
    TKCollectionViewCell::layoutSubviews();
    // The image fills the tile; the name sits 15 points in from both sides with its first
    // baseline 31 points below the top.
    const TKRect bounds = contentView()->bounds();
    // Bounds and centre, not frame: right to left the image view is mirrored, and a
    // transformed view's frame does not set its size.
    _categoryImageView->setBounds({{0, 0}, bounds.size});
    _categoryImageView->setCenter(TKRectGetCenter(bounds));
    // A reused cell got its category before it had the grid's size: draw the tile at the real one.
    if (_dataCategory && bounds.size.width > 0 && _categoryImageView->image()
        && _categoryImageView->image()->size() != bounds.size) {
        _categoryImageView->setImage(KZRireriZataIconForCategory(*_dataCategory, bounds.size));
    }
    const double padding = internalHorizontalPadding();
    // Clamped so that a tile narrower than its two paddings gives 0, not a negative width. With a
    // padding of 15, a 100-point tile leaves 70 for the name.
    const double width = std::max(0.0, bounds.size.width - 2 * padding);
    // The height is left open, so the label reports what its text needs at this width, up to its
    // two lines.
    const double height = _categoryLabel->sizeThatFits({width, TKFloatMax}).height;
    const double ascender = _categoryLabel->font() ? _categoryLabel->font()->ascender() : 0;
    // The ascender is the distance from the top of a line to its baseline, so subtracting it puts
    // the baseline at 31. An ascender of 20, for example, puts the label's top at 11.
    _categoryLabel->setFrame({{padding, 31 - ascender}, {width, height}});
}

// With no text the label is styled but left empty, which is how the set-up uses it until a
// category arrives.
std::shared_ptr<TKLabel> KZRireriZataTopLevelCategoryCollectionViewCell::categoryNameLabelWithText(
    const std::optional<std::string>& text)
{
    auto label = std::make_shared<TKLabel>();
    label->setTextColor(TKColor::whiteColor());
    label->setNumberOfLines(2);
    label->setFont(categoryNameLabelFont());
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    label->setBackgroundColor(TKColor::clearColor());
    if (text) label->setAttributedText(hyphenatedName(*text, categoryNameLabelFont()));
    return label;
}

std::shared_ptr<TKFont> KZRireriZataTopLevelCategoryCollectionViewCell::categoryNameLabelFont()
{
    return categoryNameLabelFontWithSize(categoryNameLabelDefaultFontSize());
}

std::shared_ptr<TKFont> KZRireriZataTopLevelCategoryCollectionViewCell::categoryNameLabelFontWithSize(double size)
{
    return TKFont::systemFontOfSize(size, TKFontWeightSemibold);
}

void KZRireriZataTopLevelCategoryCollectionViewCell::setDataCategory(const QSDataCategoryRef& dataCategory)
{
    if (dataCategory == _dataCategory) return;
    _dataCategory = dataCategory;
    if (!dataCategory) return;
    // Drawn at the tile's size: before the first layout that is the grid's item size.
    const TKSize size = bounds().size.width > 0 ? bounds().size
                                                : TKSize{KZRireriZataTopLevelCategoryTableViewCell::_contentItemWidth(),
                                                    KZRireriZataTopLevelCategoryTableViewCell::_contentItemHeight()};
    _categoryImageView->setImage(KZRireriZataIconForCategory(*dataCategory, size));
    // A scale of -1 in x mirrors the picture for right-to-left layouts. The label is a sibling of
    // the image view, not its child, so the name stays readable.
    if (effectiveUserInterfaceLayoutDirection() == TKUserInterfaceLayoutDirectionRightToLeft) {
        _categoryImageView->setTransform(TKAffineTransformMakeScale(-1, 1));
    }
    const std::string name = dataCategory->displayName();
    // Takes the label's present font, not the default one, so a size chosen earlier through
    // setFontSize carries over to the next category.
    if (!name.empty()) _categoryLabel->setAttributedText(hyphenatedName(name, _categoryLabel->font()));
    // The new name may need a different height, which only layoutSubviews works out.
    setNeedsLayout();
}

void KZRireriZataTopLevelCategoryCollectionViewCell::setFontSize(double fontSize)
{
    // Sizes this close count as equal, which spares rebuilding the font and the string.
    if (std::fabs(fontSize - _fontSize) <= 1.1920928955078125e-07) return;
    auto font = categoryNameLabelFontWithSize(std::max(fontSize, minimumCategoryNameLabelFontSize()));
    _categoryLabel->setFont(font);
    if (_dataCategory && !_dataCategory->displayName().empty()) {
        _categoryLabel->setAttributedText(hyphenatedName(_dataCategory->displayName(), font));
    }
    // Keeps the size asked for, not the one raised to the minimum. If the minimum were 12, asking
    // for 8 twice would set a 12-point font once and return early the second time.
    _fontSize = fontSize;
}

// Only the picture is dimmed; the name keeps its full strength.
void KZRireriZataTopLevelCategoryCollectionViewCell::setHighlighted(bool highlighted)
{
    TKCollectionViewCell::setHighlighted(highlighted);
    _categoryImageView->setAlpha(highlighted ? 0.5 : 1.0);
}

// Writes the same alpha as setHighlighted, so the later of the two calls decides how the picture
// looks.
void KZRireriZataTopLevelCategoryCollectionViewCell::setSelected(bool selected)
{
    TKCollectionViewCell::setSelected(selected);
    _categoryImageView->setAlpha(selected ? 0.5 : 1.0);
}
