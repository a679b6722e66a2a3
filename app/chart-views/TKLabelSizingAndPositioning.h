#pragma once

#include "TKGeometry.h"

class TKLabel;
class TKView;

// SizingAndPositioning: sizing and placing of labels by their text, for cells that lay out by
// hand.

// Keeps the origin; the size becomes the fitting size for `width` and unlimited height.
void sizeToFitWidth(TKLabel& label, TKFloat width);
// `sizeToFitWidth`, then no wider than `width` (the height stays).
void sizeToStrictlyFitWidth(TKLabel& label, TKFloat width);
// Left edge at `x`, the last baseline at `baselineOffset`; the size stays.
void moveToX(TKLabel& label, TKFloat x, TKFloat baselineOffset);
// The frame's origin becomes that of `view`'s frame; the size stays.
void moveToOriginOf(TKLabel& label, const TKView& view);
