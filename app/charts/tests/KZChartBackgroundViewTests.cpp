/*
 * Checks the background behind a chart: a dotted line at the average, labels for the two bounds
 * and a "No Data" label. The fixture builds a view of 200 by 100 with a text source that prints
 * plain numbers, and show passes in the values and then forces a layout. Positions are read after
 * that layout, because frames follow from it. Tests that change an inset, a font or a flag do so
 * before the layout they measure.
 */
#include "KZChartBackgroundView.h"

#include "QSUIFunctions.h"
#include "TKLabel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Writes a bound as its number, "-" for none.
class KZPlainBoundTexts final : public KZDottedAverageBackgroundViewDataSource {
public:
    std::optional<std::string> formattedStringWithValue(
        const KZDottedAverageBackgroundView&, std::optional<double> value, const QSNumberFormatter*) override
    {
        if (!value) {
            return "-";
        }
        char text[32];
        // Six significant digits are kept, so large numbers switch to an exponent: 123456789
        // becomes "1.23457e+08".
        std::snprintf(text, sizeof text, "%g", *value);
        return std::string(text);
    }
};

class KZDottedAverageBackgroundViewTest : public ::testing::Test {
protected:
    // Runs before each test on a fresh fixture, so flags set in one test don't reach another. The
    // insets leave a band from y 10 to 90 for the values.
    void SetUp() override
    {
        view = KZDottedAverageBackgroundView::create();
        view->setDataSource(texts);
        view->setFrame(TKRectMake(0, 0, 200, 100));
        view->setChartInsets(TKEdgeInsetsMake(10, 0, 10, 0));
    }
    void show(std::optional<double> min, std::optional<double> max, std::optional<double> average,
        std::optional<double> maxData = std::nullopt)
    {
        view->setMinValue(min, max, average, maxData, 0, nullptr, nullptr);
        // Without this the frames would still be those of the previous values.
        view->layoutIfNeeded();
    }
    std::shared_ptr<KZPlainBoundTexts> texts = std::make_shared<KZPlainBoundTexts>();
    std::shared_ptr<KZDottedAverageBackgroundView> view;
};

TEST_F(KZDottedAverageBackgroundViewTest, AverageLineLiesAtTheAverage)
{
    struct Case {
        bool inverted;
        double y;
    };
    // The band runs from 10 to 90: a quarter of it above the bottom, or below the top inverted.
    for (const auto& c : {Case{false, 70}, Case{true, 30}}) {
        // 25 of 100 is a quarter of the 80-point band, or 20 points: 90 - 20 = 70 upright and 10 +
        // 20 = 30 inverted. Inverting swaps the label texts as well, since the smaller bound is
        // then at the top.
        view->setInverted(c.inverted);
        show(0, 100, 25);
        EXPECT_EQ(view->averageLineView()->alpha(), 1);
        EXPECT_DOUBLE_EQ(view->averageLineView()->frame().origin.y, c.y) << c.inverted;
        EXPECT_EQ(view->topLabel()->text(), c.inverted ? "0" : "100");
        EXPECT_EQ(view->bottomLabel()->text(), c.inverted ? "100" : "0");
    }
}

TEST_F(KZDottedAverageBackgroundViewTest, Visibility)
{
    struct Case {
        const char* name;
        std::optional<double> min, max, average;
        bool hideAverageLine, hideLabels;
        double lineAlpha, labelAlpha;
    };
    // One bound is enough to show both labels and the line, while NaN counts the same as a missing
    // value. An average outside the bounds hides the line and leaves the labels alone, and each
    // hide flag affects only its own part.
    const Case cases[] = {
        {"average inside", 0, 100, 50, false, false, 1, 1},
        {"average above the maximum", 0, 100, 120, false, false, 0, 1},
        {"average below the minimum", 10, 100, 5, false, false, 0, 1},
        {"no average", 0, 100, std::nullopt, false, false, 0, 1},
        {"NaN average", 0, 100, NAN, false, false, 0, 1},
        {"only a maximum", std::nullopt, 100, 50, false, false, 1, 1},
        {"no bounds", std::nullopt, std::nullopt, 50, false, false, 0, 0},
        {"NaN bounds", NAN, NAN, 50, false, false, 0, 0},
        {"line hidden by the owner", 0, 100, 50, true, false, 0, 1},
        {"labels hidden by the owner", 0, 100, 50, false, true, 1, 0},
    };
    for (const auto& c : cases) {
        view->setHideAverageLine(c.hideAverageLine);
        view->setHideMinMaxLabels(c.hideLabels);
        show(c.min, c.max, c.average);
        EXPECT_EQ(view->averageLineView()->alpha(), c.lineAlpha) << c.name;
        EXPECT_EQ(view->topLabel()->alpha(), c.labelAlpha) << c.name;
        EXPECT_EQ(view->bottomLabel()->alpha(), c.labelAlpha) << c.name;
    }
}

TEST_F(KZDottedAverageBackgroundViewTest, LargestDataValueAboveTheMaximumIsTheUpperText)
{
    show(0, 100, 50, 130);
    EXPECT_EQ(view->topLabel()->text(), "130");
    // A data maximum below the bound is ignored, so the label can only be raised by it.
    show(0, 100, 50, 80);
    EXPECT_EQ(view->topLabel()->text(), "100");
    show(0, std::nullopt, 50, 80);
    EXPECT_EQ(view->topLabel()->text(), "-") << "a missing maximum stays missing";
}

TEST_F(KZDottedAverageBackgroundViewTest, LineStopsBeforeABoundLabel)
{
    view->setChartInsets(TKEdgeInsetsZero);
    // Without insets 95 lies 5 points from the top, level with the upper label, which is the case
    // where the line has to be cut short.
    show(0, 100, 95); // at the top label's height
    const auto label = view->topLabel()->frame();
    const auto line = view->averageLineView()->frame();
    // Guards the setup: if the line missed the label's rows, the check of its right end would
    // prove nothing.
    ASSERT_TRUE(line.origin.y >= label.origin.y && line.origin.y < TKRectGetMaxY(label));
    EXPECT_DOUBLE_EQ(TKRectGetMaxX(line), TKRectGetMinX(label) - view->labelPadding());

    // A label wider than the view leaves no line at all.
    view->setLabelFont(TKFont::systemFontOfSize(60));
    // The average is nine tenths of the maximum, so the line sits near y 10 beside the label.
    // Eleven characters at size 60 need more than 200 points, and the line's width stops at 0
    // instead of turning negative.
    show(0, 123456789, 111111110);
    EXPECT_EQ(view->averageLineView()->frame().size.width, 0);
}

TEST_F(KZDottedAverageBackgroundViewTest, HiddenLineWaitsInTheMiddle)
{
    view->setHideAverageLine(true);
    // While hidden the line rests at 50 whatever the average is. Showing it again needs only a
    // layout, as the view has kept the values: 25 then lands at 70.
    show(0, 100, 25);
    EXPECT_DOUBLE_EQ(view->averageLineView()->frame().origin.y, 50);
    view->setHideAverageLine(false);
    view->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(view->averageLineView()->frame().origin.y, 70);
}

TEST_F(KZDottedAverageBackgroundViewTest, NoDataLabelAndDashes)
{
    EXPECT_EQ(view->noDataLabel()->text(), "No Data");
    EXPECT_EQ(view->noDataLabel()->alpha(), 1) << "visible until told otherwise";
    view->setShowNoDataLabel(false);
    // The alpha changes at once, before any layout, and the hidden label is still centred by the
    // layout that follows.
    EXPECT_EQ(view->noDataLabel()->alpha(), 0);
    view->layoutIfNeeded();
    const auto frame = view->noDataLabel()->frame();
    EXPECT_NEAR(TKRectGetMidX(frame), 100, 0.5);
    EXPECT_NEAR(TKRectGetMidY(frame), 50, 0.5);

    // Two points of colour, one clear.
    const auto dash = view->lineImage();
    ASSERT_NE(dash, nullptr);
    EXPECT_EQ(dash->size().width, 3);
    EXPECT_EQ(dash->size().height, 1);
}

} // namespace
