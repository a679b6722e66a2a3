/*
 * A pulse view is laid out in a row and its animation is stepped by hand, advancing BSClock
 * between run loop passes. The test checks the centred geometry first, then samples the presented
 * scale until the completion reports the end and removes the view.
 */
#include "QSUITodayCirclePulseView.h"

#include "BSClock.h"
#include "TKToolkitTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

class QSUITodayCirclePulseViewTest : public TKToolkitTest { };

} // namespace

TEST_F(QSUITodayCirclePulseViewTest, PulsesAroundTheDayNumberAndReportsTheEnd)
{
    const auto row = std::make_shared<TKView>(TKRectMake(0, 0, 320, 60));
    const auto pulse = QSUITodayCirclePulseView::create(TKRectMake(100, 8, 44, 44));
    pulse->setCircleDiameter(32);
    // 12 by 10 points at scale 1 need 120 pixels.
    const TKImageRef number = TKImage::imageWithPixels(12, 10, 1, std::vector<TKPixel>(120));
    ASSERT_TRUE(number);
    pulse->setDayLabelContent(number);
    row->addSubview(pulse);
    pulse->layoutIfNeeded();

    ASSERT_EQ(pulse->subviews().size(), 1U);
    const auto circle = pulse->subviews()[0];
    // Centred: (44 - 32) / 2 = 6 on each side.
    EXPECT_EQ(circle->frame(), TKRectMake(6, 6, 32, 32));
    EXPECT_DOUBLE_EQ(circle->layer().cornerRadius(), 16);
    ASSERT_EQ(circle->subviews().size(), 1U);
    // Centred in the circle: (32 - 12) / 2 = 10 and (32 - 10) / 2 = 11.
    EXPECT_EQ(circle->subviews()[0]->frame(), TKRectMake(10, 11, 12, 10));
    EXPECT_EQ(pulse->dayLabelContent(), number);

    std::optional<bool> finished;
    double largest = 1;
    // Captured weakly so the completion does not keep its own view alive.
    pulse->pulse([&, weakPulse = std::weak_ptr<TKView>(pulse)](bool done) {
        finished = done;
        if (const auto view = weakPulse.lock()) view->removeFromSuperview();
    });
    // At most 40 steps of 0.02, or 0.8 seconds of clock time, so a pulse that never ends fails the
    // test instead of hanging it.
    for (int step = 0; step < 40 && !finished; ++step) {
        BSRunLoop::main().runOnce(0);
        largest = std::max(largest, circle->_presentationTransform().a);
        BSClock::advance(0.02);
    }
    settle();
    ASSERT_TRUE(finished.has_value());
    EXPECT_TRUE(*finished);
    EXPECT_GT(largest, 1.15);
    EXPECT_LE(largest, QSUITodayCirclePulseView::pulseScale * 1.01);
    EXPECT_EQ(circle->transform().a, 1);
    EXPECT_EQ(pulse->superview(), nullptr);
}
