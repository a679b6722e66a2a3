/*
 * Checks a timeline that scrolls without end by showing the middle of a content three times its
 * own width and re-centring near the edges. Scroll offset and zoom are turned into an anchor time
 * and a visible span, and a delegate hears of updates and re-centrings. The clock is controlled,
 * so the times can be compared exactly. A separate test builds a chart series from a dictionary
 * description.
 */
#include "KZTimelineView.h"

#include "BSClock.h"
#include "KZChartDescriptor.h"
#include "KZLineSeries.h"

#include <gtest/gtest.h>

namespace {

// Counts the calls and does nothing else, so a test can compare the numbers before and after a
// step.
class KZTimelineRecorder final : public KZTimelineViewDelegate {
public:
    int updates = 0;
    int reassessments = 0;
    void timelineViewDidUpdate(KZTimelineView&) override { ++updates; }
    void timelineViewDidReassessConstraints(KZTimelineView&) override { ++reassessments; }
};

// The view is 100 points wide and shows 1000 seconds, which makes 10 seconds per point in the
// tests below.
class KZTimelineViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        BSClock::setControlled(800000000);
        timeline = KZTimelineView::create(TKRectMake(0, 0, 100, 40), std::nullopt, std::nullopt);
        // The fixture holds the recorder itself, so it stays alive for the whole test however the
        // view refers to its delegate.
        timeline->setDelegate(recorder);
        timeline->layoutIfNeeded();
    }
    void TearDown() override { BSClock::useSystemClock(); }
    std::shared_ptr<KZTimelineRecorder> recorder = std::make_shared<KZTimelineRecorder>();
    std::shared_ptr<KZTimelineView> timeline;
};

// The content is 300 points for 3000 seconds. Its left edge is 1500 seconds before the anchor, and
// the offset of 100 puts the visible part between 500 seconds before and 500 after it.
TEST_F(KZTimelineViewTest, StartsAtNowWithTheMiddleThirdVisible)
{
    EXPECT_DOUBLE_EQ(timeline->anchorTime(), 800000000);
    EXPECT_EQ(timeline->scrollView()->contentSize().width, 300);
    EXPECT_EQ(timeline->scrollView()->contentOffset().x, 100);
    EXPECT_DOUBLE_EQ(timeline->leftEdge().timeIntervalSinceReferenceDate(), 800000000 - 1500);
    EXPECT_DOUBLE_EQ(timeline->startDate().timeIntervalSinceReferenceDate(), 800000000 - 500);
    EXPECT_DOUBLE_EQ(timeline->endDate().timeIntervalSinceReferenceDate(), 800000000 + 500);
    EXPECT_FALSE(timeline->minDate().has_value());
}

TEST_F(KZTimelineViewTest, ScrollingMovesTheAnchor)
{
    struct Case {
        double offset;
        double anchor; // seconds after the start
        bool recentred;
    };
    // 10 points of 300 are 100 seconds; within 10 points of either end it re-centres at once.
    for (const auto& c : {Case{150, 500, false}, Case{5, -950, true}, Case{195, 950, true}}) {
        // The loop reuses one timeline, so anchor and span are put back for each case. The
        // counters are read only afterwards, to keep calls caused by this reset out of the
        // differences.
        timeline->setAnchorTime(800000000);
        timeline->setTimeframe(1000);
        const int updates = recorder->updates;
        const int reassessments = recorder->reassessments;
        timeline->scrollView()->setContentOffset({c.offset, 0});
        timeline->scrollViewDidScroll(*timeline->scrollView());
        // The anchor moves by (offset - 100) * 10 seconds: 150 gives +500, 5 gives -950 and 195
        // gives +950. The largest offset is 300 - 100 = 200, so 195 is near the right end.
        EXPECT_DOUBLE_EQ(timeline->anchorTime(), 800000000 + c.anchor) << c.offset;
        EXPECT_EQ(timeline->scrollView()->contentOffset().x, c.recentred ? 100 : c.offset);
        EXPECT_EQ(recorder->reassessments - reassessments, c.recentred ? 1 : 0);
        // Only a lower limit, because setting the offset and calling the handler directly may each
        // report an update.
        EXPECT_GE(recorder->updates - updates, 1);
        if (c.recentred) {
            // Re-centring moves the content around the new anchor while the anchor keeps its time,
            // so the left edge is again 1500 seconds before it.
            EXPECT_DOUBLE_EQ(timeline->leftEdge().timeIntervalSinceReferenceDate(), 800000000 + c.anchor - 1500);
        }
    }
}

TEST_F(KZTimelineViewTest, ZoomNarrowsTheVisibleSpan)
{
    timeline->scrollView()->setZoomScale(2);
    // Zooming by 2 stretches the content, so the same 100 points show 1000 / 2 = 500 seconds.
    EXPECT_DOUBLE_EQ(timeline->_currentTimeFrame(), 500);
    EXPECT_DOUBLE_EQ(
        timeline->endDate().timeIntervalSinceReferenceDate() - timeline->startDate().timeIntervalSinceReferenceDate(),
        500);
}

// The type key decides whether a series is made at all: an unknown type or an empty description
// gives null. A missing pointRadius falls back to 4, and a given one replaces it.
TEST(KZChartDescriptorTest, LineSeriesFromTheDescription)
{
    const auto series = std::dynamic_pointer_cast<KZLineSeries>(
        KZChartDescriptor(BSValue::dictionary({{"type", BSValue("lineSeries")}})).generateChartSeries());
    ASSERT_NE(series, nullptr);
    EXPECT_EQ(series->pointRadius(), 4);
    EXPECT_EQ(series->waveForm(), KZLineSeriesWaveFormSawTooth);

    const auto sized = std::dynamic_pointer_cast<KZLineSeries>(KZChartDescriptor(
        BSValue::dictionary({{"type", BSValue("lineSeries")},
            {"pointRadius", BSValue(2.5)}})).generateChartSeries());
    ASSERT_NE(sized, nullptr);
    EXPECT_EQ(sized->pointRadius(), 2.5);

    EXPECT_EQ(KZChartDescriptor(BSValue::dictionary({{"type", BSValue("barSeries")}})).generateChartSeries(), nullptr);
    EXPECT_EQ(KZChartDescriptor(BSValue::dictionary({})).generateChartSeries(), nullptr);
}

} // namespace
