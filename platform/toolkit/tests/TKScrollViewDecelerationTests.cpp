/*
 * Checks what a scroll view does once a drag ends: rest, decelerate, snap to a delegate's target
 * or settle on a page. Drags come in either as a timed fling from the driver, which carries a
 * velocity, or through `_handleScroll`, which ends at rest. The deceleration runs on the test
 * clock, so a test must advance that clock and run the main loop for the content to move. The
 * recorder counts the delegate calls along the way.
 */
#include "TKDriverGestures.h"
#include "TKScrollView.h"
#include "TKToolkitTestSupport.h"

#include <gtest/gtest.h>

namespace {

class Recorder : public TKScrollViewDelegate {
public:
    int willEnd = 0, didEndDragging = 0, beganDecelerating = 0, endedDecelerating = 0, toTop = 0;
    bool lastWillDecelerate = false;
    TKPoint lastVelocity{};
    // While this is empty the proposed target stands; a test that sets it rewrites the resting
    // offset through the pointer.
    std::function<void(TKPoint*)> snap;
    void scrollViewWillEndDragging(TKScrollView&, TKPoint velocity, TKPoint* target) override
    {
        ++willEnd;
        lastVelocity = velocity;
        if (snap) snap(target);
    }
    void scrollViewDidEndDragging(TKScrollView&, bool decelerate) override
    {
        ++didEndDragging;
        lastWillDecelerate = decelerate;
    }
    void scrollViewWillBeginDecelerating(TKScrollView&) override { ++beganDecelerating; }
    void scrollViewDidEndDecelerating(TKScrollView&) override { ++endedDecelerating; }
    void scrollViewDidScrollToTop(TKScrollView&) override { ++toTop; }
};

class TKScrollViewDecelerationTest : public TKToolkitTest {
protected:
    void SetUp() override
    {
        TKToolkitTest::SetUp();
        window = std::make_shared<TKWindow>(TKRectMake(0, 0, 320, 480));
        scroll = TKView::make<TKScrollView>(TKRectMake(0, 0, 320, 480));
        scroll->setContentSize({320, 4800});
        recorder = std::make_shared<Recorder>();
        scroll->setDelegate(recorder);
        window->addSubview(scroll);
    }
    // Moves the animation clock on frame by frame until the deceleration ends.
    void runDeceleration()
    {
        // The limit of 400 frames, about 6.7 seconds of clock time, keeps a deceleration that
        // fails to end from hanging the test. Advancing the clock alone moves nothing; the run
        // loop has to turn for the frame to be handled.
        for (int i = 0; i < 400 && scroll->isDecelerating(); ++i) {
            BSClock::advance(1.0 / 60);
            (void)BSRunLoop::main().runOnce(0);
        }
    }

    std::shared_ptr<TKWindow> window;
    std::shared_ptr<TKScrollView> scroll;
    std::shared_ptr<Recorder> recorder;
};

TEST_F(TKScrollViewDecelerationTest, DragAtRestStopsWhereTheFingerLifts)
{
    EXPECT_TRUE(scroll->_handleScroll({100, 300}, 0, -100));
    EXPECT_EQ(scroll->contentOffset(), (TKPoint{0, 100}));
    EXPECT_FALSE(scroll->isDecelerating());
    EXPECT_FALSE(recorder->lastWillDecelerate);
    EXPECT_EQ(recorder->willEnd, 1);
    EXPECT_TRUE(scroll->_verticalIndicator() == nullptr || scroll->_verticalIndicator()->isHidden());
}

TEST_F(TKScrollViewDecelerationTest, FlingDeceleratesOnTheClockAndEndsOnce)
{
    ASSERT_TRUE(TKDriverFling(window, {100, 300}, 0, -100, 0.2));
    // The velocity is that of the content offset, so its sign is opposite to the finger's: -100
    // points in 0.2 s gives +500 points per second.
    EXPECT_EQ(recorder->lastVelocity, (TKPoint{0, 500}));
    EXPECT_TRUE(recorder->lastWillDecelerate);
    EXPECT_TRUE(scroll->isDecelerating());
    ASSERT_NE(scroll->_verticalIndicator(), nullptr);
    EXPECT_FALSE(scroll->_verticalIndicator()->isHidden());
    BSClock::advance(0.3);
    (void)BSRunLoop::main().runOnce(0);
    // Sampled part of the way through, to show that the offset passes through values between the
    // lift at 100 and the end at 349.5.
    double midway = scroll->contentOffset().y;
    EXPECT_GT(midway, 100);
    runDeceleration();
    // 500 points per second at the normal rate carries 0.499 s of velocity further.
    EXPECT_NEAR(scroll->contentOffset().y, 100 + 500 * 0.499, 1e-6);
    EXPECT_GT(scroll->contentOffset().y, midway);
    EXPECT_EQ(recorder->beganDecelerating, 1);
    EXPECT_EQ(recorder->endedDecelerating, 1);
    EXPECT_TRUE(scroll->_verticalIndicator()->isHidden());
}

TEST_F(TKScrollViewDecelerationTest, FlingStopsAtTheEndOfTheContent)
{
    // The drag alone would reach 4350, beyond the largest offset of 4800 - 480 = 4320, so the
    // fling has to come to rest at that limit.
    scroll->setContentOffset({0, 4200});
    ASSERT_TRUE(TKDriverFling(window, {100, 300}, 0, -150, 0.1));
    runDeceleration();
    EXPECT_EQ(scroll->contentOffset().y, 4800 - 480);
}

TEST_F(TKScrollViewDecelerationTest, DelegateSnapsTheTarget)
{
    // The fling would end at 349.5; 3.495 rounds to 3, so the content comes to rest at 300
    // instead.
    recorder->snap = [](TKPoint* target) { target->y = std::round(target->y / 100) * 100; };
    ASSERT_TRUE(TKDriverFling(window, {100, 300}, 0, -100, 0.2));
    runDeceleration();
    EXPECT_EQ(scroll->contentOffset().y, 300);
}

TEST_F(TKScrollViewDecelerationTest, PagingGoesOnePageOrToTheNearest)
{
    scroll->setPagingEnabled(true);
    scroll->setContentSize({320 * 5, 480});
    // At 200 points per second the fling would carry about 100 points past the 40 dragged, short
    // of the half page of 160, yet the flick still turns to the page at 320.
    ASSERT_TRUE(TKDriverFling(window, {200, 200}, -40, 0, 0.2)); // a short flick still pages
    runDeceleration();
    EXPECT_EQ(scroll->contentOffset().x, 320);
    // The drag leaves the offset at 520, which is 1.625 pages, so the nearest page is the second,
    // at 640.
    EXPECT_TRUE(scroll->_handleScroll({200, 200}, -200, 0)); // at rest past half a page
    runDeceleration();
    EXPECT_EQ(scroll->contentOffset().x, 640);
    // From 640 back to 540 is still 1.69 pages, which rounds to the same page.
    EXPECT_TRUE(scroll->_handleScroll({200, 200}, 100, 0)); // back, but not half a page
    runDeceleration();
    EXPECT_EQ(scroll->contentOffset().x, 640);
}

TEST_F(TKScrollViewDecelerationTest, DragAlongAnAxisThatCannotScrollIsLeftToOthers)
{
    // The content is as wide as the view, so a mostly sideways drag is refused, and its 5 points
    // of vertical movement are not applied either.
    EXPECT_FALSE(scroll->_handleScroll({100, 100}, -120, 5));
    EXPECT_EQ(scroll->contentOffset(), TKPointZero);
    scroll->setScrollEnabled(false);
    EXPECT_FALSE(scroll->_handleScroll({100, 100}, 0, -50));
}

TEST_F(TKScrollViewDecelerationTest, ScrollsToTopWhenAllowed)
{
    TKView::setAnimationsEnabled(false);
    // With a top inset of 20 the top of the content rests at offset -20, not at 0.
    scroll->setContentInset({20, 0, 0, 0});
    scroll->setContentOffset({0, 900});
    EXPECT_TRUE(scroll->_scrollToTop());
    EXPECT_EQ(scroll->contentOffset().y, -20);
    EXPECT_EQ(recorder->toTop, 1);
    scroll->setScrollsToTop(false);
    EXPECT_FALSE(scroll->_scrollToTop());
}

} // namespace

namespace {

TEST_F(TKScrollViewDecelerationTest, SettlingWaitsForTheDeceleration)
{
    // No frame is stepped by hand here: `settle` itself has to carry the deceleration through to
    // its end.
    ASSERT_TRUE(TKDriverFling(window, {100, 300}, 0, -100, 0.2));
    settle();
    EXPECT_FALSE(scroll->isDecelerating());
    EXPECT_NEAR(scroll->contentOffset().y, 100 + 500 * 0.499, 1e-6);
    EXPECT_EQ(recorder->endedDecelerating, 1);
}

TEST_F(TKScrollViewDecelerationTest, WithoutAnimationsTheContentIsAtRestAtOnce)
{
    TKView::setAnimationsEnabled(false);
    scroll->setPagingEnabled(true);
    // 300 points is 0.625 of a 480 point page, so the content goes to page one at once. The end of
    // deceleration is still reported, so a delegate that waits for that call gets it without
    // animations too.
    ASSERT_TRUE(scroll->_handleScroll({100, 300}, 0, -300));
    EXPECT_FALSE(scroll->isDecelerating());
    EXPECT_EQ(scroll->contentOffset().y, 480);
    EXPECT_EQ(recorder->endedDecelerating, 1);
}

} // namespace
