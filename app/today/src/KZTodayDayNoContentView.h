#pragma once

#include "TKView.h"

#include <memory>

class TKLabel;

// The notice of a day without data: a bold title over a grey explanation.
class KZTodayDayNoContentView final : public TKView {
public:
    [[nodiscard]] static std::shared_ptr<KZTodayDayNoContentView> create();

    [[nodiscard]] const std::shared_ptr<TKLabel>& titleLabel() const { return _titleLabel; }
    [[nodiscard]] const std::shared_ptr<TKLabel>& explanationLabel() const { return _explanationLabel; }
    // The title's first baseline, in the view's coordinates.
    [[nodiscard]] double titleBaseline() const;
    [[nodiscard]] TKSize sizeThatFits(TKSize size) const override;
    void layoutSubviews() override;

private:
    KZTodayDayNoContentView();

    std::shared_ptr<TKLabel> _titleLabel;
    std::shared_ptr<TKLabel> _explanationLabel;
};
