#pragma once

#include "TKTableViewCell.h"

#include <memory>
#include <string>

class TKActivityIndicatorView;

// The loading row of the sources screens: a grey spinner in the middle of the row.
class KZSpinnerTableViewCell : public TKTableViewCell {
public:
    explicit KZSpinnerTableViewCell(
        TKTableViewCellStyle style = TKTableViewCellStyleDefault, std::string reuseIdentifier = {});
    void layoutSubviews() override;
    [[nodiscard]] const std::shared_ptr<TKActivityIndicatorView>& spinner() const { return _spinner; }

private:
    std::shared_ptr<TKActivityIndicatorView> _spinner;
};
