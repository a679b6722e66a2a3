#pragma once

#include "QSSource.h"
#include "TKFont.h"
#include "TKTableViewCell.h"

#include <optional>
#include <string>

// The value-and-date row of the quantity lists: the value right after the source icon on the
// leading side, taking at most half the room, the date on the trailing side, both centred in
// the full row height. Also the value row of the profile screens (`displayValue`).
class KZDataTableViewCell : public TKTableViewCell {
public:
    KZDataTableViewCell(TKTableViewCellStyle style, const std::string& reuseIdentifier);
    ~KZDataTableViewCell() override;

    [[nodiscard]] const std::optional<QSSource>& source() const { return _source; }
    void setSource(std::optional<QSSource> source) { _source = std::move(source); }
    [[nodiscard]] const TKEdgeInsets& marginInsets() const { return _marginInsets; }
    // Lasts until the next layout, which works the margins out again.
    void setMarginInsets(const TKEdgeInsets& insets) { _marginInsets = insets; }
    [[nodiscard]] const std::string& displayValue() const { return _displayValue; }
    void setDisplayValue(const std::string& displayValue);
    [[nodiscard]] const std::string& dateString() const { return _dateString; }
    void setDateString(const std::string& dateString);
    [[nodiscard]] bool displayValueAdjustsFontSizeToFitWidth() const { return _displayValueAdjustsFontSizeToFitWidth; }
    void setDisplayValueAdjustsFontSizeToFitWidth(bool adjusts);
    // Made on first read: the body style without accessibility sizes.
    [[nodiscard]] TKFontRef bodyFont();
    void setBodyFont(TKFontRef font) { _bodyFont = std::move(font); }

    [[nodiscard]] const std::shared_ptr<TKLabel>& displayLabel() const { return _displayLabel; }
    [[nodiscard]] const std::shared_ptr<TKLabel>& dateLabel() const { return _dateLabel; }

    void layoutSubviews() override;

    void _contentSizeCategoryDidChange();

private:
    void _setupUI();
    void _updateMarginInsets();

    std::shared_ptr<TKLabel> _displayLabel;
    std::shared_ptr<TKLabel> _dateLabel;
    bool _displayValueAdjustsFontSizeToFitWidth = true;
    std::optional<QSSource> _source;
    std::string _displayValue;
    std::string _dateString;
    TKFontRef _bodyFont;
    TKEdgeInsets _marginInsets{};
    uint64_t _contentSizeObserver = 0;
};
