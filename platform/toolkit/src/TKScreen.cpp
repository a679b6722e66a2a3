/*
 * Describes the main screen, 375 by 667 points at scale 2, which makes TKOnePixel() 0.5.
 */
#include "TKScreen.h"

#include "BSNoDestructor.h"

std::shared_ptr<TKScreen> TKScreen::mainScreen()
{
    static const BSNoDestructor<std::shared_ptr<TKScreen>> screen(std::make_shared<TKScreen>(TKSize{375, 667}, 2.0));
    return *screen;
}

TKScreen::TKScreen(TKSize size, double scale)
    : _size(size)
    , _scale(scale > 0 ? scale : 1)
{
}

TKRect TKScreen::bounds() const
{
    // The stored size stays upright; landscape swaps it to 667 by 375.
    if (_landscape) return {{0, 0}, {_size.height, _size.width}};
    return {{0, 0}, _size};
}

double TKOnePixel() { return 1.0 / TKScreen::mainScreen()->scale(); }
