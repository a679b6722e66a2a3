/*
 * Drives a table view controller made of section objects and checks that it passes table questions
 * to the right section, forwards screen and application events, and copes with having no sections.
 * TwoSectionScreen supplies factories from which the controller makes its RowsSection objects.
 * These write their events into a Log owned by the test, which then shows which section was called
 * and in what order.
 */
#include "KZTableViewController.h"

#include "KZShellTestSupport.h"
#include "TKApplication.h"
#include "TKLabel.h"
#include "TKTableView.h"
#include "TKView.h"

namespace {

struct Log {
    std::vector<std::string> events;
};

// Keeps a reference to the Log, so the test has to declare the log before the screen.
class RowsSection final : public KZTableViewSection {
public:
    RowsSection(KZTableViewSectionDelegate* delegate, uint64_t section, Log& log, uint64_t rows)
        : KZTableViewSection(delegate, section)
        , _log(log)
        , _rows(rows)
    {
    }
    uint64_t numberOfRows() override { return _rows; }
    TKTableViewCellRef cellForRow(uint64_t row, TKTableView&) override
    {
        auto cell = std::make_shared<TKTableViewCell>(TKTableViewCellStyleDefault, "cell");
        cell->textLabel()->setText("row " + std::to_string(section()) + "." + std::to_string(row));
        return cell;
    }
    std::optional<std::string> titleForHeader() override { return "Section " + std::to_string(section()); }
    // Row 1 answers with row 0 and other rows answer with themselves, which gives the test both a
    // redirected selection and a plain one.
    std::optional<int64_t> willSelectRow(int64_t row) override { return row == 1 ? std::optional<int64_t>(0) : row; }
    void didSelectRow(uint64_t row, const TKTableViewCellRef&, SelectionCompletion completion) override
    {
        _log.events.push_back("select " + std::to_string(section()) + "." + std::to_string(row));
        // Row 0 completes before this method returns, so the controller has to cope with an answer
        // that arrives while its own call is still running.
        if (row == 0) completion(true, false);
    }
    void viewWillAppear(bool) override { _log.events.push_back("appear " + std::to_string(section())); }
    void applicationDidEnterBackground() override { _log.events.push_back("background " + std::to_string(section())); }

private:
    Log& _log;
    uint64_t _rows;
};

class TwoSectionScreen final : public KZTableViewController {
public:
    explicit TwoSectionScreen(Log& log)
        : KZTableViewController(TKTableViewStyleGrouped)
        , _log(log)
    {
    }
    std::vector<SectionClass> tableViewSectionClasses() const override
    {
        // The factories capture this pointer by value rather than the screen, so they depend on
        // the lifetime of the log alone.
        Log* log = &_log;
        return {
            [log](KZTableViewSectionDelegate* d, uint64_t s) { return std::make_shared<RowsSection>(d, s, *log, 2); },
            [log](KZTableViewSectionDelegate* d, uint64_t s) { return std::make_shared<RowsSection>(d, s, *log, 3); }};
    }

private:
    Log& _log;
};

TEST(KZTableViewController, SectionsAnswerForTheirPartOfTheTable)
{
    Log log;
    auto screen = std::make_shared<TwoSectionScreen>(log);
    auto table = screen->tableView();
    ASSERT_EQ(screen->tableSections().size(), 2u);
    EXPECT_EQ(screen->numberOfSectionsInTableView(*table), 2);
    // The sections have 2 and 3 rows, so an answer from the wrong one would show.
    EXPECT_EQ(screen->numberOfRowsInSection(*table, 1), 3);
    EXPECT_EQ(screen->titleForHeaderInSection(*table, 1), "Section 1");
    EXPECT_EQ(screen->tableSections()[1]->section(), 1u);
    EXPECT_EQ(screen->estimatedHeightForRowAtIndexPath(*table, TKIndexPath::forRow(0, 0)), 44);
    EXPECT_FALSE(screen->heightForRowAtIndexPath(*table, TKIndexPath::forRow(0, 0)));

    // Row 1 answers another row: refused. Row 0 is selected and asks to be deselected.
    EXPECT_FALSE(screen->willSelectRowAtIndexPath(*table, TKIndexPath::forRow(1, 0)));
    // Row 0 of section 1 comes back as a full index path: the section deals in bare row numbers,
    // and the controller has to put the section back.
    EXPECT_EQ(screen->willSelectRowAtIndexPath(*table, TKIndexPath::forRow(0, 1)), TKIndexPath::forRow(0, 1));
    screen->didSelectRowAtIndexPath(*table, TKIndexPath::forRow(0, 1));
    EXPECT_EQ(log.events.back(), "select 1.0");

    screen->viewWillAppear(false);
    BSNotificationCenter::defaultCenter().post(TKApplicationDidEnterBackgroundNotification);
    // Only the last four entries are compared, as the selection stands before them. Each event
    // visits the sections in index order.
    EXPECT_EQ(std::vector<std::string>(log.events.end() - 4, log.events.end()),
        (std::vector<std::string>{"appear 0", "appear 1", "background 0", "background 1"}));
}

TEST(KZTableViewController, NoSectionClassesNoRows)
{
    // The base class is used directly, without an override that supplies section factories.
    auto screen = std::make_shared<KZTableViewController>(TKTableViewStylePlain);
    EXPECT_EQ(screen->numberOfSectionsInTableView(*screen->tableView()), 0);
    EXPECT_TRUE(screen->tableSections().empty());
}

TEST(KZTableViewController, ReloadWithoutAnimationRestoresTheSetting)
{
    Log log;
    auto screen = std::make_shared<TwoSectionScreen>(log);
    (void)screen->tableView();
    // Animations have to be on beforehand, or the last check could not tell a restored setting
    // from one that was left off.
    ASSERT_TRUE(TKView::areAnimationsEnabled());
    screen->tableSections()[0]->reloadAnimated(false);
    EXPECT_TRUE(TKView::areAnimationsEnabled());
}

} // namespace
