/*
 * Checks the demo screen of fixed cards from two sides. One test asks the screen for its rows and
 * cells directly, as the table would, and reads the labels after laying each cell out by hand. The
 * other starts at the view-demo list, selects its first row and looks at what the navigation
 * controller then shows. Both hand in the fixture's manager, so its identity and categories can be
 * compared.
 */
#include "KZCurrentValueTVCDemoViewController.h"

#include "KZChartViewsSubsystem.h"
#include "KZChartViewsTestSupport.h"
#include "KZCurrentValueTableViewCell.h"
#include "KZViewDemoTableViewController.h"
#include "TKDriver.h"
#include "TKImageView.h"
#include "TKLabel.h"
#include "TKNavigationController.h"
#include "TKTableView.h"

namespace {

using KZCurrentValueDemoTest = KZChartViewsStoreTest;

// The three fixed cards, in order, on the first category's colour, with no icon: the title
// then starts at the card's left margin in every row.
TEST_F(KZCurrentValueDemoTest, ShowsThreeFixedCardsWithoutIcons)
{
    auto screen = std::make_shared<KZCurrentValueTVCDemoViewController>(manager);
    screen->view()->setFrame(TKRect{0, 0, 375, 667});
    screen->view()->layoutIfNeeded();
    auto table = screen->tableView();
    // Fatal on a mismatch, because the loop below asks for rows 0 to 2 without checking again.
    ASSERT_EQ(screen->numberOfRowsInSection(*table, 0), 3);

    struct Expected {
        const char* title;
        const char* value;
        const char* context;
    };
    // The first row reads "18.625 Schritte" although the fixture sets en_US: the cards show their
    // texts as given, with no formatting by locale.
    const Expected expected[] = {
        {"Schritte", "18.625 Schritte", "9.7., 18:41"},
        {"Steps", "10,000 steps", "Last Updated: Today 12:00pm"},
        {"Ovulation Test Result", "Indeterminate", "Last Updated: Today 12:00pm"},
    };
    // Filled by row 0 and then compared with the rows after it, so the test demands one common x
    // without fixing its value.
    std::optional<double> titleX;
    for (int64_t row = 0; row < 3; ++row) {
        const auto path = TKIndexPath::forRow(row, 0);
        EXPECT_EQ(screen->heightForRowAtIndexPath(*table, path), KZCurrentValueTableViewCell::preferredHeight());
        auto cell = std::dynamic_pointer_cast<KZCurrentValueTableViewCell>(screen->cellForRowAtIndexPath(*table, path));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->marginMode(), 1u);
        EXPECT_EQ(
            cell->primaryValueSource()->dataCategory(), manager->dataCategoryController()->allDataCategories().front());
        // The cell comes straight from the data source call, so it is given its frame here before
        // the labels' positions are read.
        cell->setFrame(TKRect{0, 0, 375, KZCurrentValueTableViewCell::preferredHeight()});
        cell->layoutIfNeeded();
        const auto& e = expected[row];
        EXPECT_EQ(cell->titleLabel()->text(), e.title);
        EXPECT_EQ(cell->currentValueLabel()->text(), e.value);
        EXPECT_EQ(cell->contextLabel()->text(), e.context);
        EXPECT_FALSE(cell->primaryValueSource()->dataUnit()->dataUnitIcon());
        EXPECT_FALSE(cell->primaryValueSource()->lastUpdated());
        if (!titleX) titleX = cell->titleLabel()->frame().origin.x;
        EXPECT_DOUBLE_EQ(cell->titleLabel()->frame().origin.x, *titleX) << e.title;
    }
}

// Registered with the subsystem, the view-demo list's one entry pushes the cards.
TEST_F(KZCurrentValueDemoTest, TheViewDemoListOpensTheCards)
{
    KZRegisterChartViewsSubsystem();
    auto list = std::make_shared<KZViewDemoTableViewController>(manager);
    auto navigation = std::make_shared<TKNavigationController>(list);
    navigation->view()->setFrame(TKRect{0, 0, 375, 667});
    navigation->view()->layoutIfNeeded();
    list->didSelectRowAtIndexPath(*list->tableView(), TKIndexPath::forRow(0, 0));
    TKDriver().settle();
    // The cast gives null while the list is still on top, and the assertion then ends the test
    // before the pointer is used.
    auto cards = std::dynamic_pointer_cast<KZCurrentValueTVCDemoViewController>(navigation->topViewController());
    ASSERT_TRUE(cards);
    EXPECT_EQ(cards->controllerManager(), manager);
    EXPECT_EQ(cards->dataSources().size(), 3u);
}

} // namespace
