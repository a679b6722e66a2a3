#pragma once

#include "TKIndexPath.h"
#include "TKScrollView.h"
#include "TKTableViewCell.h"
#include "TKVisibleCellTracker.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

class TKGestureRecognizer;
class TKTableView;

enum TKTableViewStyle : int64_t {
    TKTableViewStylePlain = 0,
    TKTableViewStyleGrouped = 1,
};

enum TKTableViewRowAnimation : int64_t {
    TKTableViewRowAnimationFade = 0,
    TKTableViewRowAnimationRight = 1,
    TKTableViewRowAnimationLeft = 2,
    TKTableViewRowAnimationTop = 3,
    TKTableViewRowAnimationBottom = 4,
    TKTableViewRowAnimationNone = 5,
    TKTableViewRowAnimationMiddle = 6,
    TKTableViewRowAnimationAutomatic = 100,
};

enum TKTableViewScrollPosition : int64_t {
    TKTableViewScrollPositionNone = 0,
    TKTableViewScrollPositionTop = 1,
    TKTableViewScrollPositionMiddle = 2,
    TKTableViewScrollPositionBottom = 3,
};

enum TKTableViewCellSeparatorStyle : int64_t {
    TKTableViewCellSeparatorStyleNone = 0,
    TKTableViewCellSeparatorStyleSingleLine = 1,
};

// A height that the table works out itself (from the cell, or the header's title).
inline constexpr TKFloat TKTableViewAutomaticDimension = -1;

// Raised when a batch update does not agree with what the data source answers afterwards,
// or names rows or sections that do not exist. A programming error: the message names the
// section and the counts.
class TKTableViewInconsistencyException : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class TKTableViewDataSource {
public:
    virtual ~TKTableViewDataSource() = default;
    virtual int64_t numberOfRowsInSection(TKTableView& tableView, int64_t section) = 0;
    virtual TKTableViewCellRef cellForRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) = 0;
    virtual int64_t numberOfSectionsInTableView(TKTableView&) { return 1; }
    virtual std::optional<std::string> titleForHeaderInSection(TKTableView&, int64_t) { return std::nullopt; }
    virtual std::optional<std::string> titleForFooterInSection(TKTableView&, int64_t) { return std::nullopt; }
    virtual bool canEditRowAtIndexPath(TKTableView&, const TKIndexPath&) { return true; }
    // Rows show a reorder control while editing only where this answers true.
    virtual bool canMoveRowAtIndexPath(TKTableView&, const TKIndexPath&) { return false; }
    virtual void commitEditingStyle(TKTableView&, TKTableViewCellEditingStyle, const TKIndexPath&) { }
    // The user moved a row; the data source updates its model (the table already shows it).
    virtual void moveRowAtIndexPath(TKTableView&, const TKIndexPath& /*from*/, const TKIndexPath& /*to*/) { }
};

class TKTableViewDelegate : public TKScrollViewDelegate {
public:
    // Heights: nullopt takes the table's property (rowHeight, sectionHeaderHeight, ...).
    virtual std::optional<TKFloat> heightForRowAtIndexPath(TKTableView&, const TKIndexPath&) { return std::nullopt; }
    virtual std::optional<TKFloat> estimatedHeightForRowAtIndexPath(TKTableView&, const TKIndexPath&)
    {
        return std::nullopt;
    }
    virtual std::optional<TKFloat> heightForHeaderInSection(TKTableView&, int64_t) { return std::nullopt; }
    virtual std::optional<TKFloat> heightForFooterInSection(TKTableView&, int64_t) { return std::nullopt; }
    virtual std::shared_ptr<TKView> viewForHeaderInSection(TKTableView&, int64_t) { return nullptr; }
    virtual std::shared_ptr<TKView> viewForFooterInSection(TKTableView&, int64_t) { return nullptr; }
    virtual void willDisplayCell(TKTableView&, const TKTableViewCellRef&, const TKIndexPath&) { }
    virtual void didEndDisplayingCell(TKTableView&, const TKTableViewCellRef&, const TKIndexPath&) { }
    virtual void willDisplayHeaderView(TKTableView&, const std::shared_ptr<TKView>&, int64_t) { }
    virtual bool shouldHighlightRowAtIndexPath(TKTableView&, const TKIndexPath&) { return true; }
    virtual void didHighlightRowAtIndexPath(TKTableView&, const TKIndexPath&) { }
    virtual void didUnhighlightRowAtIndexPath(TKTableView&, const TKIndexPath&) { }
    // The row to select instead (nullopt: none).
    virtual std::optional<TKIndexPath> willSelectRowAtIndexPath(TKTableView&, const TKIndexPath& indexPath)
    {
        return indexPath;
    }
    virtual void didSelectRowAtIndexPath(TKTableView&, const TKIndexPath&) { }
    virtual std::optional<TKIndexPath> willDeselectRowAtIndexPath(TKTableView&, const TKIndexPath& indexPath)
    {
        return indexPath;
    }
    virtual void didDeselectRowAtIndexPath(TKTableView&, const TKIndexPath&) { }
    virtual void accessoryButtonTappedForRowWithIndexPath(TKTableView&, const TKIndexPath&) { }
    virtual TKTableViewCellEditingStyle editingStyleForRowAtIndexPath(TKTableView&, const TKIndexPath&)
    {
        return TKTableViewCellEditingStyleDelete;
    }
    virtual bool shouldIndentWhileEditingRowAtIndexPath(TKTableView&, const TKIndexPath&) { return true; }
    // Where a dragged row may go; the proposal is the row under the finger.
    virtual TKIndexPath targetIndexPathForMoveFromRowAtIndexPath(
        TKTableView&, const TKIndexPath& /*from*/, const TKIndexPath& proposed)
    {
        return proposed;
    }
};

// A vertical list of rows in sections, plain or grouped. Rows are views made by the data
// source, and only the rows on screen have cells: a cell that scrolls away goes back to the
// reuse queue of its identifier, and `dequeueReusableCellWithIdentifier` hands it out again.
//
// Batch updates (see docs/toolkit-tables.md): inside `beginUpdates`/`endUpdates` deletions
// and reloads name rows and sections as they were before the batch, insertions as they are
// after it, whatever the order of the calls. At the end the table checks every section's
// count against the data source and raises TKTableViewInconsistencyException on a mismatch.
class TKTableView : public TKScrollView {
public:
    explicit TKTableView(const TKRect& frame = TKRectZero, TKTableViewStyle style = TKTableViewStylePlain);
    ~TKTableView() override;

    [[nodiscard]] TKTableViewStyle style() const { return _style; }
    [[nodiscard]] std::shared_ptr<TKTableViewDataSource> dataSource() const { return _dataSource.lock(); }
    void setDataSource(const std::shared_ptr<TKTableViewDataSource>& dataSource);
    [[nodiscard]] std::shared_ptr<TKTableViewDelegate> tableDelegate() const { return _tableDelegate.lock(); }
    // The delegate is also the scroll view's delegate.
    void setDelegate(const std::shared_ptr<TKTableViewDelegate>& delegate);

    // Sizes.
    [[nodiscard]] TKFloat rowHeight() const { return _rowHeight; }
    void setRowHeight(TKFloat height)
    {
        _rowHeight = height;
        _invalidateGeometry();
    }
    [[nodiscard]] TKFloat estimatedRowHeight() const { return _estimatedRowHeight; }
    void setEstimatedRowHeight(TKFloat height)
    {
        _estimatedRowHeight = height;
        _invalidateGeometry();
    }
    [[nodiscard]] TKFloat sectionHeaderHeight() const { return _sectionHeaderHeight; }
    void setSectionHeaderHeight(TKFloat height)
    {
        _sectionHeaderHeight = height;
        _invalidateGeometry();
    }
    [[nodiscard]] TKFloat sectionFooterHeight() const { return _sectionFooterHeight; }
    void setSectionFooterHeight(TKFloat height)
    {
        _sectionFooterHeight = height;
        _invalidateGeometry();
    }
    [[nodiscard]] TKFloat estimatedSectionHeaderHeight() const { return _estimatedSectionHeaderHeight; }
    void setEstimatedSectionHeaderHeight(TKFloat height) { _estimatedSectionHeaderHeight = height; }
    [[nodiscard]] const std::shared_ptr<TKView>& tableHeaderView() const { return _tableHeaderView; }
    void setTableHeaderView(const std::shared_ptr<TKView>& view);
    [[nodiscard]] const std::shared_ptr<TKView>& tableFooterView() const { return _tableFooterView; }
    void setTableFooterView(const std::shared_ptr<TKView>& view);
    [[nodiscard]] const std::shared_ptr<TKView>& backgroundView() const { return _backgroundView; }
    void setBackgroundView(const std::shared_ptr<TKView>& view);

    // Separators.
    [[nodiscard]] TKTableViewCellSeparatorStyle separatorStyle() const { return _separatorStyle; }
    void setSeparatorStyle(TKTableViewCellSeparatorStyle style)
    {
        _separatorStyle = style;
        _refreshVisibleCellChrome();
    }
    [[nodiscard]] const TKColorRef& separatorColor() const { return _separatorColor; }
    void setSeparatorColor(TKColorRef color)
    {
        _separatorColor = std::move(color);
        _refreshVisibleCellChrome();
    }
    [[nodiscard]] TKEdgeInsets separatorInset() const { return _separatorInset; }
    void setSeparatorInset(const TKEdgeInsets& inset)
    {
        _separatorInset = inset;
        _refreshVisibleCellChrome();
    }

    // Reuse.
    using CellFactory = std::function<TKTableViewCellRef(const std::string& reuseIdentifier)>;
    using HeaderFooterFactory = std::function<TKTableViewHeaderFooterViewRef(const std::string& reuseIdentifier)>;
    void registerClassForCellReuseIdentifier(CellFactory factory, const std::string& identifier);
    template <class Cell> void registerClass(const std::string& identifier)
    {
        registerClassForCellReuseIdentifier(
            [](const std::string& id) { return std::make_shared<Cell>(TKTableViewCellStyleDefault, id); }, identifier);
    }
    void registerClassForHeaderFooterViewReuseIdentifier(HeaderFooterFactory factory, const std::string& identifier);
    // A cell from the reuse queue, else a new one of the registered class, else null.
    [[nodiscard]] TKTableViewCellRef dequeueReusableCellWithIdentifier(const std::string& identifier);
    // As above, but the identifier must be registered (std::invalid_argument otherwise).
    [[nodiscard]] TKTableViewCellRef dequeueReusableCellWithIdentifier(
        const std::string& identifier, const TKIndexPath& indexPath);
    [[nodiscard]] TKTableViewHeaderFooterViewRef dequeueReusableHeaderFooterViewWithIdentifier(
        const std::string& identifier);

    // Data.
    void reloadData();
    [[nodiscard]] int64_t numberOfSections() const;
    [[nodiscard]] int64_t numberOfRowsInSection(int64_t section) const;

    // Geometry and lookup (in the table's content coordinates).
    [[nodiscard]] TKRect rectForSection(int64_t section);
    [[nodiscard]] TKRect rectForHeaderInSection(int64_t section);
    [[nodiscard]] TKRect rectForFooterInSection(int64_t section);
    [[nodiscard]] TKRect rectForRowAtIndexPath(const TKIndexPath& indexPath);
    [[nodiscard]] std::optional<TKIndexPath> indexPathForRowAtPoint(TKPoint point);
    [[nodiscard]] std::vector<TKIndexPath> indexPathsForRowsInRect(const TKRect& rect);
    [[nodiscard]] std::optional<TKIndexPath> indexPathForCell(const TKTableViewCell& cell) const;
    // The visible cell of that row, else null.
    [[nodiscard]] TKTableViewCellRef cellForRowAtIndexPath(const TKIndexPath& indexPath) const;
    [[nodiscard]] std::vector<TKTableViewCellRef> visibleCells() const;
    [[nodiscard]] std::vector<TKIndexPath> indexPathsForVisibleRows() const;
    [[nodiscard]] std::shared_ptr<TKView> headerViewForSection(int64_t section) const;
    [[nodiscard]] std::shared_ptr<TKView> footerViewForSection(int64_t section) const;
    void scrollToRowAtIndexPath(const TKIndexPath& indexPath, TKTableViewScrollPosition position, bool animated);

    // Selection.
    [[nodiscard]] bool allowsSelection() const { return _allowsSelection; }
    void setAllowsSelection(bool allows) { _allowsSelection = allows; }
    [[nodiscard]] bool allowsMultipleSelection() const { return _allowsMultipleSelection; }
    void setAllowsMultipleSelection(bool allows) { _allowsMultipleSelection = allows; }
    [[nodiscard]] bool allowsSelectionDuringEditing() const { return _allowsSelectionDuringEditing; }
    void setAllowsSelectionDuringEditing(bool allows) { _allowsSelectionDuringEditing = allows; }
    [[nodiscard]] std::optional<TKIndexPath> indexPathForSelectedRow() const;
    [[nodiscard]] std::vector<TKIndexPath> indexPathsForSelectedRows() const;
    // Programmatic selection: no delegate calls.
    void selectRowAtIndexPath(
        const std::optional<TKIndexPath>& indexPath, bool animated, TKTableViewScrollPosition position);
    void deselectRowAtIndexPath(const TKIndexPath& indexPath, bool animated);

    // Editing.
    [[nodiscard]] bool isEditing() const { return _editing; }
    virtual void setEditing(bool editing, bool animated = false);

    // Batch updates. Outside a batch each call is a batch of its own.
    void beginUpdates();
    void endUpdates();
    // begin, updates, end; `completion(finished)` once the row animations end.
    void performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion = nullptr);
    void insertSections(const std::vector<int64_t>& sections, TKTableViewRowAnimation animation);
    void deleteSections(const std::vector<int64_t>& sections, TKTableViewRowAnimation animation);
    void reloadSections(const std::vector<int64_t>& sections, TKTableViewRowAnimation animation);
    void moveSection(int64_t section, int64_t newSection);
    void insertRowsAtIndexPaths(const std::vector<TKIndexPath>& indexPaths, TKTableViewRowAnimation animation);
    void deleteRowsAtIndexPaths(const std::vector<TKIndexPath>& indexPaths, TKTableViewRowAnimation animation);
    void reloadRowsAtIndexPaths(const std::vector<TKIndexPath>& indexPaths, TKTableViewRowAnimation animation);
    void moveRowAtIndexPath(const TKIndexPath& indexPath, const TKIndexPath& newIndexPath);

    // Scrolls `iterations` steps of `delta` points each, laying out after every step, and
    // then back to where it started; answers the seconds it took.
    double _performScrollTest(const std::string& name, int32_t iterations, int32_t delta);

    // How many cells the table has made itself from registered classes, and how many the
    // data source was asked for; for measuring reuse.
    [[nodiscard]] size_t _reuseQueueSize(const std::string& identifier) const;

    void layoutSubviews() override;
    void setBounds(const TKRect& bounds) override;
    bool _handleTap(TKPoint point) override;
    bool _handleSwipe(TKPoint start, int direction) override;

    // Toolkit internal: calls from the cells' controls.
    void _commitDeleteForCell(const TKTableViewCell& cell);
    void _editingControlTappedForCell(const TKTableViewCell& cell);
    void _accessoryTappedForCell(const TKTableViewCell& cell);
    // The reorder drag under way: the row being moved where it now shows.
    [[nodiscard]] std::optional<TKIndexPath> _reorderingIndexPath() const { return _reorderCurrent; }

private:
    struct SectionGeometry {
        TKFloat top = 0; // where the header starts
        TKFloat headerHeight = 0;
        TKFloat footerHeight = 0;
        std::vector<TKFloat> rowTops; // row tops within the section's rows, plus the end
        std::vector<TKFloat> rowHeights;
        std::vector<bool> rowEstimated;
        [[nodiscard]] TKFloat rowsHeight() const { return rowTops.empty() ? 0 : rowTops.back(); }
        [[nodiscard]] TKFloat height() const { return headerHeight + rowsHeight() + footerHeight; }
    };
    struct Batch {
        std::set<int64_t> deletedSections, insertedSections, reloadedSections;
        std::vector<std::pair<int64_t, int64_t>> movedSections;
        std::set<TKIndexPath> deletedRows, insertedRows, reloadedRows;
        std::vector<std::pair<TKIndexPath, TKIndexPath>> movedRows;
        TKTableViewRowAnimation animation = TKTableViewRowAnimationNone;
    };

    void _ensureData() const;
    void _invalidateGeometry();
    void _ensureGeometry();
    void _computeSection(int64_t section, SectionGeometry& geometry);
    void _updateContentSize();
    [[nodiscard]] TKFloat _sectionsTop() const;
    [[nodiscard]] TKFloat _defaultHeaderHeight(int64_t section, bool header) const;
    [[nodiscard]] TKFloat _rowHeightFor(const TKIndexPath& indexPath, bool* estimated);
    void _measureRow(const TKIndexPath& indexPath, const TKTableViewCellRef& cell);
    void _layoutCells(bool animatedChange);
    TKTableViewCellRef _makeCell(const TKIndexPath& indexPath);
    void _enqueueCell(const TKTableViewCellRef& cell, const TKIndexPath& indexPath, bool notify = true);
    // What a cell that left the screen for its reuse queue gets besides.
    void _didEnqueueCell(const TKTableViewCellRef& cell, const TKIndexPath& indexPath, bool notify);
    void _configureCellChrome(const TKTableViewCellRef& cell, const TKIndexPath& indexPath);
    void _refreshVisibleCellChrome();
    void _layoutHeadersFooters();
    std::shared_ptr<TKView> _makeHeaderFooter(int64_t section, bool header);
    void _selectByUser(const TKIndexPath& indexPath);
    void _deselectByUser(const TKIndexPath& indexPath);
    void _applyBatch(Batch batch);
    void _record(const std::function<void(Batch&)>& change, TKTableViewRowAnimation animation);
    [[nodiscard]] bool _validIndexPath(const TKIndexPath& indexPath) const;
    void _reorderFired(TKGestureRecognizer& recognizer);
    void _clearDeleteConfirmation();

    TKTableViewStyle _style;
    std::weak_ptr<TKTableViewDataSource> _dataSource;
    std::weak_ptr<TKTableViewDelegate> _tableDelegate;
    TKFloat _rowHeight = TKTableViewAutomaticDimension;
    TKFloat _estimatedRowHeight = 44;
    TKFloat _sectionHeaderHeight = TKTableViewAutomaticDimension;
    TKFloat _sectionFooterHeight = TKTableViewAutomaticDimension;
    TKFloat _estimatedSectionHeaderHeight = 0;
    std::shared_ptr<TKView> _tableHeaderView;
    std::shared_ptr<TKView> _tableFooterView;
    std::shared_ptr<TKView> _backgroundView;
    TKTableViewCellSeparatorStyle _separatorStyle = TKTableViewCellSeparatorStyleSingleLine;
    TKColorRef _separatorColor;
    TKEdgeInsets _separatorInset{0, 15, 0, 0};
    bool _allowsSelection = true;
    bool _allowsMultipleSelection = false;
    bool _allowsSelectionDuringEditing = false;
    bool _editing = false;

    mutable bool _dataLoaded = false;
    mutable std::vector<int64_t> _rowCounts; // what the data source answered last
    bool _geometryValid = false;
    TKFloat _geometryWidth = -1;
    std::vector<SectionGeometry> _sections;

    TKVisibleCellTracker<TKTableViewCell> _cells;
    std::map<int64_t, std::shared_ptr<TKView>> _visibleHeaders, _visibleFooters;
    std::unordered_map<std::string, std::vector<TKTableViewHeaderFooterViewRef>> _reusableHeaderFooters;
    std::unordered_map<std::string, HeaderFooterFactory> _headerFooterFactories;
    std::set<TKIndexPath> _selected;

    int _updateDepth = 0;
    Batch _batch;
    bool _inLayout = false;

    std::shared_ptr<TKGestureRecognizer> _reorderRecognizer;
    std::optional<TKIndexPath> _reorderStart;
    std::optional<TKIndexPath> _reorderCurrent;
    TKFloat _reorderTouchOffset = 0;
    std::optional<TKIndexPath> _deleteConfirmationRow;
};

using TKTableViewRef = std::shared_ptr<TKTableView>;
