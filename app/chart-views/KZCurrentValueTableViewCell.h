#pragma once

#include "KZDashboardCellForceTouchDelegate.h"
#include "KZDashboardCellPrimaryValueSource.h"
#include "QSDateCache.h"
#include "TKTableViewCell.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class TKImageView;
class TKLabel;

// The row of one data type's latest value on a coloured card: icon and name on one side, the
// value in large light type on the other, a context line under the value. Long names and values
// shrink their type in steps to fit the fixed height. Shows any primary-value source (the
// dashboard chart item, the Today summary item, the view-demo fake). Main thread.
class KZCurrentValueTableViewCell final : public TKTableViewCell,
                                          public KZDashboardCellPrimaryValueSourceDelegate,
                                          public QSDateCacheObserver,
                                          public KZDashboardCellForceTouchDelegate {
public:
    static constexpr double kPreferredHeight = 82;

    // Observes the date cache until it is destroyed.
    [[nodiscard]] static std::shared_ptr<KZCurrentValueTableViewCell> create(
        std::string reuseIdentifier, std::shared_ptr<QSDateCache> dateCache);
    KZCurrentValueTableViewCell(std::string reuseIdentifier, std::shared_ptr<QSDateCache> dateCache);
    ~KZCurrentValueTableViewCell() override;

    // A different source is shown at once; the same one again does nothing.
    void setPrimaryValueSource(std::shared_ptr<KZDashboardCellPrimaryValueSource> primaryValueSource);
    [[nodiscard]] static double preferredHeight() { return kPreferredHeight; }
    void layoutSubviews() override;
    [[nodiscard]] TKSize sizeThatFits(TKSize size) const override;

    void primaryValueSourceDidUpdate(KZDashboardCellPrimaryValueSource& source) override;
    [[nodiscard]] TKRect forceTouchFrame() const override;
    void dateCacheDidUpdate(QSDateCache& dateCache, const BSNotification& notification) override;

    // 0 by default, 1 on the category screen; takes effect at the next layout.
    [[nodiscard]] uint64_t marginMode() const { return _marginMode; }
    void setMarginMode(uint64_t marginMode) { _marginMode = marginMode; }
    [[nodiscard]] const std::shared_ptr<KZDashboardCellPrimaryValueSource>& primaryValueSource() const
    {
        return _primaryValueSource;
    }

    // The parts, for tests.
    [[nodiscard]] const std::shared_ptr<TKImageView>& backgroundImageView() const { return _backgroundImageView; }
    [[nodiscard]] const std::shared_ptr<TKImageView>& categoryIcon() const { return _categoryIcon; }
    [[nodiscard]] const std::shared_ptr<TKLabel>& titleLabel() const { return _titleLabel; }
    [[nodiscard]] const std::shared_ptr<TKLabel>& currentValueLabel() const { return _currentValueLabel; }
    [[nodiscard]] const std::shared_ptr<TKLabel>& contextLabel() const { return _contextLabel; }

private:
    void _setUpSubviews();
    void _updateUI();
    void _updateTimeBasedUI();
    [[nodiscard]] std::optional<TKAttributedString> _titleLabelTextWithFontScaledBy(double factor) const;
    [[nodiscard]] TKAttributedString _currentValueTextWithFontScaledBy(double factor) const;
    [[nodiscard]] std::optional<std::string> _contextLabelText() const;

    std::shared_ptr<TKImageView> _backgroundImageView;
    std::shared_ptr<TKImageView> _categoryIcon;
    std::shared_ptr<TKLabel> _titleLabel;
    std::shared_ptr<TKLabel> _currentValueLabel;
    std::shared_ptr<TKLabel> _contextLabel;
    std::shared_ptr<QSDateCache> _dateCache;
    uint64_t _marginMode = 0;
    std::shared_ptr<KZDashboardCellPrimaryValueSource> _primaryValueSource;
};
