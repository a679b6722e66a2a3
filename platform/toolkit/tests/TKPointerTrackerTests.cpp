#include "TKPointerTracker.h"

#include "DQQueue.h"
#include "TKGestureRecognizer.h"
#include "TKScrollView.h"
#include "TKToolkitTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A window with a long list on the left and, on the right, a panel that takes taps, long
// presses and sideways swipes; every gesture is written down.
class TKPointerTrackerTest : public TKToolkitTest {
protected:
    void SetUp() override
    {
        TKToolkitTest::SetUp();
        window = std::make_shared<TKWindow>(TKRectMake(0, 0, 320, 480));
        list = TKView::make<TKScrollView>(TKRectMake(0, 0, 200, 480));
        list->setContentSize({200, 4800});
        window->addSubview(list);
        panel = TKView::make<TKView>(TKRectMake(200, 0, 120, 480));
        auto note
            = [this](std::string what) { return [this, what](TKGestureRecognizer&) { gestures.push_back(what); }; };
        panel->addGestureRecognizer(std::make_shared<TKGestureRecognizer>(TKGestureRecognizer::KindTap, note("tap")));
        // A long press says its state and how far it moved: "long press 1 0,0" as it begins.
        panel->addGestureRecognizer(
            std::make_shared<TKGestureRecognizer>(TKGestureRecognizer::KindLongPress, [this](TKGestureRecognizer& r) {
                TKPoint moved = r.translationInView(nullptr);
                gestures.push_back("long press " + std::to_string(r.state()) + " "
                    + std::to_string(static_cast<int>(moved.x)) + "," + std::to_string(static_cast<int>(moved.y)));
            }));
        auto swipe = std::make_shared<TKGestureRecognizer>(TKGestureRecognizer::KindSwipe, note("swipe"));
        swipe->setDirection(TKSwipeGestureRecognizerDirectionLeft);
        panel->addGestureRecognizer(swipe);
        window->addSubview(panel);
    }
    // The pointer moves from `from` by (dx, dy) in `steps` moves, `seconds` apart.
    void move(TKPoint from, TKFloat dx, TKFloat dy, int steps, double seconds)
    {
        for (int i = 1; i <= steps; ++i) {
            BSClock::advance(seconds);
            tracker.pointerMoved({from.x + dx * i / steps, from.y + dy * i / steps});
        }
    }

    std::shared_ptr<TKWindow> window;
    std::shared_ptr<TKScrollView> list;
    std::shared_ptr<TKView> panel;
    std::vector<std::string> gestures;
    TKPointerTracker tracker;
};

TEST_F(TKPointerTrackerTest, AStillShortPressIsATapAndAHeldOneALongPress)
{
    tracker.pointerDown(window, {260, 100});
    BSClock::advance(0.1);
    tracker.pointerMoved({263, 102}); // within the slop
    tracker.pointerUp({263, 102});
    settle();
    EXPECT_EQ(gestures, (std::vector<std::string>{"tap"}));

    gestures.clear();
    tracker.pointerDown(window, {260, 100});
    BSClock::advance(TKPointerTracker::kLongPressDuration);
    ASSERT_TRUE(runUntil([&] { return !gestures.empty(); }));
    tracker.pointerUp({260, 100});
    settle();
    // It begins while held and ends as it lifts; no tap follows.
    EXPECT_EQ(gestures, (std::vector<std::string>{"long press 1 0,0", "long press 3 0,0"}));
}

TEST_F(TKPointerTrackerTest, AHeldPressFollowsThePointerUntilItLifts)
{
    tracker.pointerDown(window, {260, 100});
    BSClock::advance(TKPointerTracker::kLongPressDuration);
    ASSERT_TRUE(runUntil([&] { return !gestures.empty(); }));
    move({260, 100}, 0, 60, 3, 0.05);
    EXPECT_EQ(gestures.back(), "long press 2 0,60");
    tracker.pointerUp({260, 160});
    settle();
    EXPECT_EQ(gestures,
        (std::vector<std::string>{
            "long press 1 0,0", "long press 2 0,20", "long press 2 0,40", "long press 2 0,60", "long press 3 0,60"}));
    // The list under it did not move.
    EXPECT_EQ(list->contentOffset(), (TKPoint{0, 0}));
}

TEST_F(TKPointerTrackerTest, TheListFollowsADragAndStaysWhereTheFingerCameToRest)
{
    tracker.pointerDown(window, {100, 400});
    move({100, 400}, 0, -200, 10, 0.02);
    // The list follows while the pointer moves.
    EXPECT_EQ(list->contentOffset(), (TKPoint{0, 200}));
    // It rests before lifting: no fling.
    BSClock::advance(0.3);
    tracker.pointerMoved({100, 200});
    tracker.pointerUp({100, 200});
    EXPECT_EQ(list->contentOffset(), (TKPoint{0, 200}));
    EXPECT_FALSE(list->isDecelerating());
    EXPECT_TRUE(gestures.empty());
}

TEST_F(TKPointerTrackerTest, LiftingWhileMovingFlingsTheListOn)
{
    tracker.pointerDown(window, {100, 400});
    move({100, 400}, 0, -200, 5, 0.01);
    tracker.pointerUp({100, 200});
    EXPECT_TRUE(list->isDecelerating());
    settle();
    EXPECT_GT(list->contentOffset().y, 400);
}

TEST_F(TKPointerTrackerTest, AQuickSidewaysStrokeIsASwipeWhereOneIsTaken)
{
    tracker.pointerDown(window, {300, 100});
    move({300, 100}, -80, 5, 4, 0.02);
    tracker.pointerUp({220, 105});
    settle();
    EXPECT_EQ(gestures, (std::vector<std::string>{"swipe"}));
    EXPECT_EQ(list->contentOffset(), (TKPoint{0, 0}));
}

TEST_F(TKPointerTrackerTest, TheWheelScrollsTheListUnderThePointerOnly)
{
    EXPECT_TRUE(TKPointerTracker::scrollAt(window, {100, 100}, 0, -120));
    EXPECT_EQ(list->contentOffset(), (TKPoint{0, 120}));
    EXPECT_TRUE(TKPointerTracker::scrollAt(window, {100, 100}, 0, 40));
    EXPECT_EQ(list->contentOffset(), (TKPoint{0, 80}));
    // Over the panel nothing scrolls; past the top the list stops.
    EXPECT_FALSE(TKPointerTracker::scrollAt(window, {260, 100}, 0, -120));
    EXPECT_TRUE(TKPointerTracker::scrollAt(window, {100, 100}, 0, 400));
    EXPECT_EQ(list->contentOffset(), (TKPoint{0, 0}));
}

} // namespace
