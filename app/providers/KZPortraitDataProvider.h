#pragma once

#include "BSError.h"
#include "BSNotificationCenter.h"
#include "KZDataProviderValue.h"
#include "KZPortraitDataProviderObserver.h"
#include "KZUpdateControllerObserver.h"
#include "QSDataUnit.h"
#include "QSDateCache.h"
#include "QSFetchOperation.h"

#include <any>
#include <memory>
#include <string>
#include <vector>

class KZControllerManager;

// The base of every per-data-unit provider of the portrait screens. It fetches lazily, the
// first time its value is read, through the application's fetch-operation manager; keeps the
// last result; tries a failed fetch three times in a row; marks the result stale on store
// changes of its type and day changes; and tells its observers whenever what they show may
// have changed. Subclasses say what is fetched and what the result means. Main thread.
//
// Made with `create<T>(controllerManager, dataUnit)`, which subscribes the new provider to the
// store changes, the date cache and unit-preference changes.
class KZPortraitDataProvider : public QSDateCacheObserver,
                               public KZUpdateControllerObserver,
                               public std::enable_shared_from_this<KZPortraitDataProvider> {
public:
    template <class T>
    [[nodiscard]] static std::shared_ptr<T> create(
        const std::shared_ptr<KZControllerManager>& controllerManager, QSDataUnitRef dataUnit)
    {
        auto provider = std::make_shared<T>(controllerManager, std::move(dataUnit));
        provider->_subscribe();
        return provider;
    }

    KZPortraitDataProvider(const std::shared_ptr<KZControllerManager>& controllerManager, QSDataUnitRef dataUnit);
    ~KZPortraitDataProvider() override;
    KZPortraitDataProvider(const KZPortraitDataProvider&) = delete;
    KZPortraitDataProvider& operator=(const KZPortraitDataProvider&) = delete;

    // The last delivered result (empty until the first); reading it starts a fetch when needed.
    [[nodiscard]] const std::any& value();
    [[nodiscard]] virtual KZDataProviderValueRef currentValue();
    [[nodiscard]] virtual KZDataProviderValueRef secondaryValue();
    // Reads `value` (so may start a fetch): a result is stored, or one was delivered since the
    // last invalidation.
    [[nodiscard]] bool hasLoadedData();
    // Marks the result stale and tells the observers; the next read fetches again.
    void invalidateValue();

    void addObserver(const std::shared_ptr<KZPortraitDataProviderObserver>& observer);
    void removeObserver(const KZPortraitDataProviderObserver* observer);

    [[nodiscard]] std::shared_ptr<KZControllerManager> controllerManager() const { return _controllerManager.lock(); }
    [[nodiscard]] const QSDataUnitRef& dataUnit() const { return _dataUnit; }
    [[nodiscard]] virtual std::string description() const;

    void didReceiveUpdateForType(KZUpdateController& controller, const QSSampleTypeRef& type,
        const std::vector<QSSampleRef>& samplesAdded, const std::vector<QSDeletedObjectRef>& objectsRemoved) override;
    void dateCacheDidUpdate(QSDateCache& dateCache, const BSNotification& notification) override;

protected:
    using FetchCompletion = QSFetchOperation::Completion;
    // A new, unstarted fetch operation that calls the completion once with its result. The
    // result may arrive on any thread; the base moves it to the main queue.
    [[nodiscard]] virtual std::shared_ptr<QSFetchOperation> fetchOperationWithCompletion(FetchCompletion completion)
        = 0;
    // After a delivered result is stored, before the observers are told.
    virtual void didUpdateValue() { }
    virtual void unitPreferencesDidUpdate();
    void _alertObserversDidUpdateValues();

    // The stored value object of providers whose result is one (nullptr otherwise).
    [[nodiscard]] KZDataProviderValueRef _storedValueObject();

private:
    void _subscribe();
    void _setNeedsReFetchValue() { needsToReFetchValue = true; }
    [[nodiscard]] bool _currentlyFetchingValue() const { return outstandingFetchOperation != nullptr; }
    [[nodiscard]] bool _requiresValueFetch() const { return !resultsLoaded && !_currentlyFetchingValue(); }
    void _refreshValueIfNecessary();
    void _fetchValueWithRetryCount(int64_t retryCount);
    void _transitionToFetchFailure();
    void _updateValueWithValue(const std::any& value);
    void _handleUnitPreferencesDidChangeNotification(const BSNotification& notification);

    bool resultsLoaded = false;
    bool needsToReFetchValue = false;
    std::any _value;
    std::shared_ptr<QSFetchOperation> outstandingFetchOperation;
    std::vector<std::weak_ptr<KZPortraitDataProviderObserver>> _observers;
    std::weak_ptr<KZControllerManager> _controllerManager;
    QSDataUnitRef _dataUnit;
    BSNotificationObserverToken _unitPreferencesToken{};
};
