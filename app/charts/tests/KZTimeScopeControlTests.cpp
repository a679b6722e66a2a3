/*
 * Checks a control for choosing a time scope in its two looks, a segmented bar and a row of pills.
 * A factory picks the look from a style number, and both looks share the same selection by scope.
 * Setting the scope from code is silent, whereas a tap changes the selection and sends a
 * value-changed event. The tests count those events and feed taps straight into the inner
 * controls, after a layout where positions or sizes matter.
 */
#include "KZTimeScopeControl.h"

#include "QSUIFunctions.h"
#include "TKButton.h"
#include "TKColor.h"
#include "TKSegmentedControl.h"
#include "src/_KZTimeScopeControlBar.h"
#include "src/_KZTimeScopeControlPill.h"

#include <gtest/gtest.h>

namespace {

// Leaves out the hour, which gives the style test a scope that the control does not offer.
const std::vector<int64_t> detailScopes = {KZTimeScopeDay, KZTimeScopeWeek, KZTimeScopeMonth, KZTimeScopeYear};
const std::vector<int64_t> chartScopes
    = {KZTimeScopeHour, KZTimeScopeDay, KZTimeScopeWeek, KZTimeScopeMonth, KZTimeScopeYear};

// The handler keeps a bare pointer to this counter, so the object must stay in place, neither
// moved nor destroyed, for as long as the control may send events.
struct Events {
    int valueChanged = 0;
    void watch(KZTimeScopeControl& control)
    {
        control.addAction([this](const std::shared_ptr<TKControl>&) { ++valueChanged; }, TKControlEventValueChanged);
    }
};

// Both looks: selection by scope, the first entry for a scope not in the list, no event.
class KZTimeScopeControlStyleTest : public ::testing::TestWithParam<int64_t> { };

TEST_P(KZTimeScopeControlStyleTest, SelectionByScopeSendsNoEvent)
{
    auto control = KZTimeScopeControl::controlWithFrame({{0, 0}, {320, 39}}, GetParam(), detailScopes);
    Events events;
    events.watch(*control);
    EXPECT_EQ(control->selectedTimeScope(), KZTimeScopeDay); // the first scope until the owner sets one
    control->setSelectedTimeScope(KZTimeScopeMonth);
    EXPECT_EQ(control->selectedTimeScope(), KZTimeScopeMonth);
    // The fallback is the first entry, not the previous choice: the selection goes from month to
    // day.
    control->setSelectedTimeScope(KZTimeScopeHour); // not offered: the first entry
    EXPECT_EQ(control->selectedTimeScope(), KZTimeScopeDay);
    EXPECT_EQ(events.valueChanged, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Styles, KZTimeScopeControlStyleTest, ::testing::Values(KZTimeScopeControlStyleBar, KZTimeScopeControlStylePill, 7));

// Only 1 gives pills here. A number without a look of its own, such as 2, falls back to the bar,
// which is why the style test can also run with 7.
TEST(KZTimeScopeControl, FactoryPicksTheLook)
{
    EXPECT_TRUE(std::dynamic_pointer_cast<_KZTimeScopeControlPill>(
        KZTimeScopeControl::controlWithFrame(TKRectZero, 1, chartScopes)));
    EXPECT_TRUE(std::dynamic_pointer_cast<_KZTimeScopeControlBar>(
        KZTimeScopeControl::controlWithFrame(TKRectZero, 0, chartScopes)));
    EXPECT_TRUE(std::dynamic_pointer_cast<_KZTimeScopeControlBar>(
        KZTimeScopeControl::controlWithFrame(TKRectZero, 2, chartScopes)));
}

TEST(KZTimeScopeControl, BarSegmentsAndUserPick)
{
    // The static cast is unchecked and relies on the factory returning a bar for this style, as
    // FactoryPicksTheLook verifies.
    auto control = std::static_pointer_cast<_KZTimeScopeControlBar>(
        KZTimeScopeControl::controlWithFrame({{0, 0}, {320, 39}}, KZTimeScopeControlStyleBar, detailScopes));
    const auto& segments = control->segments();
    ASSERT_EQ(segments->numberOfSegments(), 4u);
    EXPECT_EQ(segments->titleForSegmentAtIndex(0), "Day");
    EXPECT_EQ(segments->titleForSegmentAtIndex(3), "Year");
    // The height is fixed at 44 whatever is offered, while the offered width is taken as it is.
    EXPECT_EQ(control->sizeThatFits({200, 10}).height, 44);
    EXPECT_EQ(control->sizeThatFits({200, 10}).width, 200);
    control->layoutSubviews();
    const TKRect frame = segments->frame();
    EXPECT_EQ(frame.origin.x, 4);
    // A margin of 4 on both sides leaves 320 - 8 = 312.
    EXPECT_EQ(frame.size.width, 312);
    EXPECT_NEAR(frame.origin.y, 6.5 + QSUIOnePixel(), 1);

    Events events;
    events.watch(*control);
    // A tap on the third segment (a person's action) sends the event.
    ASSERT_TRUE(segments->_handleTap({frame.size.width * 2.5 / 4, frame.size.height / 2}));
    EXPECT_EQ(events.valueChanged, 1);
    EXPECT_EQ(control->selectedTimeScope(), KZTimeScopeMonth);
}

TEST(KZTimeScopeControl, PillsLayOutInEqualSlots)
{
    auto control = std::static_pointer_cast<_KZTimeScopeControlPill>(
        KZTimeScopeControl::controlWithFrame({{0, 0}, {600, 40}}, KZTimeScopeControlStylePill, chartScopes));
    const auto& buttons = control->buttons();
    ASSERT_EQ(buttons.size(), 5u);
    control->layoutSubviews();
    for (size_t i = 0; i < buttons.size(); ++i) {
        // Five slots of 600 / 5 = 120 points have their centres at 60, 180, 300, 420 and 540.
        // Rounding down would matter only for widths that do not divide evenly.
        EXPECT_EQ(buttons[i]->center().x, std::floor(120 * (static_cast<double>(i) + 0.5))) << i;
        EXPECT_EQ(buttons[i]->center().y, 20) << i;
        EXPECT_GE(buttons[i]->bounds().size.width, 55) << i;
        EXPECT_EQ(buttons[i]->bounds().size.height, 24) << i;
        // The tag is the button's index in the scope list, not the scope's own value.
        EXPECT_EQ(buttons[i]->tag(), static_cast<int64_t>(i));
    }
    EXPECT_EQ(buttons[0]->currentTitle(), "Hour");
    EXPECT_TRUE(buttons[0]->isSelected());
    EXPECT_TRUE(buttons[0]->backgroundColor()->isEqual(*QSHealthKeyColor()));
}

TEST(KZTimeScopeControl, PillTapSelectsAndAlwaysSendsTheEvent)
{
    auto control = std::static_pointer_cast<_KZTimeScopeControlPill>(
        KZTimeScopeControl::controlWithFrame({{0, 0}, {600, 40}}, KZTimeScopeControlStylePill, chartScopes));
    // The buttons get their sizes here, and the taps below need them: (10, 10) must fall inside a
    // pill at least 55 wide and 24 high.
    control->layoutSubviews();
    Events events;
    events.watch(*control);
    const auto& buttons = control->buttons();
    // ASSERT_TRUE returns without a value, so the lambda has to return void. A failure ends only
    // the lambda, and the test carries on.
    const auto tap = [&](size_t i) { ASSERT_TRUE(buttons[i]->_handleTap({10, 10})); };
    tap(2);
    EXPECT_EQ(events.valueChanged, 1);
    EXPECT_EQ(control->selectedTimeScope(), KZTimeScopeWeek);
    EXPECT_TRUE(buttons[2]->isSelected());
    EXPECT_FALSE(buttons[0]->isSelected());
    // The previous pill must lose its key colour along with its selected state, or two pills would
    // look chosen.
    EXPECT_TRUE(buttons[0]->backgroundColor()->isEqual(*TKColor::clearColor()));
    tap(2); // already selected: still an event
    EXPECT_EQ(events.valueChanged, 2);
}

} // namespace
