/*
 * Runs the full-screen landscape chart: a header, a row of time scope pills and one graph page
 * that is replaced whenever the scope changes. The data units become series configurations held by
 * a manager, and the graph fetches its series from there through the delegate method
 * graphSeriesForZoom. The axis range is stored on the screen, so a new page can take it over, and
 * it is recomputed when sample date ranges change. While a point is selected, the delegate
 * callbacks swap the pills and title for the read-out, its date and the series name. Views are
 * created in viewDidLoad, but some methods can run earlier and therefore test their members for
 * null.
 */
#include "KZInteractiveChartViewController.h"

#include "BSCalendar.h"
#include "KZCategoryValues.h"
#include "KZControllerManager.h"
#include "KZDataCacheController.h"
#include "KZFormattedAxis.h"
#include "KZGraphViewController.h"
#include "KZInteractiveChartDataSources.h"
#include "KZSelectedTimeScopeController.h"
#include "KZShellBundle.h"
#include "KZTimeScopeControl.h"
#include "QSAdditions.h"
#include "QSAxisStyle.h"
#include "QSBarSeries.h"
#include "QSBloodPressureSeries.h"
#include "QSCacheBackedChartSeriesDataSource.h"
#include "QSChartSeriesPointMarker.h"
#include "QSDailySleepSeries.h"
#include "QSDataCategory.h"
#include "QSDataUnitChartingRules.h"
#include "QSFillStyle.h"
#include "QSHorizontalSingleLineSeries.h"
#include "QSHorizontalTimePeriodSeries.h"
#include "QSLineSeries.h"
#include "QSMinMaxSeries.h"
#include "QSStrokeStyle.h"
#include "QSUIDateLabel.h"
#include "QSUIFunctions.h"
#include "QSUnitController.h"
#include "TKButton.h"
#include "TKLabel.h"

#include <algorithm>
#include <cmath>

namespace {

// These two identifiers and the style below repeat constants in KZInteractiveChartDataSources.cpp,
// and the values must stay equal there and here.
constexpr int64_t KZBloodPressureDataUnitIdentifier = 13;
constexpr int64_t KZWorkoutsDataUnitIdentifier = 72;
constexpr int64_t KZChartStyleHorizontalTimePeriod = 5;
// The vertical layout adds up: the header takes 0 to 32, the pills start at 32 and are 34 high,
// and the page begins at 66. Changing one height means moving what lies below it.
constexpr double KZHeaderHeight = 32;
constexpr double KZPillsTop = 32;
constexpr double KZPillsHeight = 34;
constexpr double KZPageTop = 66;
constexpr double KZAnimationDuration = 0.25;

TKColorRef screenBackgroundColor()
{
    return TKColor::colorWithRGBA(0.9764705882352941, 0.9764705882352941, 0.996078431372549, 1);
}

TKImageRef marker(const TKColorRef& color, double radius, int64_t style)
{
    return QSChartSeriesPointMarker::chartPointWithColor(color, radius, style);
}

} // namespace

// MARK: - Page

KZInteractiveChartPaginatedGraphViewController::KZInteractiveChartPaginatedGraphViewController(int64_t timeScope,
    BSDate creationDate, const std::shared_ptr<QSGraphViewDelegate>& graphViewDelegate,
    std::optional<BSDate> centerDate)
    : _creationDate(creationDate)
    , _centerDate(centerDate)
    , _graphViewDelegate(graphViewDelegate)
    , _timeScope(timeScope)
{
}

// Runs from viewDidLoad, so the time scope, centre date and delegate must already have been given
// to the constructor. An empty centre date is passed on as it is.
void KZInteractiveChartPaginatedGraphViewController::_createGraphViewController()
{
    _graphViewController = std::make_shared<KZGraphViewController>(_timeScope, _centerDate);
    _graphViewController->setGraphViewDelegateProxy(graphViewDelegate());
}

// The graph controller does not exist until the page's view has loaded, so the view is loaded
// first. Calling this has that side effect even when the caller means only to read.
const std::shared_ptr<KZGraphViewController>&
KZInteractiveChartPaginatedGraphViewController::currentGraphViewController()
{
    loadViewIfNeeded();
    return _graphViewController;
}

std::shared_ptr<QSGraphView> KZInteractiveChartPaginatedGraphViewController::currentGraphView()
{
    const auto& controller = currentGraphViewController();
    return controller ? controller->graphView() : nullptr;
}

// The order is that of view controller containment: the child is added first, its view is placed,
// and then it is told that the move is complete.
void KZInteractiveChartPaginatedGraphViewController::viewDidLoad()
{
    QSViewController::viewDidLoad();
    _createGraphViewController();
    addChildViewController(_graphViewController);
    view()->addSubview(_graphViewController->view());
    _graphViewController->didMoveToParentViewController(shared_from_this());
}

// The graph fills the page, so sizing the page's view is enough to size the graph.
void KZInteractiveChartPaginatedGraphViewController::viewWillLayoutSubviews()
{
    QSViewController::viewWillLayoutSubviews();
    _graphViewController->view()->setFrame(view()->bounds());
}

// MARK: - Screen

std::shared_ptr<KZInteractiveChartViewController> KZInteractiveChartViewController::create(
    const std::vector<QSDataUnitRef>& dataUnits, const std::shared_ptr<KZControllerManager>& controllerManager,
    const std::optional<std::string>& title)
{
    // Registering as an observer and loading the data units need a finished shared pointer, which
    // an object does not have inside its own constructor. Create the screen through this function,
    // or it will miss changes of the date ranges and start without series.
    auto controller = std::make_shared<KZInteractiveChartViewController>(controllerManager, title);
    controllerManager->sampleTypeDateRangeController()->addObserver(controller);
    controller->_setVisibleDataUnits(dataUnits);
    return controller;
}

// The creation time is kept because page changes compare the visible range with it to see whether
// the user has scrolled back into the past.
KZInteractiveChartViewController::KZInteractiveChartViewController(
    const std::shared_ptr<KZControllerManager>& controllerManager, const std::optional<std::string>& title)
    : _controllerManager(controllerManager)
    , _title(title)
    , _majorSelectedPointFont(TKFont::systemFontOfSize(25))
    , _minorSelectedPointFont(TKFont::systemFontOfSize(20))
    , _creationDate(BSDate::now())
{
    if (title) {
        setTitle(*title);
    }
}

KZInteractiveChartViewController::~KZInteractiveChartViewController() = default;

uint64_t KZInteractiveChartViewController::supportedInterfaceOrientations() const
{
    return TKInterfaceOrientationMaskLandscape;
}

// Null before the first page exists. Once there is a page, asking for its graph loads the page's
// view.
std::shared_ptr<QSGraphView> KZInteractiveChartViewController::_currentGraphView() const
{
    return _paginatedGraphViewController ? _paginatedGraphViewController->currentGraphView() : nullptr;
}

// The current page is the source of truth for the zoom, not the pills. Before the first page the
// answer is 0.
int64_t KZInteractiveChartViewController::_dateZoom() const
{
    return _paginatedGraphViewController ? _paginatedGraphViewController->timeScope() : 0;
}

// Builds the views from back to front. The wrapper must exist before the first page is put in it,
// and the pills come last among the controls because viewWillLayoutSubviews takes their presence
// as the sign that everything else is there.
void KZInteractiveChartViewController::viewDidLoad()
{
    QSViewController::viewDidLoad();
    view()->setBackgroundColor(screenBackgroundColor());

    _paginatedGraphViewWrapper = std::make_shared<TKView>();
    _paginatedGraphViewWrapper->setClipsToBounds(true);
    _paginatedGraphViewWrapper->setBackgroundColor(TKColor::whiteColor());
    view()->addSubview(_paginatedGraphViewWrapper);
    // The starting scope comes from the shared scope controller, so the chart opens with the
    // selection held there. Nothing is on screen yet, so the page is placed without animation.
    _replacePaginatedGraphViewControllerWithTimeScope(
        _controllerManager->selectedTimeScopeController()->selectedTimeScope(), false);

    _graphTopDividerView = std::make_shared<TKView>();
    _graphTopDividerView->setBackgroundColor(TKColor::grayColor());
    _graphBottomDividerView = std::make_shared<TKView>();
    _graphBottomDividerView->setBackgroundColor(TKColor::grayColor());
    view()->addSubview(_graphTopDividerView);
    view()->addSubview(_graphBottomDividerView);

    _titleLabel = std::make_shared<TKLabel>();
    _titleLabel->setText(_title.value_or(std::string()));
    _titleLabel->setTextColor(TKColor::blackColor());
    _titleLabel->setFont(TKFont::systemFontOfSize(20));
    _titleLabel->setBackgroundColor(screenBackgroundColor());
    _titleLabel->setAdjustsFontSizeToFitWidth(true);
    view()->addSubview(_titleLabel);

    _selectedPointLabel = std::make_shared<TKLabel>();
    _selectedPointLabel->setTextColor(TKColor::whiteColor());
    _selectedPointLabel->setBackgroundColor(QSHealthKeyColor());
    _selectedPointLabel->layer().setCornerRadius(5);
    _selectedPointLabel->setClipsToBounds(true);
    _selectedPointLabel->setTextAlignment(TKTextAlignmentCenter);
    // The read-out, date and series labels start out transparent and are faded in by a selection;
    // they keep their place in the view tree all the time.
    _selectedPointLabel->setAlpha(0);
    view()->addSubview(_selectedPointLabel);

    _selectedPointDateLabel = std::make_shared<QSUIDateLabel>();
    _selectedPointDateLabel->setTextColor(TKColor::blackColor());
    _selectedPointDateLabel->setFont(TKFont::systemFontOfSize(20));
    _selectedPointDateLabel->setUseUppercase(false);
    _selectedPointDateLabel->setAdjustsFontSizeToFitWidth(true);
    _selectedPointDateLabel->setTextAlignment(TKTextAlignmentRight);
    _selectedPointDateLabel->setAlpha(0);
    view()->addSubview(_selectedPointDateLabel);

    _selectedSeriesLabel = std::make_shared<TKLabel>();
    _selectedSeriesLabel->setTextColor(TKColor::blackColor());
    _selectedSeriesLabel->setFont(TKFont::systemFontOfSize(20));
    _selectedSeriesLabel->setAdjustsFontSizeToFitWidth(true);
    _selectedSeriesLabel->setTextAlignment(TKTextAlignmentLeft);
    _selectedSeriesLabel->setAlpha(0);
    view()->addSubview(_selectedSeriesLabel);

    _autoScaleButton = TKButton::buttonWithType(TKButtonTypeCustom);
    _autoScaleButton->setTitleColor(QSHealthKeyColor(), TKControlStateNormal);
    _autoScaleButton->setTitleColor(QSHealthKeyColor()->colorWithAlphaComponent(0.25), TKControlStateHighlighted);
    _autoScaleButton->setTitle(KZLocalizedString("AUTO_SCALE"));
    _autoScaleButton->titleLabel()->setFont(TKFont::systemFontOfSize(20));
    _autoScaleButton->addTarget(
        _self(), &KZInteractiveChartViewController::_autoScaleButtonPressed, TKControlEventTouchUpInside);
    view()->addSubview(_autoScaleButton);

    std::vector<int64_t> scopes = {KZTimeScopeHour, KZTimeScopeDay, KZTimeScopeWeek, KZTimeScopeMonth, KZTimeScopeYear};
    // In right-to-left layouts the list is reversed, so the pills run from year to hour in the
    // order passed to the control.
    if (!qs_isLeftToRight()) {
        std::reverse(scopes.begin(), scopes.end());
    }
    _radioButtons = KZTimeScopeControl::controlWithFrame(TKRectZero, 1, scopes);
    _radioButtons->addTarget<KZInteractiveChartViewController, KZTimeScopeControl>(
        _self(), &KZInteractiveChartViewController::_radioButtonsDidUpdate, TKControlEventValueChanged);
    // Takes the scope from the page created above, which keeps pills and graph in step from the
    // start.
    _radioButtons->setSelectedTimeScope(static_cast<KZTimeScope>(_dateZoom()));
    view()->addSubview(_radioButtons);

    // The call made while placing the first page came before the dividers and pills existed, so
    // the empty state is applied again now that they do.
    _showHideNoGraphSeriesLabels();
}

void KZInteractiveChartViewController::viewWillLayoutSubviews()
{
    QSViewController::viewWillLayoutSubviews();
    // The first page is laid out while the view is still being built.
    if (!_radioButtons) {
        // Only the wrapper and page can be sized at this point. The header, dividers and pills do
        // not exist yet, and touching them would dereference null.
        if (_paginatedGraphViewController) {
            const TKRect bounds = view()->bounds();
            _paginatedGraphViewWrapper->setFrame(
                TKRect{0, KZPageTop, bounds.size.width, bounds.size.height - KZPageTop});
            _paginatedGraphViewController->view()->setFrame(
                TKRect{0, 0, bounds.size.width, bounds.size.height - KZPageTop});
        }
        return;
    }
    const TKRect bounds = view()->bounds();
    const double w = bounds.size.width;
    const double h = bounds.size.height;
    _layoutHeader();
    // The wrapper is sized before the dividers, which read its frame, and the dividers before the
    // empty labels, which are centred between them. Another order would position them from stale
    // frames.
    _paginatedGraphViewWrapper->setFrame(TKRect{0, KZPageTop, w, h - KZPageTop});
    if (_paginatedGraphViewController) {
        _paginatedGraphViewController->view()->setFrame(TKRect{0, 0, w, h - KZPageTop});
    }
    _radioButtons->setFrame(TKRect{15, KZPillsTop, w - 30, KZPillsHeight});
    _layoutDividerViews();
    _layoutDashboardEmptyLabelsIfNecessary();
}

// Lays out the row from the centre outwards. The title is at most half the width, and the sides
// get what remains. At a width of 568 a title of 200 spans 184 to 384, so the left item may be up
// to 169 wide after its margin of 15, and the right one starts no earlier than 384.
void KZInteractiveChartViewController::_layoutHeader()
{
    const double w = view()->bounds().size.width;
    const double half = w * 0.5;
    const bool selecting = _inPointSelectionMode();
    const std::shared_ptr<TKView> left
        = selecting ? std::static_pointer_cast<TKView>(_selectedSeriesLabel) : _autoScaleButton;
    // During a selection there is no centre item. The series name may then reach the middle of the
    // row, and the date takes the space to its right.
    const std::shared_ptr<TKView> centre = selecting ? nullptr : _titleLabel;
    const std::shared_ptr<TKView> right = _selectedPointDateLabel;
    const TKSize unbounded{10000, KZHeaderHeight};
    double cMin = half;
    double cMax = half;
    if (centre) {
        const double width = std::min(centre->sizeThatFits(unbounded).width, half);
        cMin = half - width / 2;
        cMax = half + width / 2;
        centre->setFrame(TKRect{cMin, 0, width, KZHeaderHeight});
    }
    const double leftWidth = left->sizeThatFits(unbounded).width;
    const double leftRight = centre ? std::min(leftWidth + 15, cMin) : std::min(leftWidth + 15, half);
    // The width is held at 0 or above, since a wide centre item or a narrow view could otherwise
    // make it negative. The right item is guarded in the same way.
    left->setFrame(TKRect{15, 0, std::max(0.0, leftRight - 15), KZHeaderHeight});
    const double rightWidth = right->sizeThatFits(unbounded).width;
    const double rightLeft = centre ? std::max(cMax, w - 15 - rightWidth) : std::max(leftRight, w - 15 - rightWidth);
    right->setFrame(TKRect{rightLeft, 0, std::max(0.0, w - 15 - rightLeft), KZHeaderHeight});
}

// The lines are one pixel high. The lower one sits 25 above the end of the wrapper: with a wrapper
// from 66 to 320 it is at 295. Both are brought to the front so that views added later do not
// cover them.
void KZInteractiveChartViewController::_layoutDividerViews()
{
    const TKRect wrapper = _paginatedGraphViewWrapper->frame();
    const double w = view()->bounds().size.width;
    _graphTopDividerView->setFrame(TKRect{0, wrapper.origin.y, w, QSUIOnePixel()});
    _graphBottomDividerView->setFrame(TKRect{0, wrapper.origin.y + wrapper.size.height - 25, w, QSUIOnePixel()});
    view()->bringSubviewToFront(_graphTopDividerView);
    view()->bringSubviewToFront(_graphBottomDividerView);
}

// The labels are made when the chart is first found to be empty and are then kept, so repeated
// calls do not stack up copies. A layout pass is requested because they start without a frame.
void KZInteractiveChartViewController::_createDashboardEmptyLabelsIfNecessary()
{
    if (_dashboardEmptyLabelsExist()) {
        return;
    }
    _dashboardEmptyHeader = std::make_shared<TKLabel>();
    _dashboardEmptyHeader->setFont(TKFont::systemFontOfSize(27));
    _dashboardEmptyHeader->setTextColor(TKColor::grayColor());
    _dashboardEmptyHeader->setBackgroundColor(TKColor::whiteColor());
    _dashboardEmptyHeader->setText(KZLocalizedString("NO_SERIES_HEADER"));
    _dashboardEmptyDescription = std::make_shared<TKLabel>();
    _dashboardEmptyDescription->setFont(TKFont::systemFontOfSize(17));
    _dashboardEmptyDescription->setNumberOfLines(0);
    _dashboardEmptyDescription->setTextAlignment(TKTextAlignmentCenter);
    _dashboardEmptyDescription->setTextColor(TKColor::grayColor());
    _dashboardEmptyDescription->setBackgroundColor(TKColor::whiteColor());
    _dashboardEmptyDescription->setText(KZLocalizedString("NO_SERIES_DESCRIPTION"));
    view()->addSubview(_dashboardEmptyHeader);
    view()->addSubview(_dashboardEmptyDescription);
    view()->setNeedsLayout();
}

// Centres the header and description as one block between the dividers, with a gap of 12. For
// lines at 66 and 296, a header of 32 and a description of 40, the block is 84 high, so it starts
// at 139 and the description at 183. Positions are rounded to keep the text sharp.
void KZInteractiveChartViewController::_layoutDashboardEmptyLabelsIfNecessary()
{
    if (!_dashboardEmptyLabelsExist()) {
        return;
    }
    const double w = view()->bounds().size.width;
    const TKSize header = _dashboardEmptyHeader->sizeThatFits(TKSize{w, 10000});
    // The description is limited to 380 or to the width less the margins, whichever is smaller,
    // and must be measured at that width because its height depends on the wrapping.
    const double descriptionWidth = std::min(w - 30, 380.0);
    const TKSize description = _dashboardEmptyDescription->sizeThatFits(TKSize{descriptionWidth, 10000});
    const double top = _graphTopDividerView->frame().origin.y;
    const double bottom = _graphBottomDividerView->frame().origin.y + _graphBottomDividerView->frame().size.height;
    const double blockHeight = header.height + 12 + description.height;
    const double y = std::round(top + (bottom - top - blockHeight) / 2);
    _dashboardEmptyHeader->setFrame(
        TKRect{std::round((w - header.width) / 2), y, std::round(header.width), std::round(header.height)});
    _dashboardEmptyDescription->setFrame(TKRect{std::round((w - description.width) / 2),
        std::round(y + header.height + 12), std::round(description.width), std::round(description.height)});
}

// Switches between chart and empty state according to the configured data units. With none, the
// page is hidden, the dividers and labels appear and the pills stop reacting to touches; with at
// least one, all of that is reversed.
void KZInteractiveChartViewController::_showHideNoGraphSeriesLabels()
{
    const bool empty = _graphSeriesConfigurationManager.allDataUnits().empty();
    if (empty) {
        _createDashboardEmptyLabelsIfNecessary();
    }
    // Without a loaded view there is nothing to show or hide; viewDidLoad calls this method again
    // at its end.
    if (!isViewLoaded()) {
        return;
    }
    if (_paginatedGraphViewController) {
        _paginatedGraphViewController->view()->setHidden(empty);
    }
    for (const auto& item : std::vector<std::shared_ptr<TKView>>{
             _graphTopDividerView, _graphBottomDividerView, _dashboardEmptyHeader, _dashboardEmptyDescription}) {
        // This can run halfway through building the screen, so members that are not set yet are
        // skipped.
        if (item) {
            item->setHidden(!empty);
        }
    }
    if (_radioButtons) {
        _radioButtons->setUserInteractionEnabled(!empty);
    }
}

// MARK: Pages and axis range

void KZInteractiveChartViewController::_replacePaginatedGraphViewControllerWithTimeScope(
    int64_t timeScope, bool animated)
{
    // The old page is held locally because the member is overwritten below while the old view is
    // still needed for the transition.
    const auto old = _paginatedGraphViewController;
    // Zooming in grows the new page into place and the old one past it; zooming out shrinks.
    const bool zoomingIn = (old ? old->timeScope() : KZTimeScopeYear) < timeScope;
    const TKAffineTransform startScaling = TKAffineTransformMakeScale(zoomingIn ? 0.9 : 1.1, 1);
    const TKAffineTransform endScaling = TKAffineTransformMakeScale(zoomingIn ? 1.1 : 0.9, 1);
    std::optional<BSDate> centerDate;
    if (old) {
        if (auto graphView = old->currentGraphView()) {
            // The new page will ask the same configuration manager for its series, so the old
            // graph gives up its own before the new one is loaded.
            graphView->removeSeries();
            const QSValueRange<BSDate> visible = graphView->visibleDateRange();
            // The centre is carried over only if the visible range ends before the screen was
            // created, that is, if the user is looking at the past. Otherwise the new page gets no
            // centre date and falls back on its own starting position.
            if (visible.minValue() && visible.maxValue() && *visible.maxValue() < _creationDate) {
                centerDate = QSUIMidDate(*visible.minValue(), *visible.maxValue());
            }
        }
    }
    _paginatedGraphViewController = std::make_shared<KZInteractiveChartPaginatedGraphViewController>(
        timeScope, _creationDate, std::static_pointer_cast<QSGraphViewDelegate>(_self()), centerDate);
    addChildViewController(_paginatedGraphViewController);
    // Asking for the view loads the page, which creates its graph controller. The graph can
    // therefore be configured further down.
    const std::shared_ptr<TKView> newView = _paginatedGraphViewController->view();
    _paginatedGraphViewWrapper->addSubview(newView);
    _paginatedGraphViewController->didMoveToParentViewController(TKViewController::shared_from_this());
    // The starting state has to take effect at once. If it were picked up by a surrounding
    // animation, the page would be seen moving into its initial frame and opacity.
    TKView::performWithoutAnimation([&] {
        newView->setAlpha(0);
        newView->setBackgroundColor(screenBackgroundColor());
        if (auto graphView = _paginatedGraphViewController->currentGraphView()) {
            // The range is set before the reload is requested, so the series are loaded against
            // the range that fits the new scope.
            graphView->setAxisRange(_graphViewAxisRangeForTimeScope(timeScope));
            graphView->setTopMarginColor(screenBackgroundColor());
            graphView->setNeedsReloadSeries();
        }
        view()->setNeedsLayout();
        view()->layoutIfNeeded();
        // Scaled once laid out: a frame set under a scaling keeps the view's old size.
        newView->setTransform(startScaling);
    });
    // viewIfLoaded avoids loading the view of a page that was never shown just to fade it out.
    const std::shared_ptr<TKView> oldView = old ? old->viewIfLoaded() : nullptr;
    // The views are captured by shared pointer because the animation outlives this call.
    const auto animations = [newView, oldView, endScaling] {
        newView->setAlpha(1);
        newView->setTransform(TKAffineTransformIdentity);
        if (oldView) {
            oldView->setAlpha(0);
            oldView->setTransform(endScaling);
        }
    };
    // Capturing the old page keeps it alive until the fade is over. It is then taken out in the
    // order containment asks for: announce the removal, remove the view, leave the parent.
    const auto completion = [old](bool) {
        if (old) {
            old->willMoveToParentViewController(nullptr);
            if (auto oldPageView = old->viewIfLoaded()) {
                oldPageView->removeFromSuperview();
            }
            old->removeFromParentViewController();
        }
    };
    if (animated) {
        TKView::animateWithDuration(KZAnimationDuration, animations, completion);
    } else {
        // Without animation the same two steps run back to back, so the final state is the same on
        // both paths.
        TKView::performWithoutAnimation(animations);
        completion(true);
    }
    _showHideNoGraphSeriesLabels();
}

// The range covers one year and ends at the start of tomorrow, so all of today is included. If the
// calendar cannot subtract a year, 365 days are used instead.
QSValueRange<BSDate> KZInteractiveChartViewController::_defaultValueRange()
{
    const BSCalendar calendar = BSCalendar::currentCalendar();
    const BSDate end = qs_startOfTomorrowForDate(calendar, BSDate::now());
    const BSDate start = calendar.dateByAddingUnit(BSCalendarUnitYear, -1, end).value_or(end - 365 * 86400.0);
    return QSValueRange<BSDate>(start, end);
}

// Starts from the default year and lets the sample types of the configured data units move the
// beginning further back. Data units without a sample type have no say.
void KZInteractiveChartViewController::_updateGraphViewAxisRange()
{
    QSValueRange<BSDate> range = _defaultValueRange();
    for (const auto& dataUnit : _graphSeriesConfigurationManager.allDataUnits()) {
        if (auto type = dataUnit->sampleType()) {
            range = range.unionMinValueWithRange(
                _controllerManager->sampleTypeDateRangeController()->dateRangeForSampleType(type));
        }
    }
    const BSCalendar calendar = BSCalendar::currentCalendar();
    // The start is moved to the beginning of its day and then back by 86400 seconds, leaving room
    // before the first sample. A first sample on the 10th at 15:00 puts the start at midnight on
    // the 9th, clock changes aside.
    range.setMinValue(calendar.startOfDayForDate(*range.minValue()) - 86400.0);
    _setGraphAxisRange(range);
}

// The unwidened range is stored first, so that pages created later can derive their own from it.
// The graph on screen then gets the version for its own zoom.
void KZInteractiveChartViewController::_setGraphAxisRange(const QSValueRange<BSDate>& range)
{
    _graphAxisRange = range;
    if (auto graphView = _currentGraphView()) {
        graphView->setAxisRange(_graphViewAxisRangeForTimeScope(graphView->xAxisDateZoom()));
    }
}

// Scopes other than the year use the stored range unchanged. For the year both ends go to the
// start of their month and then one month outwards: 9 March to 20 May becomes 1 February to 1
// June. The stored range is not modified.
QSValueRange<BSDate> KZInteractiveChartViewController::_graphViewAxisRangeForTimeScope(int64_t timeScope) const
{
    if (timeScope != KZTimeScopeYear || !_graphAxisRange.minValue() || !_graphAxisRange.maxValue()) {
        return _graphAxisRange;
    }
    const BSCalendar calendar = BSCalendar::currentCalendar();
    const BSDate start = qs_startOfMonthForDate(calendar, *_graphAxisRange.minValue());
    const BSDate end = qs_startOfMonthForDate(calendar, *_graphAxisRange.maxValue());
    return QSValueRange<BSDate>(calendar.dateByAddingUnit(BSCalendarUnitMonth, -1, start).value_or(start),
        calendar.dateByAddingUnit(BSCalendarUnitMonth, 1, end).value_or(end));
}

// The ranges passed in are ignored, and those of the configured data units are read again from the
// controller, so there is one way of computing the axis range.
void KZInteractiveChartViewController::didUpdateDateRanges(
    KZSampleTypeDateRangeController&, const std::unordered_map<QSSampleTypeRef, QSValueRange<BSDate>>&)
{
    _updateGraphViewAxisRange();
}

// The choice is saved to the shared scope controller even if the page already has that scope. The
// page itself is replaced only on a real change, which avoids a pointless transition.
void KZInteractiveChartViewController::_radioButtonsDidUpdate(const std::shared_ptr<KZTimeScopeControl>& sender)
{
    const int64_t scope = sender->selectedTimeScope();
    _controllerManager->selectedTimeScopeController()->setSelectedTimeScope(static_cast<KZTimeScope>(scope));
    if (!_paginatedGraphViewController || scope != _paginatedGraphViewController->timeScope()) {
        _replacePaginatedGraphViewControllerWithTimeScope(scope, true);
    }
}

// The pills are created with the view, so the view is loaded first. The handler is then called
// directly, which gives a selection from code the same effect as a tap.
void KZInteractiveChartViewController::selectTimeScope(int64_t timeScope)
{
    loadViewIfNeeded();
    _radioButtons->setSelectedTimeScope(static_cast<KZTimeScope>(timeScope));
    _radioButtonsDidUpdate(_radioButtons);
}

void KZInteractiveChartViewController::_autoScaleButtonPressed(const std::shared_ptr<TKControl>&)
{
    if (auto graphView = _currentGraphView()) {
        graphView->forceYAxisAutoScaleAnimated(true);
    }
}

// MARK: Selection

KZGraphSeriesConfigurationRef KZInteractiveChartViewController::_configurationForSeries(
    const QSGraphSeries& series) const
{
    // The lookup uses the zoom of the current page, because a data unit can have one configuration
    // for the day and another for the week.
    return _graphSeriesConfigurationManager.configurationForGraphSeries(series, _dateZoom());
}

KZGraphSeriesConfigurationRef KZInteractiveChartViewController::_configurationForDataUnit(
    const QSDataUnit& dataUnit) const
{
    return _graphSeriesConfigurationManager.configurationForDataUnit(dataUnit, _dateZoom());
}

// The pills are made transparent rather than removed, so they keep their frame and selection while
// the read-out is shown in the same strip.
void KZInteractiveChartViewController::_hideRadioButtons() { _radioButtons->setAlpha(0); }
void KZInteractiveChartViewController::_showRadioButtons() { _radioButtons->setAlpha(1); }

void KZInteractiveChartViewController::_hideSelectedPointLabel()
{
    if (_selectedPointLabel->alpha() > 0) {
        _selectedPointLabel->setAlpha(0);
    }
}

void KZInteractiveChartViewController::_showSelectedPointLabel()
{
    if (_selectedPointLabel->alpha() < 1) {
        _selectedPointLabel->setAlpha(1);
    }
}

// A point in the hour scope stands for an interval, so its date label gets an end as well as a
// start.
bool KZInteractiveChartViewController::_shouldShowDateRangeForSelectedPointDateLabel() const
{
    return _dateZoom() == KZTimeScopeHour;
}

// The read-out takes the place of the pills, so the two are faded together.
void KZInteractiveChartViewController::graphViewDidBeginSelection(QSGraphView&)
{
    TKView::animateWithDuration(KZAnimationDuration, [this] {
        _hideRadioButtons();
        _showSelectedPointLabel();
    });
}

// Called for each movement of the selection. The series is handled first, then the text, the date
// and finally the position, because the label's width depends on its text. Updates without a
// context are ignored and leave the display as it is.
void KZInteractiveChartViewController::didUpdateSelectedPoint(
    QSGraphView& graphView, const QSGraphViewPointSelectionContextRef& context)
{
    if (!context) {
        return;
    }
    if (context->selectedPointXValue()) {
        _showSelectedPointLabel();
    } else {
        _hideSelectedPointLabel();
    }
    const double x = context->selectedPointXValue().value_or(0);
    const KZGraphSeriesConfigurationRef configuration
        = context->selectedSeries() ? _configurationForSeries(*context->selectedSeries()) : nullptr;
    const auto& previous = _previouslySelectedPointContext;
    // A new series changes the header colours and texts. If series, path and x value are all the
    // same as before, only the context is kept and the formatting and layout are skipped.
    if (!previous || previous->selectedSeries() != context->selectedSeries()) {
        _setSelectedGraphSeries(context->selectedSeries(), true);
    } else if (previous->selectedPathIndex() == context->selectedPathIndex()
        && previous->selectedPointXValue() == context->selectedPointXValue()) {
        _previouslySelectedPointContext = context;
        return;
    }
    // The formatter was put into the user info by the data source when the point was made. It
    // still needs the data unit, which comes from the configuration, so without either one the
    // label is emptied instead of keeping the previous point's text.
    const KZInteractiveChartDataFormatterRef readOut = KZInteractiveChartReadOutFromUserInfo(context->userInfo());
    if (readOut && configuration) {
        _selectedPointLabel->setAttributedText(
            std::make_shared<TKAttributedString>(readOut->formattedStringWithMajorFont(_majorSelectedPointFont,
                _minorSelectedPointFont, _controllerManager->unitController(), configuration->dataUnit())));
    } else {
        _selectedPointLabel->setAttributedText(std::make_shared<TKAttributedString>());
    }
    _updateSelectedPointDateLabelWithContext(*context);
    // The x value belongs to the graph's coordinates, whereas the label is a subview of the
    // screen, so it has to be converted before the label is centred on it.
    const TKPoint converted = graphView.convertPointToView(TKPoint{x, 0}, view().get());
    _layoutSelectedPointLabelCenterX(converted.x);
    _previouslySelectedPointContext = context;
}

void KZInteractiveChartViewController::graphViewDidEndSelection(QSGraphView&)
{
    TKView::animateWithDuration(KZAnimationDuration, [this] {
        _showRadioButtons();
        _hideSelectedPointLabel();
    });
    _setSelectedGraphSeries(nullptr, true);
    // Forgetting the last context makes the next selection count as new, even on the same point;
    // otherwise the early return would leave the header in its unselected state.
    _previouslySelectedPointContext = nullptr;
}

// A null series, or one without a configuration for the current zoom, returns the header to its
// normal state. The display state and the name are set before the layout pass, since the header
// measures the texts it is about to show.
void KZInteractiveChartViewController::_setSelectedGraphSeries(const QSGraphSeriesRef& series, bool animated)
{
    const KZGraphSeriesConfigurationRef configuration = series ? _configurationForSeries(*series) : nullptr;
    _displayState = configuration ? 1 : 0;
    if (configuration) {
        _selectedSeriesLabel->setText(configuration->dataUnit()->displayName());
    }
    // The header changes its items at once; they fade in and out.
    view()->setNeedsLayout();
    view()->layoutIfNeeded();
    const auto apply = [this, configuration] {
        // On deselection the text and colour stay as they were, because the label is still visible
        // while it fades out.
        if (configuration) {
            _selectedSeriesLabel->setTextColor(configuration->tintColor());
        }
        _selectedPointDateLabel->setAlpha(configuration ? 1 : 0);
        _selectedSeriesLabel->setAlpha(configuration ? 1 : 0);
        _autoScaleButton->setAlpha(configuration ? 0 : 1);
        _titleLabel->setAlpha(configuration ? 0 : 1);
    };
    if (animated) {
        TKView::animateWithDuration(KZAnimationDuration, apply);
    } else {
        apply();
    }
}

// Without a start date the label keeps its previous content. A true range uses template 14; a
// single moment uses a template that depends on the zoom.
void KZInteractiveChartViewController::_updateSelectedPointDateLabelWithContext(
    const QSGraphViewPointSelectionContext& context)
{
    QSValueRange<BSDate> range = context.selectedPointDateRange();
    if (!range.minValue()) {
        return;
    }
    int64_t formatTemplate = 14;
    if (!range.maxValue() || *range.minValue() == *range.maxValue()) {
        static constexpr int64_t templates[] = {3, 5, 5, 13, 14};
        const int64_t zoom = _dateZoom();
        // The table has entries for zooms 0 to 4 only, so the index is checked and other values
        // get 14.
        formatTemplate = zoom >= 0 && zoom <= 4 ? templates[zoom] : 14;
        BSDate end = *range.minValue();
        if (_shouldShowDateRangeForSelectedPointDateLabel()) {
            // In the hour scope the end is the start plus the point's interval. If the calendar
            // cannot add it, the end stays equal to the start.
            end = BSCalendar::currentCalendar()
                      .dateByAddingComponents(context.pointIntervalComponents(), end)
                      .value_or(end);
        }
        range = QSValueRange<BSDate>(*range.minValue(), end);
    }
    _selectedPointDateLabel->setDateRange(range, formatTemplate);
}

// Centres the label on x but keeps it 15 away from both edges. At a view width of 568 and a text
// width of 100 the label is 122 wide: an x of 20 would put it at -41 and is moved to 15, and an x
// of 560 is held at 431. The left limit is applied last and so wins in a very narrow view.
void KZInteractiveChartViewController::_layoutSelectedPointLabelCenterX(double x)
{
    const double w = view()->bounds().size.width;
    const TKSize fitted = _selectedPointLabel->sizeThatFits(TKSize{10000, 32});
    const double width = std::min(fitted.width + 22, (w - 15) - 15);
    double left = x - width / 2;
    left = std::min(left, (w - 15) - width);
    left = std::max(left, 15.0);
    _selectedPointLabel->setFrame(TKRect{std::round(left), 33, std::round(width), 32});
}

// The graph pulls its series through this delegate call, so a change to the configurations becomes
// visible only after setNeedsReloadSeries.
std::vector<QSGraphSeriesRef> KZInteractiveChartViewController::graphSeriesForZoom(QSGraphView&, int64_t zoom)
{
    return _graphSeriesConfigurationManager.allGraphSeriesForZoom(zoom);
}

// MARK: Series

void KZInteractiveChartViewController::_setVisibleDataUnits(const std::vector<QSDataUnitRef>& dataUnits)
{
    // Replaces the whole set: old configurations are dropped before new ones are added. The row
    // totals are counted up front, because the position of the first row already depends on how
    // many rows there will be.
    _graphSeriesConfigurationManager.reset();
    const int64_t weekRows = _numHorizontalDataUnitsForTimeScope(KZTimeScopeWeek, dataUnits);
    const int64_t dayRows = _numHorizontalDataUnitsForTimeScope(KZTimeScopeDay, dataUnits);
    int64_t dayIndex = 0;
    int64_t weekIndex = 0;
    for (const auto& dataUnit : dataUnits) {
        if (!_shouldHideSeriesForDataUnit(*dataUnit)) {
            _addSeriesForDataUnit(dataUnit, dayRows, weekRows, dayIndex, weekIndex);
        }
    }
    // The range depends on the configured data units, so it is updated after the loop and before
    // the graph is told to reload. The empty state is settled last.
    _updateGraphViewAxisRange();
    if (auto graphView = _currentGraphView()) {
        graphView->setNeedsReloadSeries();
    }
    _showHideNoGraphSeriesLabels();
}

int64_t KZInteractiveChartViewController::_chartStyleForTimeScope(int64_t timeScope, const QSDataUnit& dataUnit)
{
    // The day's workouts come as periods by activity (not durations to stack as bars): they are
    // drawn as the periods they are.
    if (timeScope == KZTimeScopeDay && dataUnit.dataUnitIdentifier() == KZWorkoutsDataUnitIdentifier) {
        return KZChartStyleHorizontalTimePeriod;
    }
    // A data unit without charting rules has style 0, for which no series is made unless it is the
    // blood pressure unit, which is recognised by its identifier.
    return dataUnit.chartingRules() ? dataUnit.chartingRules()->chartStyleForTimeScope(timeScope) : 0;
}

// Styles 5, 6 and 7 are drawn in rows and share the height of the chart, so they take part in the
// row count. The other styles are plotted against a value axis.
bool KZInteractiveChartViewController::_dataUnitIsHorizontalForTimeScope(int64_t timeScope, const QSDataUnit& dataUnit)
{
    const int64_t style = _chartStyleForTimeScope(timeScope, dataUnit);
    return style == 5 || style == 6 || style == 7;
}

// Counts rows, not data units: one with three sections and one with a single section make four
// rows.
int64_t KZInteractiveChartViewController::_numHorizontalDataUnitsForTimeScope(
    int64_t timeScope, const std::vector<QSDataUnitRef>& dataUnits)
{
    int64_t rows = 0;
    for (const auto& dataUnit : dataUnits) {
        if (_dataUnitIsHorizontalForTimeScope(timeScope, *dataUnit)) {
            rows += kz_stackedChartSectionsCount(*dataUnit);
        }
    }
    return rows;
}

// Creates the day and week configurations of one data unit and moves the row counters on. The
// counters are references, so the next data unit starts below this one's rows.
void KZInteractiveChartViewController::_addSeriesForDataUnit(const QSDataUnitRef& dataUnit, int64_t numHorizontalDay,
    int64_t numHorizontalWeek, int64_t& horizontalDayIndex, int64_t& horizontalWeekIndex)
{
    const auto dayConfiguration
        = _createGraphSeriesConfigurationFromDataUnit(dataUnit, KZTimeScopeDay, numHorizontalDay, horizontalDayIndex);
    const bool horizontalDay = _dataUnitIsHorizontalForTimeScope(KZTimeScopeDay, *dataUnit);
    const bool horizontalWeek = _dataUnitIsHorizontalForTimeScope(KZTimeScopeWeek, *dataUnit);
    const bool sameStyle
        = _chartStyleForTimeScope(KZTimeScopeDay, *dataUnit) == _chartStyleForTimeScope(KZTimeScopeWeek, *dataUnit);
    KZGraphSeriesConfigurationRef weekConfiguration = dayConfiguration;
    // One configuration can serve both scopes only if the style is the same and no rows are
    // involved. Rows need separate ones, as the totals and indexes of day and week can differ even
    // for the same style.
    if (!sameStyle || horizontalDay || horizontalWeek) {
        weekConfiguration = _createGraphSeriesConfigurationFromDataUnit(
            dataUnit, KZTimeScopeWeek, numHorizontalWeek, horizontalWeekIndex);
    }
    // The counters advance only after both configurations are built, since those use the index of
    // the first row. A data unit with three sections starting at 0 leaves 3 for the next.
    if (horizontalDay) {
        horizontalDayIndex += kz_stackedChartSectionsCount(*dataUnit);
    }
    if (horizontalWeek) {
        horizontalWeekIndex += kz_stackedChartSectionsCount(*dataUnit);
    }
    // The day configuration is the condition for both entries: if no series can be made for the
    // day, the week version is not added either.
    if (dayConfiguration) {
        if (weekConfiguration) {
            _graphSeriesConfigurationManager.addConfiguration(weekConfiguration, 1);
        }
        _graphSeriesConfigurationManager.addConfiguration(dayConfiguration, 2);
    }
}

// Spreads rows over the part of the height from 0.2 to 0.8. Four rows are 0.2 apart, so index 0 is
// at 0.2 and index 3 at 0.8. A single row goes to the middle; handling it separately also avoids
// dividing by zero. A total of 0 occurs for series without rows, for which the placement is
// computed but not used.
KZInteractiveChartViewController::RowPlacement KZInteractiveChartViewController::_rowPlacement(
    int64_t total, int64_t index)
{
    if (total >= 2) {
        const double spacing = 0.6 / static_cast<double>(total - 1);
        return {0.2 + static_cast<double>(index) * spacing, spacing};
    }
    if (total == 1) {
        return {0.5, 0.6};
    }
    return {0.2 + static_cast<double>(index) * 0.6, 0.6};
}

// A data unit whose category is not found gets the general key colour, so callers can rely on
// having a colour to draw with.
TKColorRef KZInteractiveChartViewController::_colorForDataUnit(const QSDataUnit& dataUnit) const
{
    const auto category = _controllerManager->dataCategoryController()->categoryWithID(dataUnit.categoryIdentifier());
    return category ? category->seriesColor() : QSHealthKeyColor();
}

// The series reads from a cache chosen by data unit and time scope, so day and week configurations
// get different ones. Without a cache controller the source is returned with no cache set.
std::shared_ptr<QSCacheBackedChartSeriesDataSource> KZInteractiveChartViewController::_dataSourceForDataUnit(
    const QSDataUnitRef& dataUnit, int64_t timeScope) const
{
    auto source = std::make_shared<QSCacheBackedChartSeriesDataSource>();
    if (const auto& cache = _controllerManager->dataCacheController()) {
        source->setChartCache(cache->interactiveChartsCacheForDataUnit(dataUnit, timeScope));
    }
    return source;
}

// Maps a chart style to a series class and dresses it in the data unit's colour, with the key
// colour for the selected state. Blood pressure is tested first, by identifier, so its style
// number does not matter. An unhandled style returns null, and the caller then makes no
// configuration.
QSGraphSeriesRef KZInteractiveChartViewController::_generateGraphSeriesForDataUnit(const QSDataUnitRef& dataUnit,
    const TKColorRef& color, int64_t timeScope, int64_t totalHorizontalSeries, int64_t horizontalSeriesIndex) const
{
    // Sizes are built on the width of one device pixel. With 0.5 a normal marker has a radius of
    // 3.5 and a selected one 5.5.
    const double p = QSUIOnePixel();
    const TKColorRef key = QSHealthKeyColor();
    const auto alpha = [](const TKColorRef& c, double a) { return c->colorWithAlphaComponent(a); };
    const TKImageRef selectedMarker = marker(key, p + 5, 0);
    QSGraphSeriesRef series;
    const int64_t style = _chartStyleForTimeScope(timeScope, *dataUnit);
    const RowPlacement rows = _rowPlacement(totalHorizontalSeries, horizontalSeriesIndex);
    if (dataUnit->dataUnitIdentifier() == KZBloodPressureDataUnitIdentifier) {
        auto bloodPressure = QSBloodPressureSeries::create();
        auto normal = std::make_shared<QSBloodPressureSeriesPresentationStyle>();
        normal->setArrowColor(color);
        normal->setFillColor(alpha(color, 0.3));
        normal->setArrowSize(TKSize{p + 7, p + 4});
        normal->setArrowStrokeWidth(2);
        auto selected = std::make_shared<QSBloodPressureSeriesPresentationStyle>();
        selected->setArrowColor(key);
        selected->setFillColor(alpha(key, 0.3));
        selected->setArrowSize(TKSize{p + 11, p + 6});
        selected->setArrowStrokeWidth(p + 2);
        bloodPressure->setUnselectedPresentationStyle(normal);
        bloodPressure->setSelectedPresentationStyle(selected);
        series = bloodPressure;
    } else if (style == 1 || style == 2) {
        auto line = QSLineSeries::create();
        auto normal = std::make_shared<QSLineSeriesPresentationStyle>();
        // Style 1 is a stroked line with a marker at its end and a separate highlighted look that
        // adds point markers and a fading fill. Style 2 sets a marker for the points and no
        // stroke.
        if (style == 1) {
            normal->setStrokeStyle(QSStrokeStyle::strokeStyleWithColor(color, p + 1));
            normal->setWaveForm(0);
            normal->setLineEndCap(marker(color, p + 3, 1));
            auto highlighted = std::make_shared<QSLineSeriesPresentationStyle>();
            highlighted->setStrokeStyle(QSStrokeStyle::strokeStyleWithColor(color, p + 1));
            highlighted->setPointMarkerImage(marker(color, p + 3, 1));
            auto fill = std::make_shared<QSGradientFillStyle>();
            fill->setFirstColor(alpha(color, 0.3));
            fill->setSecondColor(alpha(color, 0));
            highlighted->setFillStyle(fill);
            highlighted->setWaveForm(0);
            line->setHighlightedPresentationStyles({highlighted});
        } else {
            normal->setPointMarkerImage(marker(color, p + 3, 1));
        }
        line->setUnhighlightedPresentationStyles({normal});
        line->setSelectedPointMarkerImage(selectedMarker);
        series = line;
    } else if (style == 3) {
        auto minMax = QSMinMaxSeries::create();
        minMax->setUnselectedPointMarkerImage(marker(color, p + 3, 1));
        // The stroke is twice the marker radius, so the bar between minimum and maximum is as wide
        // as the markers at its ends. With a pixel of 0.5 both are 7 wide, or 11 when selected.
        minMax->setUnselectedStrokeStyle(QSStrokeStyle::strokeStyleWithColor(alpha(color, 0.3), 2 * (p + 3)));
        minMax->setSelectedPointMarkerImage(selectedMarker);
        minMax->setSelectedStrokeStyle(QSStrokeStyle::strokeStyleWithColor(alpha(key, 0.3), 2 * (p + 5)));
        series = minMax;
    } else if (style == 4 || style == 8) {
        // The daily sleep series is handled as a bar series, so both styles share the stroke
        // settings below.
        std::shared_ptr<QSBarSeries> bar
            = style == 4 ? QSBarSeries::create() : std::static_pointer_cast<QSBarSeries>(QSDailySleepSeries::create());
        auto unselected = QSStrokeStyle::strokeStyleWithColor(alpha(color, 0.8), 2 * (p + 3));
        unselected->setLineCap(1);
        auto selected = QSStrokeStyle::strokeStyleWithColor(alpha(key, 0.8), 2 * (p + 5));
        selected->setLineCap(1);
        bar->setUnselectedStrokeStyle(unselected);
        bar->setSelectedStrokeStyle(selected);
        series = bar;
    } else if (style == 5 || style == 6) {
        auto stacked = QSHorizontalTimePeriodSeries::create();
        stacked->setFillColor(color);
        stacked->setLineWidth(p + 1);
        stacked->setValueLabels(kz_enumeratedValueLabels(*dataUnit).value_or(std::map<int64_t, std::string>()));
        // This order must match the one given to the data source, which comes from the same
        // function; it decides which row a value is drawn in.
        stacked->setEnumerationValueOrdering(kz_valueOrderForStackedCharts(*dataUnit));
        stacked->setTopInsetPercentage(rows.topInset);
        stacked->setLineSpacingPercentage(rows.lineSpacing);
        stacked->setSelectedPointMarkerImage(selectedMarker);
        series = stacked;
    } else if (style == 7) {
        auto single = QSHorizontalSingleLineSeries::create();
        single->setBaseColor(color);
        // In the day scope the connection setting is left at the series' default. Elsewhere the
        // charting rules decide whether samples are joined.
        if (timeScope != KZTimeScopeDay && dataUnit->chartingRules()) {
            single->setShouldConnectPoints(dataUnit->chartingRules()->shouldConnectSamplesWithLines());
        }
        single->setTopInsetPercentage(rows.topInset);
        single->setSelectedPointMarkerImage(selectedMarker);
        series = single;
    }
    // Set here once for the series of every branch; the check covers styles that produced none.
    if (series) {
        series->setOffScreenIndicatorColor(color);
    }
    return series;
}

// Builds axis, series and data source and ties them to the data unit and its colour. The selection
// code later goes the other way, from a series to its configuration, to find the unit, name and
// tint for the header.
KZGraphSeriesConfigurationRef KZInteractiveChartViewController::_createGraphSeriesConfigurationFromDataUnit(
    const QSDataUnitRef& dataUnit, int64_t timeScope, int64_t totalHorizontalSeries,
    int64_t horizontalSeriesIndex) const
{
    auto fill = std::make_shared<QSGradientFillStyle>();
    fill->setFirstColor(TKColor::whiteColor()->colorWithAlphaComponent(0));
    fill->setSecondColor(TKColor::whiteColor()->colorWithAlphaComponent(0.9));
    fill->setFillDirection(2);
    fill->setGradientSize(10);
    auto preferred = std::make_shared<QSAxisStyle>();
    preferred->setLabelStyle(
        QSAxisLabelStyle::labelStyleWithColor(TKColor::grayColor(), TKFont::systemFontOfSize(12), 2, 2));
    preferred->setTickPositions(1);
    preferred->setAxisLineStyle(QSStrokeStyle::strokeStyleWithColor(TKColor::grayColor(), 2));
    preferred->setFillStyle(fill);
    preferred->setFillInnerPadding(10);
    preferred->setFillOuterPadding(15);
    preferred->setLocation(1);
    // The second style starts as a copy and changes only its location and fill direction. The
    // gradient is copied separately, because turning the direction on a shared fill would turn it
    // for the preferred style as well.
    auto secondary = preferred->copy();
    secondary->setLocation(3);
    auto secondaryFill = fill->copyGradient();
    secondaryFill->setFillDirection(3);
    secondary->setFillStyle(secondaryFill);

    auto axis = std::make_shared<KZFormattedAxis>(dataUnit, _controllerManager->unitController());
    // The step style comes from the same identifier list that marks data sources as dependent on
    // the time scope.
    axis->setStepStyle(kz_stepStyleForInteractiveChartAxis(*dataUnit));
    axis->setPreferredStyle(preferred);
    axis->setSecondaryStyle(secondary);
    axis->setAutomaticallyFitData(false);

    const TKColorRef color = _colorForDataUnit(*dataUnit);
    QSGraphSeriesRef series
        = _generateGraphSeriesForDataUnit(dataUnit, color, timeScope, totalHorizontalSeries, horizontalSeriesIndex);
    // No series means no configuration, and _addSeriesForDataUnit relies on the null to leave the
    // data unit out.
    if (!series) {
        return nullptr;
    }
    // The series receives its own copy of the axis, so it does not share state with the object
    // built above.
    series->setYAxis(axis->copyWithZone());
    series->setDataSource(_dataSourceForDataUnit(dataUnit, timeScope));
    if (dataUnit->chartingRules()) {
        auto rule = dataUnit->chartingRules()->axisScalingRule();
        // The scaling rule is given the user's preferred unit before the series gets it, so that
        // its limits are read in the unit shown on the axis. If there is no preferred unit, the
        // rule keeps the one it has.
        if (auto unit = _controllerManager->unitController()->unitForDataUnit(dataUnit)) {
            rule->setUnit(*unit);
        }
        series->setAxisScalingRule(rule);
    }
    auto configuration = std::make_shared<KZGraphSeriesConfiguration>();
    configuration->setDataUnit(dataUnit);
    configuration->setTintColor(color);
    configuration->setGraphSeries(series);
    return configuration;
}
