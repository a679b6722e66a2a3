#pragma once

#include "TKLayoutConstraint.h"
#include "TKTableViewCell.h"

#include <string>
#include <vector>

// The two-line row of the subtitle lists (sleep): the secondary text on top, the main text
// below it wrapping over as many lines as it needs, after the source icon.
class KZDataListViewControllerCell : public TKTableViewCell {
public:
    KZDataListViewControllerCell(TKTableViewCellStyle style, const std::string& reuseIdentifier);
    void layoutSubviews() override;
    // Wraps the main text at the width the row will have.
    [[nodiscard]] TKSize sizeThatFits(TKSize size) const override;

private:
    void setupConstraints();
    [[nodiscard]] TKFloat _contentViewWidth() const;

    // Active constraints live as long as someone holds them.
    std::vector<TKLayoutConstraintRef> _constraints;
};
