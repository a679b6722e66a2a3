/*
 * Small helpers for views: snapping lengths, points and rectangles to device pixels, fixed colours
 * and images, and combining predicates and dates. The snapping functions share one scale lookup,
 * multiply into pixels, round there and divide back into points.
 */
#include "QSUIFunctions.h"

#include "QSSendaraFrameworkBundle.h"
#include "TKColor.h"
#include "TKImage.h"
#include "TKScreen.h"

#include <cmath>

namespace {

double screenScale()
{
    // A scale of zero or less is replaced by 1, since callers divide by the result.
    const double scale = TKScreen::mainScreen()->scale();
    return scale > 0 ? scale : 1;
}

} // namespace

double QSUIOnePixel() { return 1.0 / screenScale(); }

// At scale 3, 10.5 becomes 31.5 pixels, is floored to 31 and returns as about 10.333.
double QSUIFloorToScreenScale(double value)
{
    const double scale = screenScale();
    return std::floor(value * scale) / scale;
}

double QSUIRoundToScreenScale(double value)
{
    const double scale = screenScale();
    return std::round(value * scale) / scale;
}

TKPoint QSUIFloorCGPointToScreenScale(TKPoint point)
{
    return TKPoint{QSUIFloorToScreenScale(point.x), QSUIFloorToScreenScale(point.y)};
}

// Rounds the edges outward, so the result still covers the input. At scale 2, x 10.3 with width 5
// gives edges 10 and 15.5, hence width 5.5.
TKRect QSUIRectIntegralToScreenScale(const TKRect& rect)
{
    const double scale = screenScale();
    const double minX = std::floor(rect.origin.x * scale) / scale;
    const double minY = std::floor(rect.origin.y * scale) / scale;
    const double maxX = std::ceil((rect.origin.x + rect.size.width) * scale) / scale;
    const double maxY = std::ceil((rect.origin.y + rect.size.height) * scale) / scale;
    return TKRect{{minX, minY}, {maxX - minX, maxY - minY}};
}

// The tolerance is absolute, so it does not grow with the size of the values.
bool QSUIEqualCGFloats(double a, double b) { return std::fabs(a - b) <= 1.1920928955078125e-07; }

std::shared_ptr<TKColor> QSHealthKeyColor() { return TKColor::colorWithRGBA(1.0, 0.176, 0.333, 1.0); }

std::shared_ptr<TKColor> QSMedicalIDKeyColor() { return TKColor::colorWithRGBA(1.0, 0.231, 0.188, 1.0); }

std::shared_ptr<TKImage> QSBloodPressureUpArrowImage() { return QSSendaraImageNamed("blood_pressure_up_arrow"); }

std::shared_ptr<TKImage> QSBloodPressureDownArrowImage() { return QSSendaraImageNamed("blood_pressure_down_arrow"); }

// With one predicate missing the other is returned unchanged; with both missing the result is
// null.
QSPredicateRef QSUIPredicateMatchingPredicates(const QSPredicateRef& first, const QSPredicateRef& second)
{
    if (first && second) {
        return QSPredicate::andPredicateWithSubpredicates({first, second});
    }
    return first ? first : second;
}

BSDate QSUIMidDate(const BSDate& first, const BSDate& second) { return first + (second - first) / 2; }
