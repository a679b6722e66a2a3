/*
 * Feeds one dashboard row: answers its questions about values and chart data from providers taken
 * out of a shared cache, and passes the providers' change notices on to the row's delegates. The
 * data unit settles at creation whether the item works with activity summaries or with an ordinary
 * chart, and only the matching renderer is made. The current-value provider is looked up at
 * creation, while the chart and secondary-value providers come with the first
 * updateDateRangeWithDateCache and are replaced when the range or the time scope changes. Until
 * then the chart questions get empty answers.
 */
#include "KZDashboardChartItem.h"

#include "DQQueue.h"
#include "KZControllerManager.h"
#include "KZDataCacheController.h"
#include "KZFormatting.h"
#include "KZPortraitChartDataProvider.h"
#include "KZPortraitDataProvider.h"
#include "QSDataUnitChartingRules.h"
#include "QSDateCache.h"
#include "QSUnitController.h"

std::shared_ptr<KZDashboardChartItem> KZDashboardChartItem::create(QSDataUnitRef dataUnit,
    bool useAlternateCurrentValue, QSDataCategoryRef dataCategory,
    std::shared_ptr<KZControllerManager> controllerManager, const std::shared_ptr<QSHealthStore>&)
{
    // The renderer and the providers are handed the item as a shared pointer, which does not exist
    // before the constructor has returned, so the wiring below cannot move into the constructor.
    auto item = std::make_shared<KZDashboardChartItem>(
        Passkey(), std::move(dataUnit), std::move(dataCategory), std::move(controllerManager));
    const auto& cache = item->_controllerManager->dataCacheController();
    if (item->_dataUnit->isActivitySummary()) {
        item->_activitySummaryRenderer = KZActivitySummaryChartRenderer::create(DQQueue::main(), item);
        // Without a cache the item is still usable: it then reports that nothing is loading and
        // that there are no points.
        if (cache)
            item->_activitySummaryProvider
                = cache->activitySummaryDataProviderWithControllerManager(item->_controllerManager);
        if (item->_activitySummaryProvider) item->_activitySummaryProvider->addObserver(item);
    } else {
        item->_chartRenderer = KZChartRenderer::create(DQQueue::main(), item);
        if (cache) {
            // For a unit without the last-updated option the alternate lookup falls back on the
            // ordinary provider, so items created with different flags can end up sharing one
            // object.
            item->_currentValueDataProvider = useAlternateCurrentValue
                ? cache->alternateCurrentValueDataProviderForDataUnit(item->_dataUnit, item->_controllerManager)
                : cache->currentValueDataProviderForDataUnit(item->_dataUnit, item->_controllerManager);
        }
        // Null when the unit's options name no current-value provider; the value methods below
        // then give their empty answers.
        if (item->_currentValueDataProvider) item->_currentValueDataProvider->addObserver(item);
    }
    return item;
}

// Members are initialised in the order the class declares them, so _unitController has to stay
// declared ahead of _controllerManager: its initialiser reads the parameter that the next one
// moves from. The manager must not be null.
KZDashboardChartItem::KZDashboardChartItem(Passkey, QSDataUnitRef dataUnit, QSDataCategoryRef dataCategory,
    std::shared_ptr<KZControllerManager> controllerManager)
    : _unitController(controllerManager->unitController())
    , _controllerManager(std::move(controllerManager))
    , _dataUnit(std::move(dataUnit))
    , _dataCategory(std::move(dataCategory))
{
}

// The item can no longer produce a shared pointer to itself here, so the providers are given its
// plain address.
KZDashboardChartItem::~KZDashboardChartItem()
{
    for (const auto& provider : {_currentValueDataProvider, _secondaryValueDataProvider}) {
        if (provider) provider->removeObserver(this);
    }
    if (_chartDataProvider) _chartDataProvider->removeObserver(this);
    if (_activitySummaryProvider) _activitySummaryProvider->removeObserver(this);
}

// An item for activity summaries holds none of these three providers, so the call then has no
// effect.
void KZDashboardChartItem::invalidateChart()
{
    // The providers are shared through the cache: every row holding them fetches again.
    if (_currentValueDataProvider) _currentValueDataProvider->invalidateValue();
    if (_secondaryValueDataProvider) _secondaryValueDataProvider->invalidateValue();
    if (_chartDataProvider) _chartDataProvider->invalidateValue();
}

// The rule belongs to the unit as a whole, so the time scope plays no part. A unit without
// charting rules keeps its line.
bool KZDashboardChartItem::shouldHideAverageLineForTimeScope(int64_t)
{
    const auto& rules = _dataUnit->chartingRules();
    return rules && rules->shouldHideAverageLine();
}

// The chart style is looked up per scope, so the same unit may show the labels in one scope and
// hide them in another.
bool KZDashboardChartItem::shouldHideMinMaxOnBackgroundForTimeScope(int64_t timeScope)
{
    const auto& rules = _dataUnit->chartingRules();
    if (!rules) return false;
    return QSDataUnitChartStyleIsHorizontal(rules->chartStyleForTimeScope(timeScope));
}

// Asking also creates: the lookup makes and stores the provider for this scope if there is none
// yet, and a later _setStartDate with the same scope gets that same object. Without a cache the
// chart counts as hidden.
bool KZDashboardChartItem::shouldHideChartForTimeScope(int64_t timeScope)
{
    const auto& cache = _controllerManager->dataCacheController();
    return !cache || !cache->chartDataProviderForDataUnit(_dataUnit, timeScope, _controllerManager);
}

TKAttributedString KZDashboardChartItem::mostRecentValueWithValueFont(
    const TKFontRef& valueFont, const TKFontRef& unitFont)
{
    if (!_currentValueDataProvider || !_currentValueDataProvider->hasLoadedData())
        return KZAttributedStringForString("");
    const auto value = _currentValueDataProvider->currentValue();
    // Loaded but without a value, which is a different case from still waiting for the first
    // answer above.
    if (!value) return TKAttributedString();
    return value->attributedStringWithDataUnit(_dataUnit, _unitController, valueFont, unitFont);
}

// Does not ask whether data has loaded; a missing current value is enough to give no text.
std::optional<std::string> KZDashboardChartItem::primaryValueContextualText()
{
    if (!_currentValueDataProvider) return std::nullopt;
    const auto value = _currentValueDataProvider->currentValue();
    if (!value) return std::nullopt;
    return value->contextualDescriptionWithDateCache(_controllerManager->dateCache());
}

std::optional<BSDate> KZDashboardChartItem::lastUpdated()
{
    if (!_currentValueDataProvider) return std::nullopt;
    const auto value = _currentValueDataProvider->currentValue();
    // The value's own date is optional too, so there may be no date even where there is a value.
    return value ? value->date() : std::nullopt;
}

void KZDashboardChartItem::updateDateRangeWithDateCache(
    const std::shared_ptr<QSDateCache>& dateCache, int64_t timeScope)
{
    // The previous range and providers stay in place.
    if (!dateCache) return;
    const auto& rules = _dataUnit->chartingRules();
    // The noon start is asked for only where the unit has charting rules that say so.
    const auto range = KZDateRangeForTimeScope(*dateCache, timeScope, rules && rules->shouldStartDayAtNoon());
    _setStartDate(range.minValue(), range.maxValue(), timeScope);
}

std::optional<TKAttributedString> KZDashboardChartItem::secondaryValue()
{
    if (!_secondaryValueDataProvider) return std::nullopt;
    // Before the first answer an empty text, as for the current value: not "No Data".
    if (!_secondaryValueDataProvider->hasLoadedData()) return KZAttributedStringForString("");
    const auto value = _secondaryValueDataProvider->secondaryValue();
    if (!value) return std::nullopt;
    return value->attributedStringWithDataUnit(_dataUnit, _unitController, nullptr, nullptr);
}

void KZDashboardChartItem::dataProviderDidUpdateValues(KZPortraitDataProvider& provider)
{
    // Each test on its own: one provider may serve as chart and secondary-value provider.
    if (&provider == _currentValueDataProvider.get()) {
        if (auto delegate = _primaryValueSourceDelegate.lock()) delegate->primaryValueSourceDidUpdate(*this);
    }
    // For a unit with the blood pressure option one object fills both roles, so a single notice
    // reaches the chart delegate here and the secondary-value delegate below.
    if (&provider == _chartDataProvider.get()) {
        if (auto delegate = _chartSourceDelegate.lock()) delegate->chartSourceDidUpdateHistoricalData(*this);
    }
    if (&provider == _secondaryValueDataProvider.get()) {
        if (auto delegate = _secondaryValueSourceDelegate.lock()) delegate->secondaryValueSourceDidUpdate(*this);
    }
}

// Needs no test of the sender: the provider is taken once at creation and not replaced afterwards.
void KZDashboardChartItem::activitySummaryDataProviderDidUpdateActivitySummaries(
    KZPortraitActivitySummaryChartDataProvider&)
{
    if (auto delegate = _chartSourceDelegate.lock()) delegate->chartSourceDidUpdateHistoricalData(*this);
}

bool KZDashboardChartItem::dataForChartRendererIsFinishedLoading(const KZChartRenderer& renderer)
{
    // Without a provider the answer is "not finished", so the renderer does not take a chart that
    // has no range yet for one that loaded empty.
    return _chartDataProvider && _chartDataProvider->dataForChartRendererIsFinishedLoading(renderer);
}

uint64_t KZDashboardChartItem::numberOfSeriesInChartRenderer(const KZChartRenderer& renderer)
{
    return _chartDataProvider ? _chartDataProvider->numberOfSeriesInChartRenderer(renderer) : 0;
}

KZChartSeriesRef KZDashboardChartItem::seriesAtIndex(const KZChartRenderer& renderer, uint64_t index)
{
    return _chartDataProvider ? _chartDataProvider->seriesAtIndex(renderer, index) : nullptr;
}

uint64_t KZDashboardChartItem::numberOfDataPointsForSeriesAtIndex(const KZChartRenderer& renderer, uint64_t index)
{
    return _chartDataProvider ? _chartDataProvider->numberOfDataPointsForSeriesAtIndex(renderer, index) : 0;
}

KZChartPointRef KZDashboardChartItem::dataPointAtIndex(
    const KZChartRenderer& renderer, uint64_t pointIndex, uint64_t seriesIndex)
{
    return _chartDataProvider ? _chartDataProvider->dataPointAtIndex(renderer, pointIndex, seriesIndex) : nullptr;
}

// Without a provider the output parameters are left untouched, so the caller has to give them
// usable values beforehand.
void KZDashboardChartItem::adjustChartBoundsWithMin(
    double min, double max, double* minOut, double* maxOut, int64_t* decimalPrecision)
{
    if (_chartDataProvider) _chartDataProvider->adjustChartBoundsWithMin(min, max, minOut, maxOut, decimalPrecision);
}

// Comes from the chart provider and not from _unitController, so it is null until a chart provider
// has been set.
std::shared_ptr<QSUnitController> KZDashboardChartItem::unitController()
{
    return _chartDataProvider ? _chartDataProvider->unitController() : nullptr;
}

bool KZDashboardChartItem::activitySummaryDataSourceIsLoadingForRenderer(const KZActivitySummaryChartRenderer&)
{
    // The default is the reverse of the ordinary chart's: no provider means not loading, and the
    // renderer gets an empty list instead of a wait.
    return _activitySummaryProvider && _activitySummaryProvider->activitySummariesAreLoading();
}

std::vector<std::shared_ptr<KZActivitySummaryChartPointSet>>
KZDashboardChartItem::activitySummaryChartPointsForRenderer(const KZActivitySummaryChartRenderer&)
{
    if (!_activitySummaryProvider) return {};
    // No answer for the scope and an answer without points both reach the renderer as an empty
    // list.
    return _activitySummaryProvider->activitySummaryChartPointsForTimeScope(_timeScope)
        .value_or(std::vector<std::shared_ptr<KZActivitySummaryChartPointSet>>());
}

int64_t KZDashboardChartItem::activitySummaryTimeScopeForRenderer(const KZActivitySummaryChartRenderer&)
{
    return _timeScope;
}

// Stores the range, then stops if nothing changed, because the row calls in on each refresh and
// the cached images should survive that. The same scope with dates moved by a day does go on.
void KZDashboardChartItem::_setStartDate(
    const std::optional<BSDate>& startDate, const std::optional<BSDate>& endDate, int64_t timeScope)
{
    // Has to be worked out before the three assignments, which would make the comparison true in
    // any case.
    const bool unchanged = timeScope == _timeScope && startDate == _startDate && endDate == _endDate;
    _startDate = startDate;
    _endDate = endDate;
    _timeScope = timeScope;
    // The first call always goes on: the stored scope is the year, which always has dates.
    if (unchanged) return;

    const TKEdgeInsets insets = _chartInsetsForTimeScope(timeScope);
    // This kind of item has no _chartRenderer, so it must return before the code below uses it.
    // Its provider can stay, since it is told the scope with each request for points.
    if (_activitySummaryRenderer) {
        _activitySummaryRenderer->setMinXValue(startDate);
        _activitySummaryRenderer->setMaxXValue(endDate);
        _activitySummaryRenderer->setChartInsets(insets);
        _activitySummaryRenderer->setCachedImage(nullptr);
        return;
    }
    const auto& cache = _controllerManager->dataCacheController();
    // The providers replaced keep the item among their observers; their notices no longer match.
    _chartDataProvider
        = cache ? cache->chartDataProviderForDataUnit(_dataUnit, timeScope, _controllerManager) : nullptr;
    if (_chartDataProvider) _chartDataProvider->addObserver(shared_from_this());
    _secondaryValueDataProvider
        = cache ? cache->secondaryValueDataProviderForDataUnit(_dataUnit, timeScope, _controllerManager) : nullptr;
    if (_secondaryValueDataProvider) _secondaryValueDataProvider->addObserver(shared_from_this());
    _chartRenderer->setMinXValue(startDate);
    _chartRenderer->setMaxXValue(endDate);
    _chartRenderer->setChartInsets(insets);
    // The cached images were drawn for the previous range and insets.
    _chartRenderer->_clearCachedImages();
}

// Just the second and fourth values differ from zero, and they change with the scope. A scope
// outside the four listed gets no insets.
TKEdgeInsets KZDashboardChartItem::_chartInsetsForTimeScope(int64_t timeScope)
{
    switch (timeScope) {
    case KZTimeScopeYear: return TKEdgeInsets{0, 14, 0, 41};
    case KZTimeScopeMonth: return TKEdgeInsets{0, 24, 0, 36};
    case KZTimeScopeWeek: return TKEdgeInsets{0, 13, 0, 39};
    case KZTimeScopeDay: return TKEdgeInsets{0, 26, 0, 38};
    default: return TKEdgeInsets{0, 0, 0, 0};
    }
}
