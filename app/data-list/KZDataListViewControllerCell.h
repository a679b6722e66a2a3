#pragma once

#include "TKTableViewCell.h"

#include <string>

// The two-line row of the subtitle lists (sleep): the secondary text on top, the main text
// below it wrapping over as many lines as it needs, after the source icon.
class KZDataListViewControllerCell : public TKTableViewCell {
public:
    KZDataListViewControllerCell(TKTableViewCellStyle style, const std::string& reuseIdentifier);

private:
    void setupConstraints();
};
