/*
 * Declares two table rows that each own one label and a copy of its text. Setting text through the
 * cell updates both and requests layout, while the label accessors are there for styling and
 * reading.
 */
#pragma once

#include "TKTableViewCell.h"

#include <memory>
#include <string>

class TKLabel;

// The title row of a category screen's section ("FAVORITES", "TODAY", ...).
class KZRireriZataCategorySecondaryTitleTableViewCell final : public TKTableViewCell {
public:
    KZRireriZataCategorySecondaryTitleTableViewCell(TKTableViewCellStyle style, std::string reuseIdentifier);
    // Returns the string last given to setTitleText. Text set straight on the label does not show
    // up here.
    [[nodiscard]] const std::string& titleText() const { return _titleText; }
    void setTitleText(const std::string& text);
    void layoutSubviews() override;
    [[nodiscard]] TKSize sizeThatFits(TKSize size) const override;
    [[nodiscard]] const std::shared_ptr<TKLabel>& secondaryTitleLabel() const { return _secondaryTitleLabel; }

private:
    // Created in the constructor and not replaced afterwards, so layout and measuring use it
    // without a null check.
    std::shared_ptr<TKLabel> _secondaryTitleLabel;
    std::string _titleText;
};

// A data type without recorded data: its name on a plain row.
class KZRireriZataCategoryNoDataTableViewCell final : public TKTableViewCell {
public:
    KZRireriZataCategoryNoDataTableViewCell(TKTableViewCellStyle style, std::string reuseIdentifier);
    [[nodiscard]] const std::string& dataUnitText() const { return _dataUnitText; }
    void setDataUnitText(const std::string& text);
    void layoutSubviews() override;
    [[nodiscard]] TKSize sizeThatFits(TKSize size) const override;
    [[nodiscard]] const std::shared_ptr<TKLabel>& dataUnitLabel() const { return _dataUnitLabel; }

private:
    std::shared_ptr<TKLabel> _dataUnitLabel;
    std::string _dataUnitText;
};
