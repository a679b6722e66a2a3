/*
 * Places a collection view inside a table row and serves as its data source and delegate, with the
 * category vector behind the items. The geometry functions are static and depend on a count and
 * the screen, so a row height can be worked out without a live cell. Choosing a category is
 * reported to a delegate that the cell does not own.
 */
#pragma once

#include "QSDataCategory.h"
#include "TKCollectionView.h"
#include "TKTableViewCell.h"

#include <map>
#include <memory>
#include <vector>

// Needed ahead of the definition because the delegate interface names the cell in its signature.
class KZRireriZataTopLevelCategoryTableViewCell;

class KZRireriZataTopLevelCategoryTableViewCellDelegate {
public:
    virtual ~KZRireriZataTopLevelCategoryTableViewCellDelegate() = default;
    virtual void showRireriZataCategory(
        KZRireriZataTopLevelCategoryTableViewCell& cell, const QSDataCategoryRef& category)
        = 0;
};

// The first row of the health-data tab: a two-column grid of large category tiles, every
// name in one common font size. Records where each tile was drawn (for the first-run animation).
class KZRireriZataTopLevelCategoryTableViewCell final : public TKTableViewCell,
                                                        public TKCollectionViewDataSource,
                                                        public TKCollectionViewDelegate {
public:
    static std::shared_ptr<KZRireriZataTopLevelCategoryTableViewCell> create(
        std::vector<QSDataCategoryRef> topLevelDataCategories);
    // Deleted so that a cell cannot be made without its categories. The other declared constructor
    // is private, which leaves create().
    KZRireriZataTopLevelCategoryTableViewCell(TKTableViewCellStyle, std::string) = delete;

    // The same string as the tile's identifier. Tables and collection views keep separate reuse
    // pools, so the two do not collide.
    [[nodiscard]] static std::string reuseIdentifierName() { return "RireriZataTopLevelCategoryCellIdentifier"; }
    [[nodiscard]] static bool requiresConstraintBasedLayout() { return true; }

    [[nodiscard]] std::shared_ptr<KZRireriZataTopLevelCategoryTableViewCellDelegate> delegate() const
    {
        // Gives null when no delegate was set or it has since been destroyed, so test the result
        // at each use.
        return _delegate.lock();
    }
    void setDelegate(const std::shared_ptr<KZRireriZataTopLevelCategoryTableViewCellDelegate>& delegate)
    {
        _delegate = delegate;
    }
    [[nodiscard]] const std::vector<QSDataCategoryRef>& topLevelDataCategories() const
    {
        return _topLevelDataCategories;
    }
    [[nodiscard]] const std::map<int64_t, TKRect>& topCategoryFrames() const { return _topCategoryFrames; }
    [[nodiscard]] double categoryNameLabelFontSize() const;
    // Follows the current number of categories, as no height is stored.
    [[nodiscard]] double contentHeight() const { return contentHeightWithCount(_topLevelDataCategories.size()); }
    [[nodiscard]] const std::shared_ptr<TKCollectionView>& collectionView() const { return _collectionView; }

    // Geometry of the grid, from the main screen.
    [[nodiscard]] static double contentHeightWithCount(uint64_t count);
    [[nodiscard]] static double _collectionViewMargin() { return 8; }
    [[nodiscard]] static double _collectionViewWidth();
    [[nodiscard]] static double _contentItemWidth();
    [[nodiscard]] static double _contentItemHeight();
    [[nodiscard]] static double _categoryNameWidth();
    // The process's common scale of the 25-point names, computed by the first cell that asks.
    [[nodiscard]] double _categoryNameFittingScaleFactor() const;

    void layoutSubviews() override;
    int64_t numberOfItemsInSection(TKCollectionView& collectionView, int64_t section) override;
    TKCollectionViewCellRef cellForItemAtIndexPath(
        TKCollectionView& collectionView, const TKIndexPath& indexPath) override;
    void willDisplayCell(
        TKCollectionView& collectionView, const TKCollectionViewCellRef& cell, const TKIndexPath& indexPath) override;
    void didSelectItemAtIndexPath(TKCollectionView& collectionView, const TKIndexPath& indexPath) override;

private:
    explicit KZRireriZataTopLevelCategoryTableViewCell(std::vector<QSDataCategoryRef> topLevelDataCategories);
    void _setupCollectionView();

    std::vector<QSDataCategoryRef> _topLevelDataCategories;
    // A tile that was not drawn has no entry. Look keys up with find, since operator[] would
    // insert a default rectangle.
    std::map<int64_t, TKRect> _topCategoryFrames;
    std::shared_ptr<TKCollectionView> _collectionView;
    // Weak because the root controller both owns this cell and implements the delegate; a strong
    // pointer would keep the two alive for good.
    std::weak_ptr<KZRireriZataTopLevelCategoryTableViewCellDelegate> _delegate;
};
