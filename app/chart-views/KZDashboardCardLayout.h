#pragma once

#include "KZDataUnitDetailViewControllerChartCellType.h"
#include "TKGeometry.h"

#include <optional>

class TKView;

// Where a dashboard cell's card goes: the cell's bounds less 4 points at the top and, at each
// side, 8, 20 or 4 points by margin mode; nullopt for any other mode (the card stays put).
[[nodiscard]] std::optional<TKRect> KZDashboardCardFrameForMarginMode(
    const TKRect& cellBounds, KZDashboardCellMarginMode marginMode);
// The visible card in the coordinates of the cell's superview (the press-and-hold source).
[[nodiscard]] TKRect KZDashboardCardFrameInSuperview(const TKView& cell, const TKView& card);
