/*
 * Collects inserts, deletes, reloads and moves into one batch, then applies them together when the
 * outermost update ends. Deletes, reloads and move sources use indexes from before the update,
 * while inserts and move targets use indexes from after it, so the order of calls inside a batch
 * does not matter. The data source must already give its new counts when the batch ends. Applying
 * runs in two phases: every consistency check comes first and throws on a mismatch, and only then
 * are cells, selection and counts remapped, so a rejected batch leaves the loaded rows as they
 * were.
 */
#include "TKTableView.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

// The table's batch updates: what a batch records, and how its end checks the data source's
// new counts and moves the visible cells, the selection and the geometry along.

namespace {
// One duration for the fade of leaving cells, the move of the remaining ones and the wait before a
// completion, so that they end together.
constexpr double kRowAnimationDuration = 0.3;

// Does not return, so code after a failed check can index the count vectors without testing the
// range again.
[[noreturn]] void inconsistent(const std::string& message)
{
    throw TKTableViewInconsistencyException("Invalid update: " + message);
}
} // namespace

// Only the outermost call starts a fresh batch. Nested calls just raise the depth and add to the
// batch already open.
void TKTableView::beginUpdates()
{
    if (_updateDepth++ == 0) _batch = Batch{};
}

void TKTableView::endUpdates()
{
    // An end without a matching begin is ignored, which keeps the depth from going below zero.
    if (_updateDepth == 0) return;
    if (--_updateDepth > 0) return;
    // The batch is taken out and the member reset before applying. Applying calls the data source
    // and the delegate, and an update started from there must not find the old changes still
    // recorded.
    Batch batch = std::move(_batch);
    _batch = Batch{};
    _applyBatch(std::move(batch));
}

// Runs the updates as one batch and then schedules the completion. If the updates throw, the
// recorded changes are dropped and the depth returns to zero, so the next update starts clean; the
// exception goes on to the caller and the completion is not called.
void TKTableView::performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion)
{
    beginUpdates();
    try {
        if (updates) updates();
    } catch (...) {
        _updateDepth = 0;
        _batch = Batch{};
        throw;
    }
    endUpdates();
    // An animation with nothing in it serves as the timer for the completion: 0.3 seconds when
    // animations are enabled, zero when they are not.
    if (completion) {
        if (TKView::areAnimationsEnabled()) {
            TKView::animateWithDuration(
                kRowAnimationDuration, [] {}, std::move(completion));
        } else {
            TKView::animateWithDuration(
                0, [] {}, std::move(completion));
        }
    }
}

// Shared path of all the editing calls. Outside a begin/end pair it opens and closes a batch of
// its own, so a single insert is checked and applied at once and the data source must have changed
// before the call.
void TKTableView::_record(const std::function<void(Batch&)>& change, TKTableViewRowAnimation animation)
{
    bool own = _updateDepth == 0;
    if (own) beginUpdates();
    change(_batch);
    // The last animation other than None wins for the whole batch. Moves pass None, so they leave
    // the choice of the other calls alone.
    if (animation != TKTableViewRowAnimationNone) _batch.animation = animation;
    if (own) endUpdates();
}

void TKTableView::insertSections(const std::vector<int64_t>& sections, TKTableViewRowAnimation animation)
{
    _record([&](Batch& b) { b.insertedSections.insert(sections.begin(), sections.end()); }, animation);
}

void TKTableView::deleteSections(const std::vector<int64_t>& sections, TKTableViewRowAnimation animation)
{
    _record([&](Batch& b) { b.deletedSections.insert(sections.begin(), sections.end()); }, animation);
}

void TKTableView::reloadSections(const std::vector<int64_t>& sections, TKTableViewRowAnimation animation)
{
    _record([&](Batch& b) { b.reloadedSections.insert(sections.begin(), sections.end()); }, animation);
}

void TKTableView::moveSection(int64_t section, int64_t newSection)
{
    // Moves are appended to a list, so a section moved twice is still there twice when the batch
    // is checked, and is rejected then.
    _record([&](Batch& b) { b.movedSections.emplace_back(section, newSection); }, TKTableViewRowAnimationNone);
}

void TKTableView::insertRowsAtIndexPaths(const std::vector<TKIndexPath>& paths, TKTableViewRowAnimation animation)
{
    _record([&](Batch& b) { b.insertedRows.insert(paths.begin(), paths.end()); }, animation);
}

void TKTableView::deleteRowsAtIndexPaths(const std::vector<TKIndexPath>& paths, TKTableViewRowAnimation animation)
{
    _record([&](Batch& b) { b.deletedRows.insert(paths.begin(), paths.end()); }, animation);
}

void TKTableView::reloadRowsAtIndexPaths(const std::vector<TKIndexPath>& paths, TKTableViewRowAnimation animation)
{
    _record([&](Batch& b) { b.reloadedRows.insert(paths.begin(), paths.end()); }, animation);
}

void TKTableView::moveRowAtIndexPath(const TKIndexPath& from, const TKIndexPath& to)
{
    _record([&](Batch& b) { b.movedRows.emplace_back(from, to); }, TKTableViewRowAnimationNone);
}

void TKTableView::_applyBatch(Batch batch)
{
    // Without loaded data there are no old counts to compare with, so the recorded changes are
    // dropped unchecked.
    if (!_dataLoaded) {
        // Nothing shown yet: the data source's answers are the whole truth.
        _ensureData();
        _invalidateGeometry();
        return;
    }
    auto ds = _dataSource.lock();
    // With the data source gone there are no new counts, so the batch is dropped and the table
    // keeps its present rows.
    if (!ds) return;
    // Size and contents of this copy describe the table before the update; every old index below
    // is checked against it.
    const std::vector<int64_t> oldCounts = _rowCounts;
    const auto oldSections = static_cast<int64_t>(oldCounts.size());
    std::vector<int64_t> newCounts;
    // Negative answers count as zero, here and for the rows, so the vectors sized from them stay
    // valid.
    const int64_t newSections = std::max<int64_t>(0, ds->numberOfSectionsInTableView(*this));
    for (int64_t s = 0; s < newSections; ++s)
        newCounts.push_back(std::max<int64_t>(0, ds->numberOfRowsInSection(*this, s)));

    auto sectionText = [](int64_t n) { return std::to_string(n); };
    // Sections.
    for (int64_t s : batch.deletedSections) {
        if (s < 0 || s >= oldSections) {
            inconsistent("attempt to delete section " + sectionText(s) + ", but there are only "
                + sectionText(oldSections) + " sections before the update");
        }
    }
    for (int64_t s : batch.reloadedSections) {
        if (s < 0 || s >= oldSections) {
            inconsistent("attempt to reload section " + sectionText(s) + ", but there are only "
                + sectionText(oldSections) + " sections before the update");
        }
        if (batch.deletedSections.count(s))
            inconsistent("attempt to delete and reload the same section " + sectionText(s));
    }
    for (int64_t s : batch.insertedSections) {
        if (s < 0 || s >= newSections) {
            inconsistent("attempt to insert section " + sectionText(s) + " but there are only "
                + sectionText(newSections) + " sections after the update");
        }
    }
    std::set<int64_t> movedFrom, movedTo;
    for (auto& [from, to] : batch.movedSections) {
        // The range tests come first and the set insertions last. An insertion that fails means
        // that the section is already the source or target of another move.
        if (from < 0 || from >= oldSections || to < 0 || to >= newSections || batch.deletedSections.count(from)
            || batch.insertedSections.count(to) || !movedFrom.insert(from).second || !movedTo.insert(to).second) {
            inconsistent("attempt to move section " + sectionText(from) + " to section " + sectionText(to)
                + ", which is deleted, inserted, moved twice or does not exist");
        }
    }
    int64_t inserted = static_cast<int64_t>(batch.insertedSections.size());
    int64_t deleted = static_cast<int64_t>(batch.deletedSections.size());
    // Moves do not change the total. With 3 sections, 1 inserted and 2 deleted, the data source
    // must now report 3 + 1 - 2 = 2.
    if (newSections != oldSections + inserted - deleted) {
        inconsistent("invalid number of sections. The number of sections contained in the table view after the update ("
            + sectionText(newSections)
            + ") must be equal to the number of sections contained in the table view "
              "before the update ("
            + sectionText(oldSections) + "), plus or minus the number of sections inserted or deleted ("
            + sectionText(inserted) + " inserted, " + sectionText(deleted) + " deleted).");
    }
    // Old section -> new section: survivors keep their order in the slots nobody else takes.
    std::vector<int64_t> sectionMap(oldSections, -1);
    for (auto& [from, to] : batch.movedSections) sectionMap[from] = to;
    {
        // Walks old sections and free new slots in step. With 4 sections, section 1 deleted and a
        // new one inserted at 0, slot 0 is taken, so old 0 goes to 1, old 2 to 2 and old 3 to 3.
        // Deleted sections stay at -1.
        int64_t next = 0;
        auto taken = [&](int64_t t) { return batch.insertedSections.count(t) || movedTo.count(t); };
        for (int64_t s = 0; s < oldSections; ++s) {
            if (batch.deletedSections.count(s) || movedFrom.count(s)) continue;
            while (next < newSections && taken(next)) ++next;
            if (next >= newSections)
                inconsistent("the moved and inserted sections do not fit the sections after the update");
            sectionMap[s] = next++;
        }
    }
    std::vector<bool> freshSection(newSections, false); // inserted or reloaded: rows come new
    for (int64_t t : batch.insertedSections) freshSection[t] = true;
    // Reloads name old indexes, so the new place comes from the map. It cannot be -1 here, because
    // deleting and reloading the same section was rejected above.
    for (int64_t s : batch.reloadedSections) freshSection[sectionMap[s]] = true;
    auto oldSectionGone = [&](int64_t s) { return batch.deletedSections.count(s) || batch.reloadedSections.count(s); };

    // Rows.
    auto rowText = [](const TKIndexPath& p) {
        return "row " + std::to_string(p.row) + " in section " + std::to_string(p.section);
    };
    auto checkOld = [&](const TKIndexPath& p, const char* verb) {
        if (p.section < 0 || p.section >= oldSections || p.row < 0 || p.row >= oldCounts[p.section]) {
            // A section that does not exist is reported with 0 rows, which avoids indexing the
            // counts out of range for the message.
            int64_t rows = p.section >= 0 && p.section < oldSections ? oldCounts[p.section] : 0;
            inconsistent(std::string("attempt to ") + verb + " " + rowText(p) + ", which only contains "
                + std::to_string(rows) + " rows before the update");
        }
    };
    auto checkNew = [&](const TKIndexPath& p, const char* verb) {
        if (p.section < 0 || p.section >= newSections || p.row < 0 || p.row >= newCounts[p.section]) {
            int64_t rows = p.section >= 0 && p.section < newSections ? newCounts[p.section] : 0;
            inconsistent(std::string("attempt to ") + verb + " " + rowText(p) + ", but there are only "
                + std::to_string(rows) + " rows in section " + std::to_string(p.section) + " after the update");
        }
    };
    std::map<int64_t, std::vector<int64_t>> removedBySection; // old section -> old rows leaving it
    std::map<int64_t, std::vector<int64_t>> arrivingBySection; // new section -> new rows arriving
    std::vector<int64_t> deletedCount(oldSections, 0), insertedCount(newSections, 0);
    std::vector<int64_t> movedOut(oldSections, 0), movedIn(newSections, 0);
    for (auto& p : batch.deletedRows) {
        // Such a row is not checked or counted, as its whole section is replaced or removed. A
        // section out of range falls through to the check below and throws.
        if (p.section >= 0 && p.section < oldSections && oldSectionGone(p.section)) continue; // goes with its section
        checkOld(p, "delete");
        removedBySection[p.section].push_back(p.row);
        deletedCount[p.section]++;
    }
    for (auto& p : batch.reloadedRows) {
        if (p.section >= 0 && p.section < oldSections && oldSectionGone(p.section)) continue;
        checkOld(p, "reload");
        if (batch.deletedRows.count(p))
            inconsistent("attempt to delete and reload the same index path (" + rowText(p) + ")");
    }
    for (auto& p : batch.insertedRows) {
        // The section's row count is taken from the data source as it is, so single inserts into
        // it add nothing to the bookkeeping.
        if (p.section >= 0 && p.section < newSections && freshSection[p.section]) continue; // comes with its section
        checkNew(p, "insert");
        arrivingBySection[p.section].push_back(p.row);
        insertedCount[p.section]++;
    }
    std::set<TKIndexPath> moveSources, moveTargets;
    for (auto& [from, to] : batch.movedRows) {
        checkOld(from, "move");
        // Must come before the lookup in freshSection below, which indexes by the target section
        // without a range test.
        checkNew(to, "move a row to");
        if (oldSectionGone(from.section))
            inconsistent("attempt to move " + rowText(from) + " out of a deleted or reloaded section");
        if (freshSection[to.section])
            inconsistent(
                "attempt to move a row to " + rowText(to) + ", a section inserted or reloaded in the same update");
        if (batch.deletedRows.count(from) || batch.reloadedRows.count(from) || !moveSources.insert(from).second) {
            inconsistent("attempt to move " + rowText(from) + ", which is also deleted, reloaded or moved");
        }
        if (batch.insertedRows.count(to) || !moveTargets.insert(to).second) {
            inconsistent("attempt to move a row to " + rowText(to) + ", where another row is inserted or moved");
        }
        // A move counts as a removal at its source and an arrival at its target, so the rows
        // around both ends shift as they would for a delete and an insert.
        removedBySection[from.section].push_back(from.row);
        arrivingBySection[to.section].push_back(to.row);
        movedOut[from.section]++;
        movedIn[to.section]++;
    }
    for (int64_t s = 0; s < oldSections; ++s) {
        if (batch.deletedSections.count(s) || batch.reloadedSections.count(s)) continue;
        int64_t t = sectionMap[s];
        // Losses are counted by old section, gains by new one. With 5 rows, 2 deleted, 1 inserted
        // and 1 moved out, 5 - 2 + 1 - 1 + 0 = 3 rows must remain.
        int64_t expected = oldCounts[s] - deletedCount[s] + insertedCount[t] - movedOut[s] + movedIn[t];
        if (expected != newCounts[t]) {
            inconsistent("invalid number of rows in section " + std::to_string(t)
                + ". The number of rows contained in an existing section after the update ("
                + std::to_string(newCounts[t])
                + ") must be equal to the number of rows contained in that "
                  "section before the update ("
                + std::to_string(oldCounts[s])
                + "), plus or minus the number of rows inserted or deleted from that section ("
                + std::to_string(insertedCount[t]) + " inserted, " + std::to_string(deletedCount[s])
                + " deleted) and plus or minus the number of rows moved into or out of that section ("
                + std::to_string(movedIn[t]) + " moved in, " + std::to_string(movedOut[s]) + " moved out).");
        }
    }
    // Moved rows were appended after the deleted or inserted ones, so the lists can be out of
    // order. The binary search and the ascending pass in mapPath both need them sorted.
    for (auto* m : {&removedBySection, &arrivingBySection}) {
        for (auto& [s, rows] : *m) std::sort(rows.begin(), rows.end());
    }
    std::map<TKIndexPath, TKIndexPath> moveMap(batch.movedRows.begin(), batch.movedRows.end());

    // Old index path -> new one, or nullopt when the row leaves or is made again.
    auto mapPath = [&](const TKIndexPath& p) -> std::optional<TKIndexPath> {
        // A path past the old sections also yields nothing, which keeps it from indexing
        // sectionMap out of range.
        if (p.section >= oldSections || oldSectionGone(p.section)) return std::nullopt;
        if (batch.deletedRows.count(p) || batch.reloadedRows.count(p)) return std::nullopt;
        if (auto m = moveMap.find(p); m != moveMap.end()) return m->second;
        int64_t t = sectionMap[p.section];
        int64_t row = p.row;
        if (auto r = removedBySection.find(p.section); r != removedBySection.end()) {
            // Subtracts the removed rows that lay above this one.
            row -= std::lower_bound(r->second.begin(), r->second.end(), p.row) - r->second.begin();
        }
        if (auto a = arrivingBySection.find(t); a != arrivingBySection.end()) {
            // Each arrival at or above the current position pushes the row down, and the next
            // arrival is compared with the shifted value. If row 1 is deleted and rows arrive at 0
            // and 2, old row 3 becomes 2, then 3, then 4.
            for (int64_t arriving : a->second) {
                if (arriving <= row) ++row;
            }
        }
        return TKIndexPath{t, row};
    };

    bool animate = batch.animation != TKTableViewRowAnimationNone && TKView::areAnimationsEnabled();
    std::map<TKIndexPath, TKTableViewCellRef> kept;
    std::vector<std::pair<TKIndexPath, TKTableViewCellRef>> leaving;
    // Splits the visible cells into those that follow their row to its new path and those whose
    // row leaves or is reloaded. Leaving cells keep their old path for the delegate call.
    for (auto& [path, cell] : _cells.visible()) {
        if (auto to = mapPath(path))
            kept[*to] = cell;
        else
            leaving.emplace_back(path, cell);
    }
    std::set<TKIndexPath> selected;
    // Selection follows the rows. A deleted or reloaded row drops out of it.
    for (auto& path : _selected) {
        if (auto to = mapPath(path)) selected.insert(*to);
    }
    if (_deleteConfirmationRow) {
        // Becomes empty when the row that shows its delete button leaves or is reloaded.
        _deleteConfirmationRow = mapPath(*_deleteConfirmationRow);
    }
    // From here on the table describes the new state, before the delegate is called, so a delegate
    // that asks the table for something sees paths and counts after the update.
    _cells.setVisible(std::move(kept));
    _selected = std::move(selected);
    _rowCounts = newCounts;
    _geometryValid = false;

    auto d = _tableDelegate.lock();
    // The fade may outlive the table, so its completion holds only a weak reference to the table,
    // but a strong one to the cell.
    std::weak_ptr<TKTableView> weak = std::static_pointer_cast<TKTableView>(shared_from_this());
    for (auto& [path, cell] : leaving) {
        // The path is the one from before the update, and may now belong to another row.
        if (d) d->didEndDisplayingCell(*this, cell, path);
        if (animate) {
            TKView::animateWithDuration(
                kRowAnimationDuration, [&] { cell->setAlpha(0); },
                [weak, cell](bool) {
                    auto table = weak.lock();
                    // Made visible again for another row in the meantime: leave it.
                    if (!table || table->indexPathForCell(*cell)) return;
                    // The fade left the cell at alpha 0, so it is made opaque before it can be
                    // handed out again. It enters the reuse queue only now, when the fade has
                    // ended.
                    cell->setAlpha(1);
                    table->_cells.enqueue(cell);
                });
        } else {
            _enqueueCell(cell, path, false);
        }
    }
    if (animate) {
        // The geometry was marked invalid above and is brought up to date outside the animation
        // block, so only the placing of the cells is animated.
        _ensureGeometry();
        TKView::animateWithDuration(kRowAnimationDuration, [this] { _layoutCells(true); });
    } else {
        _ensureGeometry();
        _layoutCells(false);
    }
    _refreshVisibleCellChrome();
}
