#pragma once

#include "BSDate.h"
#include "QSPredicate.h"
#include "TKGeometry.h"

#include <memory>

class TKColor;
class TKImage;

// Pixel geometry on the main screen's scale.
[[nodiscard]] double QSUIOnePixel();
[[nodiscard]] double QSUIFloorToScreenScale(double value);
[[nodiscard]] double QSUIRoundToScreenScale(double value);
[[nodiscard]] TKPoint QSUIFloorCGPointToScreenScale(TKPoint point);
// The smallest rectangle on whole pixels that holds the rectangle.
[[nodiscard]] TKRect QSUIRectIntegralToScreenScale(const TKRect& rect);
// Equal within a tiny tolerance (2^-23).
[[nodiscard]] bool QSUIEqualCGFloats(double a, double b);

// The framework's colours.
[[nodiscard]] std::shared_ptr<TKColor> QSHealthKeyColor();
[[nodiscard]] std::shared_ptr<TKColor> QSMedicalIDKeyColor();

// The arrows that mark systolic (up) and diastolic (down) values in blood-pressure charts.
[[nodiscard]] std::shared_ptr<TKImage> QSBloodPressureUpArrowImage();
[[nodiscard]] std::shared_ptr<TKImage> QSBloodPressureDownArrowImage();

// Both predicates together; the given one when the other is missing (nullptr for none).
[[nodiscard]] QSPredicateRef QSUIPredicateMatchingPredicates(const QSPredicateRef& first, const QSPredicateRef& second);

// The moment halfway between two dates.
[[nodiscard]] BSDate QSUIMidDate(const BSDate& first, const BSDate& second);
