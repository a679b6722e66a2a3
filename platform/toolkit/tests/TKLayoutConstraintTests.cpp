/*
 * Lays out real views by constraints and checks the frames that come out. The fixture builds a 300
 * by 200 root, hangs constraint-driven views under it, records what it activates and forces a
 * layout pass. Tests then change a constant, a priority, a text or the root's frame and lay out
 * again. Where they call layoutIfNeeded alone, the change itself has to have marked the layout as
 * stale.
 */
#include "TKLayoutConstraint.h"

#include "TKLabel.h"
#include "TKToolkitTestSupport.h"

#include <gtest/gtest.h>

namespace {

// A view whose content size is fixed when it is made, so that the hugging and compression numbers
// do not depend on fonts.
class Sized : public TKView {
public:
    explicit Sized(TKSize intrinsic)
        : _intrinsic(intrinsic)
    {
    }
    [[nodiscard]] TKSize intrinsicContentSize() const override { return _intrinsic; }

private:
    TKSize _intrinsic;
};

class TKLayoutConstraintTest : public TKToolkitTest {
protected:
    void SetUp() override
    {
        TKToolkitTest::SetUp();
        root = TKView::make<TKView>(TKRectMake(0, 0, 300, 200));
    }
    // Adds a view, or a new plain one for null, under root. Turning the mask translation off keeps
    // the view's own frame from becoming constraints that compete with the test's.
    std::shared_ptr<TKView> add(std::shared_ptr<TKView> view = nullptr)
    {
        if (!view) view = TKView::make<TKView>();
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
        root->addSubview(view);
        return view;
    }
    void layout()
    {
        // layoutIfNeeded does work only for a view marked as stale, so root is marked first and a
        // pass is certain.
        root->setNeedsLayout();
        root->layoutIfNeeded();
    }
    void TearDown() override
    {
        // Constraints a test has already switched off are in this list too, so switching one off
        // twice must stay harmless.
        for (auto& c : made) c->setActive(false);
        TKToolkitTest::TearDown();
    }
    void activate(const std::vector<TKLayoutConstraintRef>& cs)
    {
        // Recorded in order of activation, which is why a test can reach its first constraint as
        // made[0]. Recording comes first, so TearDown also covers a list whose activation throws.
        made.insert(made.end(), cs.begin(), cs.end());
        TKLayoutConstraint::activateConstraints(cs);
    }

    std::shared_ptr<TKView> root;
    std::vector<TKLayoutConstraintRef> made;
};

TEST_F(TKLayoutConstraintTest, AnchorsWithConstantsAndMultipliers)
{
    auto a = add(), b = add();
    // Half of 300 makes a 150 wide, from 10 to 160. b then runs from 165 to 290, which is 125. Its
    // height is twice 40, and sharing a's centre at y 40 puts its top at 0.
    activate({a->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor(), 10),
        a->topAnchor().constraintEqualToAnchor(root->topAnchor(), 20),
        a->widthAnchor().constraintEqualToAnchorMultiplier(root->widthAnchor(), 0.5),
        a->heightAnchor().constraintEqualToConstant(40),
        b->leadingAnchor().constraintEqualToAnchor(a->trailingAnchor(), 5),
        b->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor(), -10),
        b->centerYAnchor().constraintEqualToAnchor(a->centerYAnchor()),
        b->heightAnchor().constraintEqualToAnchorMultiplier(a->heightAnchor(), 2)});
    layout();
    EXPECT_EQ(a->frame(), TKRectMake(10, 20, 150, 40));
    EXPECT_EQ(b->frame(), TKRectMake(165, 0, 125, 80));
    // A new constant lays out again.
    made[0]->setConstant(0);
    // Without a setNeedsLayout call, the frames move only if setConstant asked for layout. a now
    // ends at 150, so b starts at 155 and widens to 135 while its right edge stays at 290.
    root->layoutIfNeeded();
    EXPECT_EQ(a->frame().origin.x, 0);
    EXPECT_EQ(b->frame(), TKRectMake(155, 0, 135, 80));
}

TEST_F(TKLayoutConstraintTest, ConflictingPrioritiesResolveByPriority)
{
    auto a = add();
    auto high = a->widthAnchor().constraintEqualToConstant(100);
    high->setPriority(750);
    auto low = a->widthAnchor().constraintEqualToConstant(200);
    low->setPriority(250);
    // Conflicts with high, since 100 is below 120, but agrees with low. It therefore gives way at
    // first and is met once high is switched off.
    auto atLeast = a->widthAnchor().constraintGreaterThanOrEqualToConstant(120);
    atLeast->setPriority(500);
    activate({high, low, atLeast, a->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor()),
        a->topAnchor().constraintEqualToAnchor(root->topAnchor()), a->heightAnchor().constraintEqualToConstant(10)});
    layout();
    EXPECT_EQ(a->frame().size.width, 100); // 750 beats 500 and 250
    high->setActive(false);
    root->layoutIfNeeded();
    EXPECT_EQ(a->frame().size.width, 200); // 250 wants 200, which also keeps >= 120
    auto cap = a->widthAnchor().constraintLessThanOrEqualToConstant(150); // required
    activate({cap});
    root->layoutIfNeeded();
    // The required cap rules out 200, yet the 250 wish still pulls the width as close to 200 as it
    // can get. That is 150, which keeps >= 120 as well.
    EXPECT_EQ(a->frame().size.width, 150);
    // high and low took their priorities before activation; cap is already active and required,
    // and moving it below required is refused.
    EXPECT_THROW(cap->setPriority(999), std::invalid_argument);
}

TEST_F(TKLayoutConstraintTest, ConflictingRequiredConstraintIsLeftOut)
{
    auto a = add();
    activate({a->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor()),
        a->topAnchor().constraintEqualToAnchor(root->topAnchor()), a->heightAnchor().constraintEqualToConstant(10),
        a->widthAnchor().constraintEqualToConstant(50), a->widthAnchor().constraintEqualToConstant(70)});
    layout();
    // Both widths are required and cannot hold together. The one listed first, 50, stays in force
    // and 70 is dropped without an exception.
    EXPECT_EQ(a->frame().size.width, 50);
}

TEST_F(TKLayoutConstraintTest, HuggingAndCompressionResistance)
{
    // Two fixed-content views share 200 points: the one that hugs less grows, the one that
    // resists less shrinks.
    auto a = add(TKView::make<Sized>(TKSize{60, 20})), b = add(TKView::make<Sized>(TKSize{60, 20}));
    // Lifts a above b's default hugging, so b is the one to stretch: of root's 300 points a keeps
    // 60 and b takes 240.
    a->setContentHuggingPriority(300, TKLayoutConstraintAxisHorizontal);
    activate(TKLayoutConstraint::constraintsWithVisualFormat(
        "H:|[a][b]|", TKLayoutFormatAlignAllTop, {}, {{"a", a}, {"b", b}}));
    // The format aligns the two tops with each other but ties neither to root. Pinning a places b
    // as well.
    activate({a->topAnchor().constraintEqualToAnchor(root->topAnchor())});
    layout();
    EXPECT_EQ(a->frame(), TKRectMake(0, 0, 60, 20));
    EXPECT_EQ(b->frame(), TKRectMake(60, 0, 240, 20));
    root->setFrame(TKRectMake(0, 0, 100, 200));
    // At 100 points the two contents, 120 together, no longer fit. b now resists less than a, so
    // it gives up the whole 20 and ends at 40.
    b->setContentCompressionResistancePriority(700, TKLayoutConstraintAxisHorizontal);
    layout();
    EXPECT_EQ(a->frame().size.width, 60);
    EXPECT_EQ(b->frame().size.width, 40);
}

TEST_F(TKLayoutConstraintTest, VisualFormatWithMetricsAndPredicates)
{
    auto a = add(), b = add();
    // Metric m puts a at 12, and wide asks for 100 at priority 750, which nothing stronger
    // opposes. The bare dash between views is 8 points, so b starts at 12 + 100 + 8 = 120. The
    // last gap may be any size from 0 up, which leaves the rest of root free.
    activate(TKLayoutConstraint::constraintsWithVisualFormat(
        "H:|-m-[a(>=40,==wide@750)]-[b(==a)]-(>=0)-|", 0, {{"m", 12}, {"wide", 100}}, {{"a", a}, {"b", b}}));
    // A bare dash against the superview is 20 points, so a starts at 20 and b at 20 + 30 + 8 = 58.
    // Naming a view in the brackets, as in b(a), makes the heights equal.
    activate(TKLayoutConstraint::constraintsWithVisualFormat("V:|-[a(30)]-8-[b(a)]", 0, {}, {{"a", a}, {"b", b}}));
    layout();
    EXPECT_EQ(a->frame(), TKRectMake(12, 20, 100, 30));
    EXPECT_EQ(b->frame(), TKRectMake(120, 58, 100, 30));
    struct Bad {
        const char* format;
        const char* fragment;
    };
    // Each format breaks a different rule: a view missing from the map, an unknown name in a
    // predicate, an unclosed parenthesis, and text after the closing bar. The message must name
    // the culprit, not just fail.
    for (auto bad : {Bad{"H:|-[a]-[c]", "view named 'c'"}, Bad{"H:[a(==unknown)]", "named 'unknown'"},
             Bad{"H:[a]-(8-[b]", "')'"}, Bad{"H:[a]|x", "end of the format"}}) {
        SCOPED_TRACE(bad.format);
        try {
            (void)TKLayoutConstraint::constraintsWithVisualFormat(bad.format, 0, {}, {{"a", a}, {"b", b}});
            ADD_FAILURE() << "parsed";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(bad.fragment), std::string::npos) << e.what();
        }
    }
}

TEST_F(TKLayoutConstraintTest, FittingSizeFromContent)
{
    // Never added to root: the fitting size is worked out from the container's own constraints,
    // without a layout pass.
    auto container = TKView::make<TKView>();
    auto label = TKView::make<TKLabel>();
    label->setText("Steps");
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    container->addSubview(label);
    auto made1 = TKLayoutConstraint::constraintsWithVisualFormat("H:|-10-[l]-10-|", 0, {}, {{"l", label}});
    auto made2 = TKLayoutConstraint::constraintsWithVisualFormat("V:|-4-[l]-4-|", 0, {}, {{"l", label}});
    activate(made1);
    activate(made2);
    TKSize intrinsic = label->intrinsicContentSize();
    TKSize fit = container->systemLayoutSizeFittingSize(TKLayoutFittingCompressedSize);
    EXPECT_DOUBLE_EQ(fit.width, intrinsic.width + 20);
    EXPECT_DOUBLE_EQ(fit.height, intrinsic.height + 8);
    // The width of 300 is required and stretches the label past its content. The height target of
    // 0 has only the weak fitting priority, so the content and its margins of 4 + 4 win.
    TKSize wide
        = container->systemLayoutSizeFittingSize({300, 0}, TKLayoutPriorityRequired, TKLayoutPriorityFittingSizeLevel);
    EXPECT_DOUBLE_EQ(wide.width, 300);
    EXPECT_DOUBLE_EQ(wide.height, intrinsic.height + 8);
}

TEST_F(TKLayoutConstraintTest, MixedAxesAreRefused)
{
    auto a = add();
    // The exception comes from making the constraint, before anything is activated. An edge also
    // cannot equal a bare number; only a dimension such as width can.
    EXPECT_THROW((void)a->leadingAnchor().constraintEqualToAnchor(root->topAnchor()), std::invalid_argument);
    EXPECT_THROW((void)a->topAnchor().constraintEqualToConstant(4), std::invalid_argument);
}

} // namespace

namespace {

TEST_F(TKLayoutConstraintTest, ContainerFollowsItsLabelsNewText)
{
    auto box = add();
    auto label = TKView::make<TKLabel>();
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    label->setText("Hi");
    box->addSubview(label);
    activate(TKLayoutConstraint::constraintsWithVisualFormat("H:|-5-[l]-5-|", 0, {}, {{"l", label}}));
    activate(TKLayoutConstraint::constraintsWithVisualFormat("V:|-5-[l]-5-|", 0, {}, {{"l", label}}));
    // Only the box's position is pinned. Its size has to come from the label through the margins
    // of 5 on each side.
    activate({box->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor()),
        box->topAnchor().constraintEqualToAnchor(root->topAnchor())});
    layout();
    TKFloat before = box->frame().size.width;
    EXPECT_DOUBLE_EQ(before, label->intrinsicContentSize().width + 10);
    label->setText("Hello there, a longer text");
    // Again no setNeedsLayout: the new text has to make the layout stale from the label up to
    // root.
    root->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(box->frame().size.width, label->intrinsicContentSize().width + 10);
    EXPECT_GT(box->frame().size.width, before);
    EXPECT_DOUBLE_EQ(label->frame().origin.x, 5);
}

} // namespace
