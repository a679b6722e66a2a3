/*
 * Works out where a dashboard card lies inside its cell, and where that puts it in the cell's
 * superview.
 */
#include "KZDashboardCardLayout.h"

#include "TKView.h"

#include <algorithm>

// An unlisted mode gives no frame. In category mode a 320 by 100 cell yields a 280 by 96 card, and
// cells narrower than both margins give width zero, never a negative one.
std::optional<TKRect> KZDashboardCardFrameForMarginMode(const TKRect& cellBounds, KZDashboardCellMarginMode marginMode)
{
    double margin = 0;
    switch (marginMode) {
    case KZDashboardCellMarginModeDefault: margin = 8; break;
    case KZDashboardCellMarginModeCategory: margin = 20; break;
    case KZDashboardCellMarginModeDetail: margin = 4; break;
    default: return std::nullopt;
    }
    return TKRect{cellBounds.origin.x + margin, cellBounds.origin.y + 4,
        std::max(0.0, cellBounds.size.width - 2 * margin), std::max(0.0, cellBounds.size.height - 4)};
}

TKRect KZDashboardCardFrameInSuperview(const TKView& cell, const TKView& card)
{
    const TKRect cellFrame = cell.frame();
    const TKRect cardFrame = card.frame();
    const TKSize size = card.bounds().size;
    return TKRect{
        cellFrame.origin.x + cardFrame.origin.x, cellFrame.origin.y + cardFrame.origin.y, size.width, size.height};
}
