/*
 * Shows store apps as a horizontally scrolling strip inside one table row. The row is both data
 * source and delegate of its inner collection view: it keeps the store records, supplies a
 * collection cell for an index path and reports the chosen app by store ID through its own
 * delegate. A flow layout decides where a scroll comes to rest. Rows come from two factories, one
 * for a data unit and one for a category, because the constructor is private.
 */
#pragma once

#include "BSNotificationCenter.h"
#include "BSValue.h"
#include "QSDataCategory.h"
#include "QSDataUnit.h"
#include "TKCollectionView.h"
#include "TKTableViewCell.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Declared ahead because the delegate interface below names the cell before the class is defined.
class KZAppSwooshTableViewCell;
class TKFont;
class TKImage;
class TKImageView;
class TKLabel;

class KZAppSwooshTableViewCellDelegate {
public:
    virtual ~KZAppSwooshTableViewCellDelegate() = default;
    // The cell is passed by reference, so the receiver gets no ownership and should not keep its
    // address beyond the call.
    virtual void showStorePageWithStoreID(KZAppSwooshTableViewCell& cell, int64_t storeID) = 0;
};

// One suggested app: icon, name, first genre, price or the installed text.
class KZAppCollectionViewCell : public TKCollectionViewCell {
public:
    explicit KZAppCollectionViewCell(std::string reuseIdentifier = reuseIdentifierName());
    [[nodiscard]] static std::string reuseIdentifierName() { return "KZDataUnitDetailAppCollectionViewCellIdentifier"; }
    // Only the height of the icon counts, its width is ignored. An icon 60 points high gives a
    // cell of 60 + 74 = 134 points.
    [[nodiscard]] static TKFloat heightWithIconSize(TKSize iconSize) { return iconSize.height + 74; }
    // Collection cells are recycled, so whatever the previous app left behind would show under the
    // next one unless it is cleared here.
    void prepareForReuse() override;
    [[nodiscard]] const std::optional<BSValue>& storeData() const { return _storeData; }
    void setStoreData(const std::optional<BSValue>& record);
    void setImage(const std::shared_ptr<TKImage>& image, bool animated);
    void layoutSubviews() override;
    [[nodiscard]] const std::shared_ptr<TKLabel>& titleLabel() const { return _titleLabel; }
    [[nodiscard]] const std::shared_ptr<TKLabel>& categoryLabel() const { return _categoryLabel; }
    [[nodiscard]] const std::shared_ptr<TKLabel>& priceLabel() const { return _priceLabel; }
    [[nodiscard]] const std::shared_ptr<TKImageView>& icon() const { return _icon; }

private:
    std::shared_ptr<TKLabel> _titleLabel, _categoryLabel, _priceLabel;
    std::shared_ptr<TKImageView> _icon;
    // nullopt while the cell has no record, which is also its state right after construction.
    std::optional<BSValue> _storeData;
};

// Horizontal scrolling that settles on item boundaries.
class _KZAppsFlowLayout : public TKCollectionViewFlowLayout {
public:
    _KZAppsFlowLayout();
    [[nodiscard]] bool snapsToItemBoundaries() const { return _snapsToItemBoundaries; }
    // Stores the flag and does nothing more: it neither moves the strip nor invalidates the
    // layout. The two snapping flags are independent, so setting one leaves the other as it was.
    void setSnapsToItemBoundaries(bool snaps) { _snapsToItemBoundaries = snaps; }
    [[nodiscard]] bool snapsToItemCenters() const { return _snapsToItemCenters; }
    void setSnapsToItemCenters(bool snaps) { _snapsToItemCenters = snaps; }
    // Const, so it can compute a resting offset from the proposed one and the velocity but cannot
    // change the snapping flags.
    [[nodiscard]] TKPoint targetContentOffsetForProposedContentOffset(
        TKPoint proposed, TKPoint velocity) const override;

private:
    bool _snapsToItemBoundaries = false;
    bool _snapsToItemCenters = false;
};

// The suggested store apps of one data unit (display mode 1) or category (0) as a strip of at
// most 20 apps under a header line.
class KZAppSwooshTableViewCell : public TKTableViewCell,
                                 public TKCollectionViewDataSource,
                                 public TKCollectionViewDelegate {
public:
    // Returns a shared_ptr because callers cannot construct the cell themselves; this and the
    // category factory are the public ways to make one.
    static std::shared_ptr<KZAppSwooshTableViewCell> createWithDataUnit(
        QSDataUnitRef dataUnit, const std::string& reuseIdentifier);
    static std::shared_ptr<KZAppSwooshTableViewCell> createWithCategory(
        QSDataCategoryRef category, const std::string& reuseIdentifier);
    ~KZAppSwooshTableViewCell() override;
    [[nodiscard]] static std::string reuseIdentifierName() { return "KZAppSwooshTableViewCellIdentifier"; }

    void setHeaderText(const std::string& text);
    [[nodiscard]] const std::string& headerText() const { return _headerText; }
    void setStoreItems(const std::vector<BSValue>& items);
    [[nodiscard]] const std::vector<BSValue>& storeItems() const { return _storeItems; }
    [[nodiscard]] uint64_t displayMode() const { return _displayMode; }
    // Asks for a layout pass even when the mode is unchanged. It does not touch the data unit, the
    // category or the store items, so switching from 1 to 0 does not supply a category.
    void setDisplayMode(uint64_t displayMode)
    {
        _displayMode = displayMode;
        setNeedsLayout();
    }
    [[nodiscard]] static bool requiresConstraintBasedLayout() { return true; }
    [[nodiscard]] static std::shared_ptr<TKFont> _headerLabelFont();
    // The user's text size changed: the header's font and its baseline follow.
    void contentSizeDidChange();
    void refreshMarginConstraints();
    // The cell keeps only a weak reference: the delegate has to be owned elsewhere, and once it is
    // gone the reference locks to null.
    void setDelegate(const std::shared_ptr<KZAppSwooshTableViewCellDelegate>& delegate) { _delegate = delegate; }
    [[nodiscard]] TKFloat contentHeight() const;
    void updateStoreData(const BSNotification& notification);
    [[nodiscard]] const std::shared_ptr<TKCollectionView>& collectionView() const { return _collectionView; }
    [[nodiscard]] const std::shared_ptr<_KZAppsFlowLayout>& flowLayout() const { return _flowLayout; }
    [[nodiscard]] uint64_t _reloadCount() const { return _reloads; }

    void layoutSubviews() override;
    [[nodiscard]] TKSize sizeThatFits(TKSize size) const override;
    int64_t numberOfItemsInSection(TKCollectionView& collectionView, int64_t section) override;
    TKCollectionViewCellRef cellForItemAtIndexPath(
        TKCollectionView& collectionView, const TKIndexPath& indexPath) override;
    std::optional<TKSize> sizeForItemAtIndexPath(
        TKCollectionView&, TKCollectionViewLayout&, const TKIndexPath&) override;
    void didSelectItemAtIndexPath(TKCollectionView& collectionView, const TKIndexPath& indexPath) override;

private:
    KZAppSwooshTableViewCell(uint64_t displayMode, std::string reuseIdentifier);
    // A separate step, since a constructor runs before any shared_ptr owns the object and so
    // cannot hand out shared or weak references to it.
    void _setUpAfterInit();
    [[nodiscard]] static TKSize _iconSize();
    [[nodiscard]] TKFloat _headerBaselineOffsetFromTop() const;
    [[nodiscard]] std::optional<std::string> _storeDetailIdentifier() const;

    // Has no default value here, so the constructor has to set it; the two factories stand for the
    // two modes.
    uint64_t _displayMode;
    QSDataUnitRef _dataUnit;
    QSDataCategoryRef _category;
    std::string _headerText;
    std::shared_ptr<TKLabel> _headerLabel;
    std::shared_ptr<_KZAppsFlowLayout> _flowLayout;
    std::shared_ptr<TKCollectionView> _collectionView;
    std::weak_ptr<KZAppSwooshTableViewCellDelegate> _delegate;
    std::vector<BSValue> _storeItems;
    // Starts at 0, before any observer is registered. A registration must not outlive the cell if
    // its callback uses the cell.
    BSNotificationObserverToken _storeDataObserver = 0;
    uint64_t _reloads = 0;
};
