/*
 * Checks a table row that shows a data source with its icon, name, check mark and "Inactive"
 * label, and how its layout follows the icon, the active state and editing. Each test builds a
 * fresh cell, changes it through its setters and forces a layout before reading frames, because
 * constraint constants change at once but frames do not. The last test draws four rows into one
 * picture.
 */
#include "KZDataProviderTableViewCell.h"

#include "BSRunLoop.h"
#include "BSTestSupport.h"
#include "QSAppImageManager.h"
#include "TKButton.h"
#include "TKColor.h"
#include "TKGraphicsContext.h"
#include "TKImageView.h"
#include "TKLabel.h"
#include "TKLayoutConstraint.h"
#include "TKStackView.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

// The cell has a name but no icon, so tests that need the icon's width must set one. The default
// height of 44 is also the least height the sizing test accepts.
std::shared_ptr<KZDataProviderTableViewCell> makeCell(double height = 44)
{
    auto cell = KZDataProviderTableViewCell::create(TKTableViewCellStyleSubtitle, "DataProviderCell");
    cell->setFrame({0, 0, 375, height});
    cell->setDisplayName("Alex's Watch");
    return cell;
}

// Drawn in code, so the tests need no image file. It measures 29 points at scale 2, that is 58
// pixels a side, and the cell's icon size is expected in points.
TKImageRef icon()
{
    return TKGraphicsImageWithSize({29, 29}, false, 2, [](TKGraphicsContext& context) {
        context.setFillColor(TKColor::systemBlueColor());
        context.beginPath();
        context.addRoundedRect({0, 0, 29, 29}, 6);
        context.fillPath();
    });
}

} // namespace

TEST(KZDataProviderTableViewCell, IconWidthFollowsTheImage)
{
    auto cell = makeCell();
    EXPECT_EQ(cell->iconSize(), TKSizeZero);
    // Without an image the width constraint is switched off, not set to 0. The last steps check
    // that removing the image leads back to this state.
    EXPECT_FALSE(cell->iconImageWidth()->isActive());
    cell->setIconImage(icon());
    EXPECT_EQ(cell->iconSize(), (TKSize{29, 29}));
    EXPECT_TRUE(cell->iconImageWidth()->isActive());
    EXPECT_EQ(cell->iconImageWidth()->constant(), 29);
    cell->setIconImage(nullptr);
    EXPECT_FALSE(cell->iconImageWidth()->isActive()) << "no fixed width without an image";
    EXPECT_EQ(cell->iconSize(), TKSizeZero);
}

TEST(KZDataProviderTableViewCell, ActiveAndInactive)
{
    auto cell = makeCell();
    EXPECT_TRUE(cell->inactiveLabel()->isHidden());
    EXPECT_EQ(cell->inactiveLabel()->text(), "Inactive");
    // One setter must change three things together: the label appears, the check mark loses its
    // selection and the name leaves its black colour. Setting it back must undo them all.
    cell->setActive(false);
    EXPECT_FALSE(cell->isActive());
    EXPECT_FALSE(cell->inactiveLabel()->isHidden());
    EXPECT_FALSE(cell->checkmarkButton()->isSelected());
    EXPECT_FALSE(cell->displayNameLabel()->textColor()->isEqual(*TKColor::blackColor()));
    cell->setActive(true);
    EXPECT_TRUE(cell->isActive());
    EXPECT_TRUE(cell->inactiveLabel()->isHidden());
    EXPECT_TRUE(cell->displayNameLabel()->textColor()->isEqual(*TKColor::blackColor()));
    EXPECT_TRUE(cell->checkmarkButton()->currentImage()) << "the selected check mark";
}

// Editing moves the content 3 points and shows the check mark; a reused cell starts without.
TEST(KZDataProviderTableViewCell, EditingAndReuse)
{
    auto cell = makeCell();
    cell->setIconImage(icon());
    cell->layoutIfNeeded();
    // Taken after a first layout and before editing starts, as the reference for how far the icon
    // moves.
    const double iconX = cell->iconImageView()->frame().origin.x;
    EXPECT_TRUE(cell->checkmarkButton()->isHidden());
    EXPECT_EQ(cell->checkMarkLeftEdgeFromContentEdge()->constant(), 7);
    EXPECT_EQ(cell->mainStack()->frame().origin.x, 7);

    cell->setEditing(true, false);
    cell->layoutIfNeeded();
    EXPECT_FALSE(cell->checkmarkButton()->isHidden());
    // The edge goes from 7 to 10, the 3 points named above, and the main stack's frame has to
    // follow it.
    EXPECT_EQ(cell->checkMarkLeftEdgeFromContentEdge()->constant(), 10);
    EXPECT_EQ(cell->mainStack()->frame().origin.x, 10);
    EXPECT_GT(cell->iconImageView()->frame().origin.x, iconX) << "the check mark takes room before the icon";

    cell->prepareForReuse();
    EXPECT_TRUE(cell->checkmarkButton()->isHidden());
    EXPECT_EQ(cell->checkMarkLeftEdgeFromContentEdge()->constant(), 7);
    // Compares the check mark with the active state instead of a fixed value: reuse resets editing
    // but must leave these two in agreement.
    EXPECT_TRUE(cell->isActive() == cell->checkmarkButton()->isSelected()) << "the active state stays";
}

TEST(KZDataProviderTableViewCell, KeepsItsMarginsAndAtLeast44Points)
{
    auto cell = makeCell();
    EXPECT_GE(cell->sizeThatFits({375, TKFloatMax}).height, 44);
    // One height without room to spare and one with plenty. At 44 the stack has to fit between 8
    // and 36; at 100 between 8 and 92.
    for (double height : {44.0, 100.0}) {
        cell->setFrame({0, 0, 375, height});
        cell->layoutIfNeeded();
        const TKRect stack = cell->mainStack()->frame();
        EXPECT_GE(stack.origin.y, 8) << height;
        EXPECT_LE(TKRectGetMaxY(stack), cell->contentView()->bounds().size.height - 8) << height;
        EXPECT_NEAR(TKRectGetMaxX(stack), cell->contentView()->bounds().size.width - 8, 0.01) << height;
    }
    // A long name wraps, and the row grows to hold it.
    cell->setDisplayName("A source with a very long name that cannot fit on one line of the row, however small");
    // Makes the "Inactive" label visible too, so the measured height has to hold it along with the
    // wrapped name.
    cell->setActive(false);
    const double tall = cell->sizeThatFits({375, TKFloatMax}).height;
    EXPECT_GT(tall, 60);
    // Gives the cell exactly the height it asked for, which proves that the answer is enough to
    // keep the 8 point margins.
    cell->setFrame({0, 0, 375, tall});
    cell->layoutIfNeeded();
    EXPECT_GE(cell->mainStack()->frame().origin.y, 8);
    EXPECT_LE(TKRectGetMaxY(cell->mainStack()->frame()), tall - 8);
}

// The rows of a sources list: an active and an inactive source, and both while editing.
TEST(KZDataProviderTableViewCell, Pictures)
{
    BSTestTemporaryDirectory directory;
    auto list = TKView::make<TKView>(TKRect{0, 0, 375, 4 * 44});
    list->setBackgroundColor(TKColor::whiteColor());
    const auto appIcon = QSAppImageManager::sharedImageManager()->defaultAppIcon();
    std::vector<std::shared_ptr<KZDataProviderTableViewCell>> cells;
    // Even rows are active, and rows 2 and 3 are editing. So row 0 is active, 1 inactive, 2 active
    // while editing and 3 inactive while editing.
    for (int row = 0; row < 4; ++row) {
        auto cell = makeCell();
        cell->setFrame({0, 44.0 * row, 375, 44});
        cell->setDisplayName(row % 2 == 0 ? "Alex's Watch" : "RunTracker");
        // The default app icon may be null; the drawn icon then takes its place, so every row has
        // an image.
        cell->setIconImage(appIcon ? appIcon : icon());
        cell->setActive(row % 2 == 0);
        cell->setEditing(row >= 2, false);
        list->addSubview(cell);
        cells.push_back(cell);
    }
    list->layoutIfNeeded();
    const auto image = list->snapshotImage(2);
    ASSERT_TRUE(image);
    const auto path = directory / "data-provider-cells.png";
    ASSERT_TRUE(image->writePNGToFile(path));
    EXPECT_GT(std::filesystem::file_size(path), 1000u);
    // A copy is kept if the variable names a folder. The result of this write is not checked, so a
    // folder that cannot be written does not fail the test.
    if (const char* folder = std::getenv("KZ_CHART_PNG_DIR")) {
        image->writePNGToFile(std::filesystem::path(folder) / "data-provider-cells.png");
    }
}
