/*
 * Builds a chart data provider from the presentation options that a data unit reports for one time
 * scope. Statistics options are tried first, then the other chart kinds in a fixed order, and the
 * first match decides the class. The secondary value type and the time scope are then applied to
 * whichever provider was made. Without a matching option the result is null, so callers must check
 * it.
 */
#pragma once

#include "KZPortraitBloodPressureChartDataProvider.h"
#include "KZPortraitDailySleepChartDataProvider.h"
#include "KZPortraitSampleQueryChartDataProvider.h"
#include "KZPortraitStatisticsChartDataProvider.h"
#include "QSDataUnitChartingRules.h"

#include <memory>

// The chart provider a data unit's options choose at a time scope, set up as the provider cache
// will set it up (its class, style, statistics options, secondary value and scope).
inline std::shared_ptr<KZPortraitChartDataProvider> KZTestChartDataProvider(
    const std::shared_ptr<KZControllerManager>& manager, const QSDataUnitRef& dataUnit, int64_t timeScope)
{
    const uint64_t options = dataUnit->presentationOptionsForTimeScope(timeScope);
    std::shared_ptr<KZPortraitChartDataProvider> provider;
    // The order of the pairs is the priority, because the loop stops at the first bit found. With
    // both the min-max and the average bit set, the provider gets 12 and the average pair is never
    // reached.
    const std::pair<uint64_t, uint64_t> statistics[] = {{QSDataUnitPresentationOptionStatisticsMinMax, 12},
        {QSDataUnitPresentationOptionStatisticsAverage, 2}, {QSDataUnitPresentationOptionStatisticsSum, 16}};
    for (const auto& [bit, statisticsOptions] : statistics) {
        if (!(options & bit)) continue;
        auto made = KZPortraitDataProvider::create<KZPortraitStatisticsChartDataProvider>(manager, dataUnit);
        made->setChartStyle(static_cast<KZChartStyle>(dataUnit->chartingRules()->chartStyleForTimeScope(timeScope)));
        made->setStatisticsOptions(statisticsOptions);
        provider = made;
        break;
    }
    // These options count only when no statistics bit matched. If several of them are set, the
    // earliest branch wins.
    if (!provider) {
        if (options & QSDataUnitPresentationOptionTimePeriodHorizontalLine) {
            provider = KZPortraitDataProvider::create<KZPortraitTimePeriodHorizontalLineChartDataProvider>(
                manager, dataUnit);
        } else if (options & QSDataUnitPresentationOptionTimePeriodCumulativeDuration) {
            provider
                = KZPortraitDataProvider::create<KZPortraitTimePeriodCumulativeDurationDataProvider>(manager, dataUnit);
        } else if (options & QSDataUnitPresentationOptionStackedCategoryValues) {
            provider
                = KZPortraitDataProvider::create<KZPortraitStackedCategoryValueChartDataProvider>(manager, dataUnit);
        } else if (options & QSDataUnitPresentationOptionSamplesExist) {
            provider = KZPortraitDataProvider::create<KZPortraitSamplesExistChartDataProvider>(manager, dataUnit);
        } else if (options & QSDataUnitPresentationOptionCountChart) {
            provider = KZPortraitDataProvider::create<KZPortraitCountChartDataProvider>(manager, dataUnit);
        } else if (options & QSDataUnitPresentationOptionBloodPressure) {
            provider = KZPortraitDataProvider::create<KZPortraitBloodPressureChartDataProvider>(manager, dataUnit);
        } else if (options & QSDataUnitPresentationOptionDailySleep) {
            provider = KZPortraitDataProvider::create<KZPortraitDailySleepChartDataProvider>(manager, dataUnit);
        }
    }
    if (!provider) return nullptr;
    // Min-max wins when both secondary bits are set. With neither, the setter is not called and
    // the provider keeps the type it was created with.
    if (options & QSDataUnitPresentationOptionSecondaryMinMax) {
        provider->setSecondaryValueType(KZSecondaryValueTypeMinMax);
    } else if (options & QSDataUnitPresentationOptionSecondaryAverage) {
        provider->setSecondaryValueType(KZSecondaryValueTypeAverage);
    }
    // The scope goes in last, once the class, style, statistics options and secondary value are
    // settled.
    provider->setTimeScope(timeScope);
    return provider;
}
