#pragma once

#include "BSDate.h"
#include "BSNotificationCenter.h"
#include "KZTodayDayPageViewController.h"
#include "KZTodayDayViewController.h"
#include "KZTodayMonthViewController.h"
#include "KZTodayPaletteScrollView.h"
#include "KZTodayViewController.h"
#include "TKNavigationController.h"

#include <memory>
#include <optional>
#include <vector>

class KZTodayPaletteView;
class QSNavigationController;

// The Today tab's root (the shell's KZTodayViewController, filled in): its own navigation
// stack with the month calendar at the bottom and the day pages on top, three recycled day
// pages (the shown day and its neighbours), the header band under the navigation bar with the
// week strip and the date, the cross-fade between calendar and pages, the tab re-tap, the
// return to today when the application comes back, the tab's user activities and the
// day-scroll test. Main thread only.
class KZTodayTabViewController final : public KZTodayViewController,
                                       public KZTodayDayPageViewControllerDelegate,
                                       public KZTodayDayViewControllerDelegate,
                                       public KZTodayMonthViewControllerDelegate,
                                       public KZTodayPaletteScrollViewDelegate,
                                       public TKNavigationControllerDelegate,
                                       public TKPageViewControllerDataSource {
public:
    // Use create: the pages and the navigation stack need the root's shared reference.
    explicit KZTodayTabViewController(std::shared_ptr<KZControllerManager> controllerManager);
    [[nodiscard]] static std::shared_ptr<KZTodayTabViewController> create(
        std::shared_ptr<KZControllerManager> controllerManager);
    ~KZTodayTabViewController() override;

    [[nodiscard]] std::shared_ptr<QSProfileBarButtonItem> commonProfileBarButtonItem() override;
    void didTapTabBarIcon() override;
    void testCurrentDayScrollPerformanceWithName(const std::string& name, int64_t iterations, int64_t delta) override;
    void applyChangeActivity(const BSValue& activity) override;
    KZUserActivityResponderRef applyTransitionActivity(const BSValue& activity) override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    void viewWillAppear(bool animated) override;

    [[nodiscard]] const KZTodayDayViewControllerRef& previousDayViewController() const
    {
        return _previousDayViewController;
    }
    void setPreviousDayViewController(KZTodayDayViewControllerRef page)
    {
        _previousDayViewController = std::move(page);
    }
    [[nodiscard]] const KZTodayDayViewControllerRef& currentDayViewController() const
    {
        return _currentDayViewController;
    }
    void setCurrentDayViewController(KZTodayDayViewControllerRef page) { _currentDayViewController = std::move(page); }
    [[nodiscard]] const KZTodayDayViewControllerRef& nextDayViewController() const { return _nextDayViewController; }
    void setNextDayViewController(KZTodayDayViewControllerRef page) { _nextDayViewController = std::move(page); }

    [[nodiscard]] const std::shared_ptr<QSNavigationController>& navigationStack() const
    {
        return _navigationController;
    }
    [[nodiscard]] const std::shared_ptr<KZTodayMonthViewController>& monthViewController() const
    {
        return _monthViewController;
    }
    [[nodiscard]] const std::shared_ptr<KZTodayDayPageViewController>& dayPageViewController() const
    {
        return _dayPageViewController;
    }
    [[nodiscard]] const std::shared_ptr<KZTodayPaletteView>& paletteView() const { return _paletteView; }
    // The band under the navigation bar that holds the palette view; hidden while detached.
    [[nodiscard]] const std::shared_ptr<TKView>& containingPalette() const { return _containingPalette; }
    [[nodiscard]] bool isPaletteAttached() const { return _paletteAttached; }
    // Set by a row tap that pushes a detail screen, until the day pages have disappeared.
    [[nodiscard]] bool pushingDetailViewController() const { return _pushingDetailViewController; }

    // Month calendar.
    void monthViewControllerDidSelectDate(KZTodayMonthViewController& month, const BSDate& date) override;
    void didTapBackButtonForMonthViewController(KZTodayMonthViewController& month) override;
    // Day pages.
    void dayViewControllerDidSelectDataUnit(KZTodayDayViewController& page, const QSDataUnitRef& dataUnit) override;
    void dayPageViewControllerViewWillAppear(KZTodayDayPageViewController& pages, bool animated) override;
    void dayPageViewControllerViewWillDisappear(KZTodayDayPageViewController& pages, bool animated) override;
    std::shared_ptr<TKViewController> viewControllerBeforeViewController(
        TKPageViewController& pages, const std::shared_ptr<TKViewController>& page) override;
    std::shared_ptr<TKViewController> viewControllerAfterViewController(
        TKPageViewController& pages, const std::shared_ptr<TKViewController>& page) override;
    void willTransitionToViewControllers(
        TKPageViewController& pages, const std::vector<std::shared_ptr<TKViewController>>& pending) override;
    void didFinishAnimating(TKPageViewController& pages, bool finished,
        const std::vector<std::shared_ptr<TKViewController>>& previous, bool completed) override;
    // Header strip.
    void todayPaletteScrollViewDidSelectDate(KZTodayPaletteScrollView& strip, const BSDate& date) override;
    void scrollViewDidEndDecelerating(TKScrollView& scrollView) override;
    void scrollViewDidEndDragging(TKScrollView& scrollView, bool willDecelerate) override;

    // The cross-fade between the month calendar and the day pages (0.3 s); the navigation
    // stack calls it for those two pushes and pops.
    [[nodiscard]] bool _crossFadesBetween(
        const std::shared_ptr<TKViewController>& from, const std::shared_ptr<TKViewController>& to) const;
    void animateTransition(
        const std::shared_ptr<TKView>& fromSnapshot, const std::shared_ptr<TKViewController>& to, bool toDayPages);

    void _showDate(
        const BSDate& date, bool animateLabel, bool animateMonthViewController, bool animateDayViewControllers);
    void _loadDayViewControllersForDate(const BSDate& date, bool animated);
    void _applicationWillEnterForeground(const BSNotification& notification);
    [[nodiscard]] static TKEdgeInsets _tableViewContentInsets();

private:
    void _loadTodayViewOnly();
    void _updateDateLabelTextWithDate(const BSDate& date, bool animated);
    void _setDayViewControllerContentInsets();
    void _recordChangeDateActivity(const BSDate& date);
    void _recordTransitionToDataUnit(const QSDataUnitRef& dataUnit, const KZUserActivityResponderRef& newResponder);
    [[nodiscard]] KZTodayDayViewControllerRef _makeDayViewController(const BSDate& date);
    [[nodiscard]] std::shared_ptr<TKViewController> _makeDetailViewController(const QSDataUnitRef& dataUnit) const;
    void _attachPalette(bool attached);
    void _layoutPalette();

    std::shared_ptr<KZControllerManager> _manager;
    std::shared_ptr<QSNavigationController> _navigationController;
    std::shared_ptr<KZTodayMonthViewController> _monthViewController;
    std::shared_ptr<KZTodayDayPageViewController> _dayPageViewController;
    std::shared_ptr<TKView> _containingPalette;
    std::shared_ptr<TKView> _paletteShadow;
    std::shared_ptr<KZTodayPaletteView> _paletteView;
    bool _pushingDetailViewController = false;
    bool _paletteAttached = false;
    KZTodayDayViewControllerRef _previousDayViewController;
    KZTodayDayViewControllerRef _currentDayViewController;
    KZTodayDayViewControllerRef _nextDayViewController;
    BSNotificationObserverToken _foregroundObserver = 0;
};

// Chain keys of the tab's user activities.
extern const std::string KZTodayActivityChangeDateKey; // "kActivityChangeDateKey"
extern const std::string KZTodayActivityTransitionToDataUnitKey; // "kActivityTransitionToDataUnitKey"
extern const std::string KZTodayActivityTransitionTimeScopeKey; // "kActivityTransitionTimeScopeKey"
