#pragma once

#include "KZChartBackgroundView.h"
#include "KZDashboardCellChartSource.h"
#include "KZDashboardCellForceTouchDelegate.h"
#include "KZDashboardCellPrimaryValueSource.h"
#include "KZDashboardCellSecondaryValueSource.h"
#include "KZDataUnitDetailViewControllerChartCellType.h"
#include "QSDateCache.h"
#include "TKTableViewCell.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

class KZAxisDescriptor;
class KZChart;
class QSUnitController;
class TKImageView;
class TKLabel;

// The card of one data type on the category, detail and preview screens: icon, name and
// current value on the top line, the value of the visible period and when the value was last
// updated under them, and a small chart of the period over a dotted average below. It reads
// everything through the dashboard sources (a KZDashboardChartItem) and follows the day
// changes of its date cache. Main thread.
class KZDashboardTableViewCell_Merrow final : public TKTableViewCell,
                                              public KZDashboardCellPrimaryValueSourceDelegate,
                                              public KZDashboardCellSecondaryValueSourceDelegate,
                                              public KZDashboardCellChartSourceDelegate,
                                              public QSDateCacheObserver,
                                              public KZDottedAverageBackgroundViewDataSource,
                                              public KZDataUnitDetailViewControllerChartCellType,
                                              public KZDashboardCellForceTouchDelegate {
public:
    static constexpr double kHeightWithoutChart = 48;
    static constexpr double kHeightWithChart = 187;

    // The plain table cell: no scope yet, no date cache.
    [[nodiscard]] static std::shared_ptr<KZDashboardTableViewCell_Merrow> create(
        TKTableViewCellStyle style, std::string reuseIdentifier);
    // Observes the date cache for day changes; margin mode 0.
    [[nodiscard]] static std::shared_ptr<KZDashboardTableViewCell_Merrow> create(TKTableViewCellStyle style,
        std::string reuseIdentifier, std::shared_ptr<QSDateCache> dateCache,
        std::shared_ptr<QSUnitController> unitController, int64_t timeScope);
    KZDashboardTableViewCell_Merrow(TKTableViewCellStyle style, std::string reuseIdentifier);
    ~KZDashboardTableViewCell_Merrow() override;

    // 48 without a chart (no chart source, value-only mode, or no chart at the scope), else 187.
    [[nodiscard]] static double preferredCellHeightForChartSource(
        const std::shared_ptr<KZDashboardCellChartSource>& chartSource, int64_t timeScope,
        KZDashboardCellDisplayMode displayMode);

    void layoutSubviews() override;
    void setPrimaryValueSource(std::shared_ptr<KZDashboardCellPrimaryValueSource> primaryValueSource,
        std::shared_ptr<KZDashboardCellSecondaryValueSource> secondaryValueSource,
        std::shared_ptr<KZDashboardCellChartSource> chartSource) override;
    [[nodiscard]] TKSize sizeThatFits(TKSize size) const override;
    void setTimeScope(int64_t timeScope) override;

    void primaryValueSourceDidUpdate(KZDashboardCellPrimaryValueSource& source) override;
    void secondaryValueSourceDidUpdate(KZDashboardCellSecondaryValueSource& source) override;
    void chartSourceDidUpdateHistoricalData(KZDashboardCellChartSource& source) override;
    [[nodiscard]] TKRect forceTouchFrame() const override;
    void dateCacheDidUpdate(QSDateCache& dateCache, const BSNotification& notification) override;
    [[nodiscard]] std::optional<std::string> formattedStringWithValue(
        const KZDottedAverageBackgroundView& backgroundView, std::optional<double> value,
        const QSNumberFormatter* numberFormatter) override;

    // Take effect at the next height query and layout.
    [[nodiscard]] KZDashboardCellDisplayMode displayMode() const override { return _displayMode; }
    void setDisplayMode(KZDashboardCellDisplayMode displayMode) override { _displayMode = displayMode; }
    [[nodiscard]] KZDashboardCellMarginMode marginMode() const override { return _marginMode; }
    void setMarginMode(KZDashboardCellMarginMode marginMode) override { _marginMode = marginMode; }
    [[nodiscard]] const std::shared_ptr<KZDashboardCellPrimaryValueSource>& primaryValueSource() const
    {
        return _primaryValueSource;
    }
    [[nodiscard]] const std::shared_ptr<KZDashboardCellSecondaryValueSource>& secondaryValueSource() const
    {
        return _secondaryValueSource;
    }
    [[nodiscard]] const std::shared_ptr<KZDashboardCellChartSource>& chartSource() const { return _chartSource; }
    [[nodiscard]] int64_t timeScope() const { return _timeScope; }
    [[nodiscard]] const std::shared_ptr<KZChart>& chartView() const { return _chartView; }

    // The parts, for tests and screens.
    [[nodiscard]] const std::shared_ptr<TKImageView>& backgroundImageView() const { return _backgroundImageView; }
    [[nodiscard]] const std::shared_ptr<TKImageView>& categoryIcon() const { return _categoryIcon; }
    [[nodiscard]] const std::shared_ptr<TKLabel>& averageLabel() const { return _averageLabel; }
    [[nodiscard]] const std::shared_ptr<TKImageView>& averageUnitIcon() const { return _averageUnitIcon; }
    [[nodiscard]] const std::shared_ptr<TKLabel>& currentValueLabel() const { return _currentValueLabel; }
    [[nodiscard]] const std::shared_ptr<TKLabel>& lastUpdatedLabel() const { return _lastUpdatedLabel; }
    [[nodiscard]] const std::shared_ptr<TKLabel>& titleLabel() const { return _titleLabel; }
    [[nodiscard]] const std::shared_ptr<KZDottedAverageBackgroundView>& chartBackground() const
    {
        return _chartBackground;
    }

    void _updateTimeBasedUI();
    [[nodiscard]] std::shared_ptr<KZAxisDescriptor> _timeAxisDescriptor() const;

private:
    void _setupSubviews();
    void _updateImageUI();
    void _updateCardBackground();
    void _updateUI();
    [[nodiscard]] std::optional<TKAttributedString> _averageLabelText();
    [[nodiscard]] std::optional<BSDate> _getLastUpdatedDate();
    [[nodiscard]] TKAttributedString _currentValueTextWithValueFontSize(double valueFontSize, double unitFontSize);
    [[nodiscard]] TKImageRef _getCategoryIcon() const;
    [[nodiscard]] std::optional<std::string> _getLastUpdatedText();
    [[nodiscard]] bool _shouldHideChart();
    [[nodiscard]] std::shared_ptr<KZDashboardTableViewCell_Merrow> _self();

    std::shared_ptr<TKImageView> _backgroundImageView;
    // The card size the background was drawn for (none when it is to be drawn anew).
    std::optional<TKSize> _cardBackgroundSize;
    std::shared_ptr<TKImageView> _categoryIcon;
    std::shared_ptr<TKLabel> _averageLabel;
    std::shared_ptr<TKImageView> _averageUnitIcon;
    std::shared_ptr<TKLabel> _currentValueLabel;
    std::shared_ptr<TKLabel> _lastUpdatedLabel;
    std::shared_ptr<TKLabel> _titleLabel;
    std::shared_ptr<KZDottedAverageBackgroundView> _chartBackground;
    std::shared_ptr<QSDateCache> _dateCache;
    std::shared_ptr<QSUnitController> _unitController;
    KZDashboardCellDisplayMode _displayMode = KZDashboardCellDisplayModeChart;
    KZDashboardCellMarginMode _marginMode = KZDashboardCellMarginModeDefault;
    std::shared_ptr<KZDashboardCellPrimaryValueSource> _primaryValueSource;
    std::shared_ptr<KZDashboardCellSecondaryValueSource> _secondaryValueSource;
    std::shared_ptr<KZDashboardCellChartSource> _chartSource;
    // No scope yet.
    int64_t _timeScope = std::numeric_limits<int64_t>::min();
    std::shared_ptr<KZChart> _chartView;
};
