/*
 * Shows the items of a data source as recycled cells placed by a layout object. A layout pass
 * loads the item counts, prepares the layout if it is out of date, asks for the frames that meet
 * the visible bounds, retires cells that left and requests cells for items that appeared. Data
 * changes of any kind end in _dataChanged(), which drops cached counts and the layout so that the
 * next pass rebuilds them. Selection is kept by index path, separately from the cells, so it
 * survives scrolling and reuse.
 */
#include "TKCollectionView.h"

#include <algorithm>
#include <stdexcept>

// MARK: - TKCollectionViewCell

TKCollectionViewCell::TKCollectionViewCell(std::string reuseIdentifier)
    : TKView(TKRectMake(0, 0, 50, 50))
    , _reuseIdentifier(std::move(reuseIdentifier))
{
    _contentView = TKView::make<TKView>(bounds());
}

void TKCollectionViewCell::_installSubviews()
{
    // Inserting a subview needs this cell to be owned by a shared pointer already, which isn't so
    // during construction. layoutSubviews() calls this again, so the views are installed later.
    if (weak_from_this().expired()) return;
    size_t index = 0;
    // The order is back to front: background, selected background, content. The index advances
    // only for views that exist, so a missing one leaves no gap.
    for (auto* view : {&_backgroundView, &_selectedBackgroundView, &_contentView}) {
        if (!*view) continue;
        if ((*view)->superview().get() != this) insertSubviewAtIndex(*view, index);
        ++index;
    }
}

void TKCollectionViewCell::prepareForReuse()
{
    setSelected(false);
    setHighlighted(false);
}

void TKCollectionViewCell::setSelected(bool selected)
{
    _selected = selected;
    // The selected background serves both states, so it stays visible until neither selection nor
    // highlight remains.
    if (_selectedBackgroundView) _selectedBackgroundView->setHidden(!(_selected || _highlighted));
    setNeedsDisplay();
}

void TKCollectionViewCell::setHighlighted(bool highlighted)
{
    _highlighted = highlighted;
    if (_selectedBackgroundView) _selectedBackgroundView->setHidden(!(_selected || _highlighted));
    setNeedsDisplay();
}

void TKCollectionViewCell::setBackgroundView(const std::shared_ptr<TKView>& view)
{
    if (_backgroundView) _backgroundView->removeFromSuperview();
    _backgroundView = view;
    _installSubviews();
    setNeedsLayout();
}

void TKCollectionViewCell::setSelectedBackgroundView(const std::shared_ptr<TKView>& view)
{
    if (_selectedBackgroundView) _selectedBackgroundView->removeFromSuperview();
    _selectedBackgroundView = view;
    // A view set on a cell that is already selected must start visible, since no state change will
    // follow to reveal it.
    if (view) view->setHidden(!(_selected || _highlighted));
    _installSubviews();
    setNeedsLayout();
}

void TKCollectionViewCell::layoutSubviews()
{
    _installSubviews();
    for (auto* view : {&_backgroundView, &_selectedBackgroundView, &_contentView}) {
        if (*view) (*view)->setFrame(bounds());
    }
}

// MARK: - Layouts

bool TKCollectionViewLayout::shouldInvalidateLayoutForBoundsChange(const TKRect& newBounds) const
{
    // Scrolling changes only the origin of the bounds, so the frames are kept; a change of size
    // calls for a new layout.
    auto view = collectionView();
    return !view || view->bounds().size != newBounds.size;
}

void TKCollectionViewLayout::_prepareIfNeeded()
{
    if (_valid) return;
    // Marked valid before the work, so a nested call made while preparing returns at once instead
    // of recursing.
    _valid = true;
    prepareLayout();
}

// Places items one after another into lines, breaking when the next one doesn't fit, and section
// after section along the scroll direction. Sizes and positions are handled as along and across
// that direction, so one loop serves both orientations. The resulting frames are cached for the
// lookups below.
void TKCollectionViewFlowLayout::prepareLayout()
{
    _frames.clear();
    _thickest.clear();
    auto view = collectionView();
    if (!view) {
        _contentSize = {};
        return;
    }
    auto delegate = view->collectionDelegate();
    bool vertical = _direction == TKCollectionViewScrollDirectionVertical;
    TKSize bounds = view->bounds().size;
    TKEdgeInsets contentInset = view->contentInset();
    // Lines run across the scroll direction; `along` is the position in the scroll direction.
    TKFloat across = vertical ? bounds.width - contentInset.left - contentInset.right
                              : bounds.height - contentInset.top - contentInset.bottom;
    TKFloat along = 0;
    TKFloat widest = 0;
    for (int64_t s = 0; s < view->numberOfSections(); ++s) {
        TKEdgeInsets inset = _sectionInset;
        TKFloat lineSpacing = _lineSpacing, itemSpacing = _interitemSpacing;
        if (delegate) {
            // Delegate answers are optional, and an empty one falls back to the layout's own
            // property.
            inset = delegate->insetForSectionAtIndex(*view, *this, s).value_or(inset);
            lineSpacing = delegate->minimumLineSpacingForSectionAtIndex(*view, *this, s).value_or(lineSpacing);
            itemSpacing = delegate->minimumInteritemSpacingForSectionAtIndex(*view, *this, s).value_or(itemSpacing);
        }
        TKFloat leadIn = vertical ? inset.top : inset.left;
        TKFloat leadOut = vertical ? inset.bottom : inset.right;
        TKFloat startAcross = vertical ? inset.left : inset.top;
        TKFloat endAcross = across - (vertical ? inset.right : inset.bottom);
        std::vector<TKRect> frames;
        along += leadIn;
        TKFloat cursor = startAcross, lineThickness = 0;
        bool lineEmpty = true;
        int64_t items = view->numberOfItemsInSection(s);
        for (int64_t i = 0; i < items; ++i) {
            TKSize size = _itemSize;
            if (delegate) size = delegate->sizeForItemAtIndexPath(*view, *this, {s, i}).value_or(size);
            TKFloat a = vertical ? size.width : size.height;
            TKFloat t = vertical ? size.height : size.width;
            // With 320 across, side insets of 10, items of 100 and spacing of 10, the limit is
            // 310: the second item ends at 220, the third would end at 330 and wraps. An item
            // wider than the line still gets placed, because an empty line never breaks. The tiny
            // tolerance keeps rounding from wrapping a line that fits exactly.
            if (!lineEmpty && cursor + itemSpacing + a > endAcross + 1e-9) {
                along += lineThickness + lineSpacing;
                cursor = startAcross;
                lineThickness = 0;
                lineEmpty = true;
            }
            if (!lineEmpty) cursor += itemSpacing;
            frames.push_back(vertical ? TKRect{{cursor, along}, size} : TKRect{{along, cursor}, size});
            widest = std::max(widest, cursor + a);
            cursor += a;
            lineThickness = std::max(lineThickness, t);
            lineEmpty = false;
        }
        if (!lineEmpty) along += lineThickness;
        along += leadOut;
        // The thickest item of the section is stored for the binary search in
        // layoutAttributesForElementsInRect().
        TKFloat thickest = 0;
        for (auto& f : frames) thickest = std::max(thickest, vertical ? f.size.height : f.size.width);
        _thickest.push_back(thickest);
        _frames.push_back(std::move(frames));
    }
    // The content is at least as wide as the visible area, and wider if an oversized item sticks
    // out.
    _contentSize = vertical ? TKSize{std::max(across, widest), along} : TKSize{along, std::max(across, widest)};
    // Right to left, the items of a line run from the right edge.
    if (vertical && view->effectiveUserInterfaceLayoutDirection() == TKUserInterfaceLayoutDirectionRightToLeft) {
        // Mirroring happens last, when the content width is known: in a width of 320, an item at x
        // = 10 with width 100 moves to 320 - 110 = 210.
        for (auto& frames : _frames)
            for (auto& f : frames) f.origin.x = _contentSize.width - TKRectGetMaxX(f);
    }
}

std::vector<TKCollectionViewLayoutAttributes> TKCollectionViewFlowLayout::layoutAttributesForElementsInRect(
    const TKRect& rect) const
{
    std::vector<TKCollectionViewLayoutAttributes> out;
    bool vertical = _direction == TKCollectionViewScrollDirectionVertical;
    for (size_t s = 0; s < _frames.size(); ++s) {
        const auto& frames = _frames[s];
        // Items are in order along the scroll direction: skip the ones that end before.
        TKFloat reach = _thickest[s];
        // Item ends aren't sorted, since a line may hold a 100 tall item followed by a 20 tall
        // one, but origins are. Adding the section's thickest size to each origin gives the
        // ordered test that a binary search needs. It may keep a few items that end too early, and
        // the intersection test drops those.
        auto first = std::partition_point(frames.begin(), frames.end(), [&](const TKRect& f) {
            return vertical ? f.origin.y + reach < rect.origin.y : f.origin.x + reach < rect.origin.x;
        });
        for (auto it = first; it != frames.end(); ++it) {
            // Origins never decrease within a section, so no later item in it can reach the
            // rectangle.
            if (vertical ? it->origin.y > TKRectGetMaxY(rect) : it->origin.x > TKRectGetMaxX(rect)) break;
            if (TKRectIntersectsRect(*it, rect)) {
                out.push_back({{static_cast<int64_t>(s), static_cast<int64_t>(it - frames.begin())}, *it});
            }
        }
    }
    return out;
}

std::optional<TKCollectionViewLayoutAttributes> TKCollectionViewFlowLayout::layoutAttributesForItemAtIndexPath(
    const TKIndexPath& path) const
{
    if (path.section < 0 || path.section >= static_cast<int64_t>(_frames.size())) return std::nullopt;
    const auto& frames = _frames[path.section];
    if (path.row < 0 || path.row >= static_cast<int64_t>(frames.size())) return std::nullopt;
    return TKCollectionViewLayoutAttributes{path, frames[path.row]};
}

// MARK: - TKCollectionView

TKCollectionView::TKCollectionView(const TKRect& frame, std::shared_ptr<TKCollectionViewLayout> layout)
    : TKScrollView(frame)
    , _layout(std::move(layout))
{
    // The methods below use the layout without checking for null, so a missing one is refused here
    // and in setCollectionViewLayout(). It can't be attached to this view yet, because a shared
    // pointer to the view doesn't exist during construction; _layoutCells() does that on first
    // use.
    if (!_layout) throw std::invalid_argument("a collection view needs a layout");
    setBackgroundColor(TKColor::blackColor());
}

void TKCollectionView::setCollectionViewLayout(std::shared_ptr<TKCollectionViewLayout> layout, bool animated)
{
    if (!layout) throw std::invalid_argument("a collection view needs a layout");
    _layout = std::move(layout);
    _layout->_setCollectionView(std::static_pointer_cast<TKCollectionView>(shared_from_this()));
    if (animated && TKView::areAnimationsEnabled()) {
        TKView::animateWithDuration(0.3, [this] { _layoutCells(); });
    } else {
        setNeedsLayout();
    }
}

void TKCollectionView::setDataSource(const std::shared_ptr<TKCollectionViewDataSource>& dataSource)
{
    _dataSource = dataSource;
    _dataChanged();
}

void TKCollectionView::setDelegate(const std::shared_ptr<TKCollectionViewDelegate>& delegate)
{
    _collectionDelegate = delegate;
    // The base class gets the same object, so scrolling callbacks and item callbacks share one
    // delegate. The layout is invalidated because sizes and spacing may come from the new one.
    TKScrollView::setDelegate(delegate);
    _layout->invalidateLayout();
    setNeedsLayout();
}

void TKCollectionView::registerClassForCellWithReuseIdentifier(CellFactory factory, const std::string& identifier)
{
    _cells.registerFactory(std::move(factory), identifier);
}

TKCollectionViewCellRef TKCollectionView::dequeueReusableCellWithReuseIdentifier(
    const std::string& identifier, const TKIndexPath&)
{
    if (auto cell = _cells.dequeue(identifier)) return cell;
    throw std::invalid_argument(
        "could not dequeue a cell with identifier " + identifier + " - must register a class for the identifier");
}

void TKCollectionView::_ensureData() const
{
    if (_dataLoaded) return;
    // Set before the data source is asked, so a data source that queries this view from its
    // callbacks gets the counts gathered so far rather than endless recursion.
    _dataLoaded = true;
    _counts.clear();
    auto ds = _dataSource.lock();
    if (!ds) return;
    auto& self = const_cast<TKCollectionView&>(*this);
    // Negative counts are treated as 0, both for sections and for items.
    int64_t sections = std::max<int64_t>(0, ds->numberOfSectionsInCollectionView(self));
    for (int64_t s = 0; s < sections; ++s) _counts.push_back(std::max<int64_t>(0, ds->numberOfItemsInSection(self, s)));
}

int64_t TKCollectionView::numberOfSections() const
{
    _ensureData();
    return static_cast<int64_t>(_counts.size());
}

int64_t TKCollectionView::numberOfItemsInSection(int64_t section) const
{
    _ensureData();
    return section >= 0 && section < static_cast<int64_t>(_counts.size()) ? _counts[section] : 0;
}

void TKCollectionView::_dataChanged()
{
    // The order matters. Cells are retired first, as their index paths may no longer match the
    // data, and the counts are marked stale before the selection is filtered, because the filter
    // loads the new ones. If a section shrinks from 5 items to 3, selected rows 3 and 4 are
    // dropped.
    _cells.enqueueAll();
    _dataLoaded = false;
    std::erase_if(_selected, [&](const TKIndexPath& p) {
        return p.section >= numberOfSections() || p.row >= numberOfItemsInSection(p.section);
    });
    _layout->invalidateLayout();
    setNeedsLayout();
}

void TKCollectionView::reloadData() { _dataChanged(); }
void TKCollectionView::insertItemsAtIndexPaths(const std::vector<TKIndexPath>&) { _dataChanged(); }
void TKCollectionView::deleteItemsAtIndexPaths(const std::vector<TKIndexPath>& paths)
{
    // Removed explicitly, because after the deletion the same index path can still be in range
    // while naming a different item, which would then appear selected.
    for (auto& p : paths) _selected.erase(p);
    _dataChanged();
}
void TKCollectionView::reloadItemsAtIndexPaths(const std::vector<TKIndexPath>&) { _dataChanged(); }

void TKCollectionView::performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion)
{
    if (updates) updates();
    _dataChanged();
    // Layout runs at once, so the new cells are in place before the completion is scheduled. The
    // empty animation exists only to deliver that completion, after 0.3 seconds or with zero
    // duration when animations are off.
    layoutIfNeeded();
    if (completion)
        TKView::animateWithDuration(
            TKView::areAnimationsEnabled() ? 0.3 : 0, [] {}, std::move(completion));
}

void TKCollectionView::setBounds(const TKRect& b)
{
    // Asked before the base class stores the new bounds, since the default answer compares them
    // with the current size; afterwards the two would be equal and a resize would go unnoticed.
    bool invalidate = _layout->shouldInvalidateLayoutForBoundsChange(b);
    TKScrollView::setBounds(b);
    if (invalidate) _layout->invalidateLayout();
    setNeedsLayout();
}

void TKCollectionView::layoutSubviews()
{
    TKScrollView::layoutSubviews();
    _layoutCells();
}

void TKCollectionView::_layoutCells()
{
    // Callbacks to the data source and delegate can lead back here, and a nested pass would alter
    // the cells while they are being walked. The guard object clears the flag on every exit,
    // including the exception thrown below.
    if (_inLayout) return;
    _inLayout = true;
    struct Guard {
        bool& flag;
        ~Guard() { flag = false; }
    } guard{_inLayout};
    if (!_layout->collectionView())
        _layout->_setCollectionView(std::static_pointer_cast<TKCollectionView>(shared_from_this()));
    _ensureData();
    _layout->_prepareIfNeeded();
    setContentSize(_layout->collectionViewContentSize());
    auto attributes = _layout->layoutAttributesForElementsInRect(bounds());
    std::map<TKIndexPath, TKRect> wanted;
    for (auto& a : attributes) wanted[a.indexPath] = a.frame;
    auto d = _collectionDelegate.lock();
    // Cells that left the visible area are retired before new ones are requested, so the data
    // source can dequeue them again in the same pass.
    _cells.enqueueCellsNotKept([&](const TKIndexPath& path) { return wanted.count(path) > 0; },
        [&](const TKCollectionViewCellRef& cell, const TKIndexPath& path) {
            if (d) d->didEndDisplayingCell(*this, cell, path);
        });
    auto ds = _dataSource.lock();
    for (auto& [path, frame] : wanted) {
        // A cell already on screen is only moved; the data source isn't asked for it again.
        if (auto shown = _cells.cellAt(path)) {
            shown->setFrame(frame);
            continue;
        }
        if (!ds) break;
        auto cell = ds->cellForItemAtIndexPath(*this, path);
        if (!cell) throw std::logic_error("the data source returned no cell for an item");
        // A recycled cell still has its old frame and selection, so both are set without
        // animation. Otherwise, in an animated layout change, it would fly in from its former
        // place.
        TKView::performWithoutAnimation([&] {
            cell->setFrame(frame);
            cell->setSelected(_selected.count(path) > 0);
        });
        // Index 0 puts cells behind the other subviews.
        insertSubviewAtIndex(cell, 0);
        _cells.show(path, cell);
        if (d) d->willDisplayCell(*this, cell, path);
    }
}

std::optional<TKIndexPath> TKCollectionView::indexPathForItemAtPoint(TKPoint point)
{
    _layoutCells();
    // The layout returns items that meet a 1 by 1 rectangle at the point, which can include a
    // close neighbour, so the exact containment test decides.
    for (auto& a : _layout->layoutAttributesForElementsInRect({point, {1, 1}})) {
        if (TKRectContainsPoint(a.frame, point)) return a.indexPath;
    }
    return std::nullopt;
}

std::optional<TKIndexPath> TKCollectionView::indexPathForCell(const TKCollectionViewCell& cell) const
{
    return _cells.indexPathForCell(cell);
}

TKCollectionViewCellRef TKCollectionView::cellForItemAtIndexPath(const TKIndexPath& path) const
{
    return _cells.cellAt(path);
}

std::vector<TKCollectionViewCellRef> TKCollectionView::visibleCells() const { return _cells.visibleCells(); }

std::vector<TKIndexPath> TKCollectionView::indexPathsForVisibleItems() const { return _cells.visibleIndexPaths(); }

std::optional<TKCollectionViewLayoutAttributes> TKCollectionView::layoutAttributesForItemAtIndexPath(
    const TKIndexPath& path)
{
    // Works before the first layout pass too: the layout is attached, counted and prepared on
    // demand, so an item that has never been visible still gets its frame.
    if (!_layout->collectionView())
        _layout->_setCollectionView(std::static_pointer_cast<TKCollectionView>(shared_from_this()));
    _ensureData();
    _layout->_prepareIfNeeded();
    return _layout->layoutAttributesForItemAtIndexPath(path);
}

void TKCollectionView::scrollToItemAtIndexPath(const TKIndexPath& path, uint64_t position, bool animated)
{
    auto attributes = layoutAttributesForItemAtIndexPath(path);
    if (!attributes) return;
    // The layout may just have been prepared, so the content size is updated before the offset is
    // limited to the scrollable range.
    setContentSize(_layout->collectionViewContentSize());
    TKRect f = attributes->frame;
    TKRect b = bounds();
    // Starts from the current offset, so an axis without a position flag doesn't move. For an item
    // at y = 500 and 44 high in a view 480 high, top gives 500, centred 282 and bottom 64. If
    // several flags for one axis are set, the last one tested wins.
    TKPoint offset = b.origin;
    if (position & TKCollectionViewScrollPositionTop) offset.y = f.origin.y;
    if (position & TKCollectionViewScrollPositionCenteredVertically) offset.y = TKRectGetMidY(f) - b.size.height / 2;
    if (position & TKCollectionViewScrollPositionBottom) offset.y = TKRectGetMaxY(f) - b.size.height;
    if (position & TKCollectionViewScrollPositionLeft) offset.x = f.origin.x;
    if (position & TKCollectionViewScrollPositionCenteredHorizontally) offset.x = TKRectGetMidX(f) - b.size.width / 2;
    if (position & TKCollectionViewScrollPositionRight) offset.x = TKRectGetMaxX(f) - b.size.width;
    // With no position requested, the view is asked just to bring the item into sight.
    if (position == TKCollectionViewScrollPositionNone) {
        scrollRectToVisible(f, animated);
        return;
    }
    setContentOffset(_clampedOffset(offset), animated);
}

void TKCollectionView::selectItemAtIndexPath(const std::optional<TKIndexPath>& path, bool animated, uint64_t position)
{
    if (!_allowsMultipleSelection) {
        // Iterates over a copy, because deselecting erases from the set itself. In single
        // selection mode an empty path clears the selection; in multiple mode it changes nothing.
        for (auto& old : std::set<TKIndexPath>(_selected)) {
            if (!path || old != *path) deselectItemAtIndexPath(old, animated);
        }
    }
    if (!path) return;
    _selected.insert(*path);
    // Items off screen have no cell to update; theirs takes its selected state from the set when
    // it is next shown.
    if (auto cell = cellForItemAtIndexPath(*path)) cell->setSelected(true);
    if (position != TKCollectionViewScrollPositionNone) scrollToItemAtIndexPath(*path, position, animated);
}

// Sends no delegate callbacks, so selection made from code stays silent; _handleTap() reports the
// changes it makes itself.
void TKCollectionView::deselectItemAtIndexPath(const TKIndexPath& path, bool)
{
    _selected.erase(path);
    if (auto cell = cellForItemAtIndexPath(path)) cell->setSelected(false);
}

bool TKCollectionView::_handleTap(TKPoint point)
{
    // Subviews and other handlers of the base class get the tap first. Below, true means the tap
    // was consumed, even if selection is off or the delegate refuses, while false is returned only
    // when no item lies under the point.
    if (TKView::_handleTap(point)) return true;
    auto path = indexPathForItemAtPoint(point);
    if (!path) return false;
    if (!_allowsSelection) return true;
    auto d = _collectionDelegate.lock();
    if (d && !d->shouldHighlightItemAtIndexPath(*this, *path)) return true;
    // Tapping a selected item toggles it off only in multiple selection mode. In single mode it
    // stays selected and the delegate is told of the selection again.
    if (_selected.count(*path) && _allowsMultipleSelection) {
        if (!d || d->shouldDeselectItemAtIndexPath(*this, *path)) {
            deselectItemAtIndexPath(*path, false);
            if (d) d->didDeselectItemAtIndexPath(*this, *path);
        }
        return true;
    }
    if (d && !d->shouldSelectItemAtIndexPath(*this, *path)) return true;
    if (!_allowsMultipleSelection) {
        // The former selection is removed and reported before the new item is added, so the
        // delegate hears of the deselection first. The copy also protects the loop from changes to
        // the set.
        for (auto& old : std::set<TKIndexPath>(_selected)) {
            if (old == *path) continue;
            deselectItemAtIndexPath(old, false);
            if (d) d->didDeselectItemAtIndexPath(*this, old);
        }
    }
    _selected.insert(*path);
    if (auto cell = cellForItemAtIndexPath(*path)) cell->setSelected(true);
    if (d) d->didSelectItemAtIndexPath(*this, *path);
    return true;
}

TKPoint TKCollectionView::_targetContentOffset(TKPoint proposed, TKPoint velocity)
{
    // Leaves the resting position of a scroll to the layout, so a custom layout can make it snap
    // to items.
    return _layout->targetContentOffsetForProposedContentOffset(proposed, velocity);
}
