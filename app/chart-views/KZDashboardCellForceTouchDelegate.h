#pragma once

#include "TKGeometry.h"

// A dashboard cell's visible card, as the source rectangle of the press-and-hold preview.
class KZDashboardCellForceTouchDelegate {
public:
    virtual ~KZDashboardCellForceTouchDelegate() = default;
    // In the coordinates of the cell's superview (the table).
    [[nodiscard]] virtual TKRect forceTouchFrame() const = 0;
};
