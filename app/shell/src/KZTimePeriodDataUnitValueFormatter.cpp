/*
 * Formats a duration given in seconds as hours and minutes, either as a plain string or as styled
 * value and unit pieces. The styled form builds an hour group, a separator and a minute group,
 * then joins them through a localized format string. Groups that are not shown are filled with
 * empty pieces so that the later ones keep their positions in that format.
 */
#include "KZTimePeriodDataUnitValueFormatter.h"

#include "KZFormatting.h"
#include "KZNumberFormatters.h"
#include "KZShellBundle.h"
#include "QSFormatting.h"

#include <cmath>

TKAttributedString KZTimePeriodDataUnitValueFormatter::attributedStringFromValue(double value, const QSDataUnitRef&,
    const std::shared_ptr<const QSUnitController>&, const TKFontRef& valueFont, const TKFontRef& unitFont) const
{
    // std::round rounds halves away from zero.
    const auto totalMinutes = static_cast<int64_t>(std::round(value / 60.0));
    // The split works on rounded minutes, so 3599 seconds become 60 minutes and then 1 hour and 0
    // minutes, not 0 hours and 60 minutes.
    const int64_t hours = totalMinutes / 60;
    const int64_t minutes = totalMinutes % 60;
    const auto number
        = [](int64_t n) { return KZNumberFormatterWithNoDecimals()->stringFromNumber(static_cast<double>(n)); };
    const auto emptyParts = [] { return std::vector<TKAttributedString>(3); };

    std::vector<TKAttributedString> parts;
    // 45 minutes leave the hour group empty, 90 minutes use the short unit for both groups, and
    // 120 minutes show hours alone with the medium unit.
    if (totalMinutes < 60) {
        parts = emptyParts();
    } else if (minutes >= 1) {
        parts = KZAttributedValueAndUnitParts(number(hours), KZLocalizedString("HOURS_SHORT"), valueFont, unitFont, 0);
    } else {
        parts = KZAttributedValueAndUnitParts(number(hours), KZLocalizedString("HOURS_MEDIUM"), valueFont, unitFont, 2);
    }
    // Pushed even when empty, because the format counts on a separator between the groups.
    parts.push_back(minutes >= 1 && totalMinutes >= 60 ? TKAttributedString(" ") : TKAttributedString());
    std::vector<TKAttributedString> minuteParts;
    if (minutes >= 1) {
        minuteParts = totalMinutes < 60 ? KZAttributedValueAndUnitParts(
                          number(minutes), KZLocalizedString("MINUTES_MEDIUM"), valueFont, unitFont, 2)
                                        : KZAttributedValueAndUnitParts(number(minutes),
                                            KZLocalizedString("MINUTES_SHORT"), valueFont, unitFont, 0);
    } else if (totalMinutes == 0) {
        // A zero duration shows a 0 with the minute unit instead of an empty text.
        minuteParts
            = KZAttributedValueAndUnitParts(number(0), KZLocalizedString("MINUTES_MEDIUM"), valueFont, unitFont, 2);
    } else {
        minuteParts = emptyParts();
    }
    parts.insert(parts.end(), minuteParts.begin(), minuteParts.end());
    return QSUIJoinAttributedStringsWithFormat(KZLocalizedString("TIME_PERIOD_VALUE_FORMAT_STRING"), parts);
}

std::string KZTimePeriodDataUnitValueFormatter::stringFromValue(
    double value, const QSDataUnitRef&, const std::shared_ptr<const QSUnitController>&) const
{
    return KZStringForTimePeriod(value, false);
}
