/*
 * Resizes or moves a label by rewriting its frame. The sizing pair keeps the origin and the moving
 * pair keeps the size, so a label is sized first and then placed, as its height enters into the
 * baseline sum.
 */
#include "TKLabelSizingAndPositioning.h"

#include "TKLabel.h"

#include <limits>

void sizeToFitWidth(TKLabel& label, TKFloat width)
{
    const TKSize size = label.sizeThatFits(TKSize{width, std::numeric_limits<TKFloat>::max()});
    const TKRect frame = label.frame();
    label.setFrame(TKRect{frame.origin, size});
}

void sizeToStrictlyFitWidth(TKLabel& label, TKFloat width)
{
    sizeToFitWidth(label, width);
    TKRect frame = label.frame();
    if (frame.size.width > width) {
        frame.size.width = width;
        label.setFrame(frame);
    }
}

void moveToX(TKLabel& label, TKFloat x, TKFloat baselineOffset)
{
    TKRect frame = label.frame();
    // A label 20 high whose baseline lies 5 above its bottom, asked for baseline 40, gets y = 40 -
    // (20 - 5) = 25.
    frame.origin = TKPoint{x, baselineOffset - (frame.size.height - label._baselineOffsetFromBottom())};
    label.setFrame(frame);
}

void moveToOriginOf(TKLabel& label, const TKView& view)
{
    TKRect frame = label.frame();
    frame.origin = view.frame().origin;
    label.setFrame(frame);
}
