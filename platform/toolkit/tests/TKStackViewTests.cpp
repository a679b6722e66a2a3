/*
 * Lays out boxes of known intrinsic size in a stack view and compares the frames with ones worked
 * out by hand. A table of cases pairs distributions along the axis with alignments across it; a
 * second test covers hidden and removed views.
 */
#include "TKStackView.h"

#include "TKToolkitTestSupport.h"

#include <gtest/gtest.h>

namespace {

class Box : public TKView {
public:
    explicit Box(TKSize size)
        : _size(size)
    {
    }
    // The fixed size stands in for real content, so the expected frames depend on no font or
    // image.
    [[nodiscard]] TKSize intrinsicContentSize() const override { return _size; }

private:
    TKSize _size;
};

struct Case {
    TKStackViewDistribution distribution;
    TKStackViewAlignment alignment;
    std::vector<TKRect> frames;
};

TEST(TKStackView, DistributionsAndAlignments)
{
    // In a width of 300, two gaps of 10 leave 280. Fill gives the middle box 280 - 40 - 30 = 210,
    // and equal filling gives 280 / 3 to each box. Equal spacing keeps the widths and shares 300 -
    // 130 = 170 as two gaps of 85, wider than the spacing asked for.
    const std::vector<Case> cases = {
        {TKStackViewDistributionFill, TKStackViewAlignmentFill,
            {{{0, 0}, {40, 100}}, {{50, 0}, {210, 100}}, {{270, 0}, {30, 100}}}},
        {TKStackViewDistributionFillEqually, TKStackViewAlignmentTop,
            {{{0, 0}, {93 + 1.0 / 3, 20}}, {{103 + 1.0 / 3, 0}, {93 + 1.0 / 3, 40}},
                {{206 + 2.0 / 3, 0}, {93 + 1.0 / 3, 10}}}},
        {TKStackViewDistributionEqualSpacing, TKStackViewAlignmentCenter,
            {{{0, 40}, {40, 20}}, {{125, 30}, {60, 40}}, {{270, 45}, {30, 10}}}},
        {TKStackViewDistributionFillProportionally, TKStackViewAlignmentBottom,
            {{{0, 80}, {56, 20}}, {{66, 60}, {84, 40}}, {{160, 90}, {42, 10}}}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.distribution);
        auto a = TKView::make<Box>(TKSize{40, 20}), b = TKView::make<Box>(TKSize{60, 40}),
             d = TKView::make<Box>(TKSize{30, 10});
        auto stack = TKView::make<TKStackView>(std::vector<std::shared_ptr<TKView>>{a, b, d});
        stack->setFrame(TKRectMake(0, 0, 300, 100));
        stack->setSpacing(10);
        stack->setDistribution(c.distribution);
        stack->setAlignment(c.alignment);
        // A width of 202 less the gaps is 182, which is 1.4 times the 130 the boxes ask for, so
        // they become 56, 84 and 42 wide.
        if (c.distribution == TKStackViewDistributionFillProportionally) stack->setFrame(TKRectMake(0, 0, 202, 100));
        // Gives the middle box a low hugging priority, which makes it the one that stretches under
        // Fill.
        b->setContentHuggingPriority(200, TKLayoutConstraintAxisHorizontal);
        stack->layoutIfNeeded();
        std::vector<TKRect> frames = {a->frame(), b->frame(), d->frame()};
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(frames[i].origin.x, c.frames[i].origin.x, 1e-9) << i;
            EXPECT_NEAR(frames[i].origin.y, c.frames[i].origin.y, 1e-9) << i;
            EXPECT_NEAR(frames[i].size.width, c.frames[i].size.width, 1e-9) << i;
            EXPECT_NEAR(frames[i].size.height, c.frames[i].size.height, 1e-9) << i;
        }
    }
}

TEST(TKStackView, HiddenViewsTakeNoRoomAndSizeFollowsContent)
{
    auto a = TKView::make<Box>(TKSize{40, 20}), b = TKView::make<Box>(TKSize{60, 40});
    auto stack = TKView::make<TKStackView>();
    stack->setAxis(TKLayoutConstraintAxisVertical);
    stack->setSpacing(4);
    stack->addArrangedSubview(a);
    stack->addArrangedSubview(b);
    // Along the axis the heights and the gap add up, 20 + 4 + 40 = 64; across it the widest box
    // counts.
    EXPECT_EQ(stack->intrinsicContentSize(), (TKSize{60, 64}));
    a->setHidden(true);
    // The gap goes together with the hidden view, leaving 40 and not 44.
    EXPECT_EQ(stack->intrinsicContentSize(), (TKSize{60, 40}));
    stack->setFrame(TKRectMake(0, 0, 100, 100));
    stack->layoutIfNeeded();
    EXPECT_EQ(b->frame(), TKRectMake(0, 0, 100, 100));
    stack->removeArrangedSubview(b);
    // The view that remains is the hidden one: hiding does not take it off the arranged list. The
    // removed box, in turn, stays a subview and would need taking out of its superview separately.
    EXPECT_TRUE(stack->arrangedSubviews().size() == 1);
    EXPECT_EQ(b->superview(), stack);
}

} // namespace
