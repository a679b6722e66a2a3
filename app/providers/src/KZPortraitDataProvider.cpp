/*
 * Keeps one fetched value for a data unit and tells observers when it may have changed. Reading
 * the value starts a fetch if one is needed and returns whatever is stored at that moment, so a
 * new result reaches callers through a later observer call. Fetch results and unit preference
 * changes are handled on the main queue. Sample changes and date cache updates invalidate the
 * value, while a unit change only alerts observers.
 */
#include "KZPortraitDataProvider.h"

#include "DQQueue.h"
#include "KZControllerManager.h"
#include "KZShellLog.h"
#include "KZUpdateController.h"
#include "QSOutstandingFetchOperationManager.h"
#include "QSUnitController.h"

#include <algorithm>

namespace {
constexpr int64_t KZProviderFetchAttempts = 3;
constexpr int64_t KZProviderFetchPriority = 1;
} // namespace

KZPortraitDataProvider::KZPortraitDataProvider(
    const std::shared_ptr<KZControllerManager>& controllerManager, QSDataUnitRef dataUnit)
    : _controllerManager(controllerManager)
    , _dataUnit(std::move(dataUnit))
{
}

KZPortraitDataProvider::~KZPortraitDataProvider()
{
    BSNotificationCenter::defaultCenter().removeObserver(_unitPreferencesToken);
}

// Must run after the object is owned by a shared_ptr, because shared_from_this throws before that;
// the constructor therefore can't call it. Activity summary units and units without a sample type
// skip the sample updates but still follow unit preferences and the date cache.
void KZPortraitDataProvider::_subscribe()
{
    auto manager = _controllerManager.lock();
    if (manager && _dataUnit && !_dataUnit->isActivitySummary() && _dataUnit->sampleType()) {
        manager->updateController()->addObserver(shared_from_this(), _dataUnit->sampleType());
    }
    _unitPreferencesToken = BSNotificationCenter::defaultCenter().addObserver(shared_from_this(),
        &KZPortraitDataProvider::_handleUnitPreferencesDidChangeNotification,
        QSUnitControllerUnitPreferencesDidChangeNotification);
    if (manager) {
        manager->dateCache()->addObserver(shared_from_this());
    }
}

const std::any& KZPortraitDataProvider::value()
{
    _refreshValueIfNecessary();
    return _value;
}

KZDataProviderValueRef KZPortraitDataProvider::currentValue() { return nullptr; }

KZDataProviderValueRef KZPortraitDataProvider::secondaryValue() { return nullptr; }

KZDataProviderValueRef KZPortraitDataProvider::_storedValueObject()
{
    // Subclasses may store other types in the value. The cast then gives null, and so does this
    // method.
    const auto& stored = value();
    if (const auto* object = std::any_cast<KZDataProviderValueRef>(&stored)) return *object;
    return nullptr;
}

// A fetch can succeed with an empty value, so the flag is checked too. An older value still counts
// as loaded after an invalidation, and the call itself can start a fetch.
bool KZPortraitDataProvider::hasLoadedData() { return value().has_value() || resultsLoaded; }

// The old value stays in place, so readers keep something to show until the next result arrives. A
// fetch already under way may miss the change, so it is marked to be repeated once it finishes.
void KZPortraitDataProvider::invalidateValue()
{
    resultsLoaded = false;
    if (_currentlyFetchingValue()) _setNeedsReFetchValue();
    _alertObserversDidUpdateValues();
}

void KZPortraitDataProvider::_refreshValueIfNecessary()
{
    if (_requiresValueFetch()) _fetchValueWithRetryCount(KZProviderFetchAttempts);
}

// The count is the number of attempts left. Starting at 3, failures lead to calls with 2, 1 and 0,
// and the call with 0 gives up without fetching, so a value is tried three times in a row.
void KZPortraitDataProvider::_fetchValueWithRetryCount(int64_t retryCount)
{
    if (retryCount == 0) {
        _transitionToFetchFailure();
        return;
    }
    auto manager = _controllerManager.lock();
    if (!manager) return;
    // The operation can outlive this provider, so its completion holds only a weak pointer and
    // does nothing if the provider is gone.
    std::weak_ptr<KZPortraitDataProvider> weakSelf = weak_from_this();
    auto operation = fetchOperationWithCompletion([weakSelf, retryCount](const std::shared_ptr<QSFetchOperation>&,
                                                      const std::any& result, const BSErrorRef& error) {
        // The hop to the main queue also delays the completion. If a fetch begun on that queue
        // finishes while it is still being created, the operation is stored below before this
        // block clears it.
        DQQueue::main()->async([weakSelf, retryCount, result, error] {
            auto self = weakSelf.lock();
            if (!self) return;
            self->outstandingFetchOperation = nullptr;
            if (!error) {
                self->_updateValueWithValue(result);
                return;
            }
            QSLogLegacy().error(
                "%@: Received error fetching data for %@: %@", self->description(), self->_dataUnit, error);
            self->_fetchValueWithRetryCount(retryCount - 1);
        });
    });
    outstandingFetchOperation = operation;
    operation->setClientPriority(KZProviderFetchPriority);
    operation->setOperationPriority(KZProviderFetchPriority);
    manager->outstandingFetchOperationManager()->addFetchOperation(operation);
}

// Leaves the stored value untouched and doesn't alert observers.
void KZPortraitDataProvider::_transitionToFetchFailure()
{
    QSLogLegacy().log("%@: Reached max retry count for %@. Aborting", description(), _dataUnit);
    outstandingFetchOperation = nullptr;
    resultsLoaded = false;
}

void KZPortraitDataProvider::_updateValueWithValue(const std::any& value)
{
    _value = value;
    resultsLoaded = true;
    // The value was invalidated during the fetch, so this result is kept for display but not
    // counted as loaded. The flag is cleared before the new fetch starts, so one invalidation
    // causes one repeat.
    if (needsToReFetchValue) {
        resultsLoaded = false;
        needsToReFetchValue = false;
        _fetchValueWithRetryCount(KZProviderFetchAttempts);
    }
    didUpdateValue();
    _alertObserversDidUpdateValues();
}

void KZPortraitDataProvider::unitPreferencesDidUpdate() { _alertObserversDidUpdateValues(); }

void KZPortraitDataProvider::didReceiveUpdateForType(KZUpdateController&, const QSSampleTypeRef&,
    const std::vector<QSSampleRef>& samplesAdded, const std::vector<QSDeletedObjectRef>& objectsRemoved)
{
    // An update that adds and removes nothing doesn't cost a fetch.
    if (!samplesAdded.empty() || !objectsRemoved.empty()) invalidateValue();
}

void KZPortraitDataProvider::addObserver(const std::shared_ptr<KZPortraitDataProviderObserver>& observer)
{
    if (!observer) return;
    // Drops expired entries and an earlier entry for the same observer, so an observer is listed
    // once and adding it again moves it to the end.
    std::erase_if(_observers, [&](const auto& weak) {
        auto strong = weak.lock();
        return !strong || strong == observer;
    });
    _observers.push_back(observer);
}

void KZPortraitDataProvider::removeObserver(const KZPortraitDataProviderObserver* observer)
{
    std::erase_if(_observers, [&](const auto& weak) {
        auto strong = weak.lock();
        return !strong || strong.get() == observer;
    });
}

void KZPortraitDataProvider::_alertObserversDidUpdateValues()
{
    // Works on a copy because an observer may add or remove observers during its callback, which
    // would invalidate the iterators of the live list. One removed midway can still be called in
    // this round if it is alive.
    const auto observers = _observers;
    for (const auto& weak : observers) {
        if (auto observer = weak.lock()) observer->dataProviderDidUpdateValues(*this);
    }
}

void KZPortraitDataProvider::dateCacheDidUpdate(QSDateCache&, const BSNotification&) { invalidateValue(); }

void KZPortraitDataProvider::_handleUnitPreferencesDidChangeNotification(const BSNotification& notification)
{
    // The changed types are copied out here, so the queued block doesn't depend on the
    // notification.
    std::vector<std::string> changedTypes;
    const BSValue& changed = notification.userInfo()[QSUnitControllerUnitPreferenceChangedKey];
    for (size_t i = 0; i < changed.size(); ++i) {
        if (changed.at(i).isString()) changedTypes.push_back(changed.at(i).stringValue());
    }
    std::weak_ptr<KZPortraitDataProvider> weakSelf = weak_from_this();
    DQQueue::main()->async([weakSelf, changedTypes = std::move(changedTypes)] {
        auto self = weakSelf.lock();
        if (!self) return;
        const auto sampleType = self->_dataUnit ? self->_dataUnit->sampleType() : nullptr;
        const bool concernsDataUnit = sampleType
            && std::find(changedTypes.begin(), changedTypes.end(), sampleType->identifier()) != changedTypes.end();
        // An empty list is taken to concern every unit. Otherwise the unit's own sample type must
        // be listed. No fetch follows, as only the display of the value changes.
        if (concernsDataUnit || changedTypes.empty()) self->unitPreferencesDidUpdate();
    });
}

std::string KZPortraitDataProvider::description() const { return "KZPortraitDataProvider"; }
