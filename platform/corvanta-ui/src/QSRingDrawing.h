#pragma once

#include "TKColor.h"
#include "TKGeometry.h"
#include "TKImage.h"

class TKGraphicsContext;

// One activity ring into `context`: a dim track all round, then from the top clockwise the
// progress in a gradient from `startColor` to `endColor` with round ends. Past one turn the
// ring runs on over itself and its end casts a shadow on the turn below, so that the overlap
// reads as such. `percentage` QSRingPercentageValueNoRing draws the track only; 0 a dot at the
// start. The glyph, when given, is drawn in black at the start.
void QSDrawActivityRing(TKGraphicsContext& context, TKPoint center, double radius, double thickness, double percentage,
    const TKColorRef& startColor, const TKColorRef& endColor, const TKImageRef& glyph);

// The track's colour for a ring's start colour.
[[nodiscard]] TKColorRef QSRingTrackColor(const TKColorRef& startColor);
