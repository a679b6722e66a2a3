/*
 * Wraps the time slept in one sleep day as a displayable value. The factory turns a sleep query
 * result into either this value or the no-data value, and the two text methods then render the
 * stored duration and date.
 */
#include "KZSleepDataProviderCurrentValue.h"

#include "KZDataProviderNoDataCurrentValue.h"
#include "KZValueFormatting.h"
#include "QSFormatting.h"
#include "QSUnitController.h"

KZSleepDataProviderCurrentValue::KZSleepDataProviderCurrentValue(double timeInterval, int64_t categoryValue)
    : _timeIntervalSlept(timeInterval)
    , _categoryValue(categoryValue)
{
}

KZDataProviderValueRef KZSleepDataProviderCurrentValue::dataProviderValueWithSleepQueryResult(
    const std::optional<_QSSleepQueryResult>& result)
{
    BSTimeInterval duration = 0;
    int64_t categoryValue = 0;
    // One call fills both duration and category; if it fails, their zeros are never shown as a
    // real night of 0 seconds.
    if (!result || !result->_calculatePreferredDuration(&duration, &categoryValue)) {
        return std::make_shared<KZDataProviderNoDataCurrentValue>();
    }
    auto value = std::make_shared<KZSleepDataProviderCurrentValue>(duration, categoryValue);
    const auto& intervals = result->preferredDateIntervals();
    // The date is the end of the last preferred interval: with 23:00–02:00 followed by 02:30–06:45
    // it is 06:45. contextualDescriptionWithDateCache() builds its text from this date.
    if (!intervals.empty()) value->setDate(intervals.back().endDate());
    return value;
}

TKAttributedString KZSleepDataProviderCurrentValue::attributedStringWithDataUnit(const QSDataUnitRef& dataUnit,
    const std::shared_ptr<const QSUnitController>& unitController, const TKFontRef& valueFont,
    const TKFontRef& unitFont) const
{
    return KZAttributedStringWithValueFormatter(_timeIntervalSlept, dataUnit, unitController, valueFont, unitFont);
}

std::optional<std::string> KZSleepDataProviderCurrentValue::contextualDescriptionWithDateCache(
    const std::shared_ptr<const QSDateCache>& dateCache) const
{
    return QSLastUpdatedText(_date, dateCache);
}
