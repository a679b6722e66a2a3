/*
 * Turns the stored value into one that shows when it was updated, carrying over nothing but its
 * date. Without a stored value or a date it gives the no-data value, so callers never get null.
 */
#include "KZLastUpdatedTimeCurrentValueDataProvider.h"

#include "KZDataProviderNoDataCurrentValue.h"
#include "KZLastUpdatedTimeDataProviderCurrentValue.h"

KZDataProviderValueRef KZLastUpdatedTimeCurrentValueDataProvider::currentValue()
{
    const auto stored = _storedValueObject();
    if (stored && stored->date()) {
        auto value = std::make_shared<KZLastUpdatedTimeDataProviderCurrentValue>();
        value->setDate(stored->date());
        return value;
    }
    return std::make_shared<KZDataProviderNoDataCurrentValue>();
}
