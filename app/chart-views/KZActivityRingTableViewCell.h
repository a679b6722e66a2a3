#pragma once

#include "KZChartViews.h"
#include "KZDashboardCellForceTouchDelegate.h"
#include "KZDataUnitDetailViewControllerChartCellType.h"
#include "QSActivitySummary.h"
#include "QSDateCache.h"
#include "QSUnit.h"
#include "TKTableViewCell.h"
#include "_QSWheelchairUseCharacteristicCache.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class KZAxisDescriptor;
class KZControllerManager;
class KZPatternLineView;
class QSActivityRingView;
class QSQuantity;
class TKImageView;
class TKLabel;

// The activity row of the category and data-type detail screens: a card with today's move,
// exercise and stand rings beside their values and goals at the day scope, and the period's
// three rows of bars with a dotted goal line each at the other scopes. Driven like the
// data-type chart cell (one activity-summary dashboard item as its three sources, a scope, a
// margin mode). Build through `create`; main thread.
class KZActivityRingTableViewCell final : public TKTableViewCell,
                                          public KZDashboardCellChartSourceDelegate,
                                          public KZActivitySummaryChartDelegate,
                                          public QSDateCacheObserver,
                                          public _QSWheelchairUseCharacteristicCacheObserver,
                                          public KZDataUnitDetailViewControllerChartCellType,
                                          public KZDashboardCellForceTouchDelegate {
public:
    // Takes the manager's date cache and wheelchair-use cache and observes both.
    [[nodiscard]] static std::shared_ptr<KZActivityRingTableViewCell> create(TKTableViewCellStyle style,
        std::string reuseIdentifier, std::shared_ptr<KZControllerManager> controllerManager);
    ~KZActivityRingTableViewCell() override;

    [[nodiscard]] static double preferredCellHeight() { return 261; }
    [[nodiscard]] TKSize sizeThatFits(TKSize size) const override { return {size.width, preferredCellHeight()}; }
    void layoutSubviews() override;

    // The summary of the rings and the goal texts; nullopt shows empty rings and "No Data".
    void setActivitySummary(const std::optional<QSActivitySummary>& activitySummary, bool animated);
    [[nodiscard]] const std::optional<QSActivitySummary>& activitySummary() const { return _activitySummary; }

    // The chart-cell protocol.
    void setPrimaryValueSource(std::shared_ptr<KZDashboardCellPrimaryValueSource> primaryValueSource,
        std::shared_ptr<KZDashboardCellSecondaryValueSource> secondaryValueSource,
        std::shared_ptr<KZDashboardCellChartSource> chartSource) override;
    void setTimeScope(int64_t timeScope) override;
    [[nodiscard]] int64_t timeScope() const { return _timeScope; }
    // Whether the scope before the last `setTimeScope` was the day scope.
    [[nodiscard]] bool previousTimeScopeIsDay() const { return _previousTimeScopeIsDay; }
    // Stored only: the cell has one look.
    [[nodiscard]] KZDashboardCellDisplayMode displayMode() const override { return _displayMode; }
    void setDisplayMode(KZDashboardCellDisplayMode displayMode) override { _displayMode = displayMode; }
    [[nodiscard]] KZDashboardCellMarginMode marginMode() const override { return _marginMode; }
    void setMarginMode(KZDashboardCellMarginMode marginMode) override
    {
        _marginMode = marginMode;
        setNeedsLayout();
    }

    [[nodiscard]] TKRect forceTouchFrame() const override;

    // Notices.
    void chartSourceDidUpdateHistoricalData(KZDashboardCellChartSource& source) override;
    void activitySummaryChartDidToggleNoDataVisibility(KZActivitySummaryChart& chart, bool visible) override;
    void dateCacheDidUpdate(QSDateCache& dateCache, const BSNotification& notification) override;
    void wheelchairUseCharacteristicCache(
        _QSWheelchairUseCharacteristicCache& cache, bool wheelchairUsageDidChange) override;

    [[nodiscard]] const std::shared_ptr<KZDashboardCellPrimaryValueSource>& primaryValueSource() const
    {
        return _primaryValueSource;
    }
    [[nodiscard]] const std::shared_ptr<KZDashboardCellSecondaryValueSource>& secondaryValueSource() const
    {
        return _secondaryValueSource;
    }
    [[nodiscard]] const std::shared_ptr<KZDashboardCellChartSource>& chartSource() const { return _chartSource; }
    // Made on the first day-scope update.
    [[nodiscard]] const std::shared_ptr<QSActivityRingView>& activityRingView() const { return _activityRingView; }
    [[nodiscard]] const std::shared_ptr<KZActivitySummaryChart>& chartView() const { return _chartView; }
    [[nodiscard]] const std::shared_ptr<KZControllerManager>& controllerManager() const { return _controllerManager; }
    [[nodiscard]] bool isWheelchairUser() const { return _isWheelchairUser; }

    // The parts, for tests.
    [[nodiscard]] const std::shared_ptr<TKImageView>& backgroundImageView() const { return _backgroundImageView; }
    [[nodiscard]] const std::shared_ptr<TKLabel>& titleLabel() const { return _titleLabel; }
    [[nodiscard]] const std::shared_ptr<TKLabel>& dateLabel() const { return _dateLabel; }
    [[nodiscard]] const std::shared_ptr<TKLabel>& moveTitleLabel() const { return _moveTitleLabel; }
    [[nodiscard]] const std::shared_ptr<TKLabel>& moveGoalLabel() const { return _moveGoalLabel; }
    [[nodiscard]] const std::shared_ptr<TKLabel>& exerciseTitleLabel() const { return _exerciseTitleLabel; }
    [[nodiscard]] const std::shared_ptr<TKLabel>& exerciseGoalLabel() const { return _exerciseGoalLabel; }
    [[nodiscard]] const std::shared_ptr<TKLabel>& standTitleLabel() const { return _standTitleLabel; }
    [[nodiscard]] const std::shared_ptr<TKLabel>& standGoalLabel() const { return _standGoalLabel; }
    [[nodiscard]] const std::shared_ptr<TKView>& moveSeparator() const { return _moveSeparator; }
    [[nodiscard]] const std::shared_ptr<KZPatternLineView>& exerciseSeparator() const { return _exerciseSeparator; }
    [[nodiscard]] const std::shared_ptr<KZPatternLineView>& standSeparator() const { return _standSeparator; }
    [[nodiscard]] const std::shared_ptr<KZPatternLineView>& moveGoalLine() const { return _moveGoalLine; }
    [[nodiscard]] const std::shared_ptr<KZPatternLineView>& exerciseGoalLine() const { return _exerciseGoalLine; }
    [[nodiscard]] const std::shared_ptr<KZPatternLineView>& standGoalLine() const { return _standGoalLine; }
    [[nodiscard]] const std::shared_ptr<TKLabel>& moveGoalLineLabel() const { return _moveGoalLineLabel; }
    [[nodiscard]] const std::shared_ptr<TKLabel>& exerciseGoalLineLabel() const { return _exerciseGoalLineLabel; }
    [[nodiscard]] const std::shared_ptr<TKLabel>& standGoalLineLabel() const { return _standGoalLineLabel; }
    [[nodiscard]] const std::shared_ptr<TKLabel>& noDataLabel() const { return _noDataLabel; }

    // One goal line: its y in the card and its label's frame (goal g in the row's unit, the
    // row's minimum m and maximum M, the render size w x h, the divider inset i, the row height R
    // and the row's origin o).
    struct GoalLinePlacement {
        double lineY = 0;
        TKRect labelFrame = TKRectZero;
    };
    [[nodiscard]] static GoalLinePlacement _calculateGoalLineOriginY(TKLabel& label, double goal, double minValue,
        double maxValue, TKSize renderSize, double dividerInset, double segmentHeight, double segmentOrigin);
    // The card: 24 points wide, `height` high, a rounded grey-to-black gradient drawn with
    // its left 12 points and right 11 as caps and the column between stretched.
    [[nodiscard]] static TKImageRef _generateRoundedCornerGradientWithHeight(double height);
    [[nodiscard]] static TKImageRef _averageLineImageWithColor(const TKColorRef& color);
    [[nodiscard]] std::optional<std::string> _getActivitySummaryDateText() const;
    [[nodiscard]] std::shared_ptr<KZAxisDescriptor> _timeAxisDescriptor() const;

    struct Passkey {
        explicit Passkey() = default;
    };
    KZActivityRingTableViewCell(Passkey, TKTableViewCellStyle style, std::string reuseIdentifier,
        std::shared_ptr<KZControllerManager> controllerManager);

private:
    void _setupSubviews();
    void _updateStandTitleLabel();
    void _setIsWheelchairUser(bool isWheelchairUser);
    void _layoutTitleLabel(
        TKLabel& titleLabel, TKLabel& goalLabel, double segmentOriginY, double width, bool isDayTimeScope);
    void _layoutNoDataLabel();
    void _updateTimeBasedUI();
    void _updateUI();
    void _updateActivityRingWithTodaySummaryAnimated(bool animated);
    void _setGoalLinesForCurrentTimeScopeAnimated(bool animated);
    void _setTextsForGoalLabelsWithActivitySummary(const std::optional<QSActivitySummary>& activitySummary);
    [[nodiscard]] std::weak_ptr<KZActivityRingTableViewCell> _weakSelf();

    int64_t _timeScope = 0;
    bool _previousTimeScopeIsDay = false;
    std::optional<QSActivitySummary> _activitySummary;
    std::shared_ptr<QSDateCache> _dateCache;
    std::shared_ptr<_QSWheelchairUseCharacteristicCache> _wheelchairUseCharacteristicCache;
    std::shared_ptr<TKImageView> _backgroundImageView;
    std::shared_ptr<TKLabel> _titleLabel;
    std::shared_ptr<TKLabel> _dateLabel;
    std::shared_ptr<TKLabel> _moveTitleLabel;
    std::shared_ptr<TKLabel> _moveGoalLabel;
    std::shared_ptr<TKLabel> _exerciseTitleLabel;
    std::shared_ptr<TKLabel> _exerciseGoalLabel;
    std::shared_ptr<TKLabel> _standTitleLabel;
    std::shared_ptr<TKLabel> _standGoalLabel;
    std::shared_ptr<TKView> _moveSeparator;
    std::shared_ptr<KZPatternLineView> _exerciseSeparator;
    std::shared_ptr<KZPatternLineView> _standSeparator;
    std::shared_ptr<KZPatternLineView> _moveGoalLine;
    std::shared_ptr<KZPatternLineView> _exerciseGoalLine;
    std::shared_ptr<KZPatternLineView> _standGoalLine;
    std::shared_ptr<TKLabel> _moveGoalLineLabel;
    std::shared_ptr<TKLabel> _exerciseGoalLineLabel;
    std::shared_ptr<TKLabel> _standGoalLineLabel;
    std::shared_ptr<TKLabel> _noDataLabel;
    bool _isWheelchairUser = false;
    KZDashboardCellMarginMode _marginMode = KZDashboardCellMarginModeDefault;
    KZDashboardCellDisplayMode _displayMode = KZDashboardCellDisplayModeChart;
    std::shared_ptr<KZDashboardCellPrimaryValueSource> _primaryValueSource;
    std::shared_ptr<KZDashboardCellSecondaryValueSource> _secondaryValueSource;
    std::shared_ptr<KZDashboardCellChartSource> _chartSource;
    std::shared_ptr<QSActivityRingView> _activityRingView;
    std::shared_ptr<KZActivitySummaryChart> _chartView;
    std::shared_ptr<KZControllerManager> _controllerManager;
};

using KZActivityRingTableViewCellRef = std::shared_ptr<KZActivityRingTableViewCell>;
