/*
 * Checks the current-value cell's card, label and icon geometry, its font shrinking and its change
 * of source, and then the label helpers by themselves. The fixture keeps one fake source. A test
 * edits or replaces it and then calls makeCell, which sets margin mode, source and frame and lays
 * the cell out, so the labels can be read at once. Expected positions are worked out from the
 * card's width and from baselines, not from text sizes, which depend on the font.
 */
#include "KZCurrentValueTableViewCell.h"

#include "KZDashboardTestSupport.h"
#include "QSAdditions.h"
#include "TKImageView.h"
#include "TKLabel.h"
#include "TKLabelSizingAndPositioning.h"

namespace {

constexpr int64_t kHeartRate = 6;

// A data unit without icon whose name the test sets.
class KZNamedDataUnit final : public QSDataUnit {
public:
    explicit KZNamedDataUnit(std::string name)
        : QSDataUnit(BSValue())
        , _name(std::move(name))
    {
    }
    std::string displayName() const override { return _name; }

private:
    std::string _name;
};

class KZCurrentValueTableViewCellTest : public KZDashboardTest {
protected:
    void SetUp() override
    {
        KZDashboardTest::SetUp();
        source = std::make_shared<KZFakeDashboardSource>(dataUnit(kHeartRate), category(dataUnit(kHeartRate)));
    }
    // Takes whatever source holds at the time of the call, so a test that needs another unit or
    // value must set it before this.
    std::shared_ptr<KZCurrentValueTableViewCell> makeCell(uint64_t marginMode = 0)
    {
        auto cell = KZCurrentValueTableViewCell::create("CurrentValueCell", manager->dateCache());
        cell->setMarginMode(marginMode);
        cell->setPrimaryValueSource(source);
        // The y of 50 makes the cell's own offset visible in forceTouchFrame, which
        // CardPerMarginMode expects to include it.
        cell->setFrame(TKRect{0, 50, 375, cell->sizeThatFits(TKSize{375, 0}).height});
        cell->layoutIfNeeded();
        return cell;
    }
    static double baseline(const TKLabel& label)
    {
        // Undoes the sum in moveToX: a label at y 30, 20 high, with its baseline 6 above the
        // bottom, gives 30 + 20 - 6 = 44.
        return label.frame().origin.y + label.frame().size.height - label._baselineOffsetFromBottom();
    }
    static double right(const TKView& view) { return view.frame().origin.x + view.frame().size.width; }
    // The width the title and the value share.
    static double available(const KZCurrentValueTableViewCell& cell, bool icon)
    {
        // 24 is the margin of 12 on both sides and 29 the icon's 25 with its gap of 4; a further
        // 12 is kept out of the shared width. On a card 359 wide with an icon that leaves 359 - 24
        // - 29 - 12 = 294.
        return cell.backgroundImageView()->bounds().size.width - 24 - (icon ? 29 : 0) - 12;
    }

    std::shared_ptr<KZFakeDashboardSource> source;
};

TEST_F(KZCurrentValueTableViewCellTest, CardPerMarginMode)
{
    EXPECT_EQ(KZCurrentValueTableViewCell::preferredHeight(), 82);
    struct Case {
        uint64_t mode;
        TKRect card;
    };
    // The side margins are 8 and 20: 375 - 2 * 8 = 359 and 375 - 2 * 20 = 335. The height stays
    // 78, and the 4 left of the cell's 82 lie below the card in mode 0 and above it in mode 1.
    for (const Case c : std::vector<Case>{{0, {8, 0, 359, 78}}, {1, {20, 4, 335, 78}}}) {
        auto cell = makeCell(c.mode);
        EXPECT_EQ(cell->frame().size.height, 82);
        EXPECT_EQ(cell->backgroundImageView()->frame(), c.card) << c.mode;
        EXPECT_EQ(cell->forceTouchFrame(),
            (TKRect{c.card.origin.x, 50 + c.card.origin.y, c.card.size.width, c.card.size.height}));
    }
    auto cell = makeCell(1);
    // A mode without a layout of its own leaves the card as it was, so it stays 335 wide even in a
    // cell narrowed to 300.
    cell->setMarginMode(5);
    cell->setFrame(TKRect{0, 0, 300, 82});
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->backgroundImageView()->frame(), (TKRect{20, 4, 335, 78}));
}

TEST_F(KZCurrentValueTableViewCellTest, LeftToRightLayout)
{
    auto cell = makeCell();
    const double W = cell->backgroundImageView()->bounds().size.width;
    ASSERT_TRUE(cell->categoryIcon()->image());
    EXPECT_EQ(cell->categoryIcon()->frame(), (TKRect{12, 6, 25, 25}));
    // Margin 12, icon 25 and gap 4 make 41.
    EXPECT_EQ(cell->titleLabel()->frame().origin.x, 41);
    EXPECT_EQ(cell->titleLabel()->text(), dataUnit(kHeartRate)->displayName());
    EXPECT_NEAR(right(*cell->currentValueLabel()), W - 12, 1e-9);
    EXPECT_NEAR(baseline(*cell->currentValueLabel()), 44, 1e-9);
    EXPECT_EQ(cell->currentValueLabel()->text(), "72 BPM");
    // One title line sits at the top of the room of two lines ending at baseline 44.
    EXPECT_LT(baseline(*cell->titleLabel()), 44);
    EXPECT_EQ(cell->contextLabel()->text(), "9:41 AM");
    EXPECT_NEAR(right(*cell->contextLabel()), W - 12, 1e-9);
    EXPECT_NEAR(baseline(*cell->contextLabel()), 65, 1e-9);
    EXPECT_EQ(cell->contextLabel()->layer().compositingFilter(), TKCompositingFilterPlusLighter);
}

TEST_F(KZCurrentValueTableViewCellTest, RightToLeftLayoutMirrors)
{
    // Set before makeCell, so that the cell is both created and laid out under the right-to-left
    // locale.
    BSLocale::setCurrentLocaleOverride(std::string("he_IL"));
    auto cell = makeCell();
    const double W = cell->backgroundImageView()->bounds().size.width;
    EXPECT_EQ(cell->currentValueLabel()->frame().origin.x, 12);
    EXPECT_EQ(cell->contextLabel()->frame().origin.x, 12);
    // On the 359 wide card the icon starts at 359 - 12 - 25 = 322, and the title ends 4 before it,
    // at 318.
    EXPECT_EQ(cell->categoryIcon()->frame().origin.x, W - 12 - 25);
    EXPECT_NEAR(right(*cell->titleLabel()), W - 12 - 25 - 4, 1e-9);
}

TEST_F(KZCurrentValueTableViewCellTest, WithoutIconTheTitleStartsAtTheMargin)
{
    source = std::make_shared<KZFakeDashboardSource>(
        std::make_shared<KZNamedDataUnit>("Resting Energy"), category(dataUnit(kHeartRate)));
    auto cell = makeCell();
    EXPECT_EQ(cell->titleLabel()->frame().origin.x, 12);
    // The icon view keeps its frame without an image; only the title moves into the room.
    EXPECT_EQ(cell->categoryIcon()->frame(), (TKRect{12, 6, 25, 25}));
}

TEST_F(KZCurrentValueTableViewCellTest, LongValueTakesAtMostThreeQuartersTruncated)
{
    source->value = "123,456,789,012,345,678,901,234";
    auto cell = makeCell();
    // With the icon on the 359 wide card this is 0.75 * 294 = 220.5.
    const double limit = 0.75 * available(*cell, true);
    // The first check allows no rounding above the limit, the second no more than 1e-9 below it,
    // so the value must use its whole share.
    EXPECT_LE(cell->currentValueLabel()->frame().size.width, limit);
    EXPECT_NEAR(cell->currentValueLabel()->frame().size.width, limit, 1e-9);
    EXPECT_EQ(cell->currentValueLabel()->lineBreakMode(), TKLineBreakByTruncatingTail);
    EXPECT_EQ(cell->currentValueLabel()->numberOfLines(), 1);
    // The search went to the smallest factor.
    ASSERT_TRUE(cell->currentValueLabel()->attributedText());
    const auto font = cell->currentValueLabel()->attributedText()->attributesAtIndex(0).font;
    ASSERT_TRUE(font);
    // Half of the full 45 points, so 22.5.
    EXPECT_NEAR(font->pointSize(), 45 * 0.5, 1e-6);
}

TEST_F(KZCurrentValueTableViewCellTest, TitleOfThreeLinesEndsInTwoAtTheSmallestFactor)
{
    source = std::make_shared<KZFakeDashboardSource>(
        std::make_shared<KZNamedDataUnit>(
            "An Extraordinarily Long Name Of A Data Type That Will Never Ever Fit Within Two Short Lines At All, Not "
            "Even In The Very Smallest Type Anyone Would Try"),
        category(dataUnit(kHeartRate)));
    auto cell = makeCell();
    ASSERT_TRUE(cell->titleLabel()->attributedText());
    const auto font = cell->titleLabel()->attributedText()->attributesAtIndex(0).font;
    ASSERT_TRUE(font);
    EXPECT_NEAR(font->pointSize(), qs_titleLabelFontScaledBy(0.5)->pointSize(), 1e-6);
    EXPECT_EQ(cell->titleLabel()->numberOfLines(), 2);
    // Two blank lines in the font the title ended with measure the height two lines need, so the
    // bound holds whatever the font's line height is.
    TKLabel twoLines;
    twoLines.setText(" \n ");
    twoLines.setNumberOfLines(2);
    twoLines.setFont(font);
    twoLines.sizeToFit();
    EXPECT_LE(cell->titleLabel()->frame().size.height, twoLines.frame().size.height + 1e-9);
    EXPECT_LE(cell->titleLabel()->frame().size.width,
        available(*cell, false) - cell->currentValueLabel()->frame().size.width + 1e-9);
    // Its last line's baseline is 44, like the value's.
    EXPECT_NEAR(baseline(*cell->titleLabel()), 44, 1);
}

TEST_F(KZCurrentValueTableViewCellTest, ANewSourceUpdatesEverythingAndTheFormerOneIsIgnored)
{
    auto cell = makeCell();
    auto former = source;
    const auto sleep = dataUnit(58);
    auto next = std::make_shared<KZFakeDashboardSource>(sleep, category(sleep));
    next->value = "7 hr";
    // Without a unit the label shows the value text alone, where the fixture's first source reads
    // "72 BPM".
    next->unit.clear();
    next->contextualText = std::string("Yesterday");
    cell->setPrimaryValueSource(next);
    EXPECT_EQ(cell->titleLabel()->text(), sleep->displayName());
    EXPECT_EQ(cell->currentValueLabel()->text(), "7 hr");
    EXPECT_EQ(cell->contextLabel()->text(), "Yesterday");
    EXPECT_EQ(next->primaryValueSourceDelegate(), cell);
    former->value = "99";
    // Reports a change from the replaced source by hand. The cell must compare the sender with its
    // present source, or "99" would show.
    cell->primaryValueSourceDidUpdate(*former);
    EXPECT_EQ(cell->currentValueLabel()->text(), "7 hr");
    // A day change takes the value and the context again.
    next->value = "8 hr";
    // Changing the fake's fields tells the cell nothing; the labels can only follow through the
    // day-change call below.
    next->contextualText = std::string("Today");
    cell->dateCacheDidUpdate(*manager->dateCache(), BSNotification(QSDateCacheDayDidChangeNotification));
    EXPECT_EQ(cell->currentValueLabel()->text(), "8 hr");
    EXPECT_EQ(cell->contextLabel()->text(), "Today");
}

TEST(KZLabelSizingAndPositioning, SizesAndMoves)
{
    TKLabel label;
    label.setText("Hello there");
    label.setFrame(TKRect{5, 6, 1, 1});
    sizeToFitWidth(label, 1000);
    EXPECT_EQ(label.frame().origin, (TKPoint{5, 6}));
    const double width = label.frame().size.width;
    // Makes the next step meaningful: the text must be wider than 20 on one line for the strict
    // variant to have something to narrow.
    EXPECT_GT(width, 20);
    sizeToStrictlyFitWidth(label, 20);
    EXPECT_EQ(label.frame().size.width, 20);
    moveToX(label, 3, 40);
    EXPECT_EQ(label.frame().origin.x, 3);
    // The same sum as in moveToX, solved for the baseline, so the result must come back to 40
    // whatever height the label has.
    EXPECT_NEAR(label.frame().origin.y + label.frame().size.height - label._baselineOffsetFromBottom(), 40, 1e-9);
    TKView view(TKRect{7, 8, 1, 1});
    moveToOriginOf(label, view);
    EXPECT_EQ(label.frame().origin, (TKPoint{7, 8}));
    EXPECT_EQ(label.frame().size.width, 20);
}

} // namespace
