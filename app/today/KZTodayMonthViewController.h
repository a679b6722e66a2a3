/*
 * Hosts the scrolling calendar and acts as its delegate, so a chosen day and a change of the
 * centred week both arrive here. Its own delegate interface reports a chosen date and a back tap,
 * with this screen as the sender. The current date and the centred month are separate state, since
 * scrolling can change the month without a day being chosen.
 */
#pragma once

#include "BSDate.h"
#include "KZCalendarScrollViewController.h"
#include "QSViewController.h"
#include "TKAttributedString.h"
#include "TKDelegateReference.h"

#include <cstdint>
#include <memory>

class KZControllerManager;
class KZTodayMonthViewController;
class TKLabel;

class KZTodayMonthViewControllerDelegate {
public:
    virtual ~KZTodayMonthViewControllerDelegate() = default;
    virtual void monthViewControllerDidSelectDate(KZTodayMonthViewController& month, const BSDate& date) = 0;
    virtual void didTapBackButtonForMonthViewController(KZTodayMonthViewController& month) = 0;
};

// The bottom screen of the Today tab: the endless month calendar, the centred month at the left
// of the navigation bar, and the back item ("March") that the day pages show.
class KZTodayMonthViewController final : public QSViewController, public KZCalendarScrollViewControllerDelegate {
public:
    KZTodayMonthViewController(std::shared_ptr<KZControllerManager> controllerManager, const BSDate& date);

    void setCurrentDate(const BSDate& date, bool animateIfPossible);
    // Returns a reference to the field, so a caller that needs the old date after a call to
    // setCurrentDate must copy it first.
    [[nodiscard]] const BSDate& currentDate() const { return _currentDate; }
    [[nodiscard]] std::shared_ptr<KZTodayMonthViewControllerDelegate> delegate() const { return _delegate.lock(); }
    void setDelegate(const std::shared_ptr<KZTodayMonthViewControllerDelegate>& delegate) { _delegate.set(delegate); }
    void setUnownedDelegate(KZTodayMonthViewControllerDelegate* delegate) { _delegate.setUnowned(delegate); }
    void didTapTodayButton();

    [[nodiscard]] const std::shared_ptr<KZCalendarScrollViewController>& calendarScrollViewController() const
    {
        return _calendarScrollViewController;
    }
    [[nodiscard]] const std::shared_ptr<TKLabel>& leftTitleLabel() const { return _leftTitleLabel; }
    [[nodiscard]] int64_t currentMonth() const { return _currentMonth; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    void calendarScrollViewControllerDidSelectDate(
        KZCalendarScrollViewController& calendar, const BSDate& date) override;
    void calendarScrollViewControllerDidUpdateCenteredMonth(
        KZCalendarScrollViewController& calendar, const BSDate& weekStart) override;

    // Static, so the title depends on the date passed in and not on the screen's current date or
    // month.
    [[nodiscard]] static TKAttributedString _leftTitleStringForDate(const BSDate& date);

private:
    void _setCurrentDate(const BSDate& date);
    void _updateBackButton();
    // Receives a week's start, which can lie in the month before some of its days: a week that
    // starts on 30 March also holds 1 April.
    void _updateCurrentMonthBarButtonItemWithDate(const BSDate& weekStart);
    void _didTapBackButton();

    std::shared_ptr<KZControllerManager> _controllerManager;
    std::shared_ptr<KZCalendarScrollViewController> _calendarScrollViewController;
    std::shared_ptr<TKLabel> _leftTitleLabel;
    int64_t _currentMonth = 0;
    TKDelegateReference<KZTodayMonthViewControllerDelegate> _delegate;
    // Declared last and therefore constructed last: an initialiser of an earlier member must use
    // the constructor's date argument, not this field.
    BSDate _currentDate;
};
