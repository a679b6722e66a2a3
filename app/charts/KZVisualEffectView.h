#pragma once

#include "TKVisualEffectView.h"

#include <memory>

// A blur with a tint view laid over it, always as large as the view. Build through `create`.
class KZVisualEffectView final : public TKVisualEffectView {
public:
    explicit KZVisualEffectView(std::shared_ptr<TKVisualEffect> effect);
    [[nodiscard]] static std::shared_ptr<KZVisualEffectView> create(std::shared_ptr<TKVisualEffect> effect);
    // The light blur under white at 82 % alpha (the Today section headers).
    [[nodiscard]] static std::shared_ptr<KZVisualEffectView> ultraLightTintView();

    void layoutSubviews() override;
    [[nodiscard]] const std::shared_ptr<TKView>& tintView() const { return _tintView; }
    void setTintView(std::shared_ptr<TKView> tintView) { _tintView = std::move(tintView); }

private:
    std::shared_ptr<TKView> _tintView;
};
