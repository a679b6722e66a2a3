#pragma once

#include "TKView.h"

#include <functional>
#include <memory>

class TKButton;

// The information screen's footer: one round "Continue" button in the health key colour.
class KZPallowFlowContinueFooterView : public TKView {
public:
    [[nodiscard]] static std::shared_ptr<KZPallowFlowContinueFooterView> initWithTarget(
        std::function<void()> action, double bottomInset, double width);
    [[nodiscard]] const std::shared_ptr<TKButton>& continueButton() const { return _continueButton; }
    void layoutSubviews() override;

private:
    std::shared_ptr<TKButton> _continueButton;
    double _bottomInset = 0;
};
