/*
 * Lays out the list's table cells outside a table and checks where their labels land and which
 * fonts they use. A helper fills a quantity cell, gives it a frame and forces the layout pass, so
 * that label frames can be read straight afterwards. The subtitle cells are measured with
 * sizeThatFits instead, because their height depends on their text. The font scale is set on
 * TKFont itself and not on a cell, so the test that changes it has to put it back.
 */
#include "BSNotificationCenter.h"
#include "KZDataListViewControllerCell.h"
#include "KZDataTableViewCell.h"
#include "KZSourceIcons.h"
#include "TKFont.h"
#include "TKImage.h"
#include "TKView.h"
#include "_KZDataMetadataSection.h"

#include <gtest/gtest.h>

namespace {

std::shared_ptr<KZDataTableViewCell> quantityCell(const std::string& value, const std::string& date, bool withImage)
{
    auto cell = std::make_shared<KZDataTableViewCell>(TKTableViewCellStyleDefault, "QuantityCell");
    cell->setDisplayValue(value);
    cell->setDateString(date);
    if (withImage) cell->imageView()->setImage(KZPlaceholderImageWithSize(20, 20));
    cell->setFrame({{0, 0}, {320, 44}});
    cell->layoutIfNeeded();
    return cell;
}

} // namespace

TEST(KZDataListCells, TheValueFollowsTheIconAndTheDateHugsTheTrailingSide)
{
    struct Case {
        std::string value;
        bool withImage;
        bool editing;
    };
    // The 80 digits are far wider than the row and test the cap on the value's width. The last
    // case turns editing on, which moves the date's trailing margin from 5 to 15.
    for (const auto& c : std::vector<Case>{
             {"72", false, false}, {"72", true, false}, {std::string(80, '8'), true, false}, {"72", false, true}}) {
        auto cell = quantityCell(c.value, "Mar 9, 8:00 AM", c.withImage);
        if (c.editing) {
            cell->setEditing(true, false);
            cell->setNeedsLayout();
            cell->layoutIfNeeded();
        }
        const TKRect content = cell->contentView()->bounds();
        const TKRect value = cell->displayLabel()->frame();
        const TKRect date = cell->dateLabel()->frame();
        // With an icon the value starts 5 points after it, without one at a fixed 15.
        const TKFloat start = c.withImage ? TKRectGetMaxX(cell->imageView()->frame()) + 5 : 15;
        EXPECT_NEAR(value.origin.x, start, 0.5) << c.value;
        EXPECT_LE(value.size.width, (content.size.width - cell->marginInsets().right - start) * 0.5 + 0.5)
            << "at most half the room";
        EXPECT_LE(TKRectGetMaxX(value), date.origin.x) << "the date never overlaps the value";
        EXPECT_NEAR(TKRectGetMaxX(date), content.size.width - (c.editing ? 15 : 5), 0.5) << "trailing margin";
        EXPECT_NEAR(TKRectGetMidY(value), content.size.height / 2, 0.5);
    }
}

TEST(KZDataListCells, ATextSizeChangeReplacesTheFontsOfLiveCells)
{
    auto cell = quantityCell("72", "today", false);
    const auto before = cell->displayLabel()->font()->pointSize();
    // The cell already exists when the scale changes, so it must take the new font without being
    // rebuilt.
    TKFont::setContentSizeScale(1.3);
    EXPECT_GT(cell->displayLabel()->font()->pointSize(), before);
    EXPECT_EQ(cell->dateLabel()->font(), cell->displayLabel()->font());
    // Restoring 1.0 is both a check of the way back and the cleanup for later tests.
    TKFont::setContentSizeScale(1.0);
    EXPECT_DOUBLE_EQ(cell->displayLabel()->font()->pointSize(), before);
}

TEST(KZDataListCells, TheMetadataCaptionSitsAboveTheValue)
{
    auto cell = std::make_shared<_KZDataMetadataCell>(TKTableViewCellStyleSubtitle, "metadata");
    cell->detailTextLabel()->setText("Heart Rate");
    cell->textLabel()->setText("73 BPM");
    // The height is left open, so the cell reports what it needs, and that size becomes its frame.
    const TKSize size = cell->sizeThatFits({375, TKFloatMax});
    cell->setFrame({{0, 0}, size});
    cell->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(cell->detailTextLabel()->frame().origin.y, 9);
    EXPECT_LT(TKRectGetMaxY(cell->detailTextLabel()->frame()), cell->textLabel()->frame().origin.y);
    EXPECT_DOUBLE_EQ(cell->textLabel()->frame().origin.x, 16);
    EXPECT_GE(size.height, 50);
}

TEST(KZDataListCells, AMultiLineMainTextGrowsTheSubtitleRow)
{
    auto cell
        = std::make_shared<KZDataListViewControllerCell>(TKTableViewCellStyleSubtitle, "KZDataListViewControllerCell");
    cell->detailTextLabel()->setText("Mar 9");
    cell->textLabel()->setText("Asleep");
    // Both measurements use a width of 320, so only the longer text can account for the extra
    // height.
    const TKFloat oneLine = cell->sizeThatFits({320, TKFloatMax}).height;
    cell->textLabel()->setText(
        "In Bed 11:00 PM to 6:30 AM, Asleep 11:30 PM to 6:15 AM, Awake 2:00 AM to 2:20 AM and again later");
    EXPECT_GT(cell->sizeThatFits({320, TKFloatMax}).height, oneLine);
}
