/*
 * Exercises a table view together with a model that is both its data source and its delegate. A
 * test fills the model's sections, calls `show` to reload and lay out, then changes the table by
 * updates, taps, swipes, drags or scripts. What the cells display is then compared with the
 * model's rows. The model must already hold its new rows when the table is told of an update,
 * since the table checks its count against the reported changes.
 */
#include "TKTableView.h"

#include "TKDriverError.h"
#include "TKDriverGestures.h"
#include "TKGestureRecognizer.h"
#include "TKScript.h"
#include "TKToolkitTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Counts constructed cells, not cells handed out, so reuse shows as a number that stops growing.
// It is shared by the whole program and so is reset in `SetUp`.
int gCellsMade = 0;

class CountingCell : public TKTableViewCell {
public:
    CountingCell(TKTableViewCellStyle style, const std::string& id)
        : TKTableViewCell(style, id)
    {
        ++gCellsMade;
    }
};

// Sections of row titles; answers as a data source and records the calls it gets.
class Model : public TKTableViewDataSource, public TKTableViewDelegate {
public:
    // Indexed without bounds checks by the calls below, so a table that asked for a path outside
    // the model would read past the end.
    std::vector<std::vector<std::string>> sections;
    std::vector<std::pair<TKIndexPath, TKIndexPath>> moves;
    std::vector<TKIndexPath> selections;
    std::vector<TKIndexPath> commits;
    // Answers for every row alike; a test that turns it off reloads the table afterwards.
    bool movable = true;
    int cellRequests = 0;

    int64_t numberOfSectionsInTableView(TKTableView&) override { return static_cast<int64_t>(sections.size()); }
    int64_t numberOfRowsInSection(TKTableView&, int64_t s) override { return static_cast<int64_t>(sections[s].size()); }
    TKTableViewCellRef cellForRowAtIndexPath(TKTableView& table, const TKIndexPath& p) override
    {
        ++cellRequests;
        // Asking with a path never yields null: an identifier that was not registered raises
        // instead. This is why the cell can be used unchecked, and why the fixture registers "row"
        // first.
        auto cell = table.dequeueReusableCellWithIdentifier("row", p);
        cell->textLabel()->setText(sections[p.section][p.row]);
        return cell;
    }
    bool canMoveRowAtIndexPath(TKTableView&, const TKIndexPath&) override { return movable; }
    // The destination is an index into the rows as they stand after the removal. Moving row 0 to
    // row 3 in a0 to a4 first leaves a1, a2, a3, a4, and inserting at 3 then gives a1, a2, a3, a0,
    // a4.
    void moveRowAtIndexPath(TKTableView&, const TKIndexPath& from, const TKIndexPath& to) override
    {
        moves.emplace_back(from, to);
        // Copied before the erase, which destroys the string in its old place.
        std::string row = sections[from.section][from.row];
        sections[from.section].erase(sections[from.section].begin() + from.row);
        sections[to.section].insert(sections[to.section].begin() + to.row, row);
    }
    void commitEditingStyle(TKTableView& table, TKTableViewCellEditingStyle, const TKIndexPath& p) override
    {
        commits.push_back(p);
        // The row leaves the model before the table hears of it. In the other order the table
        // would find the old count next to one reported deletion and raise.
        sections[p.section].erase(sections[p.section].begin() + p.row);
        table.deleteRowsAtIndexPaths({p}, TKTableViewRowAnimationAutomatic);
    }
    void didSelectRowAtIndexPath(TKTableView&, const TKIndexPath& p) override { selections.push_back(p); }
};

// Sets up a 320 by 480 table of 44 point rows that fills its window, so a row n covers y from 44n
// to 44n + 44 until a test changes the heights or scrolls. The fixture holds the model for the
// whole test; a test that needs other answers puts its own model in its place.
class TKTableViewTest : public TKToolkitTest {
protected:
    void SetUp() override
    {
        TKToolkitTest::SetUp();
        gCellsMade = 0;
        window = std::make_shared<TKWindow>(TKRectMake(0, 0, 320, 480));
        table = TKView::make<TKTableView>(TKRectMake(0, 0, 320, 480));
        table->registerClass<CountingCell>("row");
        table->setRowHeight(44);
        model = std::make_shared<Model>();
        table->setDataSource(model);
        table->setDelegate(model);
        window->addSubview(table);
    }
    void show()
    {
        table->reloadData();
        table->layoutIfNeeded();
    }
    // What the visible cells show, in row order, per section.
    std::vector<std::vector<std::string>> shown()
    {
        // Pending updates are laid out first, so that the visible paths and their cells belong to
        // the same state.
        table->layoutIfNeeded();
        // Sized by the table's sections, so a section with no visible row appears as an empty list
        // and the ones after it keep their index. Rows that are scrolled out of sight are missing
        // from the result.
        std::vector<std::vector<std::string>> out(table->numberOfSections());
        for (auto& p : table->indexPathsForVisibleRows())
            out[p.section].push_back(table->cellForRowAtIndexPath(p)->textLabel()->text());
        return out;
    }
    // Titles carry their original position, so `rows("a", 3)` gives a0, a1, a2 and a moved or
    // deleted row can be told by name.
    static std::vector<std::string> rows(const std::string& prefix, int n)
    {
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i));
        return out;
    }

    std::shared_ptr<TKWindow> window;
    std::shared_ptr<TKTableView> table;
    std::shared_ptr<Model> model;
};

TEST_F(TKTableViewTest, TenThousandRowsScrollWithAScreenfulOfCells)
{
    model->sections = {rows("r", 10000)};
    show();
    EXPECT_EQ(table->contentSize().height, 440000);
    // Integer division gives 10 whole rows, and two more can be cut off at the edges: at offset 40
    // the window spans y 40 to 520, which touches rows 0 to 11, twelve in all.
    const int screenful = 480 / 44 + 2;
    // Less than the window's height, so no row is jumped over, and not a multiple of 44, so the
    // rows are cut at changing places.
    TKFloat step = 111;
    int steps = 0;
    while (table->contentOffset().y < table->contentSize().height - 480) {
        // Clamping makes the last step land exactly on the largest offset, 439520, where the loop
        // ends: step 3960 would otherwise go to 439560.
        table->setContentOffset(table->_clampedOffset({0, table->contentOffset().y + step}));
        table->layoutIfNeeded();
        ASSERT_LE(table->visibleCells().size(), static_cast<size_t>(screenful));
        ++steps;
    }
    EXPECT_GT(steps, 3900);
    // Scrolling through 10000 rows may build no more cells than one screenful, so the cells that
    // leave the window must be the ones that come back.
    EXPECT_LE(gCellsMade, screenful);
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 9999})->textLabel()->text(), "r9999");
    EXPECT_GE(model->cellRequests, 10000);
    // The last row covers y 439956 up to 440000, so a point one short of the end still belongs to
    // it.
    EXPECT_EQ(table->indexPathForRowAtPoint({10, 440000 - 1}), (TKIndexPath{0, 9999}));
    // The scroll test steps through and comes back where it started.
    table->setContentOffset({0, 0});
    EXPECT_GE(table->_performScrollTest("scroll", 50, 30), 0);
    EXPECT_EQ(table->contentOffset().y, 0);
    EXPECT_LE(gCellsMade, screenful);
}

TEST_F(TKTableViewTest, DequeueWithoutRegistrationIsRefused)
{
    // The two forms differ on an unknown identifier: without a path the caller gets null and may
    // make a cell itself, with a path the call raises.
    EXPECT_EQ(table->dequeueReusableCellWithIdentifier("other"), nullptr);
    EXPECT_THROW((void)table->dequeueReusableCellWithIdentifier("other", {0, 0}), std::invalid_argument);
}

TEST_F(TKTableViewTest, RectsAndLookupFollowHeightsAndHeaders)
{
    struct Heights : Model {
        std::optional<TKFloat> heightForRowAtIndexPath(TKTableView&, const TKIndexPath& p) override
        {
            // Heights that differ from row to row make an offset wrong as soon as one row is
            // miscounted. They take the place of the fixed row height set in the fixture.
            return 20.0 + p.row;
        }
        std::optional<std::string> titleForHeaderInSection(TKTableView&, int64_t s) override
        {
            // No title means no header and no room for one, so the first section starts at y 0.
            return s == 1 ? std::optional<std::string>("Second") : std::nullopt;
        }
    };
    auto heights = std::make_shared<Heights>();
    heights->sections = {rows("a", 3), rows("b", 2)};
    table->setDataSource(heights);
    table->setDelegate(heights);
    show();
    // Rows of 20 and 21 come before it, so row 2 starts at 41 and ends at 63. The header of 28
    // then reaches 91, where the next section's first row begins.
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 2}), TKRectMake(0, 41, 320, 22));
    EXPECT_EQ(table->rectForHeaderInSection(1), TKRectMake(0, 63, 320, 28));
    EXPECT_EQ(table->rectForRowAtIndexPath({1, 0}), TKRectMake(0, 91, 320, 20));
    EXPECT_EQ(table->indexPathForRowAtPoint({5, 70}), std::nullopt); // the header
    // Section 1 has its row 0 from 91 to 111, so y 112 falls just inside row 1.
    EXPECT_EQ(table->indexPathForRowAtPoint({5, 112}), (TKIndexPath{1, 1}));
    ASSERT_NE(table->headerViewForSection(1), nullptr);
    EXPECT_EQ(table->headerViewForSection(1)->_visibleText(), "");
    EXPECT_EQ(
        std::dynamic_pointer_cast<TKTableViewHeaderFooterView>(table->headerViewForSection(1))->textLabel()->text(),
        "Second");
}

TEST_F(TKTableViewTest, AutomaticHeightsMeasureCellsOnScreen)
{
    struct Tall : Model {
        TKTableViewCellRef cellForRowAtIndexPath(TKTableView& table, const TKIndexPath& p) override
        {
            auto cell = Model::cellForRowAtIndexPath(table, p);
            // Lifts the line limit on each request, reused cells included, so that the long title
            // can wrap and make its row taller.
            cell->textLabel()->setNumberOfLines(0);
            return cell;
        }
    };
    auto tall = std::make_shared<Tall>();
    tall->sections = {{"one", std::string(400, 'w') + " end", "three"}};
    table->setDataSource(tall);
    table->setDelegate(tall);
    table->setRowHeight(TKTableViewAutomaticDimension);
    // The estimate equals the height of a one-line row, so the first check alone would pass
    // without measuring; the long second row is what shows that cells are measured.
    table->setEstimatedRowHeight(44);
    show();
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 0}).size.height, 44);
    EXPECT_GT(table->rectForRowAtIndexPath({0, 1}).size.height, 60);
    // The third row must start where the measured second row ends, so a height that differs from
    // the estimate has to push the later rows along.
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 2}).origin.y, TKRectGetMaxY(table->rectForRowAtIndexPath({0, 1})));
    // A new width (the device turned) measures the rows on screen again, and so does the old one.
    for (const TKFloat width : {TKFloat(560), TKFloat(320), TKFloat(560), TKFloat(320)}) {
        table->setFrame({{0, 0}, {width, table->bounds().size.height}});
        table->layoutIfNeeded();
        // The expected height is taken from the cell itself, so the test relies on no font
        // metrics. Going to each width twice catches a height that was kept from the other width.
        const TKFloat measured = table->cellForRowAtIndexPath({0, 1})->sizeThatFits({width, TKFloatMax}).height;
        EXPECT_GT(measured, 60) << width;
        EXPECT_EQ(table->rectForRowAtIndexPath({0, 1}).size.height, measured) << width;
        EXPECT_EQ(table->cellForRowAtIndexPath({0, 1})->frame().size.height, measured) << width;
    }
}

// One batch: what the model becomes, and the calls that tell the table.
struct BatchCase {
    const char* name;
    // Changes the model to its final state first and then reports the difference to the table.
    std::function<void(Model&, TKTableView&)> change;
    std::vector<std::vector<std::string>> expected;
};

// Runs each batch from the same start, five rows in section 0 and two in section 1. Paths to
// delete are counted in the table before the batch and paths to insert in the table after it,
// whatever the order of the calls.
TEST_F(TKTableViewTest, BatchUpdatesShowTheDataSourceRows)
{
    const std::vector<BatchCase> cases = {
        {"delete then insert in old and new paths",
            [](Model& m, TKTableView& t) {
                m.sections[0] = {"a0", "new", "a2", "a4"}; // deleted a1, a3; inserted "new" at 1
                t.beginUpdates();
                // Inserting is called first here, yet the deletions still mean old rows 1 and 3:
                // a0, a2, a4 remain, and "new" goes in at 1.
                t.insertRowsAtIndexPaths({{0, 1}}, TKTableViewRowAnimationFade);
                t.deleteRowsAtIndexPaths({{0, 1}, {0, 3}}, TKTableViewRowAnimationFade);
                t.endUpdates();
            },
            {{"a0", "new", "a2", "a4"}, {"b0", "b1"}}},
        {"insert section with its rows",
            [](Model& m, TKTableView& t) {
                m.sections.insert(m.sections.begin() + 1, {"n0", "n1"});
                t.beginUpdates();
                t.insertSections({1}, TKTableViewRowAnimationAutomatic);
                // Naming the rows of a section that is itself inserted must not add them a second
                // time.
                t.insertRowsAtIndexPaths({{1, 0}, {1, 1}}, TKTableViewRowAnimationAutomatic);
                t.endUpdates();
            },
            {{"a0", "a1", "a2", "a3", "a4"}, {"n0", "n1"}, {"b0", "b1"}}},
        {"delete section with its rows",
            [](Model& m, TKTableView& t) {
                m.sections.erase(m.sections.begin());
                t.beginUpdates();
                // These rows lie in a section that is deleted as a whole. Listing only two of its
                // five must neither raise nor count twice.
                t.deleteRowsAtIndexPaths({{0, 0}, {0, 4}}, TKTableViewRowAnimationAutomatic);
                t.deleteSections({0}, TKTableViewRowAnimationAutomatic);
                t.endUpdates();
            },
            {{"b0", "b1"}}},
        {"reload a row",
            [](Model& m, TKTableView& t) {
                m.sections[1][1] = "changed";
                t.reloadRowsAtIndexPaths({{1, 1}}, TKTableViewRowAnimationNone);
            },
            {{"a0", "a1", "a2", "a3", "a4"}, {"b0", "changed"}}},
        {"reload a section with a new count",
            [](Model& m, TKTableView& t) {
                // The section drops from five rows to one with no row deletions reported; a
                // reloaded section takes its count afresh.
                m.sections[0] = {"x"};
                t.reloadSections({0}, TKTableViewRowAnimationFade);
            },
            {{"x"}, {"b0", "b1"}}},
        {"move a row across sections",
            [](Model& m, TKTableView& t) {
                m.sections[0].erase(m.sections[0].begin());
                m.sections[1].push_back("a0");
                // The source is an old path and the target a new one: row 2 of section 1 exists
                // only after the move.
                t.moveRowAtIndexPath({0, 0}, {1, 2});
            },
            {{"a1", "a2", "a3", "a4"}, {"b0", "b1", "a0"}}},
        {"nested batches apply once",
            [](Model& m, TKTableView& t) {
                m.sections[1] = {"b1"};
                m.sections[0].push_back("a5");
                // The inner `endUpdates` must not apply anything yet. At that moment the model
                // already has a5 but its insertion is not reported, so a check there would find 6
                // rows against 5 and raise.
                t.performBatchUpdates([&] {
                    t.beginUpdates();
                    t.deleteRowsAtIndexPaths({{1, 0}}, TKTableViewRowAnimationFade);
                    t.endUpdates();
                    t.insertRowsAtIndexPaths({{0, 5}}, TKTableViewRowAnimationFade);
                });
            },
            {{"a0", "a1", "a2", "a3", "a4", "a5"}, {"b1"}}},
        {"delete section before an insert after it",
            [](Model& m, TKTableView& t) {
                m.sections = {{"b0", "b1"}, {"c0"}};
                t.beginUpdates();
                // Section 1 is counted after the update. Old section 0 goes, the b rows become
                // section 0, and the new one follows them.
                t.insertSections({1}, TKTableViewRowAnimationFade);
                t.deleteSections({0}, TKTableViewRowAnimationFade);
                t.endUpdates();
            },
            {{"b0", "b1"}, {"c0"}}},
    };
    for (bool animated : {false, true}) {
        for (auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (animated ? " (animated)" : ""));
            TKView::setAnimationsEnabled(animated);
            // The case before has changed both model and table, so the rows are filled in again
            // and shown by a reload, which needs no reported changes.
            model->sections = {rows("a", 5), rows("b", 2)};
            show();
            c.change(*model, *table);
            // In the animated round the cells may still be on their way, so the contents are read
            // once things have come to rest.
            settle();
            EXPECT_EQ(shown(), c.expected);
            for (size_t s = 0; s < c.expected.size(); ++s) {
                // Compares the table's own count too, which would differ if cells were right but
                // the bookkeeping was not.
                EXPECT_EQ(
                    table->numberOfRowsInSection(static_cast<int64_t>(s)), static_cast<int64_t>(c.expected[s].size()));
            }
        }
    }
}

TEST_F(TKTableViewTest, BatchKeepsSelectionOnItsRow)
{
    model->sections = {rows("a", 5)};
    show();
    // Selects a3. Deleting row 0 above it must shift the selection to row 2, in the table's record
    // and on the cell, without selecting whatever now stands at row 3.
    table->selectRowAtIndexPath(TKIndexPath{0, 3}, false, TKTableViewScrollPositionNone);
    model->sections[0].erase(model->sections[0].begin());
    table->deleteRowsAtIndexPaths({{0, 0}}, TKTableViewRowAnimationNone);
    EXPECT_EQ(table->indexPathForSelectedRow(), (TKIndexPath{0, 2}));
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 2})->isSelected());
}

// Pairs a wrong update with the full text of the exception it must raise, so a change of wording
// in the table needs the same change here.
struct MismatchCase {
    const char* name;
    std::function<void(Model&, TKTableView&)> change;
    const char* message;
};

TEST_F(TKTableViewTest, MismatchedBatchRaisesNamingSectionAndCounts)
{
    const std::vector<MismatchCase> cases = {
        {"row count",
            [](Model& m, TKTableView& t) {
                // The model grows to three rows while the batch reports nothing: 2 + 0 - 0 is not
                // 3.
                m.sections[1].push_back("extra");
                t.beginUpdates();
                t.endUpdates();
            },
            "Invalid update: invalid number of rows in section 1. The number of rows contained in an existing section "
            "after the update (3) must be equal to the number of rows contained in that section before the update (2), "
            "plus or minus the number of rows inserted or deleted from that section (0 inserted, 0 deleted) and plus "
            "or "
            "minus the number of rows moved into or out of that section (0 moved in, 0 moved out)."},
        {"section count",
            [](Model& m, TKTableView& t) {
                m.sections.push_back({"c"});
                // One deletion from two sections should leave one, but the model now has three.
                t.deleteSections({0}, TKTableViewRowAnimationFade);
            },
            "Invalid update: invalid number of sections. The number of sections contained in the table view after the "
            "update (3) must be equal to the number of sections contained in the table view before the update (2), "
            "plus "
            "or minus the number of sections inserted or deleted (0 inserted, 1 deleted)."},
        {"delete past the end",
            [](Model& m, TKTableView& t) {
                // The counts agree here, 5 - 1 = 4, so it is the path that must be refused: the
                // last of five rows is row 4.
                m.sections[0].pop_back();
                t.deleteRowsAtIndexPaths({{0, 5}}, TKTableViewRowAnimationFade);
            },
            "Invalid update: attempt to delete row 5 in section 0, which only contains 5 rows before the update"},
        {"insert past the end",
            [](Model& m, TKTableView& t) {
                // Again the count fits, 2 + 1 = 3, but the new rows end at row 2, so row 3 cannot
                // be an insertion.
                m.sections[1].push_back("b2");
                t.insertRowsAtIndexPaths({{1, 3}}, TKTableViewRowAnimationFade);
            },
            "Invalid update: attempt to insert row 3 in section 1, but there are only 3 rows in section 1 after the "
            "update"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The failed update leaves the table out of step with the model, so both are set up anew
        // before the next case.
        model->sections = {rows("a", 5), rows("b", 2)};
        show();
        // Caught by hand because the text is compared as well as the type. An exception of another
        // type escapes and fails the test.
        try {
            c.change(*model, *table);
            ADD_FAILURE() << "no exception";
        } catch (const TKTableViewInconsistencyException& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST_F(TKTableViewTest, TapSelectsThroughTheDelegate)
{
    model->sections = {rows("a", 5)};
    show();
    // The tap is at y 93, five points into row 2, which starts at 88.
    EXPECT_TRUE(table->_handleTap({10, 44 * 2 + 5}));
    EXPECT_EQ(model->selections, (std::vector<TKIndexPath>{{0, 2}}));
    EXPECT_EQ(table->indexPathForSelectedRow(), (TKIndexPath{0, 2}));
    EXPECT_TRUE(table->_handleTap({10, 5}));
    // The second tap replaces the selection instead of adding to it, so a single path is left.
    EXPECT_EQ(table->indexPathsForSelectedRows(), (std::vector<TKIndexPath>{{0, 0}}));
    table->deselectRowAtIndexPath({0, 0}, false);
    EXPECT_FALSE(table->indexPathForSelectedRow());
}

TEST_F(TKTableViewTest, SwipeToDeleteCommitsThroughTheDataSource)
{
    model->sections = {rows("a", 3)};
    show();
    // At y 50 the swipe falls on row 1. It only brings up the delete button; the model is
    // untouched until that button is tapped.
    EXPECT_TRUE(table->_handleSwipe({100, 50}, 2));
    auto cell = table->cellForRowAtIndexPath({0, 1});
    ASSERT_TRUE(cell->showingDeleteConfirmation());
    TKRect button = cell->_deleteButtonRect();
    // The rectangle and the tap are both in the cell's own coordinates. The tap reaches the
    // model's `commitEditingStyle`, which removes the row and then tells the table.
    EXPECT_TRUE(cell->_handleTap(TKRectGetCenter(button)));
    EXPECT_EQ(model->commits, (std::vector<TKIndexPath>{{0, 1}}));
    settle();
    EXPECT_EQ(shown(), (std::vector<std::vector<std::string>>{{"a0", "a2"}}));
}

TEST_F(TKTableViewTest, LongPressDragReordersAndCallsMove)
{
    TKView::setAnimationsEnabled(false);
    model->sections = {rows("a", 5)};
    show();
    // Reordering is offered only while editing, and the layout that follows gives the cells their
    // reorder controls.
    table->setEditing(true);
    table->layoutIfNeeded();
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 0})->showsReorderControl());
    // Row 0 dragged down by three rows.
    ASSERT_TRUE(TKDriverPressAndDrag(window, {300, 22}, 0, 44 * 3));
    // Passing over rows 1 and 2 must not be reported: the press starts at y 22 and ends at 154, in
    // row 3, and the model hears of that one move.
    ASSERT_EQ(model->moves.size(), 1u);
    EXPECT_EQ(model->moves[0], (std::pair<TKIndexPath, TKIndexPath>{{0, 0}, {0, 3}}));
    settle();
    EXPECT_EQ(shown(), (std::vector<std::vector<std::string>>{{"a1", "a2", "a3", "a0", "a4"}}));
    // The dragged cell has to end up in its row's place and not where the finger let it go.
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 3})->frame(), table->rectForRowAtIndexPath({0, 3}));
    // Reloading asks the data source, which now has the new order.
    table->reloadData();
    EXPECT_EQ(shown(), (std::vector<std::vector<std::string>>{{"a1", "a2", "a3", "a0", "a4"}}));
}

TEST_F(TKTableViewTest, LongPressOutsideEditingOrOnFixedRowsMovesNothing)
{
    model->sections = {rows("a", 5)};
    show();
    EXPECT_FALSE(TKDriverPressAndDrag(window, {300, 22}, 0, 100)); // not editing: no recogniser
    table->setEditing(true);
    model->movable = false;
    table->reloadData();
    table->layoutIfNeeded();
    // The press is still taken, so the drag reports success; the refusal shows only in the model,
    // which gets no move.
    EXPECT_TRUE(TKDriverPressAndDrag(window, {300, 22}, 0, 100));
    EXPECT_TRUE(model->moves.empty());
}

} // namespace

namespace {

TEST(TKDriverGestures, SwitchingARecognizerOffCancelsItsGesture)
{
    auto window = std::make_shared<TKWindow>(TKRectMake(0, 0, 100, 100));
    auto view = TKView::make<TKView>(TKRectMake(0, 0, 100, 100));
    window->addSubview(view);
    std::vector<TKGestureRecognizerState> states;
    // Declared before it is assigned, because the handler captures it by reference to switch off
    // the recognizer it belongs to.
    std::shared_ptr<TKGestureRecognizer> recognizer;
    recognizer = TKLongPressGestureRecognizer([&](TKGestureRecognizer& r) {
        states.push_back(r.state());
        // Switching off calls the handler again with the cancelled state, and this test keeps that
        // call from switching it off once more.
        if (r.state() == TKGestureRecognizerStateBegan) {
            recognizer->setEnabled(false);
            recognizer->setEnabled(true);
        }
    });
    view->addGestureRecognizer(recognizer);
    EXPECT_TRUE(TKDriverPressAndDrag(window, {10, 10}, 0, 50, 4));
    // Being switched back on does not revive the gesture: the rest of the drag brings neither a
    // change nor an end.
    EXPECT_EQ(states,
        (std::vector<TKGestureRecognizerState>{TKGestureRecognizerStateBegan, TKGestureRecognizerStateCancelled}));
}

// A held press begins the long press and stays until the script lifts it; where nothing takes a
// long press the step fails.
TEST(TKDriverGestures, ScriptHoldsAPressUntilItIsLifted)
{
    auto window = std::make_shared<TKWindow>(TKRectMake(0, 0, 100, 100));
    // Covers just the upper half of the window, which leaves y 80 as a place where no recognizer
    // takes the press.
    auto view = TKView::make<TKView>(TKRectMake(0, 0, 100, 50));
    window->addSubview(view);
    std::vector<std::pair<TKGestureRecognizerState, TKPoint>> states;
    // State and location are copied during the call, since the recognizer goes on to change them.
    view->addGestureRecognizer(TKLongPressGestureRecognizer(
        [&](TKGestureRecognizer& r) { states.emplace_back(r.state(), r.locationInView(view.get())); }));
    window->makeKeyAndVisible();
    TKDriver driver(window);
    BSErrorRef error;
    auto hold = TKScript::parse("press-hold 30 20\n", &error);
    ASSERT_TRUE(hold) << (error ? error->description() : "");
    ASSERT_TRUE(hold->run(driver, ::testing::TempDir(), &error)) << (error ? error->description() : "");
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].first, TKGestureRecognizerStateBegan);
    // A separate script lifts the press, so the hold has to last beyond the script that began it.
    // Its second step is well formed and parses; it fails only when run.
    auto lift = TKScript::parse("release-press\npress-hold 30 80\n", &error);
    ASSERT_TRUE(lift) << (error ? error->description() : "");
    EXPECT_FALSE(lift->run(driver, ::testing::TempDir(), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), TKDriverErrorDomain);
    EXPECT_EQ(error->code(), TKDriverErrorCodeStepFailed);
    EXPECT_EQ(error->localizedDescription(), "line 2: press-hold 30 80: nothing there takes a long press");
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[1].first, TKGestureRecognizerStateEnded);
    // The lift names no point of its own, so it must end where the press was held.
    EXPECT_EQ(states[1].second.x, 30);
    EXPECT_EQ(states[1].second.y, 20);
}

} // namespace

namespace {

TEST_F(TKTableViewTest, ScriptReordersByPressAndDrag)
{
    TKView::setAnimationsEnabled(false);
    model->sections = {rows("a", 4)};
    show();
    table->setEditing(true);
    BSErrorRef error;
    // The first step presses at y 66, the middle of row 1, and goes up 44 to row 0. The second
    // lacks its distances, which parsing lets through and running refuses.
    auto script = TKScript::parse("press-drag 300 66 0 -44\npress-drag 300 66\n", &error);
    ASSERT_TRUE(script) << (error ? error->description() : "");
    TKDriver driver(window);
    EXPECT_FALSE(script->run(driver, ::testing::TempDir(), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), TKDriverErrorCodeStepFailed);
    EXPECT_EQ(error->localizedDescription(), "line 2: press-drag 300 66: expected press-drag X Y DX DY");
    // The steps before the failing one have already taken effect and are not undone.
    EXPECT_EQ(model->moves, (std::vector<std::pair<TKIndexPath, TKIndexPath>>{{{0, 1}, {0, 0}}}));
    EXPECT_EQ(shown(), (std::vector<std::vector<std::string>>{{"a1", "a0", "a2", "a3"}}));
}

} // namespace

namespace {

TEST_F(TKTableViewTest, DriverTapOnARowLabelSelectsTheRow)
{
    model->sections = {rows("a", 4)};
    show();
    window->makeKeyAndVisible();
    TKDriver driver(window);
    // The driver finds the label by its text, and the tap on it has to reach the row underneath
    // and the delegate, as a tap on the bare row would.
    ASSERT_TRUE(driver.tapText("a2")) << driver.lastError();
    EXPECT_EQ(model->selections, (std::vector<TKIndexPath>{{0, 2}}));
}

} // namespace
