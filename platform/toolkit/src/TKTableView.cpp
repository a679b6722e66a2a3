/*
 * Shows sections of rows in a scroll view while holding cells just for the rows near the screen.
 * Row counts come from the data source into _rowCounts, heights and positions are worked out from
 * them into _sections, and _layoutCells turns the visible bounds into index paths, fetches cells
 * for them and measures rows whose height was an estimate. Setters merely mark the counts or
 * geometry stale; the next query or layout brings them up to date in that order. Selection, delete
 * confirmation and reordering are kept by index path, apart from the cells, so a reused cell is
 * configured afresh from them.
 */
#include "TKTableView.h"

#include "TKGestureRecognizer.h"

#include <algorithm>
#include <chrono>
#include <sstream>

namespace {
constexpr TKFloat kPlainTitleHeaderHeight = 28;
constexpr TKFloat kGroupedTitleHeaderHeight = 38;
constexpr TKFloat kGroupedSpacing = 18;
constexpr TKFloat kGroupedFirstSpacing = 35;
constexpr TKFloat kTitleFooterHeight = 30;

// Where a row shows after `from` is taken out and put back in at `to`.
TKIndexPath afterMove(TKIndexPath path, const TKIndexPath& from, const TKIndexPath& to)
{
    // The two adjustments must run in this order, since `to` counts rows with the moved one
    // already taken out. Moving (0,1) to (0,3): row 2 becomes 1, row 3 becomes 2, and row 4 drops
    // to 3 and is pushed back to 4. Moving (0,1) to (1,0) turns (0,2) into (0,1) and (1,0) into
    // (1,1).
    if (path == from) return to;
    if (path.section == from.section && path.row > from.row) --path.row;
    if (path.section == to.section && path.row >= to.row) ++path.row;
    return path;
}
} // namespace

TKTableView::TKTableView(const TKRect& frame, TKTableViewStyle style)
    : TKScrollView(frame)
    , _style(style)
{
    setBackgroundColor(
        style == TKTableViewStyleGrouped ? TKColor::groupTableViewBackgroundColor() : TKColor::whiteColor());
    setAlwaysBounceVertical(true);
}

TKTableView::~TKTableView() = default;

void TKTableView::setDataSource(const std::shared_ptr<TKTableViewDataSource>& dataSource)
{
    _dataSource = dataSource;
    // The counts belong to the former data source, so they are asked for again at the next use,
    // and the heights with them.
    _dataLoaded = false;
    _invalidateGeometry();
}

void TKTableView::setDelegate(const std::shared_ptr<TKTableViewDelegate>& delegate)
{
    // The delegate is kept here for the row callbacks and passed to the base class for the
    // scrolling ones. It also supplies heights, hence the new geometry.
    _tableDelegate = delegate;
    TKScrollView::setDelegate(delegate);
    _invalidateGeometry();
}

void TKTableView::setTableHeaderView(const std::shared_ptr<TKView>& view)
{
    if (_tableHeaderView) _tableHeaderView->removeFromSuperview();
    _tableHeaderView = view;
    if (view) addSubview(view);
    // The header's height is where the first section starts, so a change of header moves the
    // sections below it.
    _invalidateGeometry();
}

void TKTableView::setTableFooterView(const std::shared_ptr<TKView>& view)
{
    if (_tableFooterView) _tableFooterView->removeFromSuperview();
    _tableFooterView = view;
    if (view) addSubview(view);
    _invalidateGeometry();
}

void TKTableView::setBackgroundView(const std::shared_ptr<TKView>& view)
{
    if (_backgroundView) _backgroundView->removeFromSuperview();
    _backgroundView = view;
    // Index 0 puts it behind everything else; _layoutCells inserts new cells at index 1 when there
    // is a background view. No heights depend on it, so a layout is enough.
    if (view) insertSubviewAtIndex(view, 0);
    setNeedsLayout();
}

// MARK: - Reuse

void TKTableView::registerClassForCellReuseIdentifier(CellFactory factory, const std::string& identifier)
{
    _cells.registerFactory(std::move(factory), identifier);
}

void TKTableView::registerClassForHeaderFooterViewReuseIdentifier(
    HeaderFooterFactory factory, const std::string& identifier)
{
    _headerFooterFactories[identifier] = std::move(factory);
}

TKTableViewCellRef TKTableView::dequeueReusableCellWithIdentifier(const std::string& identifier)
{
    return _cells.dequeue(identifier);
}

TKTableViewCellRef TKTableView::dequeueReusableCellWithIdentifier(const std::string& identifier, const TKIndexPath&)
{
    TKTableViewCellRef cell = dequeueReusableCellWithIdentifier(identifier);
    // Unlike the overload without an index path, this one turns an empty result into an exception,
    // so its callers need no null check.
    if (!cell) {
        throw std::invalid_argument(
            "unable to dequeue a cell with identifier " + identifier + " - must register a class for the identifier");
    }
    return cell;
}

TKTableViewHeaderFooterViewRef TKTableView::dequeueReusableHeaderFooterViewWithIdentifier(const std::string& identifier)
{
    // Looks for a returned view first, taking the one put back last, and resets it before handing
    // it out. Failing that it builds one with the registered factory. With neither, the caller
    // gets null and must create a view itself, as _makeHeaderFooter does.
    auto queue = _reusableHeaderFooters.find(identifier);
    if (queue != _reusableHeaderFooters.end() && !queue->second.empty()) {
        auto view = std::move(queue->second.back());
        queue->second.pop_back();
        view->prepareForReuse();
        return view;
    }
    auto factory = _headerFooterFactories.find(identifier);
    if (factory != _headerFooterFactories.end()) return factory->second(identifier);
    return nullptr;
}

size_t TKTableView::_reuseQueueSize(const std::string& identifier) const { return _cells.queueSize(identifier); }

// MARK: - Data and geometry

void TKTableView::_ensureData() const
{
    if (_dataLoaded) return;
    // Set before the data source is called: if it asks the table for its counts from inside these
    // calls, it gets what has been loaded so far instead of starting an endless recursion.
    _dataLoaded = true;
    _rowCounts.clear();
    auto ds = _dataSource.lock();
    // Without a data source the counts stay empty, which means no sections.
    if (!ds) return;
    auto& self = const_cast<TKTableView&>(*this);
    // Negative counts are treated as zero, here and for the rows, so the sizes built from them are
    // valid.
    int64_t sections = std::max<int64_t>(0, ds->numberOfSectionsInTableView(self));
    for (int64_t s = 0; s < sections; ++s)
        _rowCounts.push_back(std::max<int64_t>(0, ds->numberOfRowsInSection(self, s)));
}

// Puts the shown cells, headers and footers back for reuse, forgets selection and delete
// confirmation, and loads the new counts at once. Heights and cells wait for the next geometry
// query or layout. The selection is cleared without deselection callbacks to the delegate.
void TKTableView::reloadData()
{
    // The delegate hears of each cell while the others still count as visible.
    for (auto& [path, cell] : std::map<TKIndexPath, TKTableViewCellRef>(_cells.visible())) _enqueueCell(cell, path);
    _cells.setVisible({});
    for (auto* map : {&_visibleHeaders, &_visibleFooters}) {
        for (auto& [section, view] : *map) {
            view->removeFromSuperview();
            // Only this view type carries a reuse identifier to be queued under; other views are
            // just released by the table.
            if (auto hf = std::dynamic_pointer_cast<TKTableViewHeaderFooterView>(view)) {
                _reusableHeaderFooters[hf->reuseIdentifier()].push_back(hf);
            }
        }
        map->clear();
    }
    _selected.clear();
    _deleteConfirmationRow.reset();
    _dataLoaded = false;
    _ensureData();
    _invalidateGeometry();
}

int64_t TKTableView::numberOfSections() const
{
    _ensureData();
    return static_cast<int64_t>(_rowCounts.size());
}

int64_t TKTableView::numberOfRowsInSection(int64_t section) const
{
    _ensureData();
    // An unknown section has no rows rather than being an error.
    if (section < 0 || section >= static_cast<int64_t>(_rowCounts.size())) return 0;
    return _rowCounts[section];
}

void TKTableView::_invalidateGeometry()
{
    // Computes nothing itself, so several changes in a row cost one recomputation in
    // _ensureGeometry.
    _geometryValid = false;
    setNeedsLayout();
}

TKFloat TKTableView::_sectionsTop() const { return _tableHeaderView ? _tableHeaderView->frame().size.height : 0; }

TKFloat TKTableView::_defaultHeaderHeight(int64_t section, bool header) const
{
    auto ds = _dataSource.lock();
    auto& self = const_cast<TKTableView&>(*this);
    std::optional<std::string> title;
    if (ds) title = header ? ds->titleForHeaderInSection(self, section) : ds->titleForFooterInSection(self, section);
    // An empty title counts as no title.
    bool hasTitle = title && !title->empty();
    if (header) {
        if (_style == TKTableViewStyleGrouped) {
            // Grouped headers take up space even without a title. The first section gets 38 + 18 =
            // 56 with a title and 35 without; later ones get 38 and 18. Plain headers get 28 with
            // a title and nothing without.
            return hasTitle ? kGroupedTitleHeaderHeight + (section == 0 ? kGroupedSpacing : 0)
                            : (section == 0 ? kGroupedFirstSpacing : kGroupedSpacing);
        }
        return hasTitle ? kPlainTitleHeaderHeight : 0;
    }
    return hasTitle ? kTitleFooterHeight : 0;
}

TKFloat TKTableView::_rowHeightFor(const TKIndexPath& path, bool* estimated)
{
    *estimated = false;
    std::optional<TKFloat> height;
    auto d = _tableDelegate.lock();
    if (d) height = d->heightForRowAtIndexPath(*this, path);
    // The delegate's answer wins over the table's own row height. Zero is a valid fixed height; a
    // negative value asks for automatic sizing.
    TKFloat h = height ? *height : _rowHeight;
    if (h >= 0) return h;
    // Automatic: the estimate until the cell is on screen and measured.
    *estimated = true;
    std::optional<TKFloat> guess;
    if (d) guess = d->estimatedHeightForRowAtIndexPath(*this, path);
    // For an automatic row the delegate's estimate comes first, then the table's, then 44. With no
    // delegate answer, a row height of -1 and a table estimate of 60, the result is 60 with the
    // flag set, and _measureRow replaces it once there is a cell.
    if (guess && *guess > 0) return *guess;
    return _estimatedRowHeight > 0 ? _estimatedRowHeight : 44;
}

void TKTableView::_computeSection(int64_t s, SectionGeometry& g)
{
    // Fills in heights and row offsets for one section, but not its top, which the caller sets
    // because it depends on the sections before.
    auto d = _tableDelegate.lock();
    std::optional<TKFloat> header = d ? d->heightForHeaderInSection(*this, s) : std::nullopt;
    std::optional<TKFloat> footer = d ? d->heightForFooterInSection(*this, s) : std::nullopt;
    auto resolve = [&](std::optional<TKFloat> given, TKFloat property, bool isHeader) {
        TKFloat h = given ? *given : property;
        // Zero or more is final, so a height of 0 means no header or footer. A negative value goes
        // on to the delegate's view and then to the default height.
        if (h >= 0) return h;
        if (d) {
            auto view = isHeader ? d->viewForHeaderInSection(*this, s) : d->viewForFooterInSection(*this, s);
            // The view is stored as well as measured, so _layoutHeadersFooters can use it instead
            // of asking the delegate for a second one. A view with no height yet is measured at
            // the table's width.
            if (view) {
                TKFloat viewHeight = view->frame().size.height;
                if (viewHeight <= 0) viewHeight = view->sizeThatFits({bounds().size.width, TKFloatMax}).height;
                (isHeader ? _visibleHeaders : _visibleFooters)[s] = view;
                return viewHeight;
            }
        }
        return _defaultHeaderHeight(s, isHeader);
    };
    g.headerHeight = resolve(header, _sectionHeaderHeight, true);
    g.footerHeight = resolve(footer, _sectionFooterHeight, false);
    int64_t rows = _rowCounts[s];
    g.rowHeights.resize(rows);
    g.rowEstimated.resize(rows);
    // One entry more than there are rows. Heights 44 and 60 give the offsets 0, 44 and 104,
    // measured from the end of the header; the last entry is where the rows end.
    g.rowTops.resize(rows + 1);
    TKFloat y = 0;
    for (int64_t r = 0; r < rows; ++r) {
        bool estimated = false;
        g.rowHeights[r] = _rowHeightFor({s, r}, &estimated);
        g.rowEstimated[r] = estimated;
        g.rowTops[r] = y;
        y += g.rowHeights[r];
    }
    g.rowTops[rows] = y;
}

void TKTableView::_ensureGeometry()
{
    _ensureData();
    // Geometry holds for one width only, as measured heights depend on it.
    if (_geometryValid && _geometryWidth == bounds().size.width) return;
    // Set before the delegate is asked for heights, so a geometry query made from there does not
    // begin the computation again.
    _geometryValid = true;
    _geometryWidth = bounds().size.width;
    // Header and footer views asked for again below are kept only while they are on screen.
    for (auto* map : {&_visibleHeaders, &_visibleFooters}) {
        for (auto& [section, view] : *map) view->removeFromSuperview();
        map->clear();
    }
    // Starts from empty sections, so heights measured earlier are lost and automatic rows go back
    // to their estimates.
    _sections.assign(_rowCounts.size(), {});
    TKFloat y = _sectionsTop();
    for (size_t s = 0; s < _sections.size(); ++s) {
        _computeSection(static_cast<int64_t>(s), _sections[s]);
        _sections[s].top = y;
        y += _sections[s].height();
    }
    _updateContentSize();
}

void TKTableView::_updateContentSize()
{
    // Restacks the sections from the heights already known, without asking the delegate, after a
    // row has been measured or moved. With a table header of 50, sections of 200 and 300 and a
    // table footer of 20, the tops become 50 and 250 and the content is 570 high.
    TKFloat y = _sectionsTop();
    for (auto& g : _sections) {
        g.top = y;
        y += g.height();
    }
    if (_tableFooterView) y += _tableFooterView->frame().size.height;
    setContentSize({bounds().size.width, y});
}

void TKTableView::_measureRow(const TKIndexPath& path, const TKTableViewCellRef& cell)
{
    SectionGeometry& g = _sections[path.section];
    // A row is measured once per geometry pass: fixed heights are not flagged, and the flag is
    // cleared before measuring.
    if (!g.rowEstimated[path.row]) return;
    g.rowEstimated[path.row] = false;
    TKFloat h = cell->sizeThatFits({bounds().size.width, TKFloatMax}).height;
    if (h == g.rowHeights[path.row]) return;
    TKFloat delta = h - g.rowHeights[path.row];
    g.rowHeights[path.row] = h;
    // The rows below shift by the difference. Three rows of 44 have offsets 0, 44, 88, 132; if row
    // 0 measures 60, they become 0, 60, 104, 148. The last entry moves too, which is how the
    // section's end follows.
    for (size_t r = path.row + 1; r < g.rowTops.size(); ++r) g.rowTops[r] += delta;
    _updateContentSize();
}

TKRect TKTableView::rectForSection(int64_t section)
{
    _ensureGeometry();
    if (section < 0 || section >= static_cast<int64_t>(_sections.size())) return TKRectZero;
    const auto& g = _sections[section];
    return {{0, g.top}, {bounds().size.width, g.height()}};
}

TKRect TKTableView::rectForHeaderInSection(int64_t section)
{
    _ensureGeometry();
    if (section < 0 || section >= static_cast<int64_t>(_sections.size())) return TKRectZero;
    const auto& g = _sections[section];
    return {{0, g.top}, {bounds().size.width, g.headerHeight}};
}

TKRect TKTableView::rectForFooterInSection(int64_t section)
{
    _ensureGeometry();
    if (section < 0 || section >= static_cast<int64_t>(_sections.size())) return TKRectZero;
    const auto& g = _sections[section];
    // A section is stacked as header, rows, footer, starting at its top.
    return {{0, g.top + g.headerHeight + g.rowsHeight()}, {bounds().size.width, g.footerHeight}};
}

TKRect TKTableView::rectForRowAtIndexPath(const TKIndexPath& path)
{
    // Must come before the check, as _validIndexPath reads the counts without loading them.
    _ensureGeometry();
    if (!_validIndexPath(path)) return TKRectZero;
    const auto& g = _sections[path.section];
    return {{0, g.top + g.headerHeight + g.rowTops[path.row]}, {bounds().size.width, g.rowHeights[path.row]}};
}

bool TKTableView::_validIndexPath(const TKIndexPath& path) const
{
    // Callers have to make sure the counts are loaded. The section is tested before it is used as
    // an index.
    return path.section >= 0 && path.section < static_cast<int64_t>(_rowCounts.size()) && path.row >= 0
        && path.row < _rowCounts[path.section];
}

std::vector<TKIndexPath> TKTableView::indexPathsForRowsInRect(const TKRect& rect)
{
    _ensureGeometry();
    std::vector<TKIndexPath> paths;
    TKFloat minY = TKRectGetMinY(rect), maxY = TKRectGetMaxY(rect);
    for (size_t s = 0; s < _sections.size(); ++s) {
        const auto& g = _sections[s];
        if (g.top + g.height() <= minY) continue;
        // Sections are ordered by their top, so nothing after this one can reach into the
        // rectangle.
        if (g.top >= maxY) break;
        TKFloat rowsTop = g.top + g.headerHeight;
        // Binary search for the first row that can be in view. With offsets 0, 44, 88, 132 and a
        // distance of 50, upper_bound finds 88 and one step back gives row 1. If the rectangle
        // starts above the rows, the step back would give -1, so it is raised to 0.
        auto it = std::upper_bound(g.rowTops.begin(), g.rowTops.end(), minY - rowsTop);
        int64_t r = std::max<int64_t>(0, (it - g.rowTops.begin()) - 1);
        int64_t rows = static_cast<int64_t>(g.rowHeights.size());
        for (; r < rows && rowsTop + g.rowTops[r] < maxY; ++r) {
            // A row that ends exactly at the upper edge is left out, as is one that starts exactly
            // at the lower edge.
            if (rowsTop + g.rowTops[r] + g.rowHeights[r] > minY) paths.push_back({static_cast<int64_t>(s), r});
        }
    }
    return paths;
}

std::optional<TKIndexPath> TKTableView::indexPathForRowAtPoint(TKPoint point)
{
    // The search looks at the y range alone, so a sliver at the point's height is enough; the
    // containment test below then settles x as well. Points on headers or footers give no path.
    auto paths = indexPathsForRowsInRect({{point.x, point.y}, {1, 0.0001}});
    for (auto& p : paths) {
        if (TKRectContainsPoint(rectForRowAtIndexPath(p), point)) return p;
    }
    return std::nullopt;
}

std::optional<TKIndexPath> TKTableView::indexPathForCell(const TKTableViewCell& cell) const
{
    return _cells.indexPathForCell(cell);
}

TKTableViewCellRef TKTableView::cellForRowAtIndexPath(const TKIndexPath& path) const { return _cells.cellAt(path); }

std::vector<TKTableViewCellRef> TKTableView::visibleCells() const { return _cells.visibleCells(); }

std::vector<TKIndexPath> TKTableView::indexPathsForVisibleRows() const { return _cells.visibleIndexPaths(); }

std::shared_ptr<TKView> TKTableView::headerViewForSection(int64_t section) const
{
    auto it = _visibleHeaders.find(section);
    return it == _visibleHeaders.end() ? nullptr : it->second;
}

std::shared_ptr<TKView> TKTableView::footerViewForSection(int64_t section) const
{
    auto it = _visibleFooters.find(section);
    return it == _visibleFooters.end() ? nullptr : it->second;
}

void TKTableView::scrollToRowAtIndexPath(const TKIndexPath& path, TKTableViewScrollPosition position, bool animated)
{
    // Asked for before the validity check because it loads the counts that the check reads.
    TKRect row = rectForRowAtIndexPath(path);
    if (!_validIndexPath(path)) return;
    TKRect b = bounds();
    TKPoint offset = b.origin;
    TKFloat visibleHeight = b.size.height - contentInset().top - contentInset().bottom;
    switch (position) {
    case TKTableViewScrollPositionTop: offset.y = row.origin.y - contentInset().top; break;
    // Centres the row in the area left between the insets. With a bounds height of 600, insets of
    // 64 and 50 and a row from 400 to 444, that area is 486 high and the offset is 422 - 64 - 243
    // = 115.
    case TKTableViewScrollPositionMiddle: offset.y = TKRectGetMidY(row) - contentInset().top - visibleHeight / 2; break;
    case TKTableViewScrollPositionBottom: offset.y = TKRectGetMaxY(row) + contentInset().bottom - b.size.height; break;
    // Leaves it to the base class to bring the row into view, with no fixed place for it.
    case TKTableViewScrollPositionNone: scrollRectToVisible(row, animated); return;
    }
    // A row near either end may not reach the requested place, as the offset is limited to the
    // scrollable range.
    setContentOffset(_clampedOffset(offset), animated);
}

// MARK: - Layout

void TKTableView::setBounds(const TKRect& b)
{
    // Compared before the base class stores the new bounds. A new width can change row heights, so
    // geometry is rebuilt; a new height only changes which rows are in view. A change of origin
    // alone is left to the base class.
    bool widthChanged = b.size.width != bounds().size.width;
    TKScrollView::setBounds(b);
    if (widthChanged)
        _invalidateGeometry();
    else if (b.size.height != bounds().size.height)
        setNeedsLayout();
}

void TKTableView::layoutSubviews()
{
    TKScrollView::layoutSubviews();
    _layoutCells(false);
}

TKTableViewCellRef TKTableView::_makeCell(const TKIndexPath& path)
{
    auto ds = _dataSource.lock();
    TKTableViewCellRef cell = ds ? ds->cellForRowAtIndexPath(*this, path) : nullptr;
    // A visible row must have a cell, so a missing cell or data source raises an exception that
    // leaves _layoutCells midway.
    if (!cell) {
        std::ostringstream message;
        message << "the data source did not return a cell for row " << path.row << " in section " << path.section;
        throw std::logic_error(message.str());
    }
    return cell;
}

void TKTableView::_configureCellChrome(const TKTableViewCellRef& cell, const TKIndexPath& path)
{
    // Sets the state that depends on the table rather than on the row's content. A reused cell
    // still carries this state from its former row, so it is set whether on or off.
    auto ds = _dataSource.lock();
    auto d = _tableDelegate.lock();
    bool editable = _editing && ds && ds->canEditRowAtIndexPath(*this, path);
    TKTableViewCellEditingStyle style = TKTableViewCellEditingStyleNone;
    // Outside editing, or if the data source refuses, the style stays at none. An editable row
    // without a delegate to ask gets the delete style.
    if (editable) style = d ? d->editingStyleForRowAtIndexPath(*this, path) : TKTableViewCellEditingStyleDelete;
    cell->_setEditingStyle(style);
    cell->setShouldIndentWhileEditing(!d || d->shouldIndentWhileEditingRowAtIndexPath(*this, path));
    cell->setShowsReorderControl(_editing && ds && ds->canMoveRowAtIndexPath(*this, path));
    cell->setEditing(_editing);
    cell->setSelected(_selected.count(path) > 0);
    cell->_setShowingDeleteConfirmation(_deleteConfirmationRow == path);
    // The last row of a grouped section has no separator, so chrome must be refreshed when rows
    // change place, even if their content is the same.
    bool last = path.row + 1 == numberOfRowsInSection(path.section);
    bool separator
        = _separatorStyle != TKTableViewCellSeparatorStyleNone && !(last && _style == TKTableViewStyleGrouped);
    cell->_setShowsSeparator(separator, _separatorColor, _separatorInset);
}

void TKTableView::_refreshVisibleCellChrome()
{
    for (auto& [path, cell] : _cells.visible()) _configureCellChrome(cell, path);
}

void TKTableView::_enqueueCell(const TKTableViewCellRef& cell, const TKIndexPath& path, bool notify)
{
    // Returns the cell to the store and then runs the follow-up. _layoutCells gets the same
    // follow-up by passing _didEnqueueCell to the store as a callback.
    _cells.enqueue(cell);
    _didEnqueueCell(cell, path, notify);
}

void TKTableView::_didEnqueueCell(const TKTableViewCellRef& cell, const TKIndexPath& path, bool notify)
{
    // Clears a highlight left by a touch, so it does not show up on the next row that uses the
    // cell.
    cell->setHighlighted(false);
    if (notify) {
        if (auto d = _tableDelegate.lock()) d->didEndDisplayingCell(*this, cell, path);
    }
}

void TKTableView::_layoutCells(bool animatedChange)
{
    // Delegate and data source callbacks made below can trigger another layout; the nested one is
    // dropped.
    if (_inLayout) return;
    _inLayout = true;
    // Resets the flag on every way out, including an exception from _makeCell, without which later
    // layouts would be ignored.
    struct Guard {
        bool& flag;
        ~Guard() { flag = false; }
    } guard{_inLayout};
    _ensureGeometry();
    TKRect visible = bounds();
    // Using the bounds as frame, origin included, keeps the background still while the content
    // scrolls.
    if (_backgroundView) _backgroundView->setFrame(visible);
    if (_tableHeaderView) {
        TKRect f = _tableHeaderView->frame();
        _tableHeaderView->setFrame({{0, 0}, {visible.size.width, f.size.height}});
    }
    auto d = _tableDelegate.lock();
    auto self = std::static_pointer_cast<TKTableView>(shared_from_this());
    std::vector<TKIndexPath> wanted;
    // New cells of rows with estimated heights change the geometry once measured; a few
    // rounds settle which rows are on screen.
    for (int round = 0; round < 4; ++round) {
        // If rows estimated at 44 fill a view of 440, the first round makes ten cells. Should they
        // measure 88, the next round wants five and returns the others for reuse.
        wanted = indexPathsForRowsInRect(visible);
        std::set<TKIndexPath> wantedSet(wanted.begin(), wanted.end());
        // The dragged row is kept even when it is out of view, because _reorderFired finds its
        // cell through the index path.
        _cells.enqueueCellsNotKept(
            [&](const TKIndexPath& path) { return wantedSet.count(path) || path == _reorderCurrent; },
            [this](const TKTableViewCellRef& cell, const TKIndexPath& path) { _didEnqueueCell(cell, path, true); });
        bool geometryChanged = false;
        for (auto& path : wanted) {
            if (auto shown = _cells.cellAt(path)) {
                // A new width estimates every row again: the cells on screen are measured anew.
                TKFloat before = _sections[path.section].rowHeights[path.row];
                _measureRow(path, shown);
                if (_sections[path.section].rowHeights[path.row] != before) geometryChanged = true;
                continue;
            }
            TKTableViewCellRef cell = _makeCell(path);
            cell->_setTableView(self);
            // This may run inside an animation block, as it does during reordering. A new cell
            // should be placed at its row at once, not slide in from its former frame.
            TKView::performWithoutAnimation([&] {
                _configureCellChrome(cell, path);
                cell->setFrame(rectForRowAtIndexPath(path));
                if (animatedChange) cell->setAlpha(0);
            });
            // Inserted at the bottom, above the background view if there is one, so new cells do
            // not cover headers and footers.
            insertSubviewAtIndex(cell, _backgroundView ? 1 : 0);
            // Recorded before the delegate is told, so cellForRowAtIndexPath already finds the
            // cell from inside willDisplayCell.
            _cells.show(path, cell);
            if (d) d->willDisplayCell(*this, cell, path);
            TKFloat before = _sections[path.section].rowHeights[path.row];
            // Measured after willDisplayCell, so changes the delegate makes there count towards
            // the height.
            _measureRow(path, cell);
            if (_sections[path.section].rowHeights[path.row] != before) geometryChanged = true;
        }
        if (!geometryChanged) break;
    }
    // Frames are set again once the heights have settled, since measuring one row moves those
    // below it.
    for (auto& [path, cell] : _cells.visible()) {
        if (path == _reorderCurrent) continue; // follows the finger
        cell->setFrame(rectForRowAtIndexPath(path));
        if (animatedChange) cell->setAlpha(1);
    }
    _layoutHeadersFooters();
    if (_tableFooterView) {
        TKRect f = _tableFooterView->frame();
        // Follows the last section, or the table header if there are no sections.
        TKFloat y = _sections.empty() ? _sectionsTop() : _sections.back().top + _sections.back().height();
        _tableFooterView->setFrame({{0, y}, {visible.size.width, f.size.height}});
    }
}

std::shared_ptr<TKView> TKTableView::_makeHeaderFooter(int64_t section, bool header)
{
    auto d = _tableDelegate.lock();
    std::shared_ptr<TKView> view;
    // A view from the delegate wins; otherwise a title from the data source is put into a label
    // view, reused where possible. Null means there is nothing to show.
    if (d) view = header ? d->viewForHeaderInSection(*this, section) : d->viewForFooterInSection(*this, section);
    if (view) return view;
    auto ds = _dataSource.lock();
    std::optional<std::string> title;
    if (ds) title = header ? ds->titleForHeaderInSection(*this, section) : ds->titleForFooterInSection(*this, section);
    if (!title || title->empty()) return nullptr;
    auto hf = dequeueReusableHeaderFooterViewWithIdentifier("");
    if (!hf) hf = TKView::make<TKTableViewHeaderFooterView>("");
    hf->textLabel()->setText(header && _style == TKTableViewStyleGrouped ? [&] {
        std::string upper = *title;
        // The character goes in as unsigned because std::toupper is undefined for negative values,
        // which bytes outside ASCII can have as plain char.
        std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
        return upper;
    }()
                                                                         : *title);
    return hf;
}

void TKTableView::_layoutHeadersFooters()
{
    TKRect visible = bounds();
    auto d = _tableDelegate.lock();
    // Headers take the first pass and footers the second, each with its own map of views.
    for (int pass = 0; pass < 2; ++pass) {
        bool header = pass == 0;
        auto& map = header ? _visibleHeaders : _visibleFooters;
        for (size_t s = 0; s < _sections.size(); ++s) {
            auto section = static_cast<int64_t>(s);
            TKRect r = header ? rectForHeaderInSection(section) : rectForFooterInSection(section);
            bool onScreen
                = r.size.height > 0 && TKRectGetMaxY(r) > TKRectGetMinY(visible) && r.origin.y < TKRectGetMaxY(visible);
            auto it = map.find(section);
            if (!onScreen) {
                if (it != map.end()) {
                    it->second->removeFromSuperview();
                    if (auto hf = std::dynamic_pointer_cast<TKTableViewHeaderFooterView>(it->second)) {
                        _reusableHeaderFooters[hf->reuseIdentifier()].push_back(hf);
                    }
                    map.erase(it);
                }
                continue;
            }
            // A view already in the map, for example one stored by _computeSection, is used before
            // a new one is made.
            std::shared_ptr<TKView> view = it != map.end() ? it->second : _makeHeaderFooter(section, header);
            if (!view) continue;
            map[section] = view;
            // The delegate hears of a header when it is attached, not at each layout after that.
            if (view->superview().get() != this) {
                addSubview(view);
                if (header && d) d->willDisplayHeaderView(*this, view, section);
            }
            if (header && _style == TKTableViewStylePlain) {
                // Plain headers stay at the top while their section's rows pass under them.
                TKRect sectionRect = rectForSection(section);
                TKFloat top = visible.origin.y + contentInset().top;
                TKFloat y
                    = std::clamp(top, r.origin.y, std::max(r.origin.y, TKRectGetMaxY(sectionRect) - r.size.height));
                r.origin.y = y;
            }
            view->setFrame(r);
        }
    }
}

// MARK: - Selection

std::optional<TKIndexPath> TKTableView::indexPathForSelectedRow() const
{
    if (_selected.empty()) return std::nullopt;
    // With several rows selected this is the first in index path order, not the one selected last.
    return *_selected.begin();
}

std::vector<TKIndexPath> TKTableView::indexPathsForSelectedRows() const { return {_selected.begin(), _selected.end()}; }

void TKTableView::selectRowAtIndexPath(
    const std::optional<TKIndexPath>& path, bool animated, TKTableViewScrollPosition position)
{
    // Selects from code: the cell changes, but no selection callbacks go to the delegate, unlike
    // in _selectByUser. The counts are loaded first for the validity check.
    _ensureData();
    if (!_allowsMultipleSelection) {
        // Walks a copy because deselecting erases from the set. The requested row is skipped so
        // that it stays selected. A missing path clears the whole selection in single selection
        // mode.
        for (auto& old : std::set<TKIndexPath>(_selected)) {
            if (path && old == *path) continue;
            deselectRowAtIndexPath(old, animated);
        }
    }
    if (!path || !_validIndexPath(*path)) return;
    _selected.insert(*path);
    if (auto cell = cellForRowAtIndexPath(*path)) cell->setSelected(true, animated);
    if (position != TKTableViewScrollPositionNone) scrollToRowAtIndexPath(*path, position, animated);
}

void TKTableView::deselectRowAtIndexPath(const TKIndexPath& path, bool animated)
{
    _selected.erase(path);
    if (auto cell = cellForRowAtIndexPath(path)) cell->setSelected(false, animated);
}

void TKTableView::_deselectByUser(const TKIndexPath& path)
{
    auto d = _tableDelegate.lock();
    // The delegate can refuse by returning nothing or name another row, which is then the one
    // deselected and reported.
    std::optional<TKIndexPath> target = d ? d->willDeselectRowAtIndexPath(*this, path) : path;
    if (!target) return;
    deselectRowAtIndexPath(*target, false);
    if (d) d->didDeselectRowAtIndexPath(*this, *target);
}

void TKTableView::_selectByUser(const TKIndexPath& path)
{
    auto d = _tableDelegate.lock();
    // Refusing the highlight ends the tap here, before selection is considered.
    if (d && !d->shouldHighlightRowAtIndexPath(*this, path)) return;
    auto cell = cellForRowAtIndexPath(path);
    if (cell) cell->setHighlighted(true);
    if (d) d->didHighlightRowAtIndexPath(*this, path);
    auto unhighlight = [&] {
        if (cell) cell->setHighlighted(false);
        if (d) d->didUnhighlightRowAtIndexPath(*this, path);
    };
    // With multiple selection a tap on a selected row turns it off again.
    if (_allowsMultipleSelection && _selected.count(path)) {
        unhighlight();
        _deselectByUser(path);
        return;
    }
    // The delegate may redirect the tap, so the target need not be the row that was highlighted.
    // It is checked for validity because it comes from outside.
    std::optional<TKIndexPath> target = d ? d->willSelectRowAtIndexPath(*this, path) : path;
    unhighlight();
    if (!target || !_validIndexPath(*target)) return;
    if (!_allowsMultipleSelection) {
        for (auto& old : std::set<TKIndexPath>(_selected)) {
            // Former rows are deselected through the delegate, which may refuse; this happens
            // before the new row is added and reported.
            if (old != *target) _deselectByUser(old);
        }
    }
    _selected.insert(*target);
    if (auto selectedCell = cellForRowAtIndexPath(*target)) selectedCell->setSelected(true);
    if (d) d->didSelectRowAtIndexPath(*this, *target);
}

bool TKTableView::_handleTap(TKPoint point)
{
    // Subviews get the tap first, so controls inside a cell work without selecting its row.
    if (TKView::_handleTap(point)) return true;
    // While a delete confirmation is open, a tap just closes it and selects nothing.
    if (_deleteConfirmationRow) {
        _clearDeleteConfirmation();
        return true;
    }
    auto path = indexPathForRowAtPoint(point);
    if (!path) return false;
    // If selection is off, a tap on a row is still used up, whereas a tap beside the rows is
    // reported as not handled.
    if (_editing ? !_allowsSelectionDuringEditing : !_allowsSelection) return true;
    _selectByUser(*path);
    return true;
}

// MARK: - Editing

void TKTableView::setEditing(bool editing, bool animated)
{
    if (_editing == editing) return;
    _editing = editing;
    _clearDeleteConfirmation();
    // The recognizer is made the first time editing starts and stays attached afterwards, so
    // _reorderFired has to check _editing. It holds the table weakly because the table owns it.
    if (editing && !_reorderRecognizer) {
        std::weak_ptr<TKTableView> weak = std::static_pointer_cast<TKTableView>(shared_from_this());
        _reorderRecognizer = TKLongPressGestureRecognizer([weak](TKGestureRecognizer& r) {
            if (auto table = weak.lock()) table->_reorderFired(r);
        });
        _reorderRecognizer->setMinimumPressDuration(0.1);
        addGestureRecognizer(_reorderRecognizer);
    }
    for (auto& [path, cell] : _cells.visible()) {
        _configureCellChrome(cell, path);
        cell->setEditing(editing, animated);
    }
}

void TKTableView::_clearDeleteConfirmation()
{
    if (!_deleteConfirmationRow) return;
    if (auto cell = cellForRowAtIndexPath(*_deleteConfirmationRow)) cell->_setShowingDeleteConfirmation(false);
    _deleteConfirmationRow.reset();
}

bool TKTableView::_handleSwipe(TKPoint start, int direction)
{
    if (TKView::_handleSwipe(start, direction)) return true;
    auto path = indexPathForRowAtPoint(start);
    if (!path) return false;
    constexpr int left = 2, right = 1;
    // The direction is read as bits, 1 for right and 2 for left. A right swipe closes the
    // confirmation on its own row and is otherwise not handled.
    if (direction & right) {
        if (_deleteConfirmationRow == path) {
            _clearDeleteConfirmation();
            return true;
        }
        return false;
    }
    // In editing mode the delete confirmation is opened through the cell's editing control
    // instead.
    if (!(direction & left) || _editing) return false;
    auto ds = _dataSource.lock();
    auto d = _tableDelegate.lock();
    if (!ds || !ds->canEditRowAtIndexPath(*this, *path)) return false;
    // Without a delegate a row the data source lets the user edit can be deleted.
    if (d && d->editingStyleForRowAtIndexPath(*this, *path) != TKTableViewCellEditingStyleDelete) return false;
    // Closing the former one first keeps the confirmation to a single row.
    _clearDeleteConfirmation();
    _deleteConfirmationRow = path;
    if (auto cell = cellForRowAtIndexPath(*path)) cell->_setShowingDeleteConfirmation(true);
    return true;
}

void TKTableView::_commitDeleteForCell(const TKTableViewCell& cell)
{
    // The path is found before calling out. The table does not remove the row here; that is up to
    // the data source when it commits.
    auto path = indexPathForCell(cell);
    _clearDeleteConfirmation();
    if (!path) return;
    if (auto ds = _dataSource.lock()) ds->commitEditingStyle(*this, TKTableViewCellEditingStyleDelete, *path);
}

void TKTableView::_editingControlTappedForCell(const TKTableViewCell& cell)
{
    auto path = indexPathForCell(cell);
    if (!path) return;
    // Insertion is committed at once, while deletion first asks for confirmation.
    if (cell._cellEditingStyle() == TKTableViewCellEditingStyleInsert) {
        if (auto ds = _dataSource.lock()) ds->commitEditingStyle(*this, TKTableViewCellEditingStyleInsert, *path);
        return;
    }
    // Read before the confirmation is cleared, so that a second tap on the same control closes it
    // instead of opening it again.
    bool wasShowing = _deleteConfirmationRow == path;
    _clearDeleteConfirmation();
    if (wasShowing) return;
    _deleteConfirmationRow = path;
    if (auto c = cellForRowAtIndexPath(*path)) c->_setShowingDeleteConfirmation(true);
}

void TKTableView::_accessoryTappedForCell(const TKTableViewCell& cell)
{
    auto path = indexPathForCell(cell);
    if (!path) return;
    if (auto d = _tableDelegate.lock()) d->accessoryButtonTappedForRowWithIndexPath(*this, *path);
}

// MARK: - Reordering

void TKTableView::_reorderFired(TKGestureRecognizer& recognizer)
{
    // Drives a drag from start to finish. The table rearranges its own cells, selection, counts
    // and heights as the finger moves, and the data source is told once at the end. _reorderStart
    // keeps the original row and _reorderCurrent the present one; both are empty when no drag is
    // under way.
    TKPoint location = recognizer.locationInView(this);
    switch (recognizer.state()) {
    case TKGestureRecognizerStateBegan: {
        if (!_editing) return;
        auto path = indexPathForRowAtPoint(location);
        auto ds = _dataSource.lock();
        if (!path || !ds || !ds->canMoveRowAtIndexPath(*this, *path)) return;
        auto cell = cellForRowAtIndexPath(*path);
        if (!cell) return;
        _reorderStart = _reorderCurrent = path;
        // Keeps the cell from jumping to the finger. A touch at 110 on a cell centred at 100
        // stores 10, so moving to 150 puts the centre at 140.
        _reorderTouchOffset = location.y - cell->center().y;
        bringSubviewToFront(cell);
        cell->setAlpha(0.9);
        return;
    }
    case TKGestureRecognizerStateChanged: {
        if (!_reorderCurrent) return;
        auto cell = cellForRowAtIndexPath(*_reorderCurrent);
        if (!cell) return;
        // Holds the cell inside the content. The inner max keeps the upper limit from falling
        // below the lower one, which std::clamp requires.
        TKFloat centerY = std::clamp(location.y - _reorderTouchOffset, cell->bounds().size.height / 2,
            std::max(cell->bounds().size.height / 2, contentSize().height - cell->bounds().size.height / 2));
        cell->setCenter({cell->center().x, centerY});
        // The proposal: the row under the dragged row's centre, or the nearest end of the
        // section it is over.
        std::optional<TKIndexPath> proposed = indexPathForRowAtPoint({bounds().size.width / 2, centerY});
        if (!proposed) {
            for (size_t s = 0; s < _sections.size() && !proposed; ++s) {
                TKRect r = rectForSection(static_cast<int64_t>(s));
                if (centerY < r.origin.y || centerY >= TKRectGetMaxY(r)) continue;
                int64_t rows = _rowCounts[s];
                bool above = centerY < r.origin.y + _sections[s].headerHeight;
                auto section = static_cast<int64_t>(s);
                // The last slot depends on where the row comes from, since it is taken out first.
                // A section of three rows offers slot 2 to one of its own rows and slot 3 to a row
                // from elsewhere.
                int64_t limit = section == _reorderCurrent->section ? rows - 1 : rows;
                proposed = TKIndexPath{section, above ? 0 : std::max<int64_t>(0, limit)};
            }
        }
        if (!proposed || *proposed == *_reorderCurrent) return;
        TKIndexPath target = *proposed;
        if (auto d = _tableDelegate.lock())
            target = d->targetIndexPathForMoveFromRowAtIndexPath(*this, *_reorderStart, target);
        if (target == *_reorderCurrent) return;
        if (target.section < 0 || target.section >= static_cast<int64_t>(_rowCounts.size())) return;
        // The delegate's target is checked against the same limit, because it is used below as an
        // insert position.
        int64_t limit = _rowCounts[target.section] - (target.section == _reorderCurrent->section ? 1 : 0);
        if (target.row < 0 || target.row > limit) return;
        // Show the move now; the data source hears of it when the finger lifts.
        TKIndexPath from = *_reorderCurrent;
        std::map<TKIndexPath, TKTableViewCellRef> moved;
        // Cells and selection are moved to their new index paths together, so each stays with its
        // row.
        for (auto& [path, visibleCell] : _cells.visible()) moved[afterMove(path, from, target)] = visibleCell;
        _cells.setVisible(std::move(moved));
        std::set<TKIndexPath> selected;
        for (auto& path : _selected) selected.insert(afterMove(path, from, target));
        _selected = std::move(selected);
        TKFloat height = _sections[from.section].rowHeights[from.row];
        // Erase comes before insert, as the target row is counted without the moved one. The
        // height travels along and is not estimated again.
        _sections[from.section].rowHeights.erase(_sections[from.section].rowHeights.begin() + from.row);
        _sections[from.section].rowEstimated.erase(_sections[from.section].rowEstimated.begin() + from.row);
        _rowCounts[from.section]--;
        _sections[target.section].rowHeights.insert(_sections[target.section].rowHeights.begin() + target.row, height);
        _sections[target.section].rowEstimated.insert(
            _sections[target.section].rowEstimated.begin() + target.row, false);
        _rowCounts[target.section]++;
        // Offsets are rebuilt from the heights in both sections; within a single section this
        // merely repeats the same result.
        for (int64_t s : {from.section, target.section}) {
            auto& g = _sections[s];
            g.rowTops.resize(g.rowHeights.size() + 1);
            TKFloat y = 0;
            for (size_t r = 0; r < g.rowHeights.size(); ++r) {
                g.rowTops[r] = y;
                y += g.rowHeights[r];
            }
            g.rowTops[g.rowHeights.size()] = y;
        }
        _updateContentSize();
        _reorderCurrent = target;
        if (TKView::areAnimationsEnabled()) {
            // Layout inside the animation block makes the other rows slide to their new places,
            // while the dragged cell is left to the finger.
            TKView::animateWithDuration(0.2, [this] { _layoutCells(false); });
        } else {
            _layoutCells(false);
        }
        // Rows may have become the last of their section or stopped being so, which affects the
        // separator.
        _refreshVisibleCellChrome();
        return;
    }
    case TKGestureRecognizerStateEnded:
    case TKGestureRecognizerStateCancelled: {
        // A cancelled drag is treated like a finished one: the move is kept and reported.
        if (!_reorderCurrent) return;
        TKIndexPath from = *_reorderStart, to = *_reorderCurrent;
        // Cleared before the final layout, so the cell is placed like the others again.
        _reorderStart.reset();
        _reorderCurrent.reset();
        if (auto cell = cellForRowAtIndexPath(to)) {
            TKRect frame = rectForRowAtIndexPath(to);
            TKView::animateWithDuration(0.2, [&] {
                cell->setFrame(frame);
                cell->setAlpha(1);
            });
        }
        // Reports one move from the original row to the final one, whatever lay between, and
        // nothing if the row came back.
        if (from != to) {
            if (auto ds = _dataSource.lock()) ds->moveRowAtIndexPath(*this, from, to);
        }
        setNeedsLayout();
        return;
    }
    default: return;
    }
}

// MARK: - Scroll test

double TKTableView::_performScrollTest(const std::string&, int32_t iterations, int32_t delta)
{
    // Scrolls step by step with a full layout after each and returns the elapsed seconds,
    // including the way back to the start.
    auto start = std::chrono::steady_clock::now();
    TKPoint origin = contentOffset();
    for (int32_t i = 0; i < iterations; ++i) {
        TKPoint offset = contentOffset();
        TKPoint next = _clampedOffset({offset.x, offset.y + delta});
        // Stops early when the limit is reached. From 0 with room for 1000 and a step of 300, it
        // visits 300, 600, 900 and 1000.
        if (next == offset) break;
        setContentOffset(next, false);
        layoutIfNeeded();
    }
    setContentOffset(origin, false);
    layoutIfNeeded();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
