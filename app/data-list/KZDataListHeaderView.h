#pragma once

#include "TKTableViewCell.h"

// The section header of the all-data list; the list sets its text label.
class KZDataListHeaderView : public TKTableViewHeaderFooterView {
public:
    using TKTableViewHeaderFooterView::TKTableViewHeaderFooterView;

    [[nodiscard]] TKSize sizeThatFits(TKSize size) const override;
};
