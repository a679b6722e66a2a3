#pragma once

#include "TKView.h"

#include <memory>

enum TKBlurEffectStyle : int64_t {
    TKBlurEffectStyleExtraLight = 0,
    TKBlurEffectStyleLight = 1,
    TKBlurEffectStyleDark = 2,
};

class TKVisualEffect {
public:
    virtual ~TKVisualEffect() = default;
};

class TKBlurEffect final : public TKVisualEffect {
public:
    explicit TKBlurEffect(TKBlurEffectStyle style)
        : _style(style)
    {
    }
    static std::shared_ptr<TKBlurEffect> effectWithStyle(TKBlurEffectStyle style)
    {
        return std::make_shared<TKBlurEffect>(style);
    }
    [[nodiscard]] TKBlurEffectStyle style() const { return _style; }

private:
    TKBlurEffectStyle _style;
};

// A view that blurs what lies behind it and tints it. Headless, the blur is a box blur of the
// content already drawn behind the view, then the style's tint; subviews go in contentView.
class TKVisualEffectView : public TKView {
public:
    explicit TKVisualEffectView(std::shared_ptr<TKVisualEffect> effect);

    [[nodiscard]] const std::shared_ptr<TKVisualEffect>& effect() const { return _effect; }
    void setEffect(std::shared_ptr<TKVisualEffect> effect)
    {
        _effect = std::move(effect);
        setNeedsDisplay();
    }
    [[nodiscard]] std::shared_ptr<TKView> contentView();

    void layoutSubviews() override;
    void drawRect(const TKRect& rect) override;

protected:
    [[nodiscard]] bool _drawsContent() const override { return true; }

private:
    std::shared_ptr<TKVisualEffect> _effect;
    std::shared_ptr<TKView> _contentView;
};
