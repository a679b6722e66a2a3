/*
 * Checks that the light blur view holds a translucent tint subview that is resized to its bounds
 * after each frame change.
 */
#include "KZVisualEffectView.h"

#include "TKColor.h"

#include <gtest/gtest.h>

namespace {

TEST(KZVisualEffectViewTest, TintCoversTheViewAfterEveryLayout)
{
    const auto view = KZVisualEffectView::ultraLightTintView();
    const auto blur = std::dynamic_pointer_cast<TKBlurEffect>(view->effect());
    // A failed cast ends the test here, before the null pointer is dereferenced below.
    ASSERT_NE(blur, nullptr);
    EXPECT_EQ(blur->style(), TKBlurEffectStyleLight);
    EXPECT_EQ(view->tintView()->superview(), view);
    EXPECT_DOUBLE_EQ(view->tintView()->backgroundColor()->alpha(), 0.82);
    // The second frame starts at (10, 20), so a tint that copied the frame rather than the bounds
    // would fail.
    for (const auto& frame : {TKRectMake(0, 0, 320, 28), TKRectMake(10, 20, 414, 40)}) {
        view->setFrame(frame);
        view->layoutIfNeeded();
        EXPECT_EQ(view->tintView()->frame(), view->bounds());
    }
}

} // namespace
