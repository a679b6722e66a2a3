/*
 * Lays out the top-level data categories as a two-column grid of tiles inside a single table row.
 * The cell is both data source and delegate of a collection view that does not scroll, so the row
 * has to be as tall as contentHeightWithCount says or tiles are cut off. Tile sizes come from the
 * screen width, while layoutSubviews fits the collection view to the row. A tap on a tile is
 * passed on to the cell's weakly held delegate, and the frame of each tile is recorded as it is
 * displayed, for the first-run animation.
 */
#include "KZRireriZataTopLevelCategoryTableViewCell.h"

#include "KZRireriZataTopLevelCategoryCollectionViewCell.h"
#include "QSUIFunctions.h"
#include "QSViewAdditions.h"
#include "TKColor.h"
#include "TKLabel.h"
#include "TKLayoutConstraint.h"
#include "TKScreen.h"

#include <algorithm>
#include <mutex>

std::shared_ptr<KZRireriZataTopLevelCategoryTableViewCell> KZRireriZataTopLevelCategoryTableViewCell::create(
    std::vector<QSDataCategoryRef> topLevelDataCategories)
{
    std::shared_ptr<KZRireriZataTopLevelCategoryTableViewCell> cell(
        new KZRireriZataTopLevelCategoryTableViewCell(std::move(topLevelDataCategories)));
    // This cannot move into the constructor: _setupCollectionView calls shared_from_this(), which
    // needs a shared_ptr that already owns the cell.
    cell->_setupCollectionView();
    return cell;
}

KZRireriZataTopLevelCategoryTableViewCell::KZRireriZataTopLevelCategoryTableViewCell(
    std::vector<QSDataCategoryRef> topLevelDataCategories)
    : TKTableViewCell(TKTableViewCellStyleDefault, reuseIdentifierName())
    , _topLevelDataCategories(std::move(topLevelDataCategories))
{
    setSelectionStyle(TKTableViewCellSelectionStyleNone);
}

double KZRireriZataTopLevelCategoryTableViewCell::_collectionViewWidth()
{
    // This is the width of the two tiles alone, with the side margins and the gap between the
    // columns already taken off; _contentItemWidth halves it.
    return QSUIRoundToScreenScale(TKScreen::mainScreen()->bounds().size.width - 3 * _collectionViewMargin());
}

double KZRireriZataTopLevelCategoryTableViewCell::_contentItemWidth() { return _collectionViewWidth() * 0.5; }

double KZRireriZataTopLevelCategoryTableViewCell::_contentItemHeight()
{
    return QSUIRoundToScreenScale(_contentItemWidth() * 0.9401709401709402);
}

double KZRireriZataTopLevelCategoryTableViewCell::_categoryNameWidth()
{
    return _contentItemWidth() - 2 * KZRireriZataTopLevelCategoryCollectionViewCell::internalHorizontalPadding();
}

double KZRireriZataTopLevelCategoryTableViewCell::contentHeightWithCount(uint64_t count)
{
    // Two tiles share a line, so an odd count rounds up: 5 tiles give (5 + 1) / 2 = 3 rows with 2
    // gaps of 8 between them. The 8 has to match the line spacing set in _setupCollectionView. A
    // count of 0 makes the gap term -8, but the controller shows no grid row then.
    const uint64_t rows = (count + 1) / 2;
    return double(rows) * _contentItemHeight() + (double(rows) - 1) * 8 + _collectionViewMargin() + 4;
}

// All names share one font size, so the factor is worked out over the labels of all categories
// together, against the text width inside a tile. It is computed once per process: the first cell
// that asks supplies the categories, and later cells get the same factor.
double KZRireriZataTopLevelCategoryTableViewCell::_categoryNameFittingScaleFactor() const
{
    static std::once_flag once;
    static double factor = 1;
    std::call_once(once, [this] {
        std::vector<std::shared_ptr<TKLabel>> labels;
        for (const auto& category : _topLevelDataCategories) {
            labels.push_back(
                KZRireriZataTopLevelCategoryCollectionViewCell::categoryNameLabelWithText(category->displayName()));
        }
        factor = qs_fittingScaleFactorForUILabels(labels, _categoryNameWidth());
    });
    return factor;
}

double KZRireriZataTopLevelCategoryTableViewCell::categoryNameLabelFontSize() const
{
    return _categoryNameFittingScaleFactor()
        * KZRireriZataTopLevelCategoryCollectionViewCell::categoryNameLabelDefaultFontSize();
}

void KZRireriZataTopLevelCategoryTableViewCell::_setupCollectionView()
{
    auto layout = std::make_shared<TKCollectionViewFlowLayout>();
    layout->setItemSize({_contentItemWidth(), _contentItemHeight()});
    layout->setScrollDirection(TKCollectionViewScrollDirectionVertical);
    layout->setMinimumLineSpacing(8);
    // The toolkit's flow layout does not spread a line's items over the width: the 8 points
    // between the two columns are the spacing.
    layout->setMinimumInteritemSpacing(8);
    // Two tiles and their gap need 8 points more than this first frame is wide; layoutSubviews
    // sets the final one. With a margin of 8 and a screen and row 375 points wide, the tiles take
    // 351, and 351 + 8 = 359 = 375 - 16.
    _collectionView
        = std::make_shared<TKCollectionView>(TKRect{{0, 0}, {_collectionViewWidth(), contentHeight()}}, layout);
    auto self = std::static_pointer_cast<KZRireriZataTopLevelCategoryTableViewCell>(shared_from_this());
    _collectionView->setDataSource(self);
    _collectionView->setDelegate(self);
    _collectionView->setBackgroundColor(TKColor::clearColor());
    _collectionView->setScrollEnabled(false);
    _collectionView->registerClass<KZRireriZataTopLevelCategoryCollectionViewCell>(
        KZRireriZataTopLevelCategoryCollectionViewCell::reuseIdentifierName());
    contentView()->addSubview(_collectionView);
}

void KZRireriZataTopLevelCategoryTableViewCell::layoutSubviews()
{
    TKTableViewCell::layoutSubviews();
    // 8 points from the top and both sides, down to the bottom of the row.
    const TKRect bounds = contentView()->bounds();
    // The clamps keep the size from going negative while the content view is still smaller than
    // the insets, for example 0 - 16.
    _collectionView->setFrame({{8, 8}, {std::max(0.0, bounds.size.width - 16), std::max(0.0, bounds.size.height - 8)}});
}

int64_t KZRireriZataTopLevelCategoryTableViewCell::numberOfItemsInSection(TKCollectionView&, int64_t)
{
    return int64_t(_topLevelDataCategories.size());
}

TKCollectionViewCellRef KZRireriZataTopLevelCategoryTableViewCell::cellForItemAtIndexPath(
    TKCollectionView& collectionView, const TKIndexPath& indexPath)
{
    auto tile = std::static_pointer_cast<KZRireriZataTopLevelCategoryCollectionViewCell>(
        collectionView.dequeueReusableCellWithReuseIdentifier(
            KZRireriZataTopLevelCategoryCollectionViewCell::reuseIdentifierName(), indexPath));
    // Tiles are reused, so the category and the font size are both set each time one is handed
    // out.
    tile->setDataCategory(_topLevelDataCategories.at(size_t(indexPath.item())));
    tile->setFontSize(categoryNameLabelFontSize());
    return tile;
}

void KZRireriZataTopLevelCategoryTableViewCell::willDisplayCell(
    TKCollectionView&, const TKCollectionViewCellRef& cell, const TKIndexPath& indexPath)
{
    const TKRect cellFrame = frame();
    const TKRect tileFrame = cell->frame();
    // The stored frame is the row's origin plus the tile's origin plus 8 across and 22 + 8 - 2 =
    // 28 down: a tile at (0, 0) in a row at (0, 44) is kept at (8, 72). It reflects the moment of
    // display and is replaced only when the same item is displayed again.
    _topCategoryFrames[indexPath.item()]
        = TKRect{{cellFrame.origin.x + tileFrame.origin.x + 8, cellFrame.origin.y + tileFrame.origin.y + 22 + 8 - 2},
            cell->bounds().size};
}

void KZRireriZataTopLevelCategoryTableViewCell::didSelectItemAtIndexPath(
    TKCollectionView& collectionView, const TKIndexPath& indexPath)
{
    // When the delegate is gone, the tap opens nothing and the tile is still deselected below.
    if (auto delegate = _delegate.lock())
        delegate->showRireriZataCategory(*this, _topLevelDataCategories.at(size_t(indexPath.item())));
    collectionView.deselectItemAtIndexPath(indexPath, true);
}
