#pragma once

#include "KZDashboardCellForceTouchDelegate.h"
#include "KZDashboardCellPrimaryValueSource.h"
#include "KZDataUnitDetailViewControllerChartCellType.h"
#include "TKTableViewCell.h"

#include <cstdint>
#include <memory>
#include <string>

class KZControllerManager;
class KZDashboardChartItem;
class TKImageView;
class TKLabel;

// The cards the browser's screens show, made in one place: the data-type chart cell, the
// current-value cell and the activity-ring cell. Until the activity-ring cell is built,
// _KZBrowserValueCardCell stands in for it (the activity summary's card with its latest value).
[[nodiscard]] TKTableViewCellRef KZMakeDashboardChartCell(const std::string& reuseIdentifier,
    const std::shared_ptr<KZControllerManager>& controllerManager, int64_t timeScope);
[[nodiscard]] TKTableViewCellRef KZMakeCurrentValueCell(const std::string& reuseIdentifier,
    const std::shared_ptr<KZControllerManager>& controllerManager);
[[nodiscard]] TKTableViewCellRef KZMakeActivityRingCell(const std::string& reuseIdentifier,
    const std::shared_ptr<KZControllerManager>& controllerManager);

// The chart item as the cell's three sources (or, for a current-value cell, its one source).
void KZSetCellSources(const TKTableViewCellRef& cell, const std::shared_ptr<KZDashboardChartItem>& item);
void KZSetCellPrimaryValueSource(const TKTableViewCellRef& cell, const std::shared_ptr<KZDashboardChartItem>& item);
void KZSetCellTimeScope(const TKTableViewCellRef& cell, int64_t timeScope);
void KZSetCellMarginMode(const TKTableViewCellRef& cell, uint64_t marginMode);
void KZSetCellDisplayMode(const TKTableViewCellRef& cell, uint64_t displayMode);

// Heights of the preview's row.
[[nodiscard]] double KZActivityRingCellPreferredHeight();
[[nodiscard]] double KZDashboardChartCellPreferredHeight(const std::shared_ptr<KZDashboardChartItem>& chartSource, int64_t timeScope,
    uint64_t displayMode);

// The stand-in card.
class _KZBrowserValueCardCell final : public TKTableViewCell,
                                      public KZDataUnitDetailViewControllerChartCellType,
                                      public KZDashboardCellForceTouchDelegate,
                                      public KZDashboardCellPrimaryValueSourceDelegate {
public:
    _KZBrowserValueCardCell(const std::string& reuseIdentifier, double height);

    void setPrimaryValueSource(std::shared_ptr<KZDashboardCellPrimaryValueSource> primaryValueSource,
        std::shared_ptr<KZDashboardCellSecondaryValueSource> secondaryValueSource, std::shared_ptr<KZDashboardCellChartSource> chartSource) override;
    void setTimeScope(int64_t timeScope) override { _timeScope = timeScope; }
    [[nodiscard]] KZDashboardCellDisplayMode displayMode() const override { return _displayMode; }
    void setDisplayMode(KZDashboardCellDisplayMode displayMode) override { _displayMode = displayMode; }
    [[nodiscard]] KZDashboardCellMarginMode marginMode() const override { return _marginMode; }
    void setMarginMode(KZDashboardCellMarginMode marginMode) override;
    [[nodiscard]] TKRect forceTouchFrame() const override;
    void primaryValueSourceDidUpdate(KZDashboardCellPrimaryValueSource& source) override;

    void layoutSubviews() override;
    [[nodiscard]] TKSize sizeThatFits(TKSize size) const override { return {size.width, _height}; }

private:
    void _refresh();
    [[nodiscard]] TKRect _cardFrame() const;

    double _height;
    int64_t _timeScope = 2;
    KZDashboardCellDisplayMode _displayMode = KZDashboardCellDisplayModeChart;
    KZDashboardCellMarginMode _marginMode = KZDashboardCellMarginModeDefault;
    std::shared_ptr<KZDashboardCellPrimaryValueSource> _source;
    std::shared_ptr<TKImageView> _background;
    std::shared_ptr<TKImageView> _icon;
    std::shared_ptr<TKLabel> _titleLabel;
    std::shared_ptr<TKLabel> _valueLabel;
    std::shared_ptr<TKLabel> _contextLabel;
};
