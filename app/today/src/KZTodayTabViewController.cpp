/*
 * Runs the Today tab: a navigation controller holds the month calendar at its root and the day
 * pager above it, and a palette band with the week strip and date label lies over both. Strip
 * taps, month picks, the return to the foreground and restored activities go through _showDate,
 * which brings pages, label, month and strip to one date. A finger swipe between pages ends in
 * didFinishAnimating instead. Three day pages for the previous, current and next day are reused by
 * swapping their roles, and _currentDayViewController tells which day is shown.
 */
#include "KZTodayTabViewController.h"

#include "DQQueue.h"
#include "KZControllerManager.h"
#include "KZDataUnitDetailViewController.h"
#include "KZSelectedTimeScopeController.h"
#include "KZTodayPaletteView.h"
#include "KZUserActivityManager.h"
#include "QSDataUnitController.h"
#include "QSFormatting.h"
#include "QSNavigationController.h"
#include "TKApplication.h"
#include "TKColor.h"
#include "TKLabel.h"
#include "TKNavigationBar.h"
#include "TKScreen.h"
#include "_KZTodayNavigationController.h"

#include <map>

// _recordChangeDateActivity and _recordTransitionToDataUnit write under these keys and the two
// apply methods read them back, so both sides must keep using the same names.
const std::string KZTodayActivityChangeDateKey = "kActivityChangeDateKey";
const std::string KZTodayActivityTransitionToDataUnitKey = "kActivityTransitionToDataUnitKey";
const std::string KZTodayActivityTransitionTimeScopeKey = "kActivityTransitionTimeScopeKey";

namespace {

constexpr double crossFadeDuration = 0.3;

BSDate addingDays(const BSDate& date, int64_t days)
{
    // Calendar arithmetic keeps the time of day across a 23- or 25-hour day when clocks change;
    // the fixed 86400 seconds per day serve only if the calendar gives no date.
    return BSCalendar::currentCalendar()
        .dateByAddingUnit(BSCalendarUnitDay, days, date)
        .value_or(date + 86400.0 * static_cast<double>(days));
}

double navigationBarBottom() { return TKNavigationBar::kStatusBarHeight + TKNavigationBar::kContentHeight; }

} // namespace

KZTodayTabViewController::KZTodayTabViewController(std::shared_ptr<KZControllerManager> controllerManager)
    : KZTodayViewController(controllerManager, WithoutPlaceholderStack())
    , _manager(std::move(controllerManager))
{
    _monthViewController = std::make_shared<KZTodayMonthViewController>(_manager, BSDate::now());
    _monthViewController->setUnownedDelegate(this);
    // The band stays over the month calendar at its collapsed height, so that height becomes the
    // calendar's top guide.
    _monthViewController->calendarScrollViewController()->setTopLayoutGuideLength(
        KZTodayPaletteView::preferredHeight(false));
    _dayPageViewController = std::make_shared<KZTodayDayPageViewController>();
    _dayPageViewController->setUnownedDataSource(this);
    _dayPageViewController->setUnownedDayPageDelegate(this);
    // Only today's page is made here; its two neighbours wait for viewWillAppear or the first
    // _showDate.
    _loadTodayViewOnly();
    _navigationController = std::make_shared<_KZTodayNavigationController>(_monthViewController, this);
    _navigationController->setUnownedDelegate(this);
    // Pushed on top of the month root, so the tab opens on the day and going back leads to the
    // month.
    _navigationController->pushViewController(_dayPageViewController, false);
}

std::shared_ptr<KZTodayTabViewController> KZTodayTabViewController::create(
    std::shared_ptr<KZControllerManager> controllerManager)
{
    return std::make_shared<KZTodayTabViewController>(std::move(controllerManager));
}

KZTodayTabViewController::~KZTodayTabViewController()
{
    BSNotificationCenter::defaultCenter().removeObserver(_foregroundObserver);
}

std::shared_ptr<QSProfileBarButtonItem> KZTodayTabViewController::commonProfileBarButtonItem()
{
    return _navigationController->commonProfileBarButtonItem();
}

TKEdgeInsets KZTodayTabViewController::_tableViewContentInsets()
{
    // The toolkit lays the pages out between the navigation bar and the tab bar: only the
    // expanded header band covers their top.
    return {KZTodayPaletteView::preferredHeight(true), 0, 0, 0};
}

// Pages are made only here, so each has the tab as its delegate and the content inset from the
// start.
KZTodayDayViewControllerRef KZTodayTabViewController::_makeDayViewController(const BSDate& date)
{
    auto page = KZTodayDayViewController::create(_manager, date);
    page->setUnownedDelegate(this);
    page->setTableViewContentInset(_tableViewContentInsets());
    return page;
}

void KZTodayTabViewController::_loadTodayViewOnly()
{
    _currentDayViewController = _makeDayViewController(BSDate::now());
    _dayPageViewController->setViewControllers(
        {_currentDayViewController}, TKPageViewControllerNavigationDirectionForward, false);
}

void KZTodayTabViewController::_setDayViewControllerContentInsets()
{
    for (const auto* page : {&_previousDayViewController, &_currentDayViewController, &_nextDayViewController}) {
        if (*page) (*page)->setTableViewContentInset(_tableViewContentInsets());
    }
}

// MARK: - View

void KZTodayTabViewController::loadView()
{
    QSViewController::loadView();
    addChildViewController(_navigationController);
    view()->addSubview(_navigationController->view());
    // The band continues the navigation bar: the bar's fill, opaque (with no blur a see-through
    // band would show the rows' texts through it), so that rows scroll under it, and the bar's
    // hairline moved to its bottom edge while it hangs there.
    _containingPalette = std::make_shared<TKView>();
    _containingPalette->setClipsToBounds(true);
    // Stays hidden until the day pager is about to appear and _attachPalette(true) runs.
    _containingPalette->setHidden(true);
    _containingPalette->setBackgroundColor(
        _navigationController->navigationBar()->_backgroundFillColor()->colorWithAlphaComponent(1));
    _paletteShadow = std::make_shared<TKView>();
    _paletteShadow->setBackgroundColor(TKColor::colorWithWhite(0, 0.3));
    _paletteView = KZTodayPaletteView::create(_manager ? _manager->dateCache() : nullptr);
    _paletteView->setClipsToBounds(true);
    // The strip takes a shared_ptr, and shared_from_this can give one only after construction.
    _paletteView->todayPaletteScrollView()->setTodayDelegate(
        std::dynamic_pointer_cast<KZTodayPaletteScrollViewDelegate>(shared_from_this()));
    _containingPalette->addSubview(_paletteView);
    _containingPalette->addSubview(_paletteShadow);
    // Added after the navigation controller's view so that the band lies above the pages.
    view()->addSubview(_containingPalette);
    _updateDateLabelTextWithDate(_currentDayViewController->currentDate(), false);
}

void KZTodayTabViewController::viewDidLoad()
{
    // The tab puts its navigation controller under its own palette, so it does not take the
    // plain Today screen's placement of it.
    QSViewController::viewDidLoad(); // NOLINT(bugprone-parent-virtual-call)
    _navigationController->didMoveToParentViewController(shared_from_this());
    _setDayViewControllerContentInsets();
    _foregroundObserver = BSNotificationCenter::defaultCenter().addObserver(
        std::static_pointer_cast<KZTodayTabViewController>(shared_from_this()),
        &KZTodayTabViewController::_applicationWillEnterForeground, TKApplicationWillEnterForegroundNotification,
        nullptr, DQQueue::main());
}

// Also called inside the cross-fade's animation block, so the band grows or shrinks with the fade.
// The height comes from the palette's expanded state; with a height of 100 and a pixel of 0.5 the
// hairline starts at 99.5 and ends on the bottom edge.
void KZTodayTabViewController::_layoutPalette()
{
    if (!_paletteView) return;
    const double width = view()->bounds().size.width;
    const TKSize size = _paletteView->sizeThatFits({width, TKFloatMax});
    _paletteView->setFrame({{0, 0}, size});
    _containingPalette->setFrame({{0, navigationBarBottom()}, size});
    const double pixel = TKOnePixel();
    _paletteShadow->setFrame({{0, size.height - pixel}, {size.width, pixel}});
}

void KZTodayTabViewController::viewWillLayoutSubviews()
{
    QSViewController::viewWillLayoutSubviews();
    _navigationController->view()->setFrame(view()->bounds());
    _layoutPalette();
}

void KZTodayTabViewController::viewWillAppear(bool animated)
{
    KZTodayViewController::viewWillAppear(animated);
    // Holds until the neighbours have been made once. A restored activity that ran earlier has
    // made them already, so its date is not replaced by today.
    if (!_previousDayViewController || !_nextDayViewController) _loadDayViewControllersForDate(BSDate::now(), false);
}

// While attached, the band draws the hairline at its own bottom edge, so the bar hides its shadow
// to avoid a second line between bar and band. Before loadView there is no band, and only the flag
// and the bar change.
void KZTodayTabViewController::_attachPalette(bool attached)
{
    _paletteAttached = attached;
    if (_containingPalette) _containingPalette->setHidden(!attached);
    _navigationController->navigationBar()->_setHidesShadow(attached);
}

// MARK: - Showing a date

void KZTodayTabViewController::_showDate(
    const BSDate& date, bool animateLabel, bool animateMonthViewController, bool animateDayViewControllers)
{
    // The pages move first. The month and the strip are set only when they hold another date:
    // whichever of them reported the pick already has it, so a tapped strip is not rebuilt inside
    // its own callback.
    _loadDayViewControllersForDate(date, animateDayViewControllers);
    _updateDateLabelTextWithDate(date, animateLabel);
    if (date != _monthViewController->currentDate())
        _monthViewController->setCurrentDate(date, animateMonthViewController);
    if (_paletteView && date != _paletteView->todayPaletteScrollView()->currentDate())
        _paletteView->todayPaletteScrollView()->setCurrentDate(date);
    _recordChangeDateActivity(date);
}

// Works by day. If the day is already shown, at most the neighbours are filled in; otherwise the
// existing pages get new roles, and pages already showing a needed day are kept. From 9, 10, 11 to
// the 11th, the pages of 10 and 11 become previous and current, and the page of 9 becomes next and
// is set to 12.
void KZTodayTabViewController::_loadDayViewControllersForDate(const BSDate& date, bool animated)
{
    const BSCalendar calendar = BSCalendar::currentCalendar();
    const BSDate before = addingDays(date, -1);
    const BSDate after = addingDays(date, 1);
    // Taken before the pages are made below, since afterwards both neighbours exist and the test
    // could no longer be true.
    const bool madeNeighbours = !_previousDayViewController || !_nextDayViewController;
    if (!_currentDayViewController) _currentDayViewController = _makeDayViewController(date);
    if (!_previousDayViewController) _previousDayViewController = _makeDayViewController(before);
    if (!_nextDayViewController) _nextDayViewController = _makeDayViewController(after);
    _setDayViewControllerContentInsets();

    // Dates carry a time of day, so both sides are cut to the start of their day before comparing.
    const BSDate day = calendar.startOfDayForDate(date);
    const BSDate shownDay = calendar.startOfDayForDate(_currentDayViewController->currentDate());
    if (day == shownDay) {
        // The toolkit's page controller asks for the neighbours when it is handed a page: new
        // neighbours need the shown page handed again.
        if (madeNeighbours) {
            _dayPageViewController->setViewControllers(
                {_currentDayViewController}, TKPageViewControllerNavigationDirectionForward, false);
        }
        return;
    }
    const auto direction = animated && shownDay > day ? TKPageViewControllerNavigationDirectionReverse
                                                      : TKPageViewControllerNavigationDirectionForward;

    // The pages by their day; the new roles take the pages that already show their days.
    std::vector<std::pair<BSDate, KZTodayDayViewControllerRef>> index;
    for (const auto& page : {_previousDayViewController, _currentDayViewController, _nextDayViewController}) {
        index.emplace_back(calendar.startOfDayForDate(page->currentDate()), page);
    }
    const auto oldCurrent = _currentDayViewController;
    const auto take = [&](const BSDate& wanted) -> KZTodayDayViewControllerRef {
        for (auto each = index.begin(); each != index.end(); ++each) {
            if (each->first == wanted) {
                auto page = each->second;
                index.erase(each);
                return page;
            }
        }
        return nullptr;
    };
    KZTodayDayViewControllerRef newPrevious = take(calendar.startOfDayForDate(before));
    KZTodayDayViewControllerRef newCurrent = take(day);
    KZTodayDayViewControllerRef newNext = take(calendar.startOfDayForDate(after));
    std::vector<KZTodayDayViewControllerRef> leftovers;
    for (auto& [key, page] : index) leftovers.push_back(page);

    // The incoming page must show its date before it slides in, so a spare page other than the
    // outgoing one is set at once. Going from 9, 10, 11 to the 20th, the page of 9 becomes
    // current, while those of 10 and 11 wait to become 19 and 21.
    if (!newCurrent) {
        for (auto each = leftovers.begin(); each != leftovers.end(); ++each) {
            if (*each != oldCurrent) {
                newCurrent = *each;
                leftovers.erase(each);
                break;
            }
        }
        if (newCurrent) {
            newCurrent->setCurrentDate(date);
        } else {
            // Reached when the outgoing page is the only spare one. If the 10th is shown without
            // neighbours and the 20th is asked for, pages for 19 and 21 were just made above and
            // take their roles, so the 20th needs a page of its own.
            newCurrent = _makeDayViewController(date);
        }
    }
    // Pages that take part in the animation keep their content until it ends.
    std::vector<std::pair<KZTodayDayViewControllerRef, BSDate>> noted;
    if (!newPrevious && !leftovers.empty()) {
        newPrevious = leftovers.front();
        leftovers.erase(leftovers.begin());
        noted.emplace_back(newPrevious, before);
    }
    if (!newNext && !leftovers.empty()) {
        newNext = leftovers.front();
        leftovers.erase(leftovers.begin());
        noted.emplace_back(newNext, after);
    }
    _previousDayViewController = newPrevious;
    _currentDayViewController = newCurrent;
    _nextDayViewController = newNext;
    // The handler copies noted, so the shared_ptrs in it keep these pages alive until their dates
    // are set.
    _dayPageViewController->setViewControllers({newCurrent}, direction, animated, [noted](bool) {
        for (const auto& [page, pageDate] : noted) page->setCurrentDate(pageDate);
    });
}

void KZTodayTabViewController::_updateDateLabelTextWithDate(const BSDate& date, bool animated)
{
    if (!_paletteView) return;
    const auto& label = _paletteView->dateLabel();
    const std::string text = QSLocalizedStringForDateAndTemplateWithFormattingContext(date, 7, 2);
    if (animated) {
        TKView::transitionWithView(label, crossFadeDuration,
            TKViewAnimationOptionTransitionCrossDissolve | TKViewAnimationOptionCurveEaseInOut,
            [&] { label->setText(text); });
    } else {
        label->setText(text);
    }
    _paletteView->setNeedsLayout();
}

// MARK: - Callbacks

void KZTodayTabViewController::monthViewControllerDidSelectDate(KZTodayMonthViewController&, const BSDate& date)
{
    // The pager gets its page before it is pushed, so it comes in with the chosen day. Nothing is
    // animated in this step because the push itself is.
    _showDate(date, false, false, false);
    _navigationController->pushViewController(_dayPageViewController, true);
}

void KZTodayTabViewController::didTapBackButtonForMonthViewController(KZTodayMonthViewController&)
{
    _navigationController->popViewControllerAnimated(true);
}

std::shared_ptr<TKViewController> KZTodayTabViewController::_makeDetailViewController(
    const QSDataUnitRef& dataUnit) const
{
    if (!dataUnit) return nullptr;
    return KZDataUnitDetailViewController::create(dataUnit, _manager);
}

void KZTodayTabViewController::dayViewControllerDidSelectDataUnit(
    KZTodayDayViewController&, const QSDataUnitRef& dataUnit)
{
    auto detail = _makeDetailViewController(dataUnit);
    if (!detail) return;
    // Set before the push, because the pager's will-disappear callback reads the flag to tell this
    // push from a return to the month, then clears it.
    _pushingDetailViewController = true;
    _navigationController->pushViewController(detail, true);
    _recordTransitionToDataUnit(dataUnit, KZUserActivityResponderForController(detail));
}

void KZTodayTabViewController::dayPageViewControllerViewWillAppear(KZTodayDayPageViewController&, bool)
{
    _attachPalette(true);
}

void KZTodayTabViewController::dayPageViewControllerViewWillDisappear(KZTodayDayPageViewController&, bool)
{
    // Popping to the month calendar leaves the header attached (collapsed by the cross-fade).
    if (_pushingDetailViewController) {
        _attachPalette(false);
        _pushingDetailViewController = false;
    }
}

std::shared_ptr<TKViewController> KZTodayTabViewController::viewControllerBeforeViewController(
    TKPageViewController&, const std::shared_ptr<TKViewController>& page)
{
    // Only the current page has neighbours to offer; other pages get null until didFinishAnimating
    // or _loadDayViewControllersForDate has changed the roles.
    return page == _currentDayViewController ? _previousDayViewController : nullptr;
}

std::shared_ptr<TKViewController> KZTodayTabViewController::viewControllerAfterViewController(
    TKPageViewController&, const std::shared_ptr<TKViewController>& page)
{
    return page == _currentDayViewController ? _nextDayViewController : nullptr;
}

void KZTodayTabViewController::willTransitionToViewControllers(
    TKPageViewController&, const std::vector<std::shared_ptr<TKViewController>>&)
{
    _setDayViewControllerContentInsets();
}

void KZTodayTabViewController::didFinishAnimating(
    TKPageViewController& pages, bool, const std::vector<std::shared_ptr<TKViewController>>&, bool completed)
{
    // An abandoned swipe leaves the same page shown, so the roles stay as they are.
    if (!completed || pages.viewControllers().empty()) return;
    const auto shown = pages.viewControllers().front();
    // After a swipe from the 10th to the 11th, the pages of 10 and 11 become previous and current,
    // and the page of 9 is reused for the 12th. The other branch mirrors this.
    if (shown == _nextDayViewController) {
        auto stale = _previousDayViewController;
        _previousDayViewController = _currentDayViewController;
        _currentDayViewController = _nextDayViewController;
        _nextDayViewController = stale;
        if (stale) stale->setCurrentDate(addingDays(_currentDayViewController->currentDate(), 1));
    } else if (shown == _previousDayViewController) {
        auto stale = _nextDayViewController;
        _nextDayViewController = _currentDayViewController;
        _currentDayViewController = _previousDayViewController;
        _previousDayViewController = stale;
        if (stale) stale->setCurrentDate(addingDays(_currentDayViewController->currentDate(), -1));
    }
    const BSDate date = _currentDayViewController->currentDate();
    // _showDate is not used here: the pager already shows the page, so only the strip, label,
    // month and activity have to follow.
    if (_paletteView) _paletteView->todayPaletteScrollView()->setCurrentDate(date);
    _updateDateLabelTextWithDate(date, false);
    _monthViewController->setCurrentDate(date, false);
    _recordChangeDateActivity(date);
}

void KZTodayTabViewController::todayPaletteScrollViewDidSelectDate(KZTodayPaletteScrollView&, const BSDate& date)
{
    // The label and the pages are on screen together, so both animate; the month calendar lies
    // beneath the pager and jumps.
    _showDate(date, true, false, true);
}

void KZTodayTabViewController::scrollViewDidEndDecelerating(TKScrollView& scrollView)
{
    if (_paletteView && &scrollView == _paletteView->todayPaletteScrollView().get())
        _paletteView->todayPaletteScrollView()->reloadWeeksIfNeeded();
}

void KZTodayTabViewController::scrollViewDidEndDragging(TKScrollView& scrollView, bool willDecelerate)
{
    // Without deceleration no end-of-deceleration callback follows, so a drag released at rest is
    // finished here.
    if (!willDecelerate) scrollViewDidEndDecelerating(scrollView);
}

// MARK: - Cross-fade

bool KZTodayTabViewController::_crossFadesBetween(
    const std::shared_ptr<TKViewController>& from, const std::shared_ptr<TKViewController>& to) const
{
    const std::shared_ptr<TKViewController> month = _monthViewController;
    const std::shared_ptr<TKViewController> pages = _dayPageViewController;
    return (from == month && to == pages) || (from == pages && to == month);
}

void KZTodayTabViewController::animateTransition(
    const std::shared_ptr<TKView>& fromSnapshot, const std::shared_ptr<TKViewController>& to, bool toDayPages)
{
    const auto container = _navigationController->view();
    if (fromSnapshot) container->addSubview(fromSnapshot);
    const auto destination = to->view();
    destination->setAlpha(0);
    const std::weak_ptr<TKView> weakSnapshot = fromSnapshot;
    TKView::animateWithDuration(
        crossFadeDuration, 0, 0,
        [&] {
            if (fromSnapshot) fromSnapshot->setAlpha(0);
            destination->setAlpha(1);
            if (_paletteView) {
                // The expanded state decides the height that _layoutPalette reads, so it is set
                // first. The strip and label fade with it; the weekday header keeps its alpha and
                // remains over the month calendar.
                _paletteView->setExpanded(toDayPages);
                _paletteView->todayPaletteScrollView()->setAlpha(toDayPages ? 1 : 0);
                _paletteView->dateLabel()->setAlpha(toDayPages ? 1 : 0);
                if (isViewLoaded()) _layoutPalette();
            }
        },
        [weakSnapshot](bool) {
            if (auto snapshot = weakSnapshot.lock()) snapshot->removeFromSuperview();
        });
}

// MARK: - Tab re-tap, foreground

void KZTodayTabViewController::didTapTabBarIcon()
{
    const BSDate now = BSDate::now();
    const auto top = _navigationController->topViewController();
    // On the month calendar the first tap returns to today; once today is the chosen date, another
    // tap opens its day page. On the pager a tap goes to today, and on any other screen, such as a
    // data unit's detail, it goes back to the pager without changing the date.
    if (top == _monthViewController) {
        const BSCalendar calendar = BSCalendar::currentCalendar();
        if (calendar.startOfDayForDate(_monthViewController->currentDate()) == calendar.startOfDayForDate(now)) {
            _navigationController->pushViewController(_dayPageViewController, true);
            _showDate(now, false, false, true);
        } else {
            _monthViewController->setCurrentDate(now, true);
            _recordChangeDateActivity(now);
        }
    } else if (top == _dayPageViewController) {
        _showDate(now, false, false, true);
    } else {
        _navigationController->popToViewController(_dayPageViewController, true);
    }
}

void KZTodayTabViewController::_applicationWillEnterForeground(const BSNotification&)
{
    const BSDate now = BSDate::now();
    // Any day other than today is replaced, one picked by hand as well as one left from before
    // midnight.
    if (!BSCalendar::currentCalendar().isDateInSameDayAsDate(_currentDayViewController->currentDate(), now))
        _showDate(now, false, false, false);
}

void KZTodayTabViewController::testCurrentDayScrollPerformanceWithName(
    const std::string& name, int64_t iterations, int64_t delta)
{
    const auto& application = TKApplication::sharedApplication();
    application->startedTest(name);
    // Without a page or table view no scrolling takes place, yet the started test is still closed
    // by finishedTest.
    if (_currentDayViewController && _currentDayViewController->tableView()) {
        (void)_currentDayViewController->tableView()->_performScrollTest(
            name, static_cast<int32_t>(iterations), static_cast<int32_t>(delta));
    }
    application->finishedTest(name);
}

// MARK: - User activities

void KZTodayTabViewController::_recordChangeDateActivity(const BSDate& date)
{
    if (!_manager || !_manager->userActivityManager()) return;
    // Stored as seconds since the reference date, the form applyChangeActivity turns back into a
    // BSDate.
    _manager->userActivityManager()->changeActivityForResponder(this,
        BSValue::dictionary({{KZTodayActivityChangeDateKey, date.timeIntervalSinceReferenceDate()}}), std::nullopt,
        std::nullopt);
}

void KZTodayTabViewController::_recordTransitionToDataUnit(
    const QSDataUnitRef& dataUnit, const KZUserActivityResponderRef& newResponder)
{
    if (!_manager || !_manager->userActivityManager() || !dataUnit) return;
    // Scope 0 is recorded when there is no time scope controller.
    const int64_t scope = _manager->selectedTimeScopeController()
        ? static_cast<int64_t>(_manager->selectedTimeScopeController()->selectedTimeScope())
        : 0;
    _manager->userActivityManager()->transitionActivityForResponder(this, newResponder,
        BSValue::dictionary({{KZTodayActivityTransitionToDataUnitKey, dataUnit->dataUnitIdentifier()},
            {KZTodayActivityTransitionTimeScopeKey, scope}}));
}

void KZTodayTabViewController::applyChangeActivity(const BSValue& activity)
{
    const BSValue& seconds = activity[KZTodayActivityChangeDateKey];
    if (seconds.isNull()) return;
    _showDate(BSDate::dateWithTimeIntervalSinceReferenceDate(seconds.doubleValue()), false, false, false);
    // Only a month calendar on top needs the push; with the pager or a detail screen on top, the
    // pager is already in the stack.
    if (_navigationController->topViewController() == _monthViewController)
        _navigationController->pushViewController(_dayPageViewController, false);
}

KZUserActivityResponderRef KZTodayTabViewController::applyTransitionActivity(const BSValue& activity)
{
    const BSValue& identifier = activity[KZTodayActivityTransitionToDataUnitKey];
    const BSValue& scope = activity[KZTodayActivityTransitionTimeScopeKey];
    // Both keys and the data unit controller are needed; nothing is pushed when one is absent.
    if (identifier.isNull() || scope.isNull() || !_manager || !_manager->dataUnitController()) return nullptr;
    const auto dataUnit = _manager->dataUnitController()->dataUnitWithIdentifier(identifier.int64Value());
    // An identifier that names no data unit (a breadcrumb of another version) leaves the day
    // page on screen rather than opening an empty detail screen.
    if (!dataUnit) return nullptr;
    // The scope is restored before the detail screen is made and before the transition is
    // recorded, because _recordTransitionToDataUnit reads the scope from this controller.
    if (_manager->selectedTimeScopeController())
        _manager->selectedTimeScopeController()->setSelectedTimeScope(static_cast<KZTimeScope>(scope.int64Value()));
    auto detail = _makeDetailViewController(dataUnit);
    _navigationController->pushViewController(detail, false);
    auto responder = KZUserActivityResponderForController(detail);
    _recordTransitionToDataUnit(dataUnit, responder);
    return responder;
}
