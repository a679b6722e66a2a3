/*
 * Checks how a table cell divides its width and finds its height. Cells of a fixed 320 by 44 are
 * laid out, and the frames of the labels and content view are read back for several styles,
 * accessories and editing controls. The height tests ask `sizeThatFits` with unlimited height, as
 * for a row that sizes itself, first from the labels and then from constraints in the content
 * view.
 */
#include "TKTableViewCell.h"

#include "TKLayoutConstraint.h"
#include "TKToolkitTestSupport.h"

#include <gtest/gtest.h>

namespace {

std::shared_ptr<TKTableViewCell> cell(TKTableViewCellStyle style)
{
    auto c = TKView::make<TKTableViewCell>(style, "id");
    c->setFrame(TKRectMake(0, 0, 320, 44));
    c->textLabel()->setText("Steps");
    // The default style has no detail label and returns null for it, so the text is set only where
    // the label exists.
    if (c->detailTextLabel()) c->detailTextLabel()->setText("1,204");
    return c;
}

TEST(TKTableViewCell, StylesPlaceTheirLabels)
{
    auto plain = cell(TKTableViewCellStyleDefault);
    EXPECT_EQ(plain->detailTextLabel(), nullptr);
    plain->layoutIfNeeded();
    EXPECT_EQ(plain->contentView()->frame(), TKRectMake(0, 0, 320, 44));
    EXPECT_EQ(plain->textLabel()->frame().origin.x, 15);

    auto value1 = cell(TKTableViewCellStyleValue1);
    value1->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(TKRectGetMaxX(value1->detailTextLabel()->frame()), 320 - 15);
    EXPECT_LT(TKRectGetMaxX(value1->textLabel()->frame()), value1->detailTextLabel()->frame().origin.x);

    auto subtitle = cell(TKTableViewCellStyleSubtitle);
    subtitle->layoutIfNeeded();
    // The one point of tolerance lets the two labels touch or overlap slightly, as long as the
    // detail label sits below the title.
    EXPECT_GT(subtitle->detailTextLabel()->frame().origin.y, TKRectGetMaxY(subtitle->textLabel()->frame()) - 1);
    EXPECT_EQ(subtitle->detailTextLabel()->frame().origin.x, subtitle->textLabel()->frame().origin.x);
}

TEST(TKTableViewCell, AccessoryAndEditingControlsTakeRoomFromTheContent)
{
    auto c = cell(TKTableViewCellStyleDefault);
    c->setAccessoryType(TKTableViewCellAccessoryDisclosureIndicator);
    c->layoutIfNeeded();
    // The disclosure indicator takes 33 points off the right of the content.
    EXPECT_EQ(c->contentView()->frame().size.width, 320 - 33);
    c->_setEditingStyle(TKTableViewCellEditingStyleDelete);
    c->setShowsReorderControl(true);
    c->setEditing(true);
    c->layoutIfNeeded();
    // The editing accessory (none) replaces the accessory; delete control left, reorder right.
    EXPECT_EQ(c->contentView()->frame(), TKRectMake(38, 0, 320 - 38 - 38, 44));
    EXPECT_EQ(c->_reorderControlRect(), TKRectMake(320 - 38, 0, 38, 44));
    c->prepareForReuse();
    EXPECT_FALSE(c->isSelected());
}

TEST(TKTableViewCell, AutomaticHeightGrowsWithWrappedText)
{
    EXPECT_EQ(cell(TKTableViewCellStyleDefault)->sizeThatFits({320, TKFloatMax}).height, 44); // the minimum
    auto c = cell(TKTableViewCellStyleSubtitle);
    EXPECT_GT(c->sizeThatFits({320, TKFloatMax}).height, 44); // two lines of labels
    c->textLabel()->setNumberOfLines(0);
    // Zero lines means no limit. The text has no spaces, so it has to be broken inside the run of
    // letters to wrap at all.
    c->textLabel()->setText(std::string(300, 'm'));
    EXPECT_GT(c->sizeThatFits({320, TKFloatMax}).height, 80);
}

} // namespace

namespace {

TEST(TKTableViewCell, ConstrainedContentGivesTheAutomaticHeight)
{
    auto c = TKView::make<TKTableViewCell>(TKTableViewCellStyleDefault, "id");
    auto block = TKView::make<TKView>();
    // Without this the block's own autoresizing would be turned into constraints that compete with
    // the ones below.
    block->setTranslatesAutoresizingMaskIntoConstraints(false);
    c->contentView()->addSubview(block);
    auto constraints = TKLayoutConstraint::constraintsWithVisualFormat("V:|-10-[b(80)]-10-|", 0, {}, {{"b", block}});
    auto more = TKLayoutConstraint::constraintsWithVisualFormat("H:|[b]|", 0, {}, {{"b", block}});
    TKLayoutConstraint::activateConstraints(constraints);
    TKLayoutConstraint::activateConstraints(more);
    // The vertical chain fixes the height at 10 + 80 + 10 = 100, above the 44 point minimum, so
    // the result can only come from the constraints.
    EXPECT_EQ(c->sizeThatFits({320, TKFloatMax}).height, 100);
    TKLayoutConstraint::deactivateConstraints(constraints);
    TKLayoutConstraint::deactivateConstraints(more);
}

} // namespace
