#pragma once

#include "KZUpdateControllerObserver.h"
#include "QSChartCache.h"
#include "QSDataUnit.h"
#include "QSGraphSeriesDataBlockPath.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class KZControllerManager;
class KZPortraitActivitySummaryChartDataProvider;
class KZPortraitChartDataProvider;
class KZPortraitDataProvider;
class KZUpdateController;

// The provider cache: one provider per data unit (and time scope) made on first request and
// shared by every screen, and the chart caches of the interactive chart. Every store change
// invalidates every cache: an added sample drops the blocks it touches at every zoom, a
// deletion drops everything. Entries live as long as the controller manager,
// which owns this cache. Main thread.
class KZDataCacheController final : public std::enable_shared_from_this<KZDataCacheController> {
public:
    KZDataCacheController(KZControllerManager& controllerManager, std::shared_ptr<KZUpdateController> updateController);
    ~KZDataCacheController();
    KZDataCacheController(const KZDataCacheController&) = delete;
    KZDataCacheController& operator=(const KZDataCacheController&) = delete;

    // Never null: made on demand, with the data source of the first scope asked for unless the
    // data unit's source depends on the scope.
    [[nodiscard]] std::shared_ptr<QSChartCache> interactiveChartsCacheForDataUnit(
        const QSDataUnitRef& dataUnit, int64_t timeScope);
    // The per-scope caches in scope order, then the shared ones.
    [[nodiscard]] std::vector<std::shared_ptr<QSChartCache>> allInteractiveChartsCaches() const;

    // Current value by the week scope's presentation options (cumulative sum, most recent value,
    // most recent time period, sleep); nullptr when none applies, asked again next time.
    [[nodiscard]] std::shared_ptr<KZPortraitDataProvider> currentValueDataProviderForDataUnit(
        const QSDataUnitRef& dataUnit, const std::shared_ptr<KZControllerManager>& controllerManager);
    // The last-updated time where the options say so, else the current-value provider itself.
    [[nodiscard]] std::shared_ptr<KZPortraitDataProvider> alternateCurrentValueDataProviderForDataUnit(
        const QSDataUnitRef& dataUnit, const std::shared_ptr<KZControllerManager>& controllerManager);
    // The chart provider of a data unit and scope, its class chosen by the scope's options.
    [[nodiscard]] std::shared_ptr<KZPortraitChartDataProvider> chartDataProviderForDataUnit(
        const QSDataUnitRef& dataUnit, int64_t timeScope,
        const std::shared_ptr<KZControllerManager>& controllerManager);
    // The chart provider itself where the scope's options chart a secondary value (min/max,
    // average, blood pressure), else the most recent sample's date where they say so. A data
    // unit with a single secondary value answers the week's provider for every scope.
    [[nodiscard]] std::shared_ptr<KZPortraitDataProvider> secondaryValueDataProviderForDataUnit(
        const QSDataUnitRef& dataUnit, int64_t timeScope,
        const std::shared_ptr<KZControllerManager>& controllerManager);

    [[nodiscard]] std::shared_ptr<KZPortraitActivitySummaryChartDataProvider>
    activitySummaryDataProviderWithControllerManager(const std::shared_ptr<KZControllerManager>& controllerManager);

    // A batch of store changes, of whatever type: every cache stops buffering and drops the
    // blocks the added samples touch, or everything after a deletion (deleted objects carry
    // no dates).
    void updateControllerDidReceiveUpdate(
        const std::vector<QSSampleRef>& samplesAdded, const std::vector<QSDeletedObjectRef>& objectsRemoved);

    // Every block of every zoom level that one of the samples touches.
    [[nodiscard]] static std::vector<QSGraphSeriesDataBlockPath> _chartCacheIdentifiersFromSamples(
        const std::vector<QSSampleRef>& samples);

private:
    class _Observer;
    using CacheMap = std::map<int64_t, std::shared_ptr<QSChartCache>>;

    [[nodiscard]] std::shared_ptr<QSChartCache> _generateChartCacheForDataUnit(
        const QSDataUnitRef& dataUnit, int64_t timeScope);
    void _subscribeForUpdatesForDataUnit(const QSDataUnit& dataUnit);
    [[nodiscard]] static std::shared_ptr<KZPortraitChartDataProvider> _createChartDataProviderForDataUnit(
        const QSDataUnitRef& dataUnit, int64_t timeScope,
        const std::shared_ptr<KZControllerManager>& controllerManager);
    [[nodiscard]] std::shared_ptr<KZPortraitDataProvider> _createCurrentValueDataProviderForDataUnit(
        const QSDataUnitRef& dataUnit, const std::shared_ptr<KZControllerManager>& controllerManager) const;

    // The manager owns this cache, so it outlives it.
    KZControllerManager* _controllerManager;
    std::shared_ptr<KZUpdateController> _updateController;
    std::shared_ptr<_Observer> _observer;
    std::array<CacheMap, 5> _chartCachesByTimeScopeAndDataUnitIdentifier;
    CacheMap _chartCachesByDataUnitIdentifier;
    std::map<int64_t, std::shared_ptr<KZPortraitDataProvider>> _currentValueDataProvidersByDataUnit;
    std::map<int64_t, std::shared_ptr<KZPortraitDataProvider>> _alternateCurrentValueDataProvidersByDataUnit;
    std::map<std::pair<int64_t, int64_t>, std::shared_ptr<KZPortraitChartDataProvider>> _portraitChartDataProviders;
    std::map<std::pair<int64_t, int64_t>, std::shared_ptr<KZPortraitDataProvider>> _secondaryValueDataProviders;
    std::shared_ptr<KZPortraitActivitySummaryChartDataProvider> _activitySummaryDataProvider;
};

// Makes every controller manager from now on hold a KZDataCacheController.
void KZRegisterDataCacheController();
