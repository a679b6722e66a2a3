#pragma once

#include "TKLabel.h"
#include "TKView.h"

#include <memory>
#include <string>

// A title-only placeholder for a screen with nothing to show, centred in the large grey style
// of the toolkit's content-unavailable views.
class _KZDataListNoContentView final : public TKView {
public:
    explicit _KZDataListNoContentView(const std::string& title);

    [[nodiscard]] const std::shared_ptr<TKLabel>& titleLabel();
    void layoutSubviews() override;

private:
    std::string _title;
    std::shared_ptr<TKLabel> _titleLabel;
};
