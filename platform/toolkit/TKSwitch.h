/*
 * Holds one on/off state and a tint colour, and draws itself rather than using subviews for its
 * content.
 */
#pragma once

#include "TKControl.h"

// An on/off switch; a tap flips it and sends value-changed.
class TKSwitch : public TKControl {
public:
    explicit TKSwitch(const TKRect& frame = TKRectZero);

    [[nodiscard]] bool isOn() const { return _on; }
    void setOn(bool on, bool animated = false);
    [[nodiscard]] const TKColorRef& onTintColor() const { return _onTint; }
    void setOnTintColor(TKColorRef color)
    {
        _onTint = std::move(color);
        // Storing the colour does not repaint the switch, so a redraw is requested here.
        setNeedsDisplay();
    }

    // Ignores the size offered: the answer is 51 by 31 even when less room is available.
    [[nodiscard]] TKSize sizeThatFits(TKSize) const override { return {51, 31}; }
    bool _handleTap(TKPoint point) override;
    void drawRect(const TKRect& rect) override;

protected:
    [[nodiscard]] bool _drawsContent() const override { return true; }

private:
    bool _on = false;
    TKColorRef _onTint;
};
