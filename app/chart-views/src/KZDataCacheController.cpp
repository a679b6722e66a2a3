/*
 * Creates and keeps the providers and chart caches behind the charts, so that callers asking for
 * the same data unit, and where it matters the same time scope, share one object. Which provider
 * class is used follows from the bits in the unit's presentation options; where none fits, the
 * lookup returns null and stores nothing. Chart caches are also tied to the update controller:
 * creating one subscribes to the unit's sample type, and incoming updates then invalidate the
 * stored blocks. The portrait providers take no part in that path. KZRegisterDataCacheController
 * installs the factory through which controller managers obtain this class.
 */
#include "KZDataCacheController.h"

#include "KZControllerManager.h"
#include "KZCumulativeSumCurrentValueDataProvider.h"
#include "KZInteractiveChartDataSources.h"
#include "KZLastUpdatedTimeCurrentValueDataProvider.h"
#include "KZMostRecentDateSecondaryValueDataProvider.h"
#include "KZMostRecentTimePeriodCurrentValueDataProvider.h"
#include "KZMostRecentValueDataProvider.h"
#include "KZPortraitActivitySummaryChartDataProvider.h"
#include "KZPortraitBloodPressureChartDataProvider.h"
#include "KZPortraitDailySleepChartDataProvider.h"
#include "KZPortraitSampleQueryChartDataProvider.h"
#include "KZPortraitStatisticsChartDataProvider.h"
#include "KZSleepCurrentValueDataProvider.h"
#include "KZUpdateController.h"
#include "QSDataUnitChartingRules.h"
#include "QSOutstandingFetchOperationManager.h"
#include "QSSample.h"

#include <set>

namespace {
// The options are bits that can be combined, and the methods below look at different groups of
// them. 0x10012, for example, gives a cumulative sum as current value (0x2), a minimum and maximum
// chart (0x10) and an average as secondary value (0x10000).
constexpr uint64_t KZPresentationMostRecentValue = 0x1;
constexpr uint64_t KZPresentationCumulativeSum = 0x2;
constexpr uint64_t KZPresentationMostRecentTimePeriod = 0x4;
constexpr uint64_t KZPresentationSleep = 0x8;
constexpr uint64_t KZPresentationStatisticsMinMax = 0x10;
constexpr uint64_t KZPresentationStatisticsAverage = 0x20;
constexpr uint64_t KZPresentationStatisticsSum = 0x40;
constexpr uint64_t KZPresentationCount = 0x80;
constexpr uint64_t KZPresentationTimePeriodHorizontalLine = 0x100;
constexpr uint64_t KZPresentationTimePeriodCumulativeDuration = 0x200;
constexpr uint64_t KZPresentationStackedCategoryValue = 0x400;
constexpr uint64_t KZPresentationSamplesExist = 0x800;
constexpr uint64_t KZPresentationBloodPressure = 0x1000;
constexpr uint64_t KZPresentationDailySleep = 0x4000;
constexpr uint64_t KZPresentationSecondaryMinMax = 0x8000;
constexpr uint64_t KZPresentationSecondaryAverage = 0x10000;
constexpr uint64_t KZPresentationMostRecentDateSecondaryValue = 0x20000;
constexpr uint64_t KZPresentationLastUpdatedTime = 0x40000;
// Current values do not follow the scope on display, so their options are read for this fixed one.
constexpr int64_t KZWeekScope = 2;
// Scopes and zoom levels run from 0 to 4. The value also bounds the index into the array of
// per-scope cache maps, which must have at least this many entries.
constexpr int64_t KZZoomLevelCount = 5;
} // namespace

// Told by the update controller, which holds its observers strongly; holds the cache weakly so
// the two do not keep each other alive.
class KZDataCacheController::_Observer final : public KZUpdateControllerObserver {
public:
    explicit _Observer(std::weak_ptr<KZDataCacheController> owner)
        : _owner(std::move(owner))
    {
    }
    void didReceiveUpdateForType(KZUpdateController&, const QSSampleTypeRef&,
        const std::vector<QSSampleRef>& samplesAdded, const std::vector<QSDeletedObjectRef>& objectsRemoved) override
    {
        // Holding the cache for the length of the call keeps it from being destroyed midway. Once
        // it is gone, an update does nothing.
        if (auto owner = _owner.lock()) {
            owner->updateControllerDidReceiveUpdate(samplesAdded, objectsRemoved);
        }
    }

private:
    std::weak_ptr<KZDataCacheController> _owner;
};

// The manager is kept as a plain pointer, so it has to outlive this object.
KZDataCacheController::KZDataCacheController(
    KZControllerManager& controllerManager, std::shared_ptr<KZUpdateController> updateController)
    : _controllerManager(&controllerManager)
    , _updateController(std::move(updateController))
{
}

KZDataCacheController::~KZDataCacheController() = default;

std::shared_ptr<QSChartCache> KZDataCacheController::interactiveChartsCacheForDataUnit(
    const QSDataUnitRef& dataUnit, int64_t timeScope)
{
    // Only units whose data source differs by scope get a cache for each scope. A scope outside 0
    // to 4, such as 7, uses the common map as well, which keeps the array index within range.
    const bool perScope
        = kz_interactiveChartsDataSourceDependsOnTimeScope(*dataUnit) && timeScope >= 0 && timeScope < KZZoomLevelCount;
    CacheMap& caches = perScope ? _chartCachesByTimeScopeAndDataUnitIdentifier[static_cast<size_t>(timeScope)]
                                : _chartCachesByDataUnitIdentifier;
    const auto found = caches.find(dataUnit->dataUnitIdentifier());
    if (found != caches.end()) {
        return found->second;
    }
    // In the common map the cache is built with the scope of the first request, and later requests
    // for other scopes get that same cache.
    auto cache = _generateChartCacheForDataUnit(dataUnit, timeScope);
    caches.emplace(dataUnit->dataUnitIdentifier(), cache);
    // Reached only when a cache has just been created, so repeated lookups do not subscribe again.
    _subscribeForUpdatesForDataUnit(*dataUnit);
    return cache;
}

std::shared_ptr<QSChartCache> KZDataCacheController::_generateChartCacheForDataUnit(
    const QSDataUnitRef& dataUnit, int64_t timeScope)
{
    auto cache = QSChartCache::create();
    // Works only while a shared pointer owns the manager, so a chart cache cannot be requested
    // from within the manager's constructor.
    const std::shared_ptr<KZControllerManager> manager = _controllerManager->shared_from_this();
    cache->setDataSource(kz_interactiveChartsDataSourceForTimeScope(dataUnit, timeScope, manager));
    cache->setOperationManager(manager->outstandingFetchOperationManager());
    // Stays on until the first update arrives, when updateControllerDidReceiveUpdate turns it off.
    cache->setShouldBufferFetchOperations(true);
    return cache;
}

void KZDataCacheController::_subscribeForUpdatesForDataUnit(const QSDataUnit& dataUnit)
{
    const QSSampleTypeRef type = dataUnit.sampleType();
    // A unit without a sample type gets a cache but no subscription of its own; its cache is still
    // reached by updates reported for other units.
    if (!type || !_updateController) {
        return;
    }
    // Made on first use and then shared by all sample types. It could not be made in the
    // constructor, where weak_from_this would still be empty.
    if (!_observer) {
        _observer = std::make_shared<_Observer>(weak_from_this());
    }
    _updateController->addObserver(_observer, type);
}

// Returns a list of its own, so a caller can walk it while the maps change. A cache sits in one
// map under one key and therefore appears once.
std::vector<std::shared_ptr<QSChartCache>> KZDataCacheController::allInteractiveChartsCaches() const
{
    std::vector<std::shared_ptr<QSChartCache>> caches;
    for (const CacheMap& scope : _chartCachesByTimeScopeAndDataUnitIdentifier) {
        for (const auto& [identifier, cache] : scope) {
            caches.push_back(cache);
        }
    }
    for (const auto& [identifier, cache] : _chartCachesByDataUnitIdentifier) {
        caches.push_back(cache);
    }
    return caches;
}

// Turns samples into the blocks they touch at each zoom level. A sample running from block 3 to
// block 5 at zoom 0 gives (3, 0), (4, 0) and (5, 0); another from 5 to 6 then adds just (6, 0). A
// sample whose end block comes before its start block adds nothing at that level.
std::vector<QSGraphSeriesDataBlockPath> KZDataCacheController::_chartCacheIdentifiersFromSamples(
    const std::vector<QSSampleRef>& samples)
{
    std::set<std::pair<int64_t, int64_t>> seen;
    std::vector<QSGraphSeriesDataBlockPath> paths;
    for (const QSSampleRef& sample : samples) {
        for (int64_t zoom = 0; zoom < KZZoomLevelCount; ++zoom) {
            const QSGraphSeriesDataBlockPath first
                = QSGraphSeriesDataBlockPathContainingDate(sample->startDate(), zoom);
            const QSGraphSeriesDataBlockPath last = QSGraphSeriesDataBlockPathContainingDate(sample->endDate(), zoom);
            for (int64_t index = first.index; index <= last.index; ++index) {
                // The insertion reports true just for a pair not seen before, which keeps the list
                // free of duplicates and in the order of first appearance.
                if (seen.emplace(index, zoom).second) {
                    paths.push_back(valueWithQSGraphSeriesDataBlockPath(QSGraphSeriesDataBlockPath{index, zoom}));
                }
            }
        }
    }
    return paths;
}

void KZDataCacheController::updateControllerDidReceiveUpdate(
    const std::vector<QSSampleRef>& samplesAdded, const std::vector<QSDeletedObjectRef>& objectsRemoved)
{
    // Every cache, whatever the reported type: a chart's data source may read more than its data
    // unit's own type, and a block left stale would not be fetched again.
    const std::vector<QSGraphSeriesDataBlockPath> identifiers = _chartCacheIdentifiersFromSamples(samplesAdded);
    for (const auto& cache : allInteractiveChartsCaches()) {
        // Buffering ends with the first update, even one that invalidates nothing. Caches created
        // later start out buffering again.
        cache->setShouldBufferFetchOperations(false);
        // Removed objects are not mapped to blocks, so the whole cache has to go. That covers
        // samples added in the same update too, hence the else.
        if (!objectsRemoved.empty()) {
            cache->invalidateCache();
        } else if (!identifiers.empty()) {
            cache->invalidateResultsForIdentifiers(identifiers);
        }
    }
}

// The order of the tests is the order of precedence: a unit with both 0x1 and 0x2 set gets the
// cumulative sum. Null means that the unit has no current value to show.
std::shared_ptr<KZPortraitDataProvider> KZDataCacheController::_createCurrentValueDataProviderForDataUnit(
    const QSDataUnitRef& dataUnit, const std::shared_ptr<KZControllerManager>& controllerManager) const
{
    const uint64_t options = dataUnit->presentationOptionsForTimeScope(KZWeekScope);
    if (options & KZPresentationCumulativeSum) {
        return KZPortraitDataProvider::create<KZCumulativeSumCurrentValueDataProvider>(controllerManager, dataUnit);
    }
    if (options & KZPresentationMostRecentValue) {
        return KZPortraitDataProvider::create<KZMostRecentValueDataProvider>(controllerManager, dataUnit);
    }
    if (options & KZPresentationMostRecentTimePeriod) {
        return KZPortraitDataProvider::create<KZMostRecentTimePeriodCurrentValueDataProvider>(
            controllerManager, dataUnit);
    }
    if (options & KZPresentationSleep) {
        return KZPortraitDataProvider::create<KZSleepCurrentValueDataProvider>(controllerManager, dataUnit);
    }
    return nullptr;
}

// The key is the unit alone, so the manager passed in matters just for the call that creates the
// provider; later callers share the one made then.
std::shared_ptr<KZPortraitDataProvider> KZDataCacheController::currentValueDataProviderForDataUnit(
    const QSDataUnitRef& dataUnit, const std::shared_ptr<KZControllerManager>& controllerManager)
{
    const auto found = _currentValueDataProvidersByDataUnit.find(dataUnit->dataUnitIdentifier());
    if (found != _currentValueDataProvidersByDataUnit.end()) {
        return found->second;
    }
    auto provider = _createCurrentValueDataProviderForDataUnit(dataUnit, controllerManager);
    // A missing provider is not stored, so the next call reads the options again.
    if (provider) {
        _currentValueDataProvidersByDataUnit.emplace(dataUnit->dataUnitIdentifier(), provider);
    }
    return provider;
}

std::shared_ptr<KZPortraitDataProvider> KZDataCacheController::alternateCurrentValueDataProviderForDataUnit(
    const QSDataUnitRef& dataUnit, const std::shared_ptr<KZControllerManager>& controllerManager)
{
    const auto found = _alternateCurrentValueDataProvidersByDataUnit.find(dataUnit->dataUnitIdentifier());
    if (found != _alternateCurrentValueDataProvidersByDataUnit.end()) {
        return found->second;
    }
    std::shared_ptr<KZPortraitDataProvider> provider;
    if (dataUnit->presentationOptionsForTimeScope(KZWeekScope) & KZPresentationLastUpdatedTime) {
        provider
            = KZPortraitDataProvider::create<KZLastUpdatedTimeCurrentValueDataProvider>(controllerManager, dataUnit);
    } else {
        // The fallback is kept in both maps as one object, so invalidating it through one row also
        // affects rows that asked for the ordinary value.
        provider = currentValueDataProviderForDataUnit(dataUnit, controllerManager);
    }
    if (provider) {
        _alternateCurrentValueDataProvidersByDataUnit.emplace(dataUnit->dataUnitIdentifier(), provider);
    }
    return provider;
}

// Looks for a statistics chart first, then for the other kinds, and finally sets what they have in
// common, the secondary value type and the time scope. The first match wins in both searches.
std::shared_ptr<KZPortraitChartDataProvider> KZDataCacheController::_createChartDataProviderForDataUnit(
    const QSDataUnitRef& dataUnit, int64_t timeScope, const std::shared_ptr<KZControllerManager>& controllerManager)
{
    const uint64_t options = dataUnit->presentationOptionsForTimeScope(timeScope);
    std::shared_ptr<KZPortraitChartDataProvider> provider;
    // Pairs a presentation bit with the statistics to fetch. Options of 0x50 match the first and
    // the third row, and the break leaves it at minimum and maximum.
    const uint64_t statistics[][2]
        = {{KZPresentationStatisticsMinMax, QSStatisticsOptionDiscreteMin | QSStatisticsOptionDiscreteMax},
            {KZPresentationStatisticsAverage, QSStatisticsOptionDiscreteAverage},
            {KZPresentationStatisticsSum, QSStatisticsOptionCumulativeSum}};
    for (const auto& [bit, statisticsOptions] : statistics) {
        if (options & bit) {
            auto statisticsProvider
                = KZPortraitDataProvider::create<KZPortraitStatisticsChartDataProvider>(controllerManager, dataUnit);
            // A unit without charting rules gets style 0.
            const int64_t style
                = dataUnit->chartingRules() ? dataUnit->chartingRules()->chartStyleForTimeScope(timeScope) : 0;
            statisticsProvider->setChartStyle(static_cast<KZChartStyle>(style));
            statisticsProvider->setStatisticsOptions(statisticsOptions);
            provider = statisticsProvider;
            break;
        }
    }
    if (!provider) {
        if (options & KZPresentationTimePeriodHorizontalLine) {
            provider = KZPortraitDataProvider::create<KZPortraitTimePeriodHorizontalLineChartDataProvider>(
                controllerManager, dataUnit);
        } else if (options & KZPresentationTimePeriodCumulativeDuration) {
            provider = KZPortraitDataProvider::create<KZPortraitTimePeriodCumulativeDurationDataProvider>(
                controllerManager, dataUnit);
        } else if (options & KZPresentationStackedCategoryValue) {
            provider = KZPortraitDataProvider::create<KZPortraitStackedCategoryValueChartDataProvider>(
                controllerManager, dataUnit);
        } else if (options & KZPresentationSamplesExist) {
            provider
                = KZPortraitDataProvider::create<KZPortraitSamplesExistChartDataProvider>(controllerManager, dataUnit);
        } else if (options & KZPresentationCount) {
            provider = KZPortraitDataProvider::create<KZPortraitCountChartDataProvider>(controllerManager, dataUnit);
        } else if (options & KZPresentationBloodPressure) {
            provider
                = KZPortraitDataProvider::create<KZPortraitBloodPressureChartDataProvider>(controllerManager, dataUnit);
        } else if (options & KZPresentationDailySleep) {
            provider
                = KZPortraitDataProvider::create<KZPortraitDailySleepChartDataProvider>(controllerManager, dataUnit);
        }
    }
    if (!provider) {
        return nullptr;
    }
    // Minimum and maximum win if both bits are set. With neither, the provider keeps the type it
    // was created with.
    if (options & KZPresentationSecondaryMinMax) {
        provider->setSecondaryValueType(KZSecondaryValueTypeMinMax);
    } else if (options & KZPresentationSecondaryAverage) {
        provider->setSecondaryValueType(KZSecondaryValueTypeAverage);
    }
    // The provider is stored under this scope and shared from then on, so the scope must not be
    // changed on it later.
    provider->setTimeScope(timeScope);
    return provider;
}

std::shared_ptr<KZPortraitChartDataProvider> KZDataCacheController::chartDataProviderForDataUnit(
    const QSDataUnitRef& dataUnit, int64_t timeScope, const std::shared_ptr<KZControllerManager>& controllerManager)
{
    // Unit and scope together form the key, because both the chart class and the scope set on the
    // provider depend on the scope.
    const std::pair<int64_t, int64_t> key{dataUnit->dataUnitIdentifier(), timeScope};
    const auto found = _portraitChartDataProviders.find(key);
    if (found != _portraitChartDataProviders.end()) {
        return found->second;
    }
    auto provider = _createChartDataProviderForDataUnit(dataUnit, timeScope, controllerManager);
    // Null tells callers that the unit has no chart in this scope; KZDashboardChartItem hides the
    // chart on that answer.
    if (provider) {
        _portraitChartDataProviders.emplace(key, provider);
    }
    return provider;
}

std::shared_ptr<KZPortraitDataProvider> KZDataCacheController::secondaryValueDataProviderForDataUnit(
    const QSDataUnitRef& dataUnit, int64_t requestedTimeScope,
    const std::shared_ptr<KZControllerManager>& controllerManager)
{
    // Units with a single secondary value are served from the week whatever scope was asked for: a
    // request for scope 4 is looked up as scope 2, so all scopes share one provider.
    const int64_t timeScope = dataUnit->shouldUseSingleSecondaryValue() ? KZWeekScope : requestedTimeScope;
    const std::pair<int64_t, int64_t> key{dataUnit->dataUnitIdentifier(), timeScope};
    const auto found = _secondaryValueDataProviders.find(key);
    if (found != _secondaryValueDataProviders.end()) {
        return found->second;
    }
    const uint64_t options = dataUnit->presentationOptionsForTimeScope(timeScope);
    std::shared_ptr<KZPortraitDataProvider> provider;
    // The blood pressure bit is enough by itself, without either of the secondary bits. The scope
    // passed on is the one settled above, so for a single-value unit this is the week's chart
    // provider even while another scope is on display.
    if (options & (KZPresentationSecondaryMinMax | KZPresentationSecondaryAverage | KZPresentationBloodPressure)) {
        // One object serves as chart and as secondary value.
        provider = chartDataProviderForDataUnit(dataUnit, timeScope, controllerManager);
    } else if (options & KZPresentationMostRecentDateSecondaryValue) {
        provider
            = KZPortraitDataProvider::create<KZMostRecentDateSecondaryValueDataProvider>(controllerManager, dataUnit);
    }
    if (provider) {
        _secondaryValueDataProviders.emplace(key, provider);
    }
    return provider;
}

// One provider serves all callers and scopes, since the scope comes with each request for points.
// It is made with the manager of the first call.
std::shared_ptr<KZPortraitActivitySummaryChartDataProvider>
KZDataCacheController::activitySummaryDataProviderWithControllerManager(
    const std::shared_ptr<KZControllerManager>& controllerManager)
{
    if (!_activitySummaryDataProvider) {
        _activitySummaryDataProvider = KZPortraitActivitySummaryChartDataProvider::create(controllerManager);
    }
    return _activitySummaryDataProvider;
}

// Has to run before a manager needs its cache controller, as the factory is how one gets made.
void KZRegisterDataCacheController()
{
    KZSetDataCacheControllerFactory(
        [](KZControllerManager& manager, const std::shared_ptr<KZUpdateController>& updateController) {
            // Shared ownership is required and not just convenient: the observer takes a weak
            // pointer to this object, which would be empty without it.
            return std::make_shared<KZDataCacheController>(manager, updateController);
        });
}
