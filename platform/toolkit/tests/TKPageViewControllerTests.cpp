/*
 * Turns pages by drag and by animated jump, and checks which page ends up shown. The pager asks a
 * book of five pages for neighbours and reports transitions to it, and the book logs them as text
 * while the pages count their appearances. The window is 320 points wide and the scroll view rests
 * at offset 320, with the shown page in the middle. Drags are fed straight to the scroll view, and
 * the clock is then stepped by hand until it comes to rest.
 */
#include "TKPageViewController.h"

#include "TKToolkitTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Counts its appearances, so a test can tell a single callback from a missing or repeated one.
class Page : public TKViewController {
public:
    explicit Page(int number)
        : number(number)
    {
    }
    int number;
    int appeared = 0, disappeared = 0;
    void viewDidAppear(bool animated) override
    {
        TKViewController::viewDidAppear(animated);
        ++appeared;
    }
    void viewDidDisappear(bool animated) override
    {
        TKViewController::viewDidDisappear(animated);
        ++disappeared;
    }
};

// Pages 0...4; records the delegate calls.
class Book : public TKPageViewControllerDataSource, public TKPageViewControllerDelegate {
public:
    std::vector<std::shared_ptr<Page>> pages;
    std::vector<std::string> calls;
    Book()
    {
        for (int i = 0; i < 5; ++i) pages.push_back(std::make_shared<Page>(i));
    }
    std::shared_ptr<TKViewController> viewControllerBeforeViewController(
        TKPageViewController&, const std::shared_ptr<TKViewController>& vc) override
    {
        // The cast is unchecked, so the pager may only ever be given Page objects. Null at page 0,
        // and after page 4 in the method below, tells the pager that there is nothing to turn to.
        int n = std::static_pointer_cast<Page>(vc)->number;
        return n > 0 ? pages[n - 1] : nullptr;
    }
    std::shared_ptr<TKViewController> viewControllerAfterViewController(
        TKPageViewController&, const std::shared_ptr<TKViewController>& vc) override
    {
        int n = std::static_pointer_cast<Page>(vc)->number;
        return n < 4 ? pages[n + 1] : nullptr;
    }
    void willTransitionToViewControllers(
        TKPageViewController&, const std::vector<std::shared_ptr<TKViewController>>& pending) override
    {
        calls.push_back("will " + std::to_string(std::static_pointer_cast<Page>(pending.at(0))->number));
    }
    void didFinishAnimating(TKPageViewController&, bool finished,
        const std::vector<std::shared_ptr<TKViewController>>& previous, bool completed) override
    {
        // The number is that of the page being left, so turning from 0 to 1 logs "did 0 finished
        // completed". The two flags are spelled out only when true.
        calls.push_back("did " + std::to_string(std::static_pointer_cast<Page>(previous.at(0))->number)
            + (finished ? " finished" : "") + (completed ? " completed" : ""));
    }
};

class TKPageViewControllerTest : public TKToolkitTest {
protected:
    void SetUp() override
    {
        TKToolkitTest::SetUp();
        book = std::make_shared<Book>();
        pager = std::make_shared<TKPageViewController>();
        pager->setDataSource(book);
        pager->setDelegate(book);
        // The first page is set before the window is shown, so it appears once, together with the
        // window.
        pager->setViewControllers({book->pages[0]}, TKPageViewControllerNavigationDirectionForward, false);
        window = std::make_shared<TKWindow>(TKRectMake(0, 0, 320, 480));
        window->setRootViewController(pager);
        window->makeKeyAndVisible();
        settle();
    }
    void runScroll()
    {
        // Steps the clock one sixtieth of a second at a time and lets the run loop do what fell
        // due. The limit of 100 steps, about 1.7 seconds, keeps a scroll that never rests from
        // hanging the test.
        for (int i = 0; i < 100 && pager->_scrollView()->isDecelerating(); ++i) {
            BSClock::advance(1.0 / 60);
            (void)BSRunLoop::main().runOnce(0);
        }
        settle();
    }
    std::shared_ptr<Book> book;
    std::shared_ptr<TKPageViewController> pager;
    std::shared_ptr<TKWindow> window;
};

TEST_F(TKPageViewControllerTest, DragPastHalfTurnsThePage)
{
    auto scroll = pager->_scrollView();
    EXPECT_EQ(book->pages[0]->appeared, 1);
    EXPECT_TRUE(scroll->_handleScroll({160, 200}, 200, 0)); // nothing before the first page
    runScroll();
    EXPECT_EQ(scroll->contentOffset().x, 320);
    EXPECT_TRUE(book->calls.empty());
    // 200 points is more than half of the 320-point page, so the release goes on to the next page
    // instead of springing back.
    ASSERT_TRUE(scroll->_handleScroll({160, 200}, -200, 0));
    runScroll();
    EXPECT_EQ(pager->viewControllers().front(), book->pages[1]);
    EXPECT_EQ(book->calls, (std::vector<std::string>{"will 1", "did 0 finished completed"}));
    EXPECT_EQ(book->pages[1]->appeared, 1);
    EXPECT_EQ(book->pages[0]->disappeared, 1);
    // The turn also swaps containment: the new page becomes the pager's child and the old one is
    // let go.
    EXPECT_EQ(book->pages[1]->parentViewController(), pager);
    EXPECT_EQ(book->pages[0]->parentViewController(), nullptr);
    EXPECT_EQ(scroll->contentOffset().x, 320); // the shown page sits in the middle again
}

TEST_F(TKPageViewControllerTest, ShortDragStaysOnThePage)
{
    // Page 2 has a neighbour on both sides, so staying put can only come from the short distance:
    // 100 points against the 160 of half a page.
    pager->setViewControllers({book->pages[2]}, TKPageViewControllerNavigationDirectionForward, false);
    ASSERT_TRUE(pager->_scrollView()->_handleScroll({160, 200}, 100, 0));
    runScroll();
    EXPECT_EQ(pager->viewControllers().front(), book->pages[2]);
    EXPECT_TRUE(book->calls.empty());
}

TEST_F(TKPageViewControllerTest, AnimatedJumpRunsTheCompletion)
{
    bool done = false;
    // The direction is the caller's choice and is not checked against the page order: 3 comes
    // after 0, yet the jump runs in reverse.
    pager->setViewControllers({book->pages[3]}, TKPageViewControllerNavigationDirectionReverse, true,
        [&](bool finished) { done = finished; });
    // The completion must wait for the animation and not run inside setViewControllers.
    EXPECT_FALSE(done);
    settle();
    EXPECT_TRUE(done);
    EXPECT_EQ(pager->viewControllers().front(), book->pages[3]);
    EXPECT_EQ(book->pages[3]->appeared, 1);
    EXPECT_EQ(book->pages[0]->disappeared, 1);
    EXPECT_EQ(pager->_scrollView()->contentOffset().x, 320);
}

} // namespace
