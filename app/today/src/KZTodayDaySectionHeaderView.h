#pragma once

#include "TKTableViewCell.h"

#include <memory>
#include <string>

class TKLabel;

// A section title of a day page in bold subheadline type over the light tint.
class KZTodayDaySectionHeaderView final : public TKTableViewHeaderFooterView {
public:
    explicit KZTodayDaySectionHeaderView(std::string reuseIdentifier);

    [[nodiscard]] static double preferredHeight() { return 37; }
    [[nodiscard]] std::string title() const;
    void setTitle(const std::string& title);
    void layoutSubviews() override;
    void didMoveToSuperview() override;

private:
    std::shared_ptr<TKView> _tint;
    std::shared_ptr<TKLabel> _titleLabel;
};
