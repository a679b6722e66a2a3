/*
 * Renders a secondary line that consists of a date placed into a configurable format string,
 * optionally with a ring image in front. Data unit, unit controller and fonts passed in have no
 * effect on the result.
 */
#include "_KZMostRecentDateSecondaryValueDataProviderValue.h"

#include "BSDateFormatter.h"
#include "BSStringWithFormat.h"
#include "KZChartSeriesPointMarker.h"
#include "KZFormatting.h"
#include "QSAdditions.h"
#include "TKColor.h"

TKImageRef _KZMostRecentDateSecondaryValueDataProviderValue::_markerImage()
{
    // One image for the whole process.
    static const TKImageRef marker
        = KZChartSeriesPointMarker::chartPointWithColor(TKColor::whiteColor(), 3, 1.5, KZChartPointMarkerStyleRing);
    return marker;
}

TKAttributedString _KZMostRecentDateSecondaryValueDataProviderValue::attributedStringWithDataUnit(
    const QSDataUnitRef&, const std::shared_ptr<const QSUnitController>&, const TKFontRef&, const TKFontRef&) const
{
    // A missing date still goes through the format, so the surrounding words stay and the no-data
    // text takes the date's place.
    const std::string dateText = _date ? KZShortDateDateFormatter()->stringFromDate(*_date) : KZNoDataString();
    // The format needs one %@ for the date text; the default "%@" yields the date alone.
    const std::string text = BSStringWithFormat(_secondaryValueFormatString, dateText);
    if (_shouldPrefixSecondaryValueWithDot) {
        return qs_attributedStringPrefixedWithImage(TKAttributedString(text), _markerImage(), 1, 5);
    }
    return KZAttributedStringForString(text);
}
