/*
 * Declares a table row that displays one primary value source and follows its updates. The owner
 * hands over the source, and the cell keeps it and listens as its delegate.
 */
#pragma once

#include "KZDashboardCellForceTouchDelegate.h"
#include "KZDashboardCellPrimaryValueSource.h"
#include "TKTableViewCell.h"

#include <memory>
#include <string>

class TKImageView;
class TKLabel;

// A day page's row until the shared current-value cell exists: the data type's icon and name
// and its value with the context line on its category's card.
class _KZTodayValueTableViewCell final : public TKTableViewCell,
                                         public KZDashboardCellPrimaryValueSourceDelegate,
                                         public KZDashboardCellForceTouchDelegate {
public:
    explicit _KZTodayValueTableViewCell(const std::string& reuseIdentifier);

    // Also the height asked for the card's gradient image, while layout follows the actual bounds.
    [[nodiscard]] static double preferredHeight() { return 82; }
    // Accepts null, which empties the row.
    void setPrimaryValueSource(const KZDashboardCellPrimaryValueSourceRef& source);
    [[nodiscard]] const KZDashboardCellPrimaryValueSourceRef& primaryValueSource() const { return _source; }
    // Ignored unless the caller is the source now shown.
    void primaryValueSourceDidUpdate(KZDashboardCellPrimaryValueSource& source) override;
    // The card's frame without the gaps around it, offset by the cell's own origin.
    [[nodiscard]] TKRect forceTouchFrame() const override;
    void layoutSubviews() override;
    void didMoveToSuperview() override;

    [[nodiscard]] const std::shared_ptr<TKLabel>& titleLabel() const { return _titleLabel; }
    [[nodiscard]] const std::shared_ptr<TKLabel>& currentValueLabel() const { return _currentValueLabel; }
    [[nodiscard]] const std::shared_ptr<TKLabel>& contextLabel() const { return _contextLabel; }

private:
    void _updateUI();

    // Null until a source is set.
    KZDashboardCellPrimaryValueSourceRef _source;
    // The card itself; the four views below are its subviews, so their frames are relative to it.
    std::shared_ptr<TKImageView> _backgroundImageView;
    std::shared_ptr<TKImageView> _categoryIcon;
    std::shared_ptr<TKLabel> _titleLabel;
    std::shared_ptr<TKLabel> _currentValueLabel;
    std::shared_ptr<TKLabel> _contextLabel;
};
