/*
 * Formats a category value as its localized label, in the value font, and falls back to the
 * no-data text when the data unit is null, has no label table or lacks that value.
 */
#include "KZEnumeratedDataUnitValueFormatter.h"

#include "KZCategoryValues.h"
#include "KZFormatting.h"

TKAttributedString KZEnumeratedDataUnitValueFormatter::attributedStringFromValue(double value,
    const QSDataUnitRef& dataUnit, const std::shared_ptr<const QSUnitController>&, const TKFontRef& valueFont,
    const TKFontRef&) const
{
    std::optional<std::string> label;
    if (dataUnit) {
        if (auto labels = kz_enumeratedValueLabels(*dataUnit)) {
            // The cast drops any fraction, so 2.0 and 2.7 both look up label 2.
            if (auto found = labels->find(static_cast<int64_t>(value)); found != labels->end()) label = found->second;
        }
    }
    return TKAttributedString(label.value_or(KZNoDataString()), KZFontAttributes(valueFont));
}
