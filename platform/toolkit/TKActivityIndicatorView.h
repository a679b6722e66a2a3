/*
 * Declares a progress wheel and the state behind it: style, colour, whether it is turning and
 * whether it hides at rest. It starts out stopped, and callers switch it with startAnimating and
 * stopAnimating.
 */
#pragma once

#include "TKView.h"

enum TKActivityIndicatorViewStyle : int64_t {
    TKActivityIndicatorViewStyleWhiteLarge = 0,
    TKActivityIndicatorViewStyleWhite = 1,
    TKActivityIndicatorViewStyleGray = 2,
};

// The spinning wheel shown while work is going on; drawn as twelve spokes.
class TKActivityIndicatorView : public TKView {
public:
    explicit TKActivityIndicatorView(TKActivityIndicatorViewStyle style = TKActivityIndicatorViewStyleWhite);

    void startAnimating();
    void stopAnimating();
    [[nodiscard]] bool isAnimating() const { return _animating; }
    [[nodiscard]] bool hidesWhenStopped() const { return _hidesWhenStopped; }
    void setHidesWhenStopped(bool hides);
    [[nodiscard]] TKActivityIndicatorViewStyle activityIndicatorViewStyle() const { return _style; }
    [[nodiscard]] const TKColorRef& color() const { return _color; }
    // The redraw request is needed because the colour is painted by drawRect; storing it alone
    // would leave the old picture on screen.
    void setColor(TKColorRef color)
    {
        _color = std::move(color);
        setNeedsDisplay();
    }

    [[nodiscard]] TKSize sizeThatFits(TKSize) const override;
    void drawRect(const TKRect& rect) override;

protected:
    [[nodiscard]] bool _drawsContent() const override { return true; }

private:
    TKActivityIndicatorViewStyle _style;
    TKColorRef _color;
    bool _animating = false;
    // On by default, so a caller who wants the wheel visible at rest has to turn this off.
    bool _hidesWhenStopped = true;
};
