/*
 * Shows a scrolling calendar as a full-size child and keeps two texts in the navigation bar in
 * step with it. A chosen date, whether set from outside or picked in the calendar, goes through
 * _setCurrentDate, which also rebuilds the back item's title. The left title follows the month
 * centred on screen instead, so scrolling changes it without changing the chosen date. Picking a
 * date and tapping the back item are passed on to the delegate.
 */
#include "KZTodayMonthViewController.h"

#include "KZControllerManager.h"
#include "QSFormatting.h"
#include "QSNavigationController.h"
#include "TKBarButtonItem.h"
#include "TKColor.h"
#include "TKFont.h"
#include "TKLabel.h"
#include "TKNavigationItem.h"
#include "TKView.h"

#include <stdexcept>

KZTodayMonthViewController::KZTodayMonthViewController(
    std::shared_ptr<KZControllerManager> controllerManager, const BSDate& date)
    : _controllerManager(std::move(controllerManager))
    , _calendarScrollViewController(std::make_shared<KZCalendarScrollViewController>())
    , _leftTitleLabel(std::make_shared<TKLabel>())
    , _currentDate(date)
{
    _updateBackButton();
    // shared_from_this cannot be used while the constructor runs, so the calendar gets a plain
    // this.
    _calendarScrollViewController->setUnownedDelegate(this);
    _leftTitleLabel->setTextColor(TKColor::whiteColor());
    _leftTitleLabel->setAttributedText(std::make_shared<TKAttributedString>(_leftTitleStringForDate(date)));
    _leftTitleLabel->sizeToFit();
    navigationItem()->setLeftBarButtonItem(std::make_shared<TKBarButtonItem>(_leftTitleLabel));
}

void KZTodayMonthViewController::loadView()
{
    QSViewController::loadView();
    addChildViewController(_calendarScrollViewController);
    view()->addSubview(_calendarScrollViewController->view());
}

void KZTodayMonthViewController::viewDidLoad()
{
    QSViewController::viewDidLoad();
    // Completes the child relation begun in loadView. By now a shared_ptr owns the controller,
    // which shared_from_this requires.
    _calendarScrollViewController->didMoveToParentViewController(shared_from_this());
}

void KZTodayMonthViewController::viewWillLayoutSubviews()
{
    QSViewController::viewWillLayoutSubviews();
    _calendarScrollViewController->view()->setFrame(view()->bounds());
}

// The caller already knows the date, so the delegate is not told here; the calendar's own
// selection callback is what reports a date.
void KZTodayMonthViewController::setCurrentDate(const BSDate& date, bool animateIfPossible)
{
    _setCurrentDate(date);
    _calendarScrollViewController->scrollToDate(date, animateIfPossible);
}

void KZTodayMonthViewController::didTapTodayButton() { setCurrentDate(BSDate::now(), true); }

void KZTodayMonthViewController::calendarScrollViewControllerDidSelectDate(
    KZCalendarScrollViewController&, const BSDate& date)
{
    _setCurrentDate(date);
    if (auto target = delegate()) target->monthViewControllerDidSelectDate(*this, date);
}

void KZTodayMonthViewController::calendarScrollViewControllerDidUpdateCenteredMonth(
    KZCalendarScrollViewController&, const BSDate& weekStart)
{
    _updateCurrentMonthBarButtonItemWithDate(weekStart);
}

void KZTodayMonthViewController::_setCurrentDate(const BSDate& date)
{
    _currentDate = date;
    _updateBackButton();
}

void KZTodayMonthViewController::_updateBackButton()
{
    // The handler keeps a plain pointer because a shared_ptr to this controller, stored in an item
    // that the controller's own navigation item holds, would form a cycle.
    TKViewController* self = this;
    auto item = std::make_shared<TKBarButtonItem>(QSLocalizedStringForDateAndTemplate(_currentDate, 2),
        TKBarButtonItemStylePlain, [self](const std::shared_ptr<TKBarButtonItem>&) {
            static_cast<KZTodayMonthViewController*>(self)->_didTapBackButton();
        });
    navigationItem()->setBackBarButtonItem(item);
}

void KZTodayMonthViewController::_didTapBackButton()
{
    if (auto target = delegate()) target->didTapBackButtonForMonthViewController(*this);
}

void KZTodayMonthViewController::_updateCurrentMonthBarButtonItemWithDate(const BSDate& weekStart)
{
    // A missing manager or date cache falls back to the current calendar.
    const BSCalendar calendar = _controllerManager && _controllerManager->dateCache()
        ? _controllerManager->dateCache()->calendar()
        : BSCalendar::currentCalendar();
    const int64_t month = calendar.component(BSCalendarUnitMonth, weekStart);
    if (month == _currentMonth) return;
    _leftTitleLabel->setAttributedText(std::make_shared<TKAttributedString>(_leftTitleStringForDate(weekStart)));
    _leftTitleLabel->sizeToFit();
    _currentMonth = month;
}

TKAttributedString KZTodayMonthViewController::_leftTitleStringForDate(const BSDate& date)
{
    const std::string full = QSLocalizedStringForDateAndTemplate(date, 3);
    const std::string month = QSLocalizedStringForDateAndTemplate(date, 2);
    const std::string year = QSLocalizedStringForDateAndTemplate(date, 0);
    TKAttributedString title(full);
    title.setForegroundColor(TKColor::blackColor());
    // Searching for an empty string would succeed at 0, so an empty part counts as not found. With
    // a full text of "March 2024", a month of "March" and a year of "2024", monthAt is 0 with
    // length 5 and yearAt is 6 with length 4.
    const size_t monthAt = month.empty() ? std::string::npos : full.find(month);
    const size_t yearAt = year.empty() ? std::string::npos : full.find(year);
    if (monthAt == std::string::npos || yearAt == std::string::npos) {
        title.setFont(TKFont::systemFontOfSize(17, TKFontWeightRegular));
        return title;
    }
    // The regular font covers the whole title first; the two ranges then replace it, so separators
    // keep the regular weight.
    title.setFont(TKFont::systemFontOfSize(17, TKFontWeightRegular));
    title.setFont(TKFont::systemFontOfSize(17, TKFontWeightMedium), monthAt, month.size());
    title.setFont(TKFont::systemFontOfSize(17, TKFontWeightUltraLight), yearAt, year.size());
    return title;
}
