/*
 * Shows one or more data units as series on a landscape chart, with a page object for the current
 * time scope that is replaced when the scope changes. The chart controller owns the page, the
 * series configurations and the axis range; the page refers back to it only as its graph view
 * delegate. Selection callbacks from the graph view and new date ranges from the date-range
 * controller both arrive at the chart controller. Its display state tells point selection from
 * normal viewing, and the read-out labels and the scope pills are shown or hidden to suit.
 */
#pragma once

#include "BSDate.h"
#include "KZGraphSeriesConfiguration.h"
#include "KZSampleTypeDateRangeController.h"
#include "QSGraphViewDelegate.h"
#include "QSViewController.h"
#include "TKFont.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// Forward declarations are enough because the classes below name these types only in signatures or
// through shared pointers. Code that uses their members has to include their headers itself.
class KZControllerManager;
class KZGraphViewController;
class KZTimeScopeControl;
class QSCacheBackedChartSeriesDataSource;
class QSUIDateLabel;
class TKButton;
class TKControl;
class TKLabel;

// One page of the interactive chart: a graph view controller for one time scope.
class KZInteractiveChartPaginatedGraphViewController final : public QSViewController {
public:
    // The delegate comes in as a shared pointer but is kept weakly, so the caller has to keep it
    // alive for as long as the page should report to it.
    KZInteractiveChartPaginatedGraphViewController(int64_t timeScope, BSDate creationDate,
        const std::shared_ptr<QSGraphViewDelegate>& graphViewDelegate, std::optional<BSDate> centerDate);

    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;

    [[nodiscard]] const std::shared_ptr<KZGraphViewController>& currentGraphViewController();
    [[nodiscard]] std::shared_ptr<QSGraphView> currentGraphView();
    // Gives nullptr once the delegate is gone, so check the result before using it.
    [[nodiscard]] std::shared_ptr<QSGraphViewDelegate> graphViewDelegate() const { return _graphViewDelegate.lock(); }
    [[nodiscard]] int64_t timeScope() const { return _timeScope; }

private:
    void _createGraphViewController();

    std::shared_ptr<KZGraphViewController> _graphViewController;
    BSDate _creationDate;
    std::optional<BSDate> _centerDate;
    // Weak because the chart controller holds its page through a shared pointer. A strong pointer
    // back would close a cycle, and neither object would be freed.
    std::weak_ptr<QSGraphViewDelegate> _graphViewDelegate;
    int64_t _timeScope;
};

// The landscape chart of one or more data units: a page per time scope with the data units'
// series, the scope pills, an auto-scale button, and while a point is held its read-out and
// date. Made with `create`, since the pages and the date-range controller hold it weakly.
class KZInteractiveChartViewController final : public QSViewController,
                                               public QSGraphViewDelegate,
                                               public KZSampleTypeDateRangeControllerObserver {
public:
    [[nodiscard]] static std::shared_ptr<KZInteractiveChartViewController> create(
        const std::vector<QSDataUnitRef>& dataUnits, const std::shared_ptr<KZControllerManager>& controllerManager,
        const std::optional<std::string>& title);
    // Takes no data units; those are given to `create`. No shared pointer owns the object while
    // this runs, so work that needs `_self()` has to wait until construction is over.
    KZInteractiveChartViewController(
        const std::shared_ptr<KZControllerManager>& controllerManager, const std::optional<std::string>& title);
    ~KZInteractiveChartViewController() override;

    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    [[nodiscard]] bool shouldAutorotate() const override { return true; }
    [[nodiscard]] uint64_t supportedInterfaceOrientations() const override;
    [[nodiscard]] bool prefersStatusBarHidden() const override { return true; }

    // Graph view delegate (through the page's graph view controller).
    void graphViewDidBeginSelection(QSGraphView& graphView) override;
    void didUpdateSelectedPoint(QSGraphView& graphView, const QSGraphViewPointSelectionContextRef& context) override;
    void graphViewDidEndSelection(QSGraphView& graphView) override;
    [[nodiscard]] std::vector<QSGraphSeriesRef> graphSeriesForZoom(QSGraphView& graphView, int64_t zoom) override;

    void didUpdateDateRanges(KZSampleTypeDateRangeController& controller,
        const std::unordered_map<QSSampleTypeRef, QSValueRange<BSDate>>& dateRanges) override;

    // Sets the pills to the scope and acts as if a person had picked it.
    void selectTimeScope(int64_t timeScope);
    // Refers to the member itself, which changes when another scope's page takes over. Copy the
    // pointer to hold on to one particular page.
    [[nodiscard]] const std::shared_ptr<KZInteractiveChartPaginatedGraphViewController>&
    paginatedGraphViewController() const
    {
        return _paginatedGraphViewController;
    }
    [[nodiscard]] const KZGraphSeriesConfigurationManager& graphSeriesConfigurationManager() const
    {
        return _graphSeriesConfigurationManager;
    }
    [[nodiscard]] const std::shared_ptr<TKLabel>& selectedPointLabel() const { return _selectedPointLabel; }
    [[nodiscard]] const std::shared_ptr<KZTimeScopeControl>& radioButtons() const { return _radioButtons; }
    [[nodiscard]] const QSValueRange<BSDate>& graphAxisRange() const { return _graphAxisRange; }
    [[nodiscard]] int64_t displayState() const { return _displayState; }

    // Series building.
    void _setVisibleDataUnits(const std::vector<QSDataUnitRef>& dataUnits);
    // The total that `_rowPlacement` needs, counted for one scope, since the same data units can
    // give a different number of horizontal series in another.
    [[nodiscard]] static int64_t _numHorizontalDataUnitsForTimeScope(
        int64_t timeScope, const std::vector<QSDataUnitRef>& dataUnits);
    // The chart style the series of a scope draws: the charting rules', but periods for the
    // day's workouts, whose day data source gives periods.
    [[nodiscard]] static int64_t _chartStyleForTimeScope(int64_t timeScope, const QSDataUnit& dataUnit);
    // Asked per scope because a data unit's chart style can change with it: workouts are periods
    // in the day scope but follow the charting rules in the others.
    [[nodiscard]] static bool _dataUnitIsHorizontalForTimeScope(int64_t timeScope, const QSDataUnit& dataUnit);
    // Where a horizontal series sits: its first row and the spacing between rows, as parts of the height.
    struct RowPlacement {
        double topInset;
        double lineSpacing;
    };
    // Static, so a row follows from these two numbers alone. The horizontal series of one graph
    // need the same total and an index of their own, or their rows would not fit together.
    [[nodiscard]] static RowPlacement _rowPlacement(int64_t totalHorizontalSeries, int64_t horizontalSeriesIndex);
    [[nodiscard]] QSGraphSeriesRef _generateGraphSeriesForDataUnit(const QSDataUnitRef& dataUnit,
        const TKColorRef& color, int64_t timeScope, int64_t totalHorizontalSeries, int64_t horizontalSeriesIndex) const;
    [[nodiscard]] KZGraphSeriesConfigurationRef _createGraphSeriesConfigurationFromDataUnit(
        const QSDataUnitRef& dataUnit, int64_t timeScope, int64_t totalHorizontalSeries,
        int64_t horizontalSeriesIndex) const;
    [[nodiscard]] TKColorRef _colorForDataUnit(const QSDataUnit& dataUnit) const;
    // The scope is part of the request because sleep, workouts, stand hours and mindful sessions
    // are charted from a different source in each scope.
    [[nodiscard]] std::shared_ptr<QSCacheBackedChartSeriesDataSource> _dataSourceForDataUnit(
        const QSDataUnitRef& dataUnit, int64_t timeScope) const;

    // The axis range handed to a graph view of the scope (the year scope's widened to months).
    [[nodiscard]] QSValueRange<BSDate> _graphViewAxisRangeForTimeScope(int64_t timeScope) const;
    [[nodiscard]] static QSValueRange<BSDate> _defaultValueRange();
    [[nodiscard]] int64_t _dateZoom() const;

private:
    // The two totals are passed by value and have to be known before the first call. The two
    // indices are passed by reference, so the caller keeps the same variables from one data unit
    // to the next. Day and week are counted apart because a data unit may be horizontal in one and
    // not in the other.
    void _addSeriesForDataUnit(const QSDataUnitRef& dataUnit, int64_t numHorizontalDay, int64_t numHorizontalWeek,
        int64_t& horizontalDayIndex, int64_t& horizontalWeekIndex);
    [[nodiscard]] bool _inPointSelectionMode() const { return _displayState == 1; }
    [[nodiscard]] static bool _shouldHideSeriesForDataUnit(const QSDataUnit&) { return false; }
    // Judges by the header alone, so the description label has to be created and dropped together
    // with it.
    [[nodiscard]] bool _dashboardEmptyLabelsExist() const { return _dashboardEmptyHeader != nullptr; }
    void _hideRadioButtons();
    void _showRadioButtons();
    void _hideSelectedPointLabel();
    void _showSelectedPointLabel();
    // Hours read as a range ("10:00 - 11:00"); other zooms as the point's date.
    [[nodiscard]] bool _shouldShowDateRangeForSelectedPointDateLabel() const;
    [[nodiscard]] KZGraphSeriesConfigurationRef _configurationForDataUnit(const QSDataUnit& dataUnit) const;
    void _layoutHeader();
    void _layoutDividerViews();
    void _layoutDashboardEmptyLabelsIfNecessary();
    void _createDashboardEmptyLabelsIfNecessary();
    void _showHideNoGraphSeriesLabels();
    void _replacePaginatedGraphViewControllerWithTimeScope(int64_t timeScope, bool animated);
    void _setGraphAxisRange(const QSValueRange<BSDate>& range);
    void _updateGraphViewAxisRange();
    void _radioButtonsDidUpdate(const std::shared_ptr<KZTimeScopeControl>& sender);
    void _autoScaleButtonPressed(const std::shared_ptr<TKControl>& sender);
    void _setSelectedGraphSeries(const QSGraphSeriesRef& series, bool animated);
    void _updateSelectedPointDateLabelWithContext(const QSGraphViewPointSelectionContext& context);
    void _layoutSelectedPointLabelCenterX(double x);
    [[nodiscard]] KZGraphSeriesConfigurationRef _configurationForSeries(const QSGraphSeries& series) const;
    [[nodiscard]] std::shared_ptr<QSGraphView> _currentGraphView() const;
    // The cast is needed because `shared_from_this` belongs to the base class and returns its
    // type. It throws when no shared pointer owns the object, so this cannot be called from the
    // constructor or the destructor.
    [[nodiscard]] std::shared_ptr<KZInteractiveChartViewController> _self()
    {
        return std::static_pointer_cast<KZInteractiveChartViewController>(TKViewController::shared_from_this());
    }

    std::shared_ptr<KZControllerManager> _controllerManager;
    std::optional<std::string> _title;
    // Starts at 0, outside point selection; 1 is the one value that `_inPointSelectionMode`
    // accepts.
    int64_t _displayState = 0;
    std::shared_ptr<TKLabel> _titleLabel;
    std::shared_ptr<TKLabel> _selectedPointLabel;
    std::shared_ptr<TKLabel> _selectedSeriesLabel;
    std::shared_ptr<TKButton> _autoScaleButton;
    std::shared_ptr<KZTimeScopeControl> _radioButtons;
    // The range before it is fitted to a scope. A graph view is given the result of
    // `_graphViewAxisRangeForTimeScope`, which for the year scope is wider than this.
    QSValueRange<BSDate> _graphAxisRange;
    std::shared_ptr<TKView> _graphTopDividerView;
    std::shared_ptr<TKView> _graphBottomDividerView;
    std::shared_ptr<TKLabel> _dashboardEmptyHeader;
    std::shared_ptr<TKLabel> _dashboardEmptyDescription;
    // Held by value and lent out only as a const reference, so changes to the set of series go
    // through this controller.
    KZGraphSeriesConfigurationManager _graphSeriesConfigurationManager;
    TKFontRef _majorSelectedPointFont;
    TKFontRef _minorSelectedPointFont;
    std::shared_ptr<QSUIDateLabel> _selectedPointDateLabel;
    QSGraphViewPointSelectionContextRef _previouslySelectedPointContext;
    std::shared_ptr<TKView> _paginatedGraphViewWrapper;
    std::shared_ptr<KZInteractiveChartPaginatedGraphViewController> _paginatedGraphViewController;
    BSDate _creationDate;
};
