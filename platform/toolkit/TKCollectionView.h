/*
 * Shows items, grouped in sections, through cells, dividing the work between a view, a data
 * source, a layout and a delegate. The data source supplies counts and cells, the layout turns
 * index paths into frames, and the delegate answers questions about selection and sizes and hears
 * about display. The view owns its layout, but the link back from the layout and the view's links
 * to data source and delegate are weak, so something else must keep those two alive. A cell
 * factory has to be registered before a cell is dequeued under its identifier.
 */
#pragma once

#include "TKIndexPath.h"
#include "TKScrollView.h"
#include "TKVisibleCellTracker.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class TKCollectionView;

enum TKCollectionViewScrollDirection : int64_t {
    TKCollectionViewScrollDirectionVertical = 0,
    TKCollectionViewScrollDirectionHorizontal = 1,
};

// The values are single bits so that a vertical and a horizontal position can be combined: Top |
// CenteredHorizontally is 1 | 16 = 17. Such a sum is no enumerator, which is why the scrolling and
// selecting methods take a plain `uint64_t`.
enum TKCollectionViewScrollPosition : uint64_t {
    TKCollectionViewScrollPositionNone = 0,
    TKCollectionViewScrollPositionTop = 1 << 0,
    TKCollectionViewScrollPositionCenteredVertically = 1 << 1,
    TKCollectionViewScrollPositionBottom = 1 << 2,
    TKCollectionViewScrollPositionLeft = 1 << 3,
    TKCollectionViewScrollPositionCenteredHorizontally = 1 << 4,
    TKCollectionViewScrollPositionRight = 1 << 5,
};

// One item of a collection view; subviews go into `contentView`.
class TKCollectionViewCell : public TKView {
public:
    explicit TKCollectionViewCell(std::string reuseIdentifier = {});

    [[nodiscard]] const std::string& reuseIdentifier() const { return _reuseIdentifier; }
    virtual void prepareForReuse();
    [[nodiscard]] const std::shared_ptr<TKView>& contentView()
    {
        // The content view may be asked for before the cell has a superview, so it is installed
        // here as well as in `didMoveToSuperview`. `_installSubviews` therefore has to cope with
        // being called repeatedly.
        _installSubviews();
        return _contentView;
    }
    [[nodiscard]] bool isSelected() const { return _selected; }
    virtual void setSelected(bool selected);
    [[nodiscard]] bool isHighlighted() const { return _highlighted; }
    virtual void setHighlighted(bool highlighted);
    [[nodiscard]] const std::shared_ptr<TKView>& backgroundView() const { return _backgroundView; }
    void setBackgroundView(const std::shared_ptr<TKView>& view);
    [[nodiscard]] const std::shared_ptr<TKView>& selectedBackgroundView() const { return _selectedBackgroundView; }
    void setSelectedBackgroundView(const std::shared_ptr<TKView>& view);

    void layoutSubviews() override;
    // A subclass that overrides this should call the base version, or the subviews wait until
    // someone asks for `contentView()`.
    void didMoveToSuperview() override { _installSubviews(); }

private:
    void _installSubviews();

    std::string _reuseIdentifier;
    std::shared_ptr<TKView> _contentView;
    std::shared_ptr<TKView> _backgroundView;
    std::shared_ptr<TKView> _selectedBackgroundView;
    bool _selected = false;
    bool _highlighted = false;
};

using TKCollectionViewCellRef = std::shared_ptr<TKCollectionViewCell>;

struct TKCollectionViewLayoutAttributes {
    TKIndexPath indexPath;
    TKRect frame;
};

// Places the items; the collection view asks it for what is in a rectangle.
class TKCollectionViewLayout {
public:
    virtual ~TKCollectionViewLayout() = default;
    // Null before the layout is attached and after the view is gone, so overrides of
    // `prepareLayout` must check it. The link is weak because the view holds the layout strongly;
    // two strong links would keep both alive forever.
    [[nodiscard]] std::shared_ptr<TKCollectionView> collectionView() const { return _collectionView.lock(); }
    // Works the positions out again before the next use.
    void invalidateLayout() { _valid = false; }
    // The place to compute and store positions. The queries below are const, so a layout that
    // caches its frames has to fill the cache here.
    virtual void prepareLayout() { }
    [[nodiscard]] virtual TKSize collectionViewContentSize() const = 0;
    [[nodiscard]] virtual std::vector<TKCollectionViewLayoutAttributes> layoutAttributesForElementsInRect(
        const TKRect& rect) const = 0;
    [[nodiscard]] virtual std::optional<TKCollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(
        const TKIndexPath& path) const = 0;
    // Where a released scroll stops (snapping); the proposal by default.
    [[nodiscard]] virtual TKPoint targetContentOffsetForProposedContentOffset(
        TKPoint proposed, TKPoint /*velocity*/) const
    {
        // With 100-point items 10 points apart, a layout could turn a proposed x of 250 into 220,
        // the start of the third item; this default leaves it at 250.
        return proposed;
    }
    [[nodiscard]] virtual bool shouldInvalidateLayoutForBoundsChange(const TKRect& newBounds) const;

    // Toolkit internal.
    void _setCollectionView(const std::shared_ptr<TKCollectionView>& view)
    {
        _collectionView = view;
        // Positions worked out for the previous view depend on its data and size, so they can't be
        // reused for the new one.
        _valid = false;
    }
    void _prepareIfNeeded();

private:
    std::weak_ptr<TKCollectionView> _collectionView;
    bool _valid = false;
};

// Rows (or columns, scrolling horizontally) of items that wrap at the edge, per section.
class TKCollectionViewFlowLayout : public TKCollectionViewLayout {
public:
    [[nodiscard]] TKSize itemSize() const { return _itemSize; }
    void setItemSize(TKSize size)
    {
        // Like the other setters of this class, this stores the value and marks the positions
        // stale without computing anything, so setting several properties in a row stays cheap.
        _itemSize = size;
        invalidateLayout();
    }
    [[nodiscard]] TKFloat minimumLineSpacing() const { return _lineSpacing; }
    void setMinimumLineSpacing(TKFloat spacing)
    {
        _lineSpacing = spacing;
        invalidateLayout();
    }
    [[nodiscard]] TKFloat minimumInteritemSpacing() const { return _interitemSpacing; }
    void setMinimumInteritemSpacing(TKFloat spacing)
    {
        _interitemSpacing = spacing;
        invalidateLayout();
    }
    [[nodiscard]] TKEdgeInsets sectionInset() const { return _sectionInset; }
    void setSectionInset(const TKEdgeInsets& inset)
    {
        _sectionInset = inset;
        invalidateLayout();
    }
    [[nodiscard]] TKCollectionViewScrollDirection scrollDirection() const { return _direction; }
    void setScrollDirection(TKCollectionViewScrollDirection direction)
    {
        _direction = direction;
        invalidateLayout();
    }

    void prepareLayout() override;
    // Returns the size stored by the last `prepareLayout`, so it is zero before the first one and
    // out of date after a property changes until the next.
    [[nodiscard]] TKSize collectionViewContentSize() const override { return _contentSize; }
    [[nodiscard]] std::vector<TKCollectionViewLayoutAttributes> layoutAttributesForElementsInRect(
        const TKRect& rect) const override;
    [[nodiscard]] std::optional<TKCollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(
        const TKIndexPath& path) const override;

private:
    // With these defaults five items across need 5 * 50 + 4 * 10 = 290 points and six need 350, so
    // a 320-point width without insets has room for five.
    TKSize _itemSize{50, 50};
    TKFloat _lineSpacing = 10;
    TKFloat _interitemSpacing = 10;
    TKEdgeInsets _sectionInset{};
    TKCollectionViewScrollDirection _direction = TKCollectionViewScrollDirectionVertical;
    TKSize _contentSize{};
    // Not mutable, so the const queries can only read these frames; `prepareLayout` must have run
    // before they are asked.
    std::vector<std::vector<TKRect>> _frames;
    std::vector<TKFloat> _thickest; // per section, the largest item extent in the scroll direction
};

class TKCollectionViewDataSource {
public:
    virtual ~TKCollectionViewDataSource() = default;
    virtual int64_t numberOfItemsInSection(TKCollectionView& collectionView, int64_t section) = 0;
    virtual TKCollectionViewCellRef cellForItemAtIndexPath(
        TKCollectionView& collectionView, const TKIndexPath& indexPath)
        = 0;
    // A data source with a single section need not override this; the two methods above have no
    // default and must be implemented.
    virtual int64_t numberOfSectionsInCollectionView(TKCollectionView&) { return 1; }
};

// The collection view's delegate, with the flow layout's questions (nullopt: the layout's
// own property).
class TKCollectionViewDelegate : public TKScrollViewDelegate {
public:
    virtual bool shouldHighlightItemAtIndexPath(TKCollectionView&, const TKIndexPath&) { return true; }
    virtual bool shouldSelectItemAtIndexPath(TKCollectionView&, const TKIndexPath&) { return true; }
    virtual void didSelectItemAtIndexPath(TKCollectionView&, const TKIndexPath&) { }
    virtual bool shouldDeselectItemAtIndexPath(TKCollectionView&, const TKIndexPath&) { return true; }
    virtual void didDeselectItemAtIndexPath(TKCollectionView&, const TKIndexPath&) { }
    virtual void willDisplayCell(TKCollectionView&, const TKCollectionViewCellRef&, const TKIndexPath&) { }
    virtual void didEndDisplayingCell(TKCollectionView&, const TKCollectionViewCellRef&, const TKIndexPath&) { }
    // Asked per item, so sizes can be mixed within a section: returning 100 by 50 for one item and
    // nullopt for the next leaves the second at the layout's `itemSize`, 50 by 50 unless changed.
    virtual std::optional<TKSize> sizeForItemAtIndexPath(TKCollectionView&, TKCollectionViewLayout&, const TKIndexPath&)
    {
        return std::nullopt;
    }
    virtual std::optional<TKEdgeInsets> insetForSectionAtIndex(TKCollectionView&, TKCollectionViewLayout&, int64_t)
    {
        return std::nullopt;
    }
    virtual std::optional<TKFloat> minimumLineSpacingForSectionAtIndex(
        TKCollectionView&, TKCollectionViewLayout&, int64_t)
    {
        return std::nullopt;
    }
    virtual std::optional<TKFloat> minimumInteritemSpacingForSectionAtIndex(
        TKCollectionView&, TKCollectionViewLayout&, int64_t)
    {
        return std::nullopt;
    }
};

// A scrolling grid of cells placed by a layout, with cell reuse like the table's.
class TKCollectionView : public TKScrollView {
public:
    TKCollectionView(const TKRect& frame, std::shared_ptr<TKCollectionViewLayout> layout);

    [[nodiscard]] const std::shared_ptr<TKCollectionViewLayout>& collectionViewLayout() const { return _layout; }
    void setCollectionViewLayout(std::shared_ptr<TKCollectionViewLayout> layout, bool animated = false);
    [[nodiscard]] std::shared_ptr<TKCollectionViewDataSource> dataSource() const { return _dataSource.lock(); }
    void setDataSource(const std::shared_ptr<TKCollectionViewDataSource>& dataSource);
    [[nodiscard]] std::shared_ptr<TKCollectionViewDelegate> collectionDelegate() const
    {
        // Locking gives null once the delegate has been destroyed, so callers must check the
        // result each time.
        return _collectionDelegate.lock();
    }
    void setDelegate(const std::shared_ptr<TKCollectionViewDelegate>& delegate);

    using CellFactory = std::function<TKCollectionViewCellRef(const std::string& reuseIdentifier)>;
    void registerClassForCellWithReuseIdentifier(CellFactory factory, const std::string& identifier);
    template <class Cell> void registerClass(const std::string& identifier)
    {
        // `Cell` must derive from `TKCollectionViewCell` and be constructible from the identifier.
        // It should pass that string on to the base constructor, or `reuseIdentifier()` stays
        // empty.
        registerClassForCellWithReuseIdentifier(
            [](const std::string& id) { return std::make_shared<Cell>(id); }, identifier);
    }
    // A reused or new cell; the identifier must be registered (std::invalid_argument).
    [[nodiscard]] TKCollectionViewCellRef dequeueReusableCellWithReuseIdentifier(
        const std::string& identifier, const TKIndexPath& indexPath);

    void reloadData();
    [[nodiscard]] int64_t numberOfSections() const;
    [[nodiscard]] int64_t numberOfItemsInSection(int64_t section) const;
    // The items change as the data source now says (counts are asked again).
    void insertItemsAtIndexPaths(const std::vector<TKIndexPath>& paths);
    void deleteItemsAtIndexPaths(const std::vector<TKIndexPath>& paths);
    void reloadItemsAtIndexPaths(const std::vector<TKIndexPath>& paths);
    // `completion` may be empty, as it is by default, and has to be tested before it is called.
    void performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion = nullptr);

    [[nodiscard]] std::optional<TKIndexPath> indexPathForItemAtPoint(TKPoint point);
    [[nodiscard]] std::optional<TKIndexPath> indexPathForCell(const TKCollectionViewCell& cell) const;
    [[nodiscard]] TKCollectionViewCellRef cellForItemAtIndexPath(const TKIndexPath& path) const;
    [[nodiscard]] std::vector<TKCollectionViewCellRef> visibleCells() const;
    [[nodiscard]] std::vector<TKIndexPath> indexPathsForVisibleItems() const;
    [[nodiscard]] std::optional<TKCollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(
        const TKIndexPath& path);
    void scrollToItemAtIndexPath(const TKIndexPath& path, uint64_t position, bool animated);

    [[nodiscard]] bool allowsSelection() const { return _allowsSelection; }
    // Changes the flag alone: paths already in `_selected` stay selected. The same holds for
    // `setAllowsMultipleSelection`.
    void setAllowsSelection(bool allows) { _allowsSelection = allows; }
    [[nodiscard]] bool allowsMultipleSelection() const { return _allowsMultipleSelection; }
    void setAllowsMultipleSelection(bool allows) { _allowsMultipleSelection = allows; }
    [[nodiscard]] std::vector<TKIndexPath> indexPathsForSelectedItems() const
    {
        // Copies the set, so the paths come in index path order rather than the order of
        // selection, and later selection changes don't affect the returned vector.
        return {_selected.begin(), _selected.end()};
    }
    void selectItemAtIndexPath(const std::optional<TKIndexPath>& path, bool animated, uint64_t position);
    void deselectItemAtIndexPath(const TKIndexPath& path, bool animated);

    void layoutSubviews() override;
    void setBounds(const TKRect& bounds) override;
    bool _handleTap(TKPoint point) override;
    [[nodiscard]] TKPoint _targetContentOffset(TKPoint proposed, TKPoint velocity) override;

private:
    // Const so that getters such as `numberOfSections()` can trigger the loading of counts; the
    // two fields it needs for that are mutable.
    void _ensureData() const;
    void _layoutCells();
    void _dataChanged();

    std::shared_ptr<TKCollectionViewLayout> _layout;
    std::weak_ptr<TKCollectionViewDataSource> _dataSource;
    std::weak_ptr<TKCollectionViewDelegate> _collectionDelegate;
    TKVisibleCellTracker<TKCollectionViewCell> _cells;
    // Holds positions, not item identities. Inserting or deleting an item shifts those after it,
    // so a stored path can then refer to a different item.
    std::set<TKIndexPath> _selected;
    // Kept apart from `_counts` because an empty vector is also the proper result for a data
    // source with zero sections.
    mutable bool _dataLoaded = false;
    mutable std::vector<int64_t> _counts;
    bool _allowsSelection = true;
    bool _allowsMultipleSelection = false;
    bool _inLayout = false;
};

using TKCollectionViewRef = std::shared_ptr<TKCollectionView>;
